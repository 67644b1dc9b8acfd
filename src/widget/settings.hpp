#pragma once

// desktop-widget.json: the widget's on/off flag and last position, in the
// application-data folder. Written compact with the keys enabled, x, y; read
// leniently (every key optional, null as absent, the array form accepted) but
// strictly as JSON (a repeated key makes the whole file invalid).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "widget/widget_state.hpp"

namespace quillora::widget {

inline constexpr const char* kSettingsFileName = "desktop-widget.json";
inline constexpr std::uint64_t kSettingsReadLimit = 4096;
// A stored coordinate beyond this (either sign) is not used for placement.
inline constexpr std::int32_t kPositionLimit = 999'999;

inline constexpr const char* kWidgetUnavailable = "The desktop widget is unavailable.";

struct Settings {
    bool enabled = false;
    std::optional<std::int32_t> x, y;
    bool operator==(const Settings&) const = default;
};

// The file's content, or none when it is not a valid settings record.
std::optional<Settings> parse_settings(std::string_view text);

// The compact form written to disk: {"enabled":…,"x":…,"y":…}, a missing
// position as null for both.
std::string serialize_settings(const WidgetData& data);

// The stored position if both coordinates are there and within the limit.
std::optional<Position> usable_position(const Settings& settings);

// Fills the state from the file in `data_dir` and answers `enabled`. A missing
// folder or file, an unreadable, oversized or invalid file all give a widget
// that is off with no position; the file is left as it is.
bool load_widget_settings(WidgetState& state, const std::expected<std::filesystem::path, std::string>& data_dir);

// Writes the current flag and position through the atomic writer; answers
// the folder lookup's or the writer's sentence on failure.
std::expected<void, std::string> save_widget_settings(
    WidgetState& state, const std::expected<std::filesystem::path, std::string>& data_dir);

}  // namespace quillora::widget
