/*
 * Turns the text of an update manifest into the release it offers, and carries that release to and
 * from the cache's JSON and the answer for the user interface. parse_manifest first decides from
 * the version alone whether there is anything newer, and only then checks the other members and
 * picks the entry for the platform. Dates stay the text the manifest wrote: PubDate::parse tests
 * them on the way in and is run again by info(), which shows them in display() form. The date
 * parser consumes its view from the front, testing digits before taking them.
 */
#include "ota/manifest.hpp"

#include <sys/utsname.h>

#include <charconv>

namespace quillora::ota {
namespace {

// Looks only at the first n characters, so more text may follow them.
bool digits(std::string_view s, std::size_t n) {
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}
// Needs digits(s, n) to have held, since the result of from_chars is not looked at. Callers take
// at most nine digits, and 999999999 still fits an int.
int take(std::string_view& s, std::size_t n) {
    int v = 0;
    std::from_chars(s.data(), s.data() + n, v);
    s.remove_prefix(n);
    return v;
}
// Removes one character if it is among any_of; on a mismatch s is left as it was, so the caller
// can try something else.
bool eat(std::string_view& s, std::string_view any_of) {
    if (s.empty() || any_of.find(s[0]) == std::string_view::npos) return false;
    s.remove_prefix(1);
    return true;
}
bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, because it indexes the table.
int days_in(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}
std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Absent and null both mean no text. ok is only ever cleared here, so one flag can gather the
// outcome of several calls.
std::optional<std::string> optional_text(const Json& object, const char* key, bool& ok) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) ok = false;
    else return it->get<std::string>();
    return std::nullopt;
}

}  // namespace

std::optional<PubDate> PubDate::parse(std::string_view s) {
    PubDate d;
    if (!digits(s, 4)) return std::nullopt;
    d.year = take(s, 4);
    if (!eat(s, "-") || !digits(s, 2)) return std::nullopt;
    d.month = take(s, 2);
    if (!eat(s, "-") || !digits(s, 2)) return std::nullopt;
    d.day = take(s, 2);
    if (!eat(s, "Tt ") || !digits(s, 2)) return std::nullopt;
    d.hour = take(s, 2);
    if (!eat(s, ":") || !digits(s, 2)) return std::nullopt;
    d.minute = take(s, 2);
    if (!eat(s, ":") || !digits(s, 2)) return std::nullopt;
    d.second = take(s, 2);
    if (!s.empty() && s[0] == '.') {
        s.remove_prefix(1);
        std::size_t n = 0;
        while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
        // A point needs at least one digit after it, and digits finer than a nanosecond are
        // refused rather than rounded.
        if (n == 0 || n > 9) return std::nullopt;
        std::uint32_t frac = static_cast<std::uint32_t>(take(s, n));
        // Scales the fraction to nine digits: ".25" is taken as 25 with n = 2, and seven rounds
        // make it 250000000.
        for (std::size_t i = n; i < 9; ++i) frac *= 10;
        d.nanosecond = frac;
    }
    if (eat(s, "Zz")) {
        d.offset_seconds = 0;
    } else {
        if (s.empty() || (s[0] != '+' && s[0] != '-')) return std::nullopt;
        const int sign = s[0] == '-' ? -1 : 1;
        s.remove_prefix(1);
        if (!digits(s, 2)) return std::nullopt;
        int oh = take(s, 2);
        if (!eat(s, ":") || !digits(s, 2)) return std::nullopt;
        int om = take(s, 2);
        if (oh > 23 || om > 59) return std::nullopt;
        // The sign covers hours and minutes alike: "-05:30" gives -(18000 + 1800) = -19800.
        d.offset_seconds = sign * (oh * 3600 + om * 60);
    }
    if (!s.empty()) return std::nullopt;
    // The month is tested before days_in uses it as an index; the order of these conditions
    // matters.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in(d.year, d.month)) return std::nullopt;
    // A leap second written as ":60" is refused too.
    if (d.hour > 23 || d.minute > 59 || d.second > 59) return std::nullopt;
    return d;
}

std::string PubDate::display() const {
    std::string year = std::to_string(this->year);
    while (year.size() < 4) year.insert(0, "0");
    // Padding comes before trimming, so leading zeros count: 5000000 becomes "005000000" and then
    // "005". One digit is kept, so zero shows as "0".
    std::string frac = std::to_string(nanosecond);
    while (frac.size() < 9) frac.insert(0, "0");
    while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
    // The sign is printed on its own, so the parts are worked out from the absolute value: -19800
    // shows as "-05:30:00".
    const int off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    return year + "-" + two(month) + "-" + two(day) + " " + std::to_string(hour) + ":" + two(minute) + ":" +
           two(second) + "." + frac + " " + (offset_seconds < 0 ? "-" : "+") + two(off / 3600) + ":" +
           two(off / 60 % 60) + ":" + two(off % 60);
}

Json UpdateRecord::to_json() const {
    return Json{{"version", version},
                {"notes", notes ? Json(*notes) : Json(nullptr)},
                {"pub_date", pub_date ? Json(*pub_date) : Json(nullptr)},
                {"url", url},
                {"signature", signature}};
}

std::optional<UpdateRecord> UpdateRecord::from_json(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    // Points into value instead of copying, and gives null for a missing member or one that is not
    // a string.
    auto text = [&value](const char* key) -> const std::string* {
        auto it = value.find(key);
        return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    if (!text("version") || !text("url") || !text("signature")) return std::nullopt;
    UpdateRecord r{*text("version"), std::nullopt, std::nullopt, *text("url"), *text("signature")};
    // Unlike in parse_manifest, a notes or pub_date of the wrong type is dropped here and does not
    // fail the record.
    if (text("notes")) r.notes = *text("notes");
    if (text("pub_date")) r.pub_date = *text("pub_date");
    return r;
}

OrderedJson UpdateRecord::info() const {
    OrderedJson out = OrderedJson::object();
    out["version"] = version;
    out["notes"] = notes ? OrderedJson(*notes) : OrderedJson(nullptr);
    // A record from the cache has not had its date checked, so a date that does not parse is
    // answered as null.
    auto date = pub_date ? PubDate::parse(*pub_date) : std::nullopt;
    out["pubDate"] = date ? OrderedJson(date->display()) : OrderedJson(nullptr);
    return out;
}

std::expected<std::optional<UpdateRecord>, std::string> parse_manifest(std::string_view body, const Version& current,
                                                                       std::string_view platform) {
    auto doc = parse_strict_json(body);
    if (!doc) return std::unexpected("manifest is not valid JSON: " + doc.error().message);
    if (!doc->is_object()) return std::unexpected(std::string("manifest is not an object"));
    const Json& m = *doc;
    auto version = m.find("version");
    if (version == m.end() || !version->is_string() || !Version::parse(version->get_ref<const std::string&>()))
        return std::unexpected(std::string("manifest version is not a semantic version"));
    // An equal or older version ends here, before the other members are looked at, so mistakes in
    // them are not reported for such a manifest.
    if (!(*Version::parse(version->get_ref<const std::string&>()) > current)) return std::nullopt;
    UpdateRecord r;
    r.version = version->get<std::string>();
    bool ok = true;
    r.notes = optional_text(m, "notes", ok);
    r.pub_date = optional_text(m, "pub_date", ok);
    if (!ok) return std::unexpected(std::string("manifest notes or pub_date is not text"));
    if (r.pub_date && !PubDate::parse(*r.pub_date))
        return std::unexpected(std::string("manifest pub_date is not an RFC 3339 date-time"));

    // Once "platforms" is present, only the entry under it counts; a top-level url or signature is
    // not a fallback.
    const Json* entry = &m;
    if (auto platforms = m.find("platforms"); platforms != m.end()) {
        if (!platforms->is_object()) return std::unexpected(std::string("manifest platforms is not an object"));
        auto it = platforms->find(std::string(platform));
        if (it == platforms->end() || !it->is_object())
            return std::unexpected("manifest has no entry for " + std::string(platform));
        entry = &*it;
    }
    auto url = entry->find("url");
    auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string())
        return std::unexpected(std::string("manifest url or signature is missing"));
    r.url = url->get<std::string>();
    r.signature = signature->get<std::string>();
    return r;
}

std::string platform_key() {
    utsname names{};
    if (::uname(&names) != 0) return "linux-unknown";
    return std::string("linux-") + names.machine;
}

}  // namespace quillora::ota
