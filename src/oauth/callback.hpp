#pragma once

// What the sign-in listener accepts and what it answers: the callback
// request check, and the two fixed HTTP replies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::oauth {

inline constexpr std::uint16_t kLoginPort = 53682;

// The callback URL (the redirect URI plus the query the browser sent, in the
// URL parser's normalised form) when `request` is a GET of `expected_path`
// whose query holds only the names code, error, error_description and
// error_code, none twice, with a non-empty code or error. Headers are never
// read. `request` must already be known to be UTF-8.
std::optional<std::string> parse_login_callback(std::string_view request, std::string_view expected_path);

// The application/x-www-form-urlencoded parser: pairs split at "&" (empty
// pieces skipped), name and value at the first "=", "+" as a space, then
// percent-decoded. Bytes stay undecoded: only ASCII names are accepted
// and only emptiness of values matters, which replacing invalid UTF-8
// would not change.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// At least one pair named "code" or "error" has a non-empty value.
bool has_code_or_error(const std::vector<std::pair<std::string, std::string>>& pairs);

// The complete replies, head and body.
std::string ok_reply();
std::string bad_request_reply();

}  // namespace quillora::oauth
