/*
 * Turns the fixed refusal text into the error of an expected.
 */
#include "apple_auth/apple_auth.hpp"

namespace quillora::apple_auth {

std::expected<void, std::string> apple_reauthorize() { return std::unexpected(std::string(kUnavailable)); }

}  // namespace quillora::apple_auth
