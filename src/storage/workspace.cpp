#include "storage/workspace.hpp"


namespace quillora::storage {
namespace {

bool is_version_two(const Json& value) {
    if (!value.is_object()) return false;
    const auto it = value.find("version");
    return it != value.end() && it->is_number_integer() && *it == 2;
}

// Reads and checks the stored file without keeping it.
std::expected<void, std::string> check_stored(const std::filesystem::path& dir, FileOps& ops, JsonScratch& scratch) {
    auto bytes = read_bounded(dir / kWorkspaceFileName, kWorkspaceLimit, ops);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return {};
    const auto& raw = **bytes;
    const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    auto version_two = fast_version_two(text, scratch);
    if (!version_two) version_two = strict_version_two(text);
    if (!version_two) return std::unexpected(kWorkspaceNotJson);
    if (!*version_two) return std::unexpected(kWorkspaceUnsupported);
    return {};
}

// Reads and checks the stored file: nullopt when there is none.
std::expected<std::optional<Json>, std::string> read_stored(const std::filesystem::path& dir, FileOps& ops,
                                                          JsonScratch& scratch) {
    auto bytes = read_bounded(dir / kWorkspaceFileName, kWorkspaceLimit, ops);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::optional<Json>();
    const auto& raw = **bytes;
    const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    std::optional<Json> parsed = fast_parse(text, scratch);
    if (!parsed) {
        auto strict = parse_strict_json(text);
        if (!strict) return std::unexpected(kWorkspaceNotJson);
        parsed = std::move(*strict);
    }
    if (!is_version_two(*parsed)) return std::unexpected(kWorkspaceUnsupported);
    return std::optional<Json>(std::move(*parsed));
}

}  // namespace

Answer read_workspace(PoisonableMutex& storage_access, FileOps& ops, JsonScratch* scratch) {
    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(kStorageLockFailed);
    auto dir = app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    JsonScratch own;
    auto stored = read_stored(*dir, ops, scratch ? *scratch : own);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return Json(nullptr);
    return std::move(**stored);
}

Answer write_workspace(const Json& value, PoisonableMutex& storage_access, FileOps& ops, JsonScratch* scratch) {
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
    JsonScratch own;
    if (auto stored = check_stored(*dir, ops, scratch ? *scratch : own); !stored)
        return std::unexpected(stored.error());
    auto written = atomic_write(*dir / kWorkspaceFileName,
                                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ops);
    if (!written) return std::unexpected(written.error());
    return Json(nullptr);
}

}  // namespace quillora::storage
