/*
 * Holds the request and response helpers that sit between the connection code and the handlers.
 * Incoming query text is split and decoded into a multimap, and lookups pick a value by name and
 * position. Outgoing headers pass through set_header, which refuses line breaks; the content
 * setters and the redirect rely on it. Both header and parameter maps allow repeated names, so
 * replacing a value means erasing the old one first.
 */
#include "http.hpp"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace quillora::backend::http {
namespace {

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Equal keys in a multimap keep their insertion order, so id 1 gives the second value that
// arrived. An id past the last value gives an empty string, the same as a missing key; has_header
// and has_param tell an absent key from an empty value.
template <typename Map>
std::string value_of(const Map& map, const std::string& key, std::size_t id) {
    auto [it, end] = map.equal_range(key);
    for (; it != end; ++it) {
        if (id-- == 0) return it->second;
    }
    return {};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

bool Request::has_header(const std::string& key) const { return headers.find(key) != headers.end(); }

std::string Request::get_header_value(const std::string& key, std::size_t id) const { return value_of(headers, key, id); }

bool Request::has_param(const std::string& key) const { return params.find(key) != params.end(); }

std::string Request::get_param_value(const std::string& key, std::size_t id) const { return value_of(params, key, id); }

bool Response::has_header(const std::string& key) const { return headers.find(key) != headers.end(); }

std::string Response::get_header_value(const std::string& key, std::size_t id) const { return value_of(headers, key, id); }

void Response::set_header(const std::string& key, const std::string& value) {
    if (has_line_break(key) || has_line_break(value)) return;
    headers.emplace(key, value);
}

void Response::set_content(const std::string& text, const std::string& content_type) {
    set_content(std::string(text), content_type);
}

void Response::set_content(std::string&& text, const std::string& content_type) {
    body = std::move(text);
    // set_header adds and does not replace, so without this erase a second call would send two
    // Content-Type fields.
    headers.erase("Content-Type");
    set_header("Content-Type", content_type);
}

void Response::set_content_provider(std::size_t length, const std::string& content_type, ContentProvider provider) {
    // The length now comes from content_length, and the bytes from the provider.
    body.clear();
    content_length = length;
    content_provider = std::move(provider);
    headers.erase("Content-Type");
    set_header("Content-Type", content_type);
}

void Response::set_redirect(const std::string& url, int redirect_status) {
    // Returns before the status is touched, so a rejected address does not leave a redirect
    // without a Location.
    if (has_line_break(url)) return;
    set_header("Location", url);
    status = redirect_status >= 300 && redirect_status < 400 ? redirect_status : 302;
}

std::string encode_query_param(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    // Read as unsigned so that bytes from 0x80 up give valid table indexes: 0xE9 becomes "%E9",
    // with 14 from the high half and 9 from the low.
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
            c == '(' || c == ')') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string decode_url(const std::string& text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text. "%41" becomes "A" (4 * 16 + 1 = 65), while "%4"
        // and "%zz" are copied as they are.
        if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Splits before decoding, so an encoded "%26" or "%3D" stays part of a value. For "a=1&&b" it adds
// a with "1", skips the empty pair, and adds b with an empty value.
void parse_query_text(const std::string& text, Params& params) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t amp = std::min(text.find('&', start), text.size());
        std::string pair = text.substr(start, amp - start);
        std::size_t eq = pair.find('=');
        std::string key = pair.substr(0, eq);
        if (!key.empty()) {
            params.emplace(decode_url(key, true), eq == std::string::npos ? std::string() : decode_url(pair.substr(eq + 1), true));
        }
        // Steps past the separator. After the last pair this is size + 1, which ends the loop.
        start = amp + 1;
    }
}

}  // namespace quillora::backend::http
