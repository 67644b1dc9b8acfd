#include "ota/update_url.hpp"

#include "http/url.hpp"

namespace quillora::ota {

bool is_allowed_update_url(std::string_view url, std::string_view web_host) {
    auto parsed = http::parse_url(url);
    if (!parsed || parsed->scheme != "https" || parsed->has_credentials()) return false;
    // The parser drops a port equal to the scheme's default, so an explicit ":443" arrives as none.
    if (parsed->port && *parsed->port != 443) return false;
    if (parsed->host_kind != http::Url::HostKind::Domain || web_host.empty()) return false;
    return parsed->host == web_host || parsed->host == "www." + std::string(web_host);
}

}  // namespace quillora::ota
