/*
 * Turns text into a Url the way the WHATWG URL Standard's basic parser does, and turns a Url back
 * into text or into its origin. parse_url feeds the cleaned input byte by byte through one switch
 * of states; a buffer gathers the current piece, and the state that ends the piece stores it or
 * hands it to parse_host, which tells IPv6, IPv4, domain and opaque hosts apart and writes
 * addresses and domains in one normal spelling. The byte sets near the top decide what is
 * percent-encoded in each component. Refused input gives nullopt, not a half-filled Url. Working
 * state is local to the call, and the Url methods only read what parsing stored.
 */
#include "http/url.hpp"

#include <array>
#include <cstdlib>
#include <memory>

#include <idn2.h>

#include "common/ascii.hpp"

namespace quillora::http {
namespace {

// Compares case-sensitively, which works because parse_url lower-cases the scheme before storing
// it. For these schemes "\" counts as "/" before the query, and the host is read as a domain or
// IPv4 address instead of being kept opaque. The empty scheme of a Url still being parsed is not
// special.
bool special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Percent-encode sets, as predicates over one byte. Bytes of multi-byte UTF-8
// sequences are all >= 0x80 and fall in every set, which is exactly "UTF-8
// percent-encode the code point".
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
// The sets build on one another: query and fragment extend the control set, path extends query,
// userinfo extends path, so a byte added to an inner set changes the outer ones too. "%" is in
// none of them, so an escape already in the input is not encoded twice: "%41" stays "%41".
bool in_fragment_set(unsigned char c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
// The apostrophe is escaped for special schemes only: the query "a'b" becomes "a%27b" under https
// and stays as it is under a scheme such as foo.
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
// Holds the delimiters that would change how an authority is read if href() wrote them raw: "@"
// would end the user information and ":" would split the name from the password. The range '[' to
// '^' covers "[", "\", "]" and "^".
bool in_userinfo_set(unsigned char c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= '^') || c == '|';
}

// Appends one byte as itself or as three characters, for example 0xE9 as "%E9". The parameter is
// unsigned so that both halves index kHex with 0 to 15; a signed byte above 0x7F would give a
// negative index.
void percent_encode(std::string& out, unsigned char c, bool (*in_set)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (in_set(c)) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    } else {
        out += static_cast<char>(c);
    }
}

// Decodes in a single pass and copies a malformed escape literally instead of failing: "%zz" stays
// "%zz", and "%2541" becomes "%41", not "A". The result can be any bytes, so parse_host has to
// check it for UTF-8 again.
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        unsigned char c = in[i];
        // i + 2 is the index of the second digit: in "%41" it is 2 of 3 bytes and in range, in
        // "%4" it equals the size and the "%" is copied as it is.
        if (c == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
            out += static_cast<char>(std::strtol(std::string(in.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// parse_url runs this on the raw input, and parse_host runs it again on the decoded host, since
// escapes such as "%FF" can bring in bytes the first check could not see. An empty view is valid.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        std::size_t n;
        char32_t cp;
        if (c < 0x80) { ++i; continue; }
        // n is the number of continuation bytes still to come, and cp starts with the payload bits
        // of the lead byte. A stray continuation byte (0x80 to 0xBF) or a byte from 0xF8 up
        // matches no pattern and is refused.
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        // Must come before the loop reads ahead: a lone 0xC3 as the last byte gives i + 1 == size
        // and is refused as cut short.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses a code point written in more bytes than it needs, the surrogates, and values
        // beyond Unicode's range. 0xC0 0xAF, for example, decodes to 0x2F with n = 1, which is
        // below 0x80; accepting it would give "/" a second spelling.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}
// Stricter than the check for opaque hosts because a domain has already been percent-decoded: a
// "%" still present is a literal one and would read as an escape when the URL is parsed again. In
// an opaque host "%" may stay, and the control bytes not refused there are percent-encoded.
bool forbidden_domain_code_point(unsigned char c) {
    return forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// --- IPv4 -------------------------------------------------------------------

// Parses one dotted part; nullopt on failure. Values beyond 2^32 saturate, which
// is enough to know they are too large.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
    // An empty part is no number, so "1..2" fails as an address; parse_ipv4 removes one empty part
    // after a trailing dot before it gets here.
    if (in.empty()) return std::nullopt;
    // The prefix selects the base: "0x1F" is 31, "010" is 8 and "10" is 10. A lone "0" is too
    // short for either prefix and stays decimal.
    int radix = 10;
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        radix = 16;
        in.remove_prefix(2);
    } else if (in.size() >= 2 && in[0] == '0') {
        radix = 8;
        in.remove_prefix(1);
    }
    // Only a bare "0x" leaves nothing after its prefix, and it counts as zero.
    if (in.empty()) return 0;
    std::uint64_t value = 0;
    for (unsigned char c : in) {
        int digit;
        if (radix == 16 && is_ascii_hex(c)) digit = ascii_hex_value(c);
        else if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        else return std::nullopt;
        value = value * radix + digit;
        // The clamp keeps the next multiplication, by at most 16, far inside 64 bits, so a long
        // run of digits cannot wrap round to a small number. 2^33 still exceeds the largest limit
        // parse_ipv4 applies, 2^32.
        if (value > (1ULL << 33)) value = 1ULL << 33;
    }
    return value;
}

// Gives one part more than there are dots, so the result is not empty and callers may use back()
// unchecked; "a." gives "a" and "". The parts are views into s and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Looks at the last label only, ignoring one trailing dot. Once this answers true, parse_host
// takes the host as IPv4 or refuses it; it does not fall back to a domain.
bool ends_in_a_number(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (unsigned char c : last) all_digits = all_digits && is_ascii_digit(c);
        if (all_digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts and answers the four-part decimal form. The last part fills all the
// bytes the others leave, so "127.1" is 127.0.0.1.
std::optional<std::string> parse_ipv4(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // With n parts the last one may span 5 - n bytes: the limit is 256 for four parts, 2^24 for
    // two and 2^32 for one.
    std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// --- IPv6 -------------------------------------------------------------------

std::optional<std::string> parse_ipv6(std::string_view in) {
    // Eight 16-bit pieces, zero from the start, so pieces that "::" stands for need no writing.
    // piece_index is the next piece to fill.
    std::array<std::uint16_t, 8> address{};
    int piece_index = 0;
    // Index of the first piece after "::", or -1 while none was seen. A "::" advances piece_index
    // by one, so it stands for at least one zero piece; a second one is refused because its length
    // would be ambiguous.
    int compress = -1;
    std::size_t p = 0;
    // Answers -1 past the end, so looking ahead needs no bounds check. The cast keeps a 0xFF byte
    // from turning into -1 and passing for the end.
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece_index;
    }
    while (at(p) != -1) {
        // A ninth piece is refused here, which also keeps the writes below inside the array.
        if (piece_index == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && is_ascii_hex(at(p))) {
            int c = at(p);
            value = value * 16 + ascii_hex_value(c);
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            // The tail fills two pieces, so piece 6 is the last one it can start at.
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) ++p;
                    else return std::nullopt;
                }
                if (at(p) == -1 || !is_ascii_digit(at(p))) return std::nullopt;
                while (at(p) != -1 && is_ascii_digit(at(p))) {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1) ipv4_piece = number;
                    else if (ipv4_piece == 0) return std::nullopt;
                    else ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            // Leaves the outer loop before its store below, which would write the stale
            // hexadecimal value to the piece after the tail.
            break;
        } else if (at(p) == ':') {
            ++p;
            // A single colon at the end, as in "1:", is refused. "1::" passes this point, because
            // the next character is the second colon.
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress != -1) {
        // Moves the pieces written after "::" to the end, last one first, leaving zeros in the
        // gap. For "::1", compress is 1 and piece_index 2, so swaps is 1 and address[1] changes
        // places with address[7].
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without "::" all eight pieces must have been given.
        return std::nullopt;
    }

    // Serialise, compressing the first longest run of two or more zero pieces.
    int best_start = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) { ++i; continue; }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        // Starting best_len at 1 with a strict comparison skips a lone zero piece and lets the
        // earlier of two equal runs win.
        if (j - i > best_len) { best_start = i; best_len = j - i; }
        i = j;
    }
    // The brackets are part of the host text, so href() and origin() can append ":port" directly.
    // Code that needs the bare address has to strip them, as verify_chain does.
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            // The piece before the run has already written its own ":", so one more completes
            // "::". A run at the very start has no piece before it and writes both.
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        std::string piece;
        unsigned v = address[i];
        // The loop body runs at least once, so a zero piece prints as "0"; larger values print
        // without leading zeros.
        do { piece.insert(piece.begin(), kHex[v & 0xF]); v >>= 4; } while (v);
        out += piece;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// --- hosts ------------------------------------------------------------------

bool has_xn_label(std::string_view domain) {
    // Any label may carry the prefix, in either case. Such a label is plain ASCII but encodes
    // other characters, so it must go through libidn2 and not the lower-casing shortcut.
    for (auto label : split_dots(domain))
        if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
            label[3] == '-')
            return true;
    return false;
}

// Domain to ASCII with the standard's UTS #46 settings. Plain ASCII names
// without an "xn--" label only need lower-casing; everything else goes through
// libidn2's non-transitional TR46 processing. libidn2 also applies the IDNA2008
// rules, so it refuses a few exotic names the standard would accept: those are
// refused here too, which is the safe side for a program that only matches
// hosts against a fixed list.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    bool ascii = true;
    for (unsigned char c : domain) ascii = ascii && c < 0x80;
    if (ascii && !has_xn_label(domain)) {
        // This shortcut does not judge the bytes; parse_host looks for forbidden ones in the
        // result.
        std::string out;
        for (unsigned char c : domain) out += ascii_lower(c);
        return out;
    }
    char* output = nullptr;
    int rc = idn2_to_ascii_8z(domain.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    // Takes ownership before the result is examined, so the buffer is freed on both returns below.
    std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
    // A name that maps to nothing is a failure too, so a domain cannot end up as an empty host.
    if (rc != IDN2_OK || output == nullptr || *output == '\0') return std::nullopt;
    return std::string(output);
}

struct Host {
    Url::HostKind kind;
    std::string text;
};

// Expects the host alone, without user information or port; is_opaque is true for schemes that are
// not special. Brackets are looked at first, so an IPv6 address is read the same way under both
// kinds of scheme.
std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return std::nullopt;
        auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
        if (!v6) return std::nullopt;
        return Host{Url::HostKind::Ipv6, *v6};
    }
    if (is_opaque) {
        std::string out;
        for (unsigned char c : input) {
            if (forbidden_host_code_point(c)) return std::nullopt;
            percent_encode(out, c, in_c0_control_set);
        }
        return Host{out.empty() ? Url::HostKind::Empty : Url::HostKind::Opaque, out};
    }
    std::string domain = percent_decode(input);
    if (!valid_utf8(domain)) return std::nullopt;
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::nullopt;
    for (unsigned char c : *ascii)
        if (forbidden_domain_code_point(c)) return std::nullopt;
    if (ends_in_a_number(*ascii)) {
        auto v4 = parse_ipv4(*ascii);
        if (!v4) return std::nullopt;
        return Host{Url::HostKind::Ipv4, *v4};
    }
    return Host{Url::HostKind::Domain, *ascii};
}

// --- the state machine ---------------------------------------------------------

enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
    SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
    PathStart, Path, OpaquePath, Query, Fragment,
};

// With normalized set only "C:" matches; otherwise "C|" does too, the older spelling that the Path
// state rewrites to "C:".
bool is_windows_drive_letter(std::string_view s, bool normalized) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}
// Needs a delimiter or the end after the two characters: "C:/x" and "C|" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}
// Escaped dots count as dots here and in is_double_dot, because the path keeps the escapes of its
// input: "/a/%2e%2e/b" must give "/b" just as "/a/../b" does.
bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
    if (s.size() == 2) return s == "..";
    std::string lower;
    for (unsigned char c : s) lower += ascii_lower(c);
    return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Drops the last segment for "..", or before a relative reference is appended. A lone drive letter
// of a file URL stays, so ".." cannot leave the drive, and an empty path stays empty, so surplus
// ".." stops at the root.
void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true)) return;
    if (!url.path.empty()) url.path.pop_back();
}

}  // namespace

// The Port state compares against this to drop a redundant port. The file scheme and schemes that
// are not special have no default.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::is_special() const { return special_scheme(scheme); }

std::string Url::pathname() const {
    if (has_opaque_path) return opaque_path;
    // Each segment brings the slash before it, so a trailing slash is stored as an empty last
    // segment: {"a", ""} gives "/a/", and no segments give an empty string.
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }
std::string Url::port_string() const { return port ? std::to_string(*port) : ""; }

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host_kind != HostKind::None) {
        out += "//";
        if (has_credentials()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
        out += "/.";
    }
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string Url::origin() const {
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
        std::string out = scheme + "://" + host;
        if (port) out += ":" + std::to_string(*port);
        return out;
    }
    // Stands for an origin that has no address form, as with file URLs. Two URLs that both answer
    // "null" must not be taken for the same origin.
    return "null";
}

// base may be null; input without a scheme of its own is then refused. What the result takes from
// base is copied into it.
std::optional<Url> parse_url(std::string_view raw, const Url* base) {
    if (!valid_utf8(raw)) return std::nullopt;
    // Leading and trailing C0 controls and spaces go, then every tab and newline.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    input.reserve(raw.size());
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') input += c;

    Url url;
    State state = State::SchemeStart;
    std::string buffer;
    // at_sign_seen marks that user information was read, inside_brackets keeps the colons of an
    // IPv6 address from starting a port, and password_token_seen sends everything after the first
    // ":" to the password.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input.size());
    constexpr int kEof = -1;

    auto remaining_starts_with = [&](std::ptrdiff_t pointer, char c) {
        return pointer + 1 < size && input[pointer + 1] == c;
    };

    // pointer is signed because a state can move it to -1. A state that leaves the current byte to
    // the next one steps back by one, which the loop's increment cancels.
    for (std::ptrdiff_t pointer = 0;; ++pointer) {
        // The end of input is handed to the states as a value of its own, so that each can finish
        // the piece it holds in buffer.
        const int c = pointer < size ? static_cast<unsigned char>(input[pointer]) : kEof;
        // Worked out before the switch, so a state that sets url.scheme in the same step has to
        // ask url.is_special() again.
        const bool special = url.is_special();
        switch (state) {
            case State::SchemeStart:
                if (c != kEof && is_ascii_alpha(c)) {
                    buffer += ascii_lower(c);
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --pointer;
                }
                break;
            case State::Scheme:
                if (c != kEof && (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
                    buffer += ascii_lower(c);
                } else if (c == ':') {
                    url.scheme = buffer;
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (url.is_special() && base && base->scheme == url.scheme) {
                        // With a base of the same special scheme, "https:img" is a relative path;
                        // with no such base the same text names the host img.
                        state = State::SpecialRelativeOrAuthority;
                    } else if (url.is_special()) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (remaining_starts_with(pointer, '/')) {
                        state = State::PathOrAuthority;
                        ++pointer;
                    } else {
                        // No slash follows the scheme, as in "mailto:a", so the rest up to "?" or
                        // "#" is kept as one string and not split into segments.
                        url.has_opaque_path = true;
                        state = State::OpaquePath;
                    }
                } else {
                    buffer.clear();
                    state = State::NoScheme;
                    // The text so far was no scheme, as in "a/b", so reading starts again at the
                    // first byte, which the increment reaches from -1.
                    pointer = -1;
                }
                break;
            case State::NoScheme:
                // A base with an opaque path has no segments to resolve against, so it accepts
                // nothing but a fragment.
                if (!base || (base->has_opaque_path && c != '#')) return std::nullopt;
                if (base->has_opaque_path && c == '#') {
                    url.scheme = base->scheme;
                    url.has_opaque_path = true;
                    url.opaque_path = base->opaque_path;
                    url.query = base->query;
                    url.fragment = "";
                    state = State::Fragment;
                } else if (base->scheme != "file") {
                    state = State::Relative;
                    --pointer;
                } else {
                    state = State::File;
                    --pointer;
                }
                break;
            case State::SpecialRelativeOrAuthority:
                if (c == '/' && remaining_starts_with(pointer, '/')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++pointer;
                } else {
                    state = State::Relative;
                    --pointer;
                }
                break;
            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --pointer;
                }
                break;
            case State::Relative:
                url.scheme = base->scheme;
                // The scheme may have been set just above, so the value of special from before the
                // switch can be out of date here.
                if (c == '/' || (url.is_special() && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host_kind = base->host_kind;
                    url.host = base->host;
                    url.port = base->port;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        // A new path replaces the base's query and last segment: "c" against
                        // "/a/b?q" gives "/a/c". If the input ends here instead, the base's path
                        // and query stay and its fragment is not taken over.
                        url.query.reset();
                        shorten_path(url);
                        state = State::Path;
                        --pointer;
                    }
                }
                break;
            case State::RelativeSlash:
                if (special && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host_kind = base->host_kind;
                    url.host = base->host;
                    url.port = base->port;
                    state = State::Path;
                    --pointer;
                }
                break;
            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining_starts_with(pointer, '/')) ++pointer;
                else --pointer;
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --pointer;
                }
                break;
            case State::Authority:
                if (c == '@') {
                    // An earlier "@" turns out to belong to the user information, so it is put
                    // back in escaped form. "u:p@q@h" gives the user name u, the password "p%40q"
                    // and the host h.
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (unsigned char b : buffer) {
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        percent_encode(password_token_seen ? url.password : url.username, b, in_userinfo_set);
                    }
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return std::nullopt;
                    // Only now is it clear that the buffered bytes are host and port, so they are
                    // read again by the Host state. The buffer holds exactly the raw bytes since
                    // the last "@"; the extra 1 makes up for the loop's increment.
                    pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;
            case State::Host:
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return std::nullopt;
                    auto host = parse_host(buffer, !special);
                    if (!host) return std::nullopt;
                    url.host_kind = host->kind;
                    url.host = host->text;
                    buffer.clear();
                    state = State::Port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    --pointer;
                    if (special && buffer.empty()) return std::nullopt;
                    auto host = parse_host(buffer, !special);
                    if (!host) return std::nullopt;
                    url.host_kind = host->kind;
                    url.host = host->text;
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += static_cast<char>(c);
                }
                break;
            case State::Port:
                if (c != kEof && is_ascii_digit(c)) {
                    buffer += static_cast<char>(c);
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                    if (!buffer.empty()) {
                        std::uint32_t value = 0;
                        for (char d : buffer) {
                            value = value * 10 + static_cast<std::uint32_t>(d - '0');
                            // Tested after each digit, so value cannot overflow however long the
                            // port is; leading zeros do no harm, and "00080" is 80.
                            if (value > 65535) return std::nullopt;
                        }
                        auto port = static_cast<std::uint16_t>(value);
                        if (default_port(url.scheme) == port) url.port.reset();
                        else url.port = port;
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --pointer;
                } else {
                    return std::nullopt;
                }
                break;
            case State::File:
                url.scheme = "file";
                url.host_kind = Url::HostKind::Empty;
                url.host.clear();
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base && base->scheme == "file") {
                    url.host_kind = base->host_kind;
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // A reference that starts with a drive letter, such as "C|/x", replaces
                        // the base's whole path; any other replaces only its last segment.
                        if (!starts_with_windows_drive_letter(std::string_view(input).substr(pointer)))
                            shorten_path(url);
                        else
                            url.path.clear();
                        state = State::Path;
                        --pointer;
                    }
                } else {
                    state = State::Path;
                    --pointer;
                }
                break;
            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base && base->scheme == "file") {
                        url.host_kind = base->host_kind;
                        url.host = base->host;
                        if (!starts_with_windows_drive_letter(std::string_view(input).substr(pointer)) &&
                            !base->path.empty() && is_windows_drive_letter(base->path[0], true))
                            url.path.push_back(base->path[0]);
                    }
                    state = State::Path;
                    --pointer;
                }
                break;
            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer;
                    if (is_windows_drive_letter(buffer, false)) {
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host_kind = Url::HostKind::Empty;
                        url.host.clear();
                        state = State::PathStart;
                    } else {
                        auto host = parse_host(buffer, false);
                        if (!host) return std::nullopt;
                        if (host->text == "localhost") {
                            url.host_kind = Url::HostKind::Empty;
                            url.host.clear();
                        } else {
                            url.host_kind = host->kind;
                            url.host = host->text;
                        }
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;
            case State::PathStart:
                if (special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --pointer;
                } else if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != '/') --pointer;
                }
                break;
            case State::Path:
                if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                    const bool slash = c == '/' || (special && c == '\\');
                    // A dot segment that ends the path leaves an empty segment behind, so the
                    // slash before it survives: "/a/b/.." gives "/a/" and "/a/." gives "/a/". One
                    // followed by a slash adds nothing itself.
                    if (is_double_dot(buffer)) {
                        shorten_path(url);
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot(buffer) && !slash) {
                        url.path.emplace_back();
                    } else if (!is_single_dot(buffer)) {
                        if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer, false))
                            buffer[1] = ':';
                        url.path.push_back(buffer);
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query = "";
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    percent_encode(buffer, static_cast<unsigned char>(c), in_path_set);
                }
                break;
            case State::OpaquePath:
                if (c == '?') {
                    url.query = "";
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::Fragment;
                } else if (c != kEof) {
                    percent_encode(url.opaque_path, static_cast<unsigned char>(c), in_c0_control_set);
                }
                break;
            case State::Query:
                if (c == '#' || c == kEof) {
                    // The states that lead here set url.query to an empty string first, so it has
                    // a value to append to even when nothing follows the "?".
                    for (unsigned char b : buffer)
                        percent_encode(*url.query, b, special ? in_special_query_set : in_query_set);
                    buffer.clear();
                    if (c == '#') {
                        url.fragment = "";
                        state = State::Fragment;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;
            case State::Fragment:
                if (c != kEof) percent_encode(*url.fragment, static_cast<unsigned char>(c), in_fragment_set);
                break;
        }
        if (c == kEof && pointer >= size) break;
    }
    return url;
}

}  // namespace quillora::http
