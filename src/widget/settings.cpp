/*
 * Converts the widget's flag and position to and from a small JSON record, and carries them
 * between disk and the shared WidgetState. Loading reads, parses and range-checks before it takes
 * the data lock, and whatever fails on the way leaves the defaults of Settings in force. Saving
 * copies the data under its lock, then serialises and writes the copy under save_lock alone, so
 * that moves and switches need not wait for the disk.
 */
#include "widget/settings.hpp"

#include <limits>
#include <span>

#include "storage/files.hpp"

namespace quillora::widget {
namespace {

// A coordinate: absent/null is none; anything but an integer that fits 32
// bits makes the record invalid.
bool read_coordinate(const Json& value, std::optional<std::int32_t>& out) {
    // Null leaves `out` as it was, which for a fresh Settings means no coordinate.
    if (value.is_null()) return true;
    if (!value.is_number_integer()) return false;
    // Unsigned values are checked on their own because reading one as signed could wrap:
    // 18446744073709551615 would turn into -1 and pass the range check below.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
        out = static_cast<std::int32_t>(u);
        return true;
    }
    const auto i = value.get<std::int64_t>();
    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(i);
    return true;
}

bool read_enabled(const Json& value, bool& out) {
    if (value.is_null()) return true;
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

const Json& null_json() {
    // Static, since parse_settings keeps pointers to it after the call returns.
    static const Json null_value;
    return null_value;
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
    auto parsed = parse_strict_json(text);
    if (!parsed) return std::nullopt;
    const Json& json = *parsed;
    // Starting at null makes a missing key and an explicit null take the same path through the
    // readers.
    const Json *enabled = &null_json(), *x = &null_json(), *y = &null_json();
    if (json.is_object()) {
        if (auto it = json.find("enabled"); it != json.end()) enabled = &*it;
        if (auto it = json.find("x"); it != json.end()) x = &*it;
        if (auto it = json.find("y"); it != json.end()) y = &*it;
    } else if (json.is_array()) {
        // The values in the order enabled, x, y; trailing ones may be left out.
        if (json.size() > 3) return std::nullopt;
        if (json.size() > 0) enabled = &json[0];
        // With [true, 40], x is 40 and y stays null; the record is valid, but usable_position
        // later finds no position in it.
        if (json.size() > 1) x = &json[1];
        if (json.size() > 2) y = &json[2];
    } else {
        return std::nullopt;
    }
    Settings out;
    if (!read_enabled(*enabled, out.enabled) || !read_coordinate(*x, out.x) || !read_coordinate(*y, out.y))
        return std::nullopt;
    return out;
}

std::string serialize_settings(const WidgetData& data) {
    // The keys happen to sort in the order the file is written: enabled, x, y.
    Json out = Json::object();
    out["enabled"] = data.enabled;
    out["x"] = data.position ? Json(data.position->x) : Json(nullptr);
    out["y"] = data.position ? Json(data.position->y) : Json(nullptr);
    return dump_compact(out);
}

std::optional<Position> usable_position(const Settings& settings) {
    if (!settings.x || !settings.y) return std::nullopt;
    // This limit is narrower than the parser's: an x of 1000000 parses, so the flag is still used,
    // but the position is dropped.
    auto within = [](std::int32_t v) { return v >= -kPositionLimit && v <= kPositionLimit; };
    if (!within(*settings.x) || !within(*settings.y)) return std::nullopt;
    return Position{*settings.x, *settings.y};
}

bool load_widget_settings(WidgetState& state, const std::expected<std::filesystem::path, std::string>& data_dir) {
    Settings settings;
    if (data_dir) {
        auto bytes = storage::read_bounded(*data_dir / kSettingsFileName, kSettingsReadLimit);
        // Both the read result and the optional inside it must hold a value before the bytes are
        // touched.
        if (bytes && *bytes) {
            const std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
            if (auto parsed = parse_settings(text)) settings = *parsed;
        }
    }
    auto data = state.data.lock();
    if (!data) return false;
    (*data)->enabled = settings.enabled;
    (*data)->position = usable_position(settings);
    return settings.enabled;
}

std::expected<void, std::string> save_widget_settings(
    WidgetState& state, const std::expected<std::filesystem::path, std::string>& data_dir) {
    // Taken before the copy, not just before the write: otherwise a slower save could put its
    // older copy over a newer one.
    auto save_guard = state.save_lock.lock();
    if (!save_guard) return std::unexpected(std::string(kWidgetUnavailable));
    WidgetData copy;
    {
        auto data = state.data.lock();
        if (!data) return std::unexpected(std::string(kWidgetUnavailable));
        copy = **data;
    }
    const std::string text = serialize_settings(copy);
    if (!data_dir) return std::unexpected(data_dir.error());
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    return storage::atomic_write(*data_dir / kSettingsFileName, std::span<const std::uint8_t>(begin, text.size()));
}

}  // namespace quillora::widget
