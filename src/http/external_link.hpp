#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace quillora::http {

inline constexpr const char* kExternalUrlNotPermitted = "This external URL is not permitted.";
inline constexpr const char* kBrowserNotOpened = "The browser could not be opened.";
inline constexpr std::size_t kMaxExternalUrlBytes = 16384;

// The hosts a link may open in the browser: the maker's web site (bare and with
// "www." in front) with any path, and the hosts that serve the browser sign-in
// only with the exact path "/auth/v1/authorize". The cloud server the user
// chose serves that sign-in too: its origin exactly as chosen (scheme and port
// included, so also a plain-http loopback server), again only for that path.
struct ExternalLinkHosts {
    std::string web_host;
    std::vector<std::string> authorize_hosts;
    std::string server_origin;
};

// Checks `url` against the rules for links opened outside the program and
// answers the address to hand to the browser: the parsed URL's serialisation,
// so the opener never sees anything the check did not see (no tabs, newlines or
// surrounding blanks, no backslashes read differently by another parser).
std::optional<std::string> permitted_external_url(std::string_view url, const ExternalLinkHosts& hosts);

// Opens `uri` with the desktop's default handler for its scheme; false when
// nothing could be launched.
using Launcher = std::function<bool(const std::string& uri)>;
bool launch_with_default_handler(const std::string& uri);

// The body of `open_external`: null once the browser was asked to open the
// address, else one of the two sentences above.
Answer open_external(std::string_view url, const ExternalLinkHosts& hosts,
                     const Launcher& launcher = launch_with_default_handler);

}  // namespace quillora::http
