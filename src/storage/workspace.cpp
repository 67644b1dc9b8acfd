#include "storage/workspace.hpp"

#include <set>
#include <vector>

namespace quillora::storage {
namespace {

bool is_version_two(const Json& value) {
    if (!value.is_object()) return false;
    const auto it = value.find("version");
    return it != value.end() && it->is_number_integer() && *it == 2;
}

// Checks stored text by the same rules as the strict reader (repeated keys,
// nesting depth) and finds the top-level version, without building a tree:
// a save only needs to know that the file it replaces is sound.
class StoredCheck final : public nlohmann::json_sax<Json> {
public:
    enum class Outcome { NotJson, NotVersionTwo, Valid };

    static Outcome run(std::string_view text) {
        StoredCheck check;
        if (!Json::sax_parse(text.begin(), text.end(), &check, Json::input_format_t::json, true, false)) {
            return Outcome::NotJson;
        }
        return check.m_root_is_object && check.m_version_two ? Outcome::Valid : Outcome::NotVersionTwo;
    }

    bool null() override { return scalar(false); }
    bool boolean(bool) override { return scalar(false); }
    bool number_integer(number_integer_t v) override { return scalar(v == 2); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v == 2); }
    bool number_float(number_float_t, const string_t&) override { return scalar(false); }
    bool string(string_t&) override { return scalar(false); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        auto& keys = m_keys.back();
        if (keys.contains(k)) return false;
        m_at_version = m_keys.size() == 1 && k == "version";
        keys.insert(std::move(k));
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool scalar(bool is_two) {
        if (m_at_version) m_version_two = is_two;
        m_at_version = false;
        return true;
    }
    bool open(bool object) {
        if (m_keys.empty()) m_root_is_object = object;
        if (m_at_version) m_version_two = false;
        m_at_version = false;
        if (m_keys.size() >= kDefaultJsonDepth) return false;
        m_keys.emplace_back();
        return true;
    }
    bool close() {
        m_keys.pop_back();
        return true;
    }

    std::vector<std::set<std::string, std::less<>>> m_keys;  // arrays keep an empty set
    bool m_root_is_object = false;
    bool m_at_version = false;
    bool m_version_two = false;
};

// Reads and checks the stored file without keeping it.
std::expected<void, std::string> check_stored(const std::filesystem::path& dir, FileOps& ops) {
    auto bytes = read_bounded(dir / kWorkspaceFileName, kWorkspaceLimit, ops);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return {};
    const auto& raw = **bytes;
    switch (StoredCheck::run(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()))) {
        case StoredCheck::Outcome::NotJson: return std::unexpected(kWorkspaceNotJson);
        case StoredCheck::Outcome::NotVersionTwo: return std::unexpected(kWorkspaceUnsupported);
        case StoredCheck::Outcome::Valid: break;
    }
    return {};
}

// Reads and checks the stored file: nullopt when there is none.
std::expected<std::optional<Json>, std::string> read_stored(const std::filesystem::path& dir, FileOps& ops) {
    auto bytes = read_bounded(dir / kWorkspaceFileName, kWorkspaceLimit, ops);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::optional<Json>();
    const auto& raw = **bytes;
    auto parsed = parse_strict_json(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    if (!parsed) return std::unexpected(kWorkspaceNotJson);
    if (!is_version_two(*parsed)) return std::unexpected(kWorkspaceUnsupported);
    return std::optional<Json>(std::move(*parsed));
}

}  // namespace

Answer read_workspace(PoisonableMutex& storage_access, FileOps& ops) {
    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(kStorageLockFailed);
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    auto stored = read_stored(*dir, ops);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return Json(nullptr);
    return std::move(**stored);
}

Answer write_workspace(const Json& value, PoisonableMutex& storage_access, FileOps& ops) {
    if (!is_version_two(value)) return std::unexpected(kWorkspaceUnsupported);
    std::string text;
    try {
        // Strict: a string that is not UTF-8 must not be stored altered.
        text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::unexpected(kWorkspaceNotSerializable);
    }
    if (text.size() > kWorkspaceLimit) return std::unexpected(kWorkspaceTooLarge);

    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(kStorageLockFailed);
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    // Only checked: a damaged stored file must stay for the user to recover.
    if (auto stored = check_stored(*dir, ops); !stored) return std::unexpected(stored.error());
    auto written = atomic_write(*dir / kWorkspaceFileName,
                                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ops);
    if (!written) return std::unexpected(written.error());
    return Json(nullptr);
}

}  // namespace quillora::storage
