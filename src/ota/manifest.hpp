#pragma once

// The update manifest at the configured endpoint and the record of one
// release read from it.
//
//   {"version": "1.2.0", "notes": "…", "pub_date": "2026-03-01T08:05:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "…"}}}
//
// or "url" and "signature" at the top level instead of "platforms".
// "signature" is the base64 text of the minisign signature file.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "ota/semver.hpp"

namespace quillora::ota {

// An RFC 3339 date-time with the offset it was written with.
struct PubDate {
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t nanosecond = 0;
    int offset_seconds = 0;

    static std::optional<PubDate> parse(std::string_view text);
    // "2026-03-01 8:05:00.0 +00:00:00": the form ota_check answers.
    std::string display() const;
};

struct UpdateRecord {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // as the manifest wrote it (it parsed)
    std::string url;
    std::string signature;

    // The record as the update cache keeps it, and back.
    Json to_json() const;
    static std::optional<UpdateRecord> from_json(const Json& value);
    // {version, notes, pubDate}: the answer of ota_check, members in that order.
    OrderedJson info() const;
};

// Reads a manifest body: nothing when its version is not above `current`,
// else the release for `platform_key`. Fails when the body is not strict
// JSON, the version is not a semantic version, a member has the wrong type,
// the date does not parse, or a newer release has no entry for the platform.
std::expected<std::optional<UpdateRecord>, std::string> parse_manifest(std::string_view body, const Version& current,
                                                                       std::string_view platform_key);

// The name this build looks for under "platforms": "linux-" and the machine
// ("linux-x86_64", "linux-aarch64").
std::string platform_key();

}  // namespace quillora::ota
