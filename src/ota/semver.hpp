#pragma once

// Semantic versions (semver.org 2.0) as update manifests write them, ordered
// by major, minor, patch, then pre-release (a release ranks above its
// pre-releases), then build metadata.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::ota {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // dot-separated identifiers
    std::vector<std::string> build;  // dot-separated identifiers

    static std::optional<Version> parse(std::string_view text);
    std::string to_string() const;
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace quillora::ota
