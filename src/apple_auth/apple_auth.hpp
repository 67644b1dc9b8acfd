#pragma once

// Re-authorising an Apple account before account deletion. There is no such
// flow on this platform: the command always refuses with "unavailable".

#include <expected>
#include <string>

namespace quillora::apple_auth {

inline constexpr const char* kUnavailable = "unavailable";

std::expected<void, std::string> apple_reauthorize();

}  // namespace quillora::apple_auth
