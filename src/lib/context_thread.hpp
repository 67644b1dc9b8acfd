#pragma once

// The application context is built once on a thread of its own with an 8 MiB
// stack while the caller waits.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "framework/context.hpp"

namespace quillora::lib {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "app-context";  // thread names hold 15 bytes

using ContextFactory = std::function<framework::AppContext(framework::AssetTable)>;

// Answers the context, or the line to print before exiting with code 101:
// "unable to create thread with 8MiB stack" or
// "the generated application context failed during creation: <cause>".
std::expected<framework::AppContext, std::string> build_context_on_thread(framework::AssetTable assets,
                                                                          const ContextFactory& factory);

}  // namespace quillora::lib
