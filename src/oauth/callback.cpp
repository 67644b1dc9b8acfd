/*
 * Judges the raw text of a browser's sign-in request and builds the HTTP answers to it. The
 * request line is cut at white space, its target is turned into an absolute URL and parsed, and
 * the query is decoded into pairs that must pass the name and value checks. A check that fails
 * ends the judgement with an empty result, so the caller learns that the request was refused but
 * not why. No state is kept between calls.
 */
#include "oauth/callback.hpp"

#include <algorithm>
#include <array>

#include "http/url.hpp"

namespace quillora::oauth {
namespace {

// Byte length of a character with the Unicode White_Space property starting
// at `i`, or 0. The text is valid UTF-8, so matching the encoded forms of the
// 25 such characters is enough.
std::size_t white_space_length(std::string_view s, std::size_t i) {
    // Reads past the end give 0, which matches none of the bytes tested below, so a sequence cut
    // off by the end of the text counts as no white space.
    auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    unsigned c = byte(0);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && byte(1) == 0x80) {  // U+2000..200A, U+2028, U+2029, U+202F
        unsigned d = byte(2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Runs of white space yield no empty tokens, and the views point into `s`, which must outlive
// them. Stepping one byte at a time through other text is enough: in valid UTF-8 a continuation
// byte (0x80 to 0xBF) never equals a first byte tested above.
std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0, start = 0;
    bool in_token = false;
    while (i < s.size()) {
        std::size_t ws = white_space_length(s, i);
        if (ws) {
            if (in_token) tokens.push_back(s.substr(start, i - start));
            in_token = false;
            i += ws;
        } else {
            if (!in_token) start = i;
            in_token = true;
            ++i;
        }
    }
    if (in_token) tokens.push_back(s.substr(start));
    return tokens;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in one pass, so decoded bytes are not looked at again: "a%2Bb+c" gives "a+b c", and
// "%2541" gives "%41". A "%" without two hex digits after it stays as it is.
std::string form_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

constexpr std::array<std::string_view, 4> kAcceptedNames = {"code", "error", "error_description", "error_code"};

std::string reply(std::string_view status, std::string_view body) {
    std::string out = "HTTP/1.1 ";
    out += status;
    out +=
        "\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "Cache-Control: no-store\r\n"
        "Referrer-Policy: no-referrer\r\n"
        "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; base-uri 'none'; "
        "frame-ancestors 'none'\r\n"
        "Content-Length: ";
    // Counts bytes, not characters, which matters because the success page holds Chinese text in
    // UTF-8.
    out += std::to_string(body.size());
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // `<=` is enough to end the loop: the last piece sets `start` to size + 1, while a trailing
    // "&" leaves `start` at size, where `substr` is still valid and gives an empty piece.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            std::string_view name = piece.substr(0, eq);
            std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
            // Decoded only after splitting, so an escaped separator stays inside its value:
            // "code=a%26b" is one pair with the value "a&b".
            pairs.emplace_back(form_decode(name), form_decode(value));
        }
        start = end + 1;
    }
    return pairs;
}

bool has_code_or_error(const std::vector<std::pair<std::string, std::string>>& pairs) {
    return std::any_of(pairs.begin(), pairs.end(), [](const auto& p) {
        return (p.first == "code" || p.first == "error") && !p.second.empty();
    });
}

std::optional<std::string> parse_login_callback(std::string_view request, std::string_view expected_path) {
    std::string_view line = request;
    // Without a line feed the whole request is taken as the line; a carriage return left in it is
    // white space to the splitter.
    if (auto lf = request.find('\n'); lf != std::string_view::npos) {
        line = request.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (request.empty()) return std::nullopt;

    auto tokens = split_white_space(line);
    // The third token, the protocol version, is neither required nor checked.
    if (tokens.size() < 2 || tokens[0] != "GET") return std::nullopt;
    std::string_view target = tokens[1];
    if (target.empty() || target[0] != '/') return std::nullopt;
    if (target != "/" && target.starts_with("//")) return std::nullopt;

    // The parser needs an absolute URL, so the fixed loopback origin is put in front of the
    // target.
    std::string address = "http://127.0.0.1:" + std::to_string(kLoginPort);
    address += target;
    auto url = http::parse_url(address);
    if (!url) return std::nullopt;
    if (url->pathname() != expected_path) return std::nullopt;
    if (url->fragment) return std::nullopt;

    auto pairs = parse_form_urlencoded(url->query.value_or(""));
    std::vector<std::string_view> seen;
    for (const auto& [name, value] : pairs) {
        // Names are compared after decoding, so an escaped spelling such as "%63ode" counts as
        // "code" here and in the duplicate check below.
        if (std::find(kAcceptedNames.begin(), kAcceptedNames.end(), name) == kAcceptedNames.end()) return std::nullopt;
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) return std::nullopt;
        seen.push_back(name);
    }
    if (!has_code_or_error(pairs)) return std::nullopt;
    return url->href();
}

// The page shows English unless its script finds a Chinese browser language: "zh-CN" gets the
// simplified text, "zh-TW" the traditional one. The script then replaces the history entry with
// "/", which takes the login code out of the address bar.
std::string ok_reply() {
    static constexpr std::string_view kPage =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quillora</title></head><body>"
        "<p id=\"m\">Login received. Return to Quillora.</p>"
        "<script>(function(){var l=(navigator.language||\"\").toLowerCase();"
        "var m=document.getElementById(\"m\");"
        "if(/^zh-(cn|sg|hans)/.test(l)){m.textContent=\"已收到登录，请返回 Quillora。\";}"
        "else if(l.indexOf(\"zh\")===0){m.textContent=\"已收到登入，請返回 Quillora。\";}"
        "history.replaceState(null,\"\",\"/\");})();</script>"
        "</body></html>";
    return reply("200 OK", kPage);
}

std::string bad_request_reply() { return reply("400 Bad Request", "Invalid Quillora callback."); }

}  // namespace quillora::oauth
