#pragma once

// Which database the bytes in a data folder's storage/ belong to. The folder
// carries a mark naming a storage id (storage/database_id) and the database
// records the same id (internal.instance_settings, "storage_id"). Bytes are
// deleted at start only when the two agree, and a folder-storage instance
// serves only a database whose objects its folder holds: a folder of another
// database, a second instance's own folder over a shared database, a lost
// folder, are each refused with what is wrong.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "db.hpp"

namespace quillora::backend {

inline constexpr const char* kStorageIdSetting = "storage_id";

std::filesystem::path storage_folder(const std::filesystem::path& data_dir);
// Where the bytes of one stored version live.
std::filesystem::path version_path(const std::filesystem::path& data_dir, const std::string& version);

// What storage/ holds, found by reading only.
struct StorageFolder {
    // The data folder served before (it holds the publishable key every start writes).
    bool served_before = false;
    bool exists = false;
    std::optional<std::string> mark;
    // A stored version, or a file of the earlier layout (not a cut-off upload).
    bool holds_bytes = false;
};
StorageFolder look_at_storage_folder(const std::filesystem::path& data_dir);

// What the database says about its stored objects.
struct StoredObjects {
    std::optional<std::string> storage_id;
    bool any = false;
};

// Why a folder-storage instance with `folder` must not serve a database that
// says `objects`, or nothing. `allow_missing` (the operator's setting) lets it
// start over objects whose bytes the folder lacks, never over another
// database's bytes.
std::optional<std::string> storage_refusal(const std::filesystem::path& data_dir, const StorageFolder& folder,
                                           const StoredObjects& objects, bool allow_missing);

// What to do about objects the database names whose bytes are not in the
// folder: refuse (the default at start), allow (the operator's setting), or
// leave them to the caller (the storage move, which counts them itself).
enum class MissingObjects { Refuse, Allow, NotChecked };

// With no other instance starting: the rule above on what the database says
// now, then every object it names looked for in the folder, then the folder
// and the database marked with one id where they are not yet.
std::expected<void, std::string> bind_storage_folder(Connection& c, const std::filesystem::path& data_dir,
                                                     MissingObjects missing_objects);

// Whether the folder's mark and the database's id are the same, so that bytes
// no row names may be deleted.
std::expected<bool, std::string> storage_ids_match(Connection& c, const std::filesystem::path& data_dir);

}  // namespace quillora::backend
