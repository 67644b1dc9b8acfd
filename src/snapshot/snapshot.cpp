#include "snapshot/snapshot.hpp"

#include <cstdint>

namespace quillora::snapshot {
namespace fs = std::filesystem;
namespace {

// The whole member map of the current file, nullopt when there is none.
std::expected<std::optional<Json>, std::string> read_companion_file(const fs::path& dir, storage::FileOps& ops) {
    // This file has no size limit; anything that is not a regular file
    // (a folder, a link, a FIFO) cannot be read as one.
    auto bytes = storage::read_bounded(dir / kCompanionFileName, UINT64_MAX, ops);
    if (!bytes) return std::unexpected(kNotRead);
    if (!*bytes) return std::optional<Json>();
    const auto& raw = **bytes;
    auto parsed = parse_strict_json(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    if (!parsed || !parsed->is_object()) return std::unexpected(kNotJson);
    const auto it = parsed->find("snapshot");
    if (it == parsed->end() || !it->is_object()) return std::unexpected(kNoSnapshot);
    return std::optional<Json>(std::move(*parsed));
}

// Writes the staging file without flushing it: the key-value store's save.
bool save_staging(const fs::path& staged, const std::string& text, storage::FileOps& ops) {
    if (!storage::ensure_folder(staged.parent_path(), ops)) return false;
    int fd = -1;
    if (ops.open_staging(staged, fd) != 0) return false;
    const int err = ops.write(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const int close_err = ops.close(fd);
    return err == 0 && close_err == 0;
}

bool commit_pending_companion(const fs::path& staged, storage::FileOps& ops) {
    int fd = -1;
    if (ops.open_existing(staged, fd) != 0) return false;
    const int err = ops.flush(fd);
    const int close_err = ops.close(fd);
    return err == 0 && close_err == 0;
}

}  // namespace

namespace {
// The steps both commands start with: the lock (held by the answer), the
// data folder, and the companion file as stored (nullopt when there is none).
struct LockedCompanion {
    PoisonableMutex::Guard guard;
    fs::path dir;
    std::optional<Json> current;
};
std::expected<LockedCompanion, std::string> lock_and_read(PoisonableMutex& snapshot_access, storage::FileOps& ops) {
    auto guard = snapshot_access.lock();
    if (!guard) return std::unexpected(kLockFailed);
    auto dir = storage::app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    auto current = read_companion_file(*dir, ops);
    if (!current) return std::unexpected(current.error());
    return LockedCompanion{std::move(*guard), std::move(*dir), std::move(*current)};
}
}  // namespace

Answer read_snapshot(PoisonableMutex& snapshot_access, storage::FileOps& ops) {
    auto locked = lock_and_read(snapshot_access, ops);
    if (!locked) return std::unexpected(locked.error());
    if (!locked->current) return Json(nullptr);
    return std::move((*locked->current)["snapshot"]);
}

Answer write_snapshot(const Json& value, PoisonableMutex& snapshot_access, storage::FileOps& ops) {
    if (!value.is_object()) return std::unexpected(kNotASnapshot);
    auto locked = lock_and_read(snapshot_access, ops);
    if (!locked) return std::unexpected(locked.error());
    const fs::path& dir = locked->dir;

    Json members = locked->current ? std::move(*locked->current) : Json::object();
    members["snapshot"] = value;
    std::string text;
    try {
        text = members.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::unexpected(kNotSaved);
    }
    const fs::path staged = dir / kCompanionStagingName;
    if (!save_staging(staged, text, ops)) return std::unexpected(kNotSaved);
    if (!commit_pending_companion(staged, ops)) return std::unexpected(kNotFlushed);
    if (ops.rename(staged, dir / kCompanionFileName) != 0) return std::unexpected(kNotReplaced);
    ops.flush_dir(dir);
    return Json(nullptr);
}

}  // namespace quillora::snapshot
