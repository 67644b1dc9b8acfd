#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::http {

// A URL record as the WHATWG URL standard defines it, with the accessors the
// standard's URL API exposes. Only what parsing produces is modelled: there are
// no setters, since nothing in the program edits a URL in place.
struct Url {
    enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };

    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    HostKind host_kind = HostKind::None;
    std::string host;  // serialised: domains in ASCII lower case, IPv6 in brackets
    std::optional<std::uint16_t> port;  // absent when none was written or it is the scheme's default
    bool has_opaque_path = false;
    std::vector<std::string> path;  // segments, still percent-encoded
    std::string opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool is_special() const;
    bool has_credentials() const { return !username.empty() || !password.empty(); }

    std::string href() const;
    std::string pathname() const;
    std::string search() const;  // "" or "?" followed by the query
    std::string hash() const;    // "" or "#" followed by the fragment
    std::string port_string() const;
    // "scheme://host[:port]" for the schemes with a tuple origin, "null" otherwise.
    std::string origin() const;
};

// Parses `input` by the WHATWG basic URL parser, against `base` when given.
// Answers nothing when the standard answers failure, and also for input that is
// not valid UTF-8 (a page's strings are always valid Unicode, so such bytes
// never come from a real caller).
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The scheme's default port, if it has one (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace quillora::http
