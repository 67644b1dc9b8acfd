#pragma once

// One running instance per user and application identifier: a lock file and
// a Unix socket in the user's runtime folder ($XDG_RUNTIME_DIR, private to the
// user). The first start holds the lock for its whole life and listens on the
// socket; a later start sends its arguments and working folder there and is
// told to end.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillora::platform {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

enum class InstanceRole { Primary, HandedOver };

// Called on a listener thread for each later start (post to the UI thread
// from there).
using SecondStartHandler = std::function<void(SecondStart)>;

// Becomes the primary instance (and starts listening), or hands `args` and
// `cwd` to the running one. Fails only when neither works.
std::expected<InstanceRole, std::string> acquire_single_instance(const std::string& identifier,
                                                                 const std::vector<std::string>& args,
                                                                 const std::string& cwd, SecondStartHandler on_second,
                                                                 std::filesystem::path dir = {});

}  // namespace quillora::platform
