/*
 * Turns the allow and deny strings of a scope into parsed patterns and tests parsed URLs against
 * them. UrlScope builds its UrlPattern objects once, at construction; permits() then asks
 * matches(), which compares the URL component by component through wildcard_match(). Parsing sets
 * m_valid only as its last step, so an early return leaves a pattern that matches() rejects before
 * reading its half-filled fields.
 */
#include "http/url_scope.hpp"

#include "common/ascii.hpp"

namespace quillora::http {
namespace {

bool plain_component(std::string_view part) {
    for (char c : part)
        if (c == ':' || c == '(' || c == ')' || c == '{' || c == '}' || c == '+' || c == '\\' || c == '?')
            return false;
    return true;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
    // Classic greedy match with backtracking to the last "*".
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    // Only the latest "*" needs retrying: on a mismatch it swallows one more character. With "*ab"
    // against "aab", "b" fails at index 1, so resume becomes 1 and "ab" then matches the rest.
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

UrlPattern::UrlPattern(std::string_view pattern) {
    auto scheme_end = pattern.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return;
    m_scheme = ascii_lower(pattern.substr(0, scheme_end));
    std::string_view rest = pattern.substr(scheme_end + 3);

    // The fragment is cut first, then the query, so a "?" after "#" or a "/" inside the query is
    // not taken for a delimiter.
    auto fragment_at = rest.find('#');
    if (fragment_at != std::string_view::npos) {
        m_fragment = std::string(rest.substr(fragment_at + 1));
        rest = rest.substr(0, fragment_at);
    }
    auto query_at = rest.find('?');
    if (query_at != std::string_view::npos) {
        m_query = std::string(rest.substr(query_at + 1));
        rest = rest.substr(0, query_at);
    }
    auto path_at = rest.find('/');
    std::string_view authority = rest.substr(0, path_at);
    m_path = path_at == std::string_view::npos ? "/" : std::string(rest.substr(path_at));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return;
    auto colon = authority.rfind(':');
    // A "]" after the last colon means that the colon belongs to an IPv6 address: "[::1]" has no
    // port, while "[::1]:8080" splits into "[::1]" and "8080".
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        m_port = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
        for (char c : m_port)
            if (!is_ascii_digit(c) && c != '*') return;
    }
    m_host = ascii_lower(authority);
    bool host_ok = true;
    // The host has its own check because plain_component() would refuse the colons of an IPv6
    // address.
    for (char c : m_host) host_ok = host_ok && !(c == '(' || c == ')' || c == '{' || c == '}' || c == '+' || c == '\\');
    m_valid = host_ok && plain_component(m_scheme) && plain_component(m_path) && plain_component(m_query) &&
              plain_component(m_fragment);
}

bool UrlPattern::matches(const Url& url) const {
    if (!m_valid) return false;
    if (!wildcard_match(m_scheme, url.scheme)) return false;
    // Without the HostKind::None test, a host pattern of "*" would also accept URLs that have no
    // host.
    if (url.host_kind == Url::HostKind::None || !wildcard_match(m_host, url.host)) return false;
    if (!wildcard_match(m_port, url.port_string())) return false;
    if (!wildcard_match(m_path, url.pathname())) return false;
    // An absent query and an empty one compare alike, as empty text.
    if (!wildcard_match(m_query, url.query.value_or(""))) return false;
    return wildcard_match(m_fragment, url.fragment.value_or(""));
}

UrlScope::UrlScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny) {
    for (const auto& p : allow) m_allow.emplace_back(p);
    for (const auto& p : deny) m_deny.emplace_back(p);
}

bool UrlScope::permits(const Url& url) const {
    if (url.has_credentials()) return false;
    // Deny patterns run first, so they win over any allow match.
    for (const auto& pattern : m_deny)
        if (pattern.matches(url)) return false;
    for (const auto& pattern : m_allow)
        if (pattern.matches(url)) return true;
    return false;
}

}  // namespace quillora::http
