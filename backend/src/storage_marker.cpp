/*
 * Decides whether a data folder's stored bytes and a database belong together, and ties the two
 * with one shared id. bind_storage_folder drives the work: it collects what the folder holds and
 * what the database says, hands both to storage_refusal, looks for the named objects' files unless
 * the caller opted out, and last writes the id wherever it is still lacking. storage_refusal
 * touches neither disk nor database, so its answer rests entirely on those two readings.
 * storage_ids_match takes the same readings and only compares them.
 */
#include "storage_marker.hpp"

#include <fstream>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tokens.hpp"

namespace quillora::backend {
namespace {

// This name has no leading dot, so look_at_storage_folder must exclude it by path when it searches
// for stored bytes. The temporary name write_mark builds from it does start with a dot and falls
// under the general rule.
constexpr const char* kMarkFile = "database_id";
// How many missing objects a refusal names.
constexpr std::size_t kExamples = 3;

std::filesystem::path mark_file(const std::filesystem::path& data_dir) { return storage_folder(data_dir) / kMarkFile; }

// Both answers come from one statement, so they describe the same moment. The subquery yields null
// when the setting has no row, and storage_id then stays unset.
std::expected<StoredObjects, std::string> read_stored_objects(Connection& c) {
    auto r = c.exec("select (select value from internal.instance_settings where key = $1), "
                    "exists (select 1 from storage.objects)",
                    {std::string(kStorageIdSetting)});
    if (!r) return std::unexpected(r.error().message);
    StoredObjects out;
    if (!r->is_null(0, 0)) out.storage_id = r->get(0, 0);
    // PostgreSQL's text form of a boolean is t or f.
    out.any = r->get(0, 1) == "t";
    return out;
}

// Flushed under a temporary name and renamed, so the mark is whole or absent.
std::expected<void, std::string> write_mark(const std::filesystem::path& data_dir, const std::string& id) {
    auto folder = storage_folder(data_dir);
    std::error_code ec;
    // create_directory answers true only when it made the folder, so the permissions of an
    // existing folder are left alone. It creates one level, so the data folder itself must already
    // exist.
    if (std::filesystem::create_directory(folder, ec)) ::chmod(folder.c_str(), 0700);
    auto temp = folder / (std::string(".") + kMarkFile + ".new");
    // O_TRUNC lets a temporary file left by a cut-off start be reused; the name is fixed, so
    // O_EXCL would fail on it at each later start.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return std::unexpected("cannot write " + temp.string());
    std::string line = id + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    std::filesystem::rename(temp, mark_file(data_dir), ec);
    // A rename survives a crash only once the directory holding the name is flushed too.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ok = !ec && dir >= 0 && ::fsync(dir) == 0 && ok;
    if (dir >= 0) ::close(dir);
    if (!ok) return std::unexpected("cannot write " + mark_file(data_dir).string());
    return {};
}

// Objects the database names whose bytes are not in the folder, counted, with a few named.
struct Missing {
    long count = 0;
    std::vector<std::string> examples;
};

// Pages through the objects by key: each query starts after the last bucket and name seen, so rows
// added or removed meanwhile do not shift later pages as an offset would. An object counts as
// missing when its file is not found and a second query still shows the same version.
std::expected<Missing, std::string> find_missing(Connection& c, const std::filesystem::path& data_dir) {
    Missing out;
    std::string bucket, name;
    std::error_code ec;
    while (true) {
        auto page = c.exec("select bucket_id, name, coalesce(version::text, '') from storage.objects "
                           "where (bucket_id, name) > ($1, $2) order by bucket_id, name limit 2000",
                           {bucket, name});
        if (!page) return std::unexpected(page.error().message);
        if (page->rows() == 0) break;
        for (int i = 0; i < page->rows(); ++i) {
            // These two are also the cursor of the next page, so they must advance for each row,
            // whether its file is found or not.
            bucket = page->get(i, 0);
            name = page->get(i, 1);
            std::string version = page->get(i, 2);
            // Bytes from before versions live under the object's own path.
            auto file = version.empty() ? storage_folder(data_dir) / bucket / name : version_path(data_dir, version);
            // The overload with an error code answers false on an error instead of throwing, so a
            // path that cannot be examined goes on to the second query like an absent one.
            if (std::filesystem::is_regular_file(file, ec)) continue;
            // Replaced or removed meanwhile by an instance that shares the folder: not missing.
            auto still = c.exec("select 1 from storage.objects where bucket_id = $1 and name = $2 "
                                "and coalesce(version::text, '') = $3",
                                {bucket, name, version});
            if (!still) return std::unexpected(still.error().message);
            if (still->rows() == 0) continue;
            ++out.count;
            // The count goes on after the examples are full: five missing objects give a count of
            // 5 and three names.
            if (out.examples.size() < kExamples) out.examples.push_back(bucket + "/" + name);
        }
    }
    return out;
}

// With a count of 5 and the examples a/1, a/2 and a/3 the text ends in "(a/1, a/2, a/3, …)"; with
// a count of 3 the ellipsis is left out.
std::string missing_text(const Missing& m) {
    std::string names;
    for (const auto& e : m.examples) names += (names.empty() ? "" : ", ") + e;
    return std::to_string(m.count) + " stored object(s) the database names (" + names +
           (m.count > static_cast<long>(m.examples.size()) ? ", …" : "") + ")";
}

}  // namespace

std::filesystem::path storage_folder(const std::filesystem::path& data_dir) { return data_dir / "storage"; }

// The first two characters of the version choose a subfolder: 3fa8… lies at versions/3f/3fa8….
// find_missing keeps an empty version away from here, as it has no such path.
std::filesystem::path version_path(const std::filesystem::path& data_dir, const std::string& version) {
    return storage_folder(data_dir) / "versions" / version.substr(0, 2) / version;
}

StorageFolder look_at_storage_folder(const std::filesystem::path& data_dir) {
    StorageFolder out;
    std::error_code ec;
    auto folder = storage_folder(data_dir);
    out.served_before = std::filesystem::exists(data_dir / "anon_key", ec);
    out.exists = std::filesystem::is_directory(folder, ec);
    if (!out.exists) return out;
    std::ifstream in(mark_file(data_dir));
    std::string id;
    // getline drops the newline write_mark adds, so the id compares equal to the database's. A
    // mark file that is absent or has an empty first line leaves the folder unmarked.
    if (std::getline(in, id) && !id.empty()) out.mark = id;
    // One stored file is enough to answer, so the walk ends at the first that counts.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator() && !out.holds_bytes; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Not the mark, nor a temporary file (a cut-off upload, a mark being written).
        out.holds_bytes = it->is_regular_file(ec) && it->path() != mark_file(data_dir) && !name.starts_with(".");
    }
    return out;
}

// The order of the cases carries the rule: everything about another database's bytes is decided
// before allow_missing is looked at, so that setting cannot override it.
std::optional<std::string> storage_refusal(const std::filesystem::path& data_dir, const StorageFolder& folder,
                                           const StoredObjects& objects, bool allow_missing) {
    const std::string where = storage_folder(data_dir).string();
    const std::string elsewhere =
        " Nothing was deleted. Point the server at the database they belong to, or move " + where +
        " away to start this database without them.";
    if (folder.mark && objects.storage_id && *folder.mark != *objects.storage_id) {
        return "the stored bytes in " + where + " belong to another database: the folder is marked " + *folder.mark +
               " (" + mark_file(data_dir).string() + ") and this database's objects are marked " + *objects.storage_id +
               "." + elsewhere;
    }
    // Removing the mark, as the text advises, sends the next start through the unmarked cases
    // below and then to find_missing.
    if (folder.mark && !objects.storage_id) {
        return "the stored bytes in " + where + " belong to another database: the folder is marked " + *folder.mark +
               " (" + mark_file(data_dir).string() + ") and this database records no storage id." + elsewhere +
               " If this database is a restored copy of theirs, remove " + mark_file(data_dir).string() +
               " and start again: the server then checks that every object it names is there before it marks the "
               "folder as this database's.";
    }
    // After the two cases above, a mark can only equal the database's id.
    if (folder.mark) return std::nullopt;
    // Unmarked bytes pass here when the database names objects; whether they are the right ones is
    // then for find_missing to tell.
    if (folder.holds_bytes && !objects.any) {
        return where + " holds stored bytes, and this database names no stored object: they belong to another "
               "database." + elsewhere;
    }
    if (allow_missing) return std::nullopt;
    // served_before separates a lost folder from a data folder that is new. A new one over a
    // database with objects but no storage id passes this function, and is stopped by
    // find_missing.
    if (!folder.exists && folder.served_before && (objects.any || objects.storage_id)) {
        return where + " is missing, and this database " +
               (objects.any ? "names stored objects: every read of them would fail"
                            : "keeps its stored objects in a folder marked " + *objects.storage_id) +
               ". Nothing was changed. Put the folder back (restore it from a backup, mount its disk), or set "
               "allow_missing_objects to start without " + (objects.any ? "their bytes." : "it.");
    }
    if (objects.storage_id) {
        return "this database keeps its stored objects' bytes in another data folder (marked " + *objects.storage_id +
               "), and " + where + " is not marked as theirs: this instance would answer 404 for every one of them. "
               "Run folder-storage instances over one shared storage folder, or keep the bytes in the database "
               "(\"quillora-server move-storage database\", then \"storage\": \"database\" for every instance). If " +
               where + " is that folder and only lost its mark, set allow_missing_objects: the server then checks "
               "every object and marks the folder.";
    }
    return std::nullopt;
}

std::expected<void, std::string> bind_storage_folder(Connection& c, const std::filesystem::path& data_dir,
                                                     MissingObjects missing_objects) {
    auto folder = look_at_storage_folder(data_dir);
    auto objects = read_stored_objects(c);
    if (!objects) return std::unexpected(objects.error());
    // NotChecked counts as allowing here, so the storage move is stopped by another database's
    // bytes but not by absent ones.
    if (auto refusal = storage_refusal(data_dir, folder, *objects, missing_objects != MissingObjects::Refuse)) {
        return std::unexpected(*refusal);
    }
    if (missing_objects != MissingObjects::NotChecked) {
        // This runs even when folder and database are already marked alike, so each such start
        // costs at least one file lookup per stored object.
        auto missing = find_missing(c, data_dir);
        if (!missing) return std::unexpected(missing.error());
        if (missing->count > 0) {
            std::string what = missing_text(*missing) + " are not in " + storage_folder(data_dir).string();
            if (missing_objects == MissingObjects::Refuse) {
                return std::unexpected(what + ". Nothing was changed. Restore them from a backup, or set "
                                              "allow_missing_objects to start without their bytes.");
            }
            std::cerr << "storage: " << what << "; starting without them (allow_missing_objects)" << std::endl;
        }
    }
    // Different ids were refused above, so two ids present here are equal and nothing is left to
    // write.
    if (folder.mark && objects->storage_id) return {};
    // The mark first: cut off before the database records it, the folder is
    // refused as another database's, never emptied as one.
    std::string id = objects->storage_id ? *objects->storage_id : random_uuid();
    // An id the database already records is reused for the folder; only a fresh one needs the
    // insert below.
    if (auto r = write_mark(data_dir, id); !r) return r;
    if (!objects->storage_id) {
        auto r = c.exec("insert into internal.instance_settings(key, value) values ($1, $2)", {std::string(kStorageIdSetting), id});
        if (!r) return std::unexpected(r.error().message);
    }
    return {};
}

std::expected<bool, std::string> storage_ids_match(Connection& c, const std::filesystem::path& data_dir) {
    auto objects = read_stored_objects(c);
    if (!objects) return std::unexpected(objects.error());
    auto folder = look_at_storage_folder(data_dir);
    // An id absent on either side answers false, not an error, so an unmarked folder never counts
    // as a match.
    return folder.mark && objects->storage_id && *folder.mark == *objects->storage_id;
}

}  // namespace quillora::backend
