/*
 * Parses, prints and orders semantic versions. Parsing cuts the text from the back, first the
 * build metadata and then the pre-release, until three numbers remain; a part that breaks a rule
 * makes the whole text fail, so no half-read version comes out. Ordering walks the same fields
 * from the front and stops at the first difference.
 */
#include "ota/semver.hpp"

#include <algorithm>
#include <charconv>

namespace quillora::ota {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }
bool identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// Refuses empty, signed and zero-padded text: "0" gives 0, "01" gives nothing. A value beyond 64
// bits makes from_chars report an error and is refused, not wrapped.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Dot-separated non-empty identifiers; pre-release numbers carry no leading zero.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
    std::vector<std::string> out;
    while (true) {
        auto dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        if (part.empty() || !std::all_of(part.begin(), part.end(), identifier_char)) return std::nullopt;
        // With the rule on, "rc.01" fails; build metadata is read with it off, so "+01" passes.
        if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
        out.emplace_back(part);
        if (dot == std::string_view::npos) return out;
        s.remove_prefix(dot + 1);
    }
}

// Pre-release numbers are compared as text, so they may be longer than an integer type holds. "9"
// ranks below "10" because it is shorter, where a plain string comparison would put it above.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
        return a.compare(b) <=> 0;
    }
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    // When one list is the start of the other, the shorter ranks lower: "rc" comes before "rc.1".
    return a.size() <=> b.size();
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    Version v;
    std::string_view core = text;
    std::optional<std::string_view> pre, build;
    // The '+' has to be cut off before the '-' is looked for, because build metadata may contain
    // hyphens: in "1.2.3+a-b" there is no pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(core.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        core = i < 2 ? core.substr(dot + 1) : std::string_view();
    }
    if (pre) {
        auto ids = identifiers(*pre, true);
        if (!ids) return std::nullopt;
        v.pre = std::move(*ids);
    }
    if (build) {
        auto ids = identifiers(*build, false);
        if (!ids) return std::nullopt;
        v.build = std::move(*ids);
    }
    return v;
}

std::string Version::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    auto join = [&out](char lead, const std::vector<std::string>& ids) {
        for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? '.' : lead) + ids[i];
    };
    join('-', pre);
    join('+', build);
    return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // Decided before the lists are compared, since compare_lists ranks an empty list lowest and
    // would put 1.0.0 before 1.0.0-rc.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
    return compare_lists(a.build, b.build);
}

}  // namespace quillora::ota
