#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/url.hpp"

namespace quillora::http {

// One URL pattern of an HTTP scope, written the way the URL Pattern standard
// writes a constructor string: "https://host/path". Each of scheme, host, port
// and path is matched in full; "*" stands for any run of characters (so "/*"
// after a host matches every path on it); every other character is literal.
// A part the pattern does not write is open (query, fragment) or, for the
// port, means the scheme's default port. Pattern syntax beyond "*" (named
// groups, regular expressions, optional parts) is not supported: such a
// pattern is kept but matches nothing, so a mistake in the list can only
// refuse requests, never allow them.
class UrlPattern {
public:
    explicit UrlPattern(std::string_view pattern);

    bool valid() const { return m_valid; }
    bool matches(const Url& url) const;

private:
    bool m_valid = false;
    std::string m_scheme, m_host, m_port, m_path, m_query = "*", m_fragment = "*";
};

// The allow and deny lists of one command's scope. A URL passes when it matches
// at least one allow pattern and no deny pattern. A URL that carries a user
// name or password never passes: such a URL can smuggle credentials to an
// allowed host and nothing in the program needs one.
class UrlScope {
public:
    UrlScope() = default;
    UrlScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny = {});

    bool permits(const Url& url) const;
    bool empty() const { return m_allow.empty(); }

private:
    std::vector<UrlPattern> m_allow, m_deny;
};

// Whole-string match where "*" in `pattern` matches any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace quillora::http
