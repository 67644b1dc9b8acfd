#pragma once

// Shared pieces of the command bodies. Each owner area has its own file
// (storage_commands, reminder_commands, shell_commands, widget_commands,
// speech_commands, oauth_commands, ota_commands): the dispatcher decodes the
// arguments and calls the body with them, so a body is replaced without
// touching the dispatcher. A body answers a JSON value (null for "nothing")
// or one error sentence. Async bodies run on a worker thread; inline and sync
// bodies on the UI thread.

#include <string>

#include "common/json.hpp"
#include "framework/app.hpp"
#include "lib/states.hpp"

namespace quillora::lib {

using framework::App;

// What a body answers until its feature lands.
inline constexpr const char* kNotAvailableYet = "This feature is not available yet.";
inline Answer not_available_yet() { return std::unexpected(std::string(kNotAvailableYet)); }

}  // namespace quillora::lib
