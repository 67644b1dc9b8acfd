// Object storage: one folder per bucket in the data folder, metadata and
// quotas in storage.objects. The first path segment names the owner, except
// in "chat-images", whose objects are named "chat-images/{owner}/{file}".
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "app.hpp"
#include "storage_db.hpp"
#include "storage_marker.hpp"

namespace quillora::backend {
namespace {

// 20 MiB, which is 20971520 bytes; an object of exactly that size is still accepted.
constexpr std::int64_t kObjectLimit = 20LL * 1024 * 1024;
// Ten years of 365 days, in seconds: 315360000. It is the upper bound for expiresIn in sign().
constexpr std::int64_t kLongestSignature = 10LL * 365 * 24 * 3600;
// Counted in bytes, not characters, so a name in a multi-byte script reaches it sooner.
constexpr std::size_t kPathLimit = 1024;
// The advisory lock (two-key form) uploads hold shared and the collector of
// leftovers holds exclusively.
constexpr int kWritersLock[2] = {7201, 10108};

// A bucket the server knows. is_public lets handle_storage serve its objects by GET and HEAD
// without a caller.
struct Bucket {
    const char* name;
    bool is_public;
};
constexpr const char* kChatImages = "chat-images";
// The whole set of buckets: a request for another name is refused, and move_old_layout visits only
// these folders. A new bucket is added here.
constexpr Bucket kBuckets[] = {{"avatars", true}, {"quillora-attachments", false}, {kChatImages, false}};

// Answers null for an unknown name. The pointer leads into the constant table, so it stays valid
// for the life of the process.
const Bucket* find_bucket(const std::string& name) {
    for (const auto& b : kBuckets) {
        if (name == b.name) return &b;
    }
    return nullptr;
}

void fail(httplib::Response& res, int status, const std::string& error, const std::string& message) {
    reply_error(res, Area::Storage, status, error, message);
}

// Segments that are non-empty, not "." or "..", without backslashes or control characters.
bool valid_path(const std::string& path) {
    if (path.empty() || path.size() > kPathLimit) return false;
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // An empty segment covers a leading, a doubled and a trailing slash: "a/" splits into "a"
        // and "", and is refused.
        if (seg.empty() || seg == "." || seg == "..") return false;
        // Unsigned, because as a signed char the bytes of UTF-8 text above 0x7f would be negative
        // and fall under the control character test.
        for (unsigned char c : seg) {
            if (c < 0x20 || c == 0x7f || c == '\\') return false;
        }
        // No slash left means the segment just tested was the last one.
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// A path without a slash is its own first segment, since substr up to npos takes everything.
std::string first_segment(const std::string& path) { return path.substr(0, path.find('/')); }

// The folder that names an object's owner: the first one, or in chat-images
// the one after the repeated bucket name ("" when the path has no such folder).
std::string owner_folder(const std::string& bucket, const std::string& path) {
    if (bucket != kChatImages) return first_segment(path);
    // In "chat-images/u1/p.png" the prefix is dropped and "u1" remains. The slash belongs to the
    // prefix, so "chat-images" alone names no owner.
    const std::string prefix = std::string(kChatImages) + "/";
    if (!path.starts_with(prefix)) return "";
    return first_segment(path.substr(prefix.size()));
}

// A path without an owner folder gives "", which would equal an empty user id. handle_storage
// turns callers without a user id away before it gets here, and that order has to stay.
bool owns(const Caller& c, const std::string& bucket, const std::string& path) {
    return owner_folder(bucket, path) == c.user_id;
}

// A chat picture may also be read by the other party of a message its owner
// sent with the object as its attachment.
std::expected<bool, DbError> shared_with(App& app, const Caller& c, const std::string& bucket, const std::string& path) {
    std::string owner = owner_folder(bucket, path);
    // The uuid test also protects the query: a folder name that is no uuid would make the cast
    // fail and turn a plain refusal into a database error.
    if (bucket != kChatImages || !is_uuid(owner)) return false;
    auto tx = Transaction::begin(app.pool);
    if (!tx) return std::unexpected(tx.error());
    // All three must fit: the path's owner sent the message, the caller received it, and its
    // metadata names this very path. Knowing the path alone opens nothing.
    auto r = tx->exec("select 1 from public.messages m where m.sender_id = $1::uuid and m.receiver_id = $2::uuid "
                      "and m.metadata ->> 'attachmentPath' = $3 limit 1",
                      {owner, c.user_id, path});
    if (!r) return std::unexpected(r.error());
    return r->rows() > 0;
}

// bucket and object path from "<bucket>/<path>".
bool split_target(const std::string& rest, std::string& bucket, std::string& path) {
    // Splits at the first slash only: "avatars/u1/a.png" gives "avatars" and "u1/a.png". Without a
    // slash both outputs keep their old values.
    auto slash = rest.find('/');
    if (slash == std::string::npos) return false;
    bucket = rest.substr(0, slash);
    path = rest.substr(slash + 1);
    return true;
}

// Encodes each segment by itself so that the slashes between them survive: "u1/my pic.png" becomes
// "u1/my%20pic.png". Encoding the path as one piece would turn its slashes into %2F.
std::string encode_path(const std::string& path) {
    std::string out;
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        out += httplib::detail::encode_query_param(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

// Answers false when the file cannot be opened, and leaves out alone then. An empty file is a
// success with empty bytes, because objects of zero bytes can be uploaded.
bool read_whole(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Answers a whole object. For HEAD only the length is set and no body, so the client still learns
// the size.
void send_bytes(httplib::Response& res, const std::string& bytes, const std::string& mime, bool head) {
    res.status = 200;
    // Stored bytes are the users'; the browser must never run them on this origin.
    res.set_header("X-Content-Type-Options", "nosniff");
    // Should a browser open the object as a page, this policy keeps it from loading anything and
    // puts it in a sandbox.
    res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
    // A browser may keep a copy but must ask again before using it, since an upload can replace
    // the object under the same path.
    res.set_header("Cache-Control", "no-cache");
    if (head) {
        res.set_header("Content-Length", std::to_string(bytes.size()));
        return;
    }
    res.set_content(bytes, mime.empty() ? "application/octet-stream" : mime);
}

// Checks no rights itself: its callers must have settled that the bucket is public, the signature
// covers the object, or the caller may read it.
void download(App& app, httplib::Response& res, const std::string& bucket, const std::string& path, bool head) {
    // The version that the previous attempt could not read. Seeing it again means its bytes are
    // gone rather than replaced.
    std::string last_version;
    // A version replaced and removed between reading the row and opening its
    // file sends the reader back to the row, which names the newer version.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string mime, version;
        {
            // The inner block ends the transaction before any bytes are read, so no connection is
            // held while a large file is loaded.
            auto tx = Transaction::begin(app.pool);
            if (!tx) return reply_db_error(res, tx.error());
            auto r = tx->exec("select coalesce(mime_type, ''), coalesce(version::text, '') from storage.objects "
                              "where bucket_id = $1 and name = $2",
                              {bucket, path});
            if (!r) return reply_db_error(res, r.error());
            if (r->rows() == 0) return fail(res, 404, "not_found", "Object not found");
            mime = r->get(0, 0);
            version = r->get(0, 1);
        }
        if (!version.empty() && objects_in_database(app)) {
            bool retry = false;
            // Unless it sets retry, this has already answered the request, and nothing more may be
            // written to res.
            send_version_rows(app, res, bucket, path, version, mime, head, retry);
            if (!retry) return;
            if (version == last_version) break;
            last_version = version;
            continue;
        }
        std::string bytes;
        // Example: the row names v1, whose file an upload has just removed. The next round reads
        // v2 from the row and opens that. If the row still says v1, the loop ends.
        if (!version.empty() && read_whole(version_file(app, version), bytes)) return send_bytes(res, bytes, mime, head);
        // A row without any version stops here in the first round, because last_version starts out
        // empty too.
        if (version == last_version) break;
        last_version = version;
    }
    // Only a damaged data folder gets here; the client skips the one object.
    std::cerr << "storage: the bytes of " << bucket << "/" << path << " are missing\n";
    fail(res, 404, "not_found", "Object not found");
}

// Flushes the folder's entries. Flushing a file makes its bytes durable but not the name it was
// created or renamed under.
bool fsync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes bytes to a new temporary file and flushes it. On success temp names the finished file and
// the caller must rename or remove it; on failure the file is gone and errno tells why.
bool write_file(const std::filesystem::path& target, const std::string& bytes, std::filesystem::path& temp) {
    std::error_code ec;
    // An error is not looked at here: if the folder is missing, the open below fails and reports
    // it.
    std::filesystem::create_directories(target.parent_path(), ec);
    // Beside the target, so the rename stays within one file system and is atomic. The prefix is
    // the one is_temporary looks for when leftovers are collected.
    temp = target.parent_path() / (".upload-" + random_hex(8));
    // O_EXCL refuses a name that already exists, so two uploads cannot write into the same
    // temporary file.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    size_t off = 0;
    while (off < bytes.size()) {
        // write() may take only part of the bytes, so the loop goes on from the offset reached.
        ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0) {
            // close() and unlink() can change errno, and fail_store needs the first cause to tell
            // a full disk from other failures.
            int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = err;
            return false;
        }
        off += static_cast<size_t>(n);
    }
    // Flushed before the rename; otherwise a crash could leave the final name on a file whose
    // bytes never reached the disk.
    bool ok = ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok) ::unlink(temp.c_str());
    errno = err;
    return ok;
}

// The bytes of a new version, durable under their own name before any row
// names them: written to a temporary file, flushed, renamed into place, and
// the folder flushed so that the name survives a crash too.
bool store_version(const App& app, const std::string& version, const std::string& bytes) {
    auto target = version_file(app, version);
    std::filesystem::path temp;
    if (!write_file(target, bytes, temp)) return false;
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec || !fsync_folder(target.parent_path())) {
        // Either the rename failed, and ec holds the cause, or flushing the folder did, and errno
        // holds it. It is read before the removals reuse ec.
        int err = ec ? ec.value() : errno;
        // The bytes lie under one of the two names depending on which step failed, so both are
        // removed; a name that does not exist is no error.
        std::filesystem::remove(temp, ec);
        std::filesystem::remove(target, ec);
        errno = err;
        return false;
    }
    return true;
}

// After a commit that could not be confirmed, the new version's bytes go only
// when no row names them; when that cannot be told, the collector at the next
// start decides.
void drop_unless_named(App& app, const std::string& version) {
    auto tx = Transaction::begin(app.pool);
    if (!tx) return;
    // A failed query is not the same as no row: only a clear answer of zero rows lets the bytes
    // go.
    auto r = tx->exec("select 1 from storage.objects where version = $1::uuid", {version});
    if (r && r->rows() == 0) remove_versions(app, {version});
}

// A write that failed for want of space says so (507), so the client knows retrying now will not help.
void fail_store(httplib::Response& res, int err) {
    // EDQUOT is the file system's own quota for the server's user; the account's quota is answered
    // with 403 in upload.
    if (err == ENOSPC || err == EDQUOT) {
        return fail(res, 507, "insufficient_storage", "The server's disk is full: the object was not stored");
    }
    fail(res, 500, "internal", "The object could not be stored");
}

// Stores one object as a new version. It takes the locks, checks duplicates and quota, writes the
// bytes, then the row, commits, and only then removes the replaced bytes. Readers see either the
// old version or the new one whole, never a mix. The caller must have checked path and ownership.
void upload(App& app, const httplib::Request& req, httplib::Response& res, const Caller& caller,
            const std::string& bucket, const std::string& path, bool full_quota) {
    if (static_cast<std::int64_t>(req.body.size()) > kObjectLimit) {
        return fail(res, 413, "Payload too large", "The object exceeded the maximum allowed size");
    }
    if (full_quota) return fail(res, 403, "quota_exceeded", "The storage quota of this account is used up");
    // PUT always replaces; POST replaces only with the x-upsert header and otherwise answers 409
    // for an existing object.
    bool upsert = req.method == "PUT" || lower_ascii(req.get_header_value("x-upsert")) == "true";
    std::string mime = req.get_header_value("Content-Type");
    if (mime.size() > 255) return fail(res, 400, "invalid_mime_type", "Content-Type is too long");
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    // Uploads of one owner and bucket run one at a time, so the quota holds;
    // all uploads hold the writers' lock shared, so that the collector of
    // leftovers never sees bytes whose row is still on its way.
    if (auto r = tx->exec("select pg_advisory_xact_lock_shared($1::int, $2::int), pg_advisory_xact_lock(hashtext($3))",
                          {std::to_string(kWritersLock[0]), std::to_string(kWritersLock[1]), caller.user_id + "/" + bucket});
        !r) {
        return reply_db_error(res, r.error());
    }
    // Locks the row, so a delete of the same object waits until this upload has ended, and the
    // version read here stays the one being replaced.
    auto existing = tx->exec("select size, coalesce(version::text, '') from storage.objects where bucket_id = $1 and name = $2 "
                             "for update",
                             {bucket, path});
    if (!existing) return reply_db_error(res, existing.error());
    bool exists = existing->rows() > 0;
    if (exists && !upsert) return fail(res, 409, "Duplicate", "The resource already exists");
    // Empty for a new object and for a row without a version; neither has a version to remove
    // afterwards.
    std::string replaced = exists ? existing->get(0, 1) : "";
    auto usage = tx->exec("select coalesce(sum(size), 0), count(*) from storage.objects where owner = $1::uuid and bucket_id = $2",
                          {caller.user_id, bucket});
    if (!usage) return reply_db_error(res, usage.error());
    // The usage already counts the object being replaced, so its old size is taken off: with 900
    // bytes used, putting 300 in place of 200 gives 1000.
    std::int64_t bytes = std::stoll(usage->get(0, 0)) - (exists ? std::stoll(existing->get(0, 0)) : 0) +
                         static_cast<std::int64_t>(req.body.size());
    std::int64_t count = std::stoll(usage->get(0, 1)) + (exists ? 0 : 1);
    // Reaching a limit exactly is allowed. Usage counts per owner and bucket, the same pair the
    // lock above is taken on.
    if (bytes > app.config.storage_quota_bytes || count > app.config.storage_quota_objects) {
        return fail(res, 403, "quota_exceeded", "The storage quota of this account is used up");
    }
    // Each upload gets a name of its own, so the bytes of the current version are not touched
    // while readers may still open them.
    std::string version = random_uuid();
    const bool in_database = objects_in_database(app);
    if (in_database) {
        // Bytes, row and the removal of the replaced bytes commit together.
        if (auto w = write_version_rows(*tx, version, req.body); !w) return reply_db_error(res, w.error());
        if (!replaced.empty()) {
            if (auto d = remove_version_rows(*tx, {replaced}); !d) return reply_db_error(res, d.error());
            // Emptied so that the removal after the commit does not try the same version a second
            // time.
            replaced.clear();
        }
    } else if (!store_version(app, version, req.body)) {
        // errno still holds the cause, because store_version restores it after cleaning up.
        return fail_store(res, errno);
    }
    // Until the commit, the new bytes are no object's: a failure before it removes them.
    bool settled = false;
    // Runs on each return between here and the commit. Bytes in the database need no such step,
    // since the transaction's rollback takes them along.
    struct Pending {
        App& app;
        const std::string& version;
        bool& settled;
        bool in_database;
        ~Pending() {
            if (!settled && !in_database) remove_versions(app, {version});
        }
    } pending{app, version, settled, in_database};
    // Replacing keeps the row's id, owner and other columns; only size, type, version and
    // updated_at change. The Id in the answer therefore stays the same over uploads.
    auto row = tx->exec("insert into storage.objects(bucket_id, name, owner, size, mime_type, version) "
                        "values ($1, $2, $3::uuid, $4::bigint, $5, $6::uuid) "
                        "on conflict (bucket_id, name) do update set size = excluded.size, mime_type = excluded.mime_type, "
                        "version = excluded.version, updated_at = now() returning id",
                        {bucket, path, caller.user_id, std::to_string(req.body.size()),
                         mime.empty() ? std::optional<std::string>() : mime, version});
    if (!row) return reply_db_error(res, row.error());
    if (app.config.test_switch && app.faults.crash_at("storage_before_commit", req.path)) {
        // Tests end the server here, between the bytes and their row.
        ::kill(::getpid(), SIGKILL);
    }
    // Set before the commit, not after it: a commit can succeed and still report an error, and
    // Pending would then delete bytes that a committed row names.
    settled = true;
    if (auto c = tx->commit(); !c) {
        // Whether it committed is unknown: the row decides.
        if (!in_database) drop_unless_named(app, version);
        return reply_db_error(res, c.error());
    }
    // The replaced version's bytes go only now that no committed row names them.
    if (!replaced.empty()) remove_versions(app, {replaced});
    reply_json(res, 200, {{"Key", bucket + "/" + path}, {"Id", row->get(0, 0)}});
}

void info(App& app, httplib::Response& res, const std::string& bucket, const std::string& path) {
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    // The database builds the JSON as text and it is sent on unparsed. The type appears under two
    // spellings with the same value, and again with the size under metadata.
    auto r = tx->exec("select json_build_object('id', id, 'name', name, 'bucket_id', bucket_id, 'size', size, "
                      "'content_type', mime_type, 'contentType', mime_type, 'created_at', created_at, "
                      "'updated_at', updated_at, 'metadata', json_build_object('size', size, 'mimetype', mime_type))::text "
                      "from storage.objects where bucket_id = $1 and name = $2",
                      {bucket, path});
    if (!r) return reply_db_error(res, r.error());
    if (r->rows() == 0) return fail(res, 404, "not_found", "Object not found");
    res.status = 200;
    res.set_content(r->get(0, 0), "application/json");
}

// Removes objects; answers the rows removed.
std::expected<Json, DbError> remove_objects(App& app, const std::string& bucket, const std::vector<std::string>& paths) {
    auto tx = Transaction::begin(app.pool);
    if (!tx) return std::unexpected(tx.error());
    // The paths travel as one JSON parameter, which allows any number of them and keeps them out
    // of the SQL text.
    Json names = paths;
    // Paths without a row are simply absent from the result. Ownership is not tested here;
    // handle_storage has done that for each path.
    auto r = tx->exec("delete from storage.objects where bucket_id = $1 and name in (select json_array_elements_text($2::json)) "
                      "returning json_build_object('name', name, 'bucket_id', bucket_id, 'id', id, 'size', size)::text, version::text",
                      {bucket, names.dump()});
    if (!r) return std::unexpected(r.error());
    // If the commit fails, no bytes are touched; the other way round a row could be left that
    // names missing bytes.
    if (auto c = tx->commit(); !c) return std::unexpected(c.error());
    // Only now, and only the versions these rows named: a re-upload of the
    // same path that lands meanwhile has bytes of its own.
    Json out = Json::array();
    std::vector<std::string> versions;
    for (int i = 0; i < r->rows(); ++i) {
        out.push_back(*parse_strict_json(r->get(i, 0)));
        // A row without a version names no version file, so there is nothing to remove for it.
        if (!r->is_null(i, 1)) versions.push_back(r->get(i, 1));
    }
    remove_versions(app, versions);
    return out;
}

// Lists one level below a prefix as files and folders. The table stores only full names, so the
// folders are derived from them, and every matching row is read before offset and limit apply.
void list(App& app, const httplib::Request& req, httplib::Response& res, const Caller& caller, const std::string& bucket) {
    auto body = read_body(req, 64 * 1024);
    if (!body || !(body->is_object() || body->is_null())) return fail(res, 400, "invalid_json", "A JSON object is required");
    Json b = body->is_null() ? Json::object() : *body;
    // A prefix that is not a string counts as none.
    Json prefix_value = b.value("prefix", Json(""));
    std::string prefix = prefix_value.is_string() ? prefix_value.get<std::string>() : "";
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // Without a prefix the list is the bucket's top level as the caller sees
    // it: the folders its own objects lie in.
    std::string start = prefix.empty() ? "" : prefix + "/";
    // In chat-images the prefix must reach the owner's folder: "chat-images/u1" passes for u1,
    // while "chat-images" alone is refused because it names no owner.
    if (!prefix.empty() && (!valid_path(prefix) || !owns(caller, bucket, prefix))) {
        return fail(res, 403, "Unauthorized", "The prefix must begin with your user id");
    }
    Json limit_value = b.value("limit", Json(100));
    Json offset_value = b.value("offset", Json(0));
    if (!limit_value.is_number_integer() || !offset_value.is_number_integer()) {
        return fail(res, 400, "invalid_range", "limit and offset must be integers");
    }
    long long limit = limit_value.get<long long>();
    long long offset = offset_value.get<long long>();
    // Both ends count: 1 and 1000 are allowed.
    if (limit < 1 || limit > 1000 || offset < 0) return fail(res, 400, "invalid_range", "limit must lie between 1 and 1000");
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    // The owner condition limits the rows to the caller's even without a prefix. start ends in a
    // slash, so "u1/a/" does not match "u1/ab.png". Through to_json the times come out in ISO 8601
    // form whatever the session's date style is.
    auto r = tx->exec("select name, id, size, coalesce(mime_type, ''), to_json(created_at)#>>'{}', to_json(updated_at)#>>'{}' "
                      "from storage.objects where bucket_id = $1 and owner = $2::uuid and starts_with(name, $3) order by name",
                      {bucket, caller.user_id, start});
    if (!r) return reply_db_error(res, r.error());
    // Keyed by the name shown, which folds the many objects of a folder into one entry and gives a
    // fixed order for paging.
    std::map<std::string, Json> entries;
    for (int i = 0; i < r->rows(); ++i) {
        // With start "u1/", the names "u1/a.png", "u1/x/b.png" and "u1/x/c.png" leave "a.png",
        // "x/b.png" and "x/c.png", so the entries are the file "a.png" and one folder "x".
        std::string rest = r->get(i, 0).substr(start.size());
        auto slash = rest.find('/');
        if (slash != std::string::npos) {
            std::string folder = rest.substr(0, slash);
            // emplace leaves an existing entry alone, so further objects in the folder add
            // nothing, and a file of the same name keeps its entry.
            entries.emplace(folder, Json{{"name", folder}, {"id", nullptr}, {"created_at", nullptr},
                                          {"updated_at", nullptr}, {"metadata", nullptr}});
            continue;
        }
        entries[rest] = Json{{"name", rest}, {"id", r->get(i, 1)}, {"created_at", r->get(i, 4)},
                             {"updated_at", r->get(i, 5)},
                             {"metadata", {{"size", std::stoll(r->get(i, 2))}, {"mimetype", r->get(i, 3)}}}};
    }
    Json out = Json::array();
    long long index = 0;
    // Offset and limit count entries, not rows: of "a.png" and "x", offset 1 with limit 1 gives
    // "x".
    for (auto& [name, entry] : entries) {
        if (index++ < offset) continue;
        if (static_cast<long long>(out.size()) >= limit) break;
        out.push_back(entry);
    }
    reply_json(res, 200, out);
}

// Makes a link that works without signing in until it expires. The caller's right to the object
// was settled by handle_storage and is not asked again when the link is used.
void sign(App& app, const httplib::Request& req, httplib::Response& res, const std::string& bucket, const std::string& path) {
    auto body = read_body(req, 4096);
    if (!body || !body->is_object()) return fail(res, 400, "invalid_json", "A JSON object is required");
    Json e = body->value("expiresIn", Json());
    // The type test must stand first, because get() throws on a value that is not a number.
    if (!e.is_number_integer() || e.get<long long>() < 1 || e.get<long long>() > kLongestSignature) {
        return fail(res, 400, "invalid_expiry", "expiresIn must be a positive number of seconds");
    }
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    auto r = tx->exec("select 1 from storage.objects where bucket_id = $1 and name = $2", {bucket, path});
    if (!r) return reply_db_error(res, r.error());
    if (r->rows() == 0) return fail(res, 404, "not_found", "Object not found");
    std::int64_t now = app.clock.now_s();
    // The claim holds the path unencoded, since signed_download compares it with the path taken
    // from the route. Only the link itself carries the encoded form.
    std::string token = app.signer.sign({{"url", bucket + "/" + path}, {"typ", "storage-sign"}, {"iat", now},
                                         {"exp", now + e.get<long long>()}});
    reply_json(res, 200, {{"signedURL", "/object/sign/" + bucket + "/" + encode_path(path) + "?token=" + token}});
}

// There is no caller here: the token alone opens the object, so each claim is compared before
// download.
void signed_download(App& app, const httplib::Request& req, httplib::Response& res, const std::string& bucket,
                     const std::string& path) {
    auto claims = app.signer.verify(req.get_param_value("token"), app.clock.now_s());
    // The expired case is recognised by the exact text of the error, so changing that text in
    // verify changes the answer given here.
    if (!claims) return fail(res, 400, "InvalidJWT", claims.error() == "token is expired" ? "jwt expired" : "invalid signature");
    // typ keeps out other tokens made by the same signer, and url binds the token to one object. A
    // missing claim reads as "" and fails both comparisons.
    if (claims->value("typ", "") != "storage-sign" || claims->value("url", "") != bucket + "/" + path) {
        return fail(res, 400, "InvalidSignature", "The signature does not cover this object");
    }
    download(app, res, bucket, path, req.method == "HEAD");
}

}  // namespace

std::filesystem::path storage_root(const App& app) { return storage_folder(app.config.data_dir); }

std::filesystem::path version_file(const App& app, const std::string& version) {
    return version_path(app.config.data_dir, version);
}

// Removes the bytes of versions and reports no failure: what stays behind is named by no row, and
// the next start collects it. Call it only for versions that no committed row names.
void remove_versions(App& app, const std::vector<std::string>& versions) {
    if (objects_in_database(app)) {
        // A failure here leaves rows no object names; the next start removes them.
        auto tx = Transaction::begin(app.pool);
        if (!tx) return;
        if (remove_version_rows(*tx, versions)) (void)tx->commit();
        return;
    }
    std::error_code ec;
    for (const auto& v : versions) {
        // Only a uuid is turned into a path, so no other text can point outside the versions. A
        // file that is already gone is no error.
        if (is_uuid(v)) std::filesystem::remove(version_file(app, v), ec);
    }
}

namespace {

// Must match the prefix write_file gives its temporary files.
bool is_temporary(const std::filesystem::path& file) { return file.filename().string().starts_with(".upload-"); }

// Bytes stored before versions, under the object's own path: linked to a new
// version of their own, named by their row, and only then removed from the
// old place. A crash in between leaves either an unnamed version or an old
// file whose row has a version; both are leftovers the next start removes.
std::expected<void, std::string> move_old_layout(App& app, Connection& c) {
    std::error_code ec;
    for (const auto& b : kBuckets) {
        auto folder = storage_root(app) / b.name;
        if (!std::filesystem::is_directory(folder, ec)) continue;
        // Gathered first, because the loop below removes files, and changing a folder while
        // iterating over it gives unspecified results.
        std::vector<std::filesystem::path> files;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec)) files.push_back(it->path());
        }
        if (ec) return std::unexpected("cannot read " + folder.string());
        for (const auto& file : files) {
            // The path below the bucket's folder, with forward slashes, is the object's name in
            // its row.
            std::string name = std::filesystem::relative(file, folder, ec).generic_string();
            if (ec || is_temporary(file)) {
                std::filesystem::remove(file, ec);
                continue;
            }
            auto row = c.exec("select coalesce(version::text, '') from storage.objects where bucket_id = $1 and name = $2",
                              {std::string(b.name), name});
            if (!row) return std::unexpected(row.error().message);
            // Only a row that has no version yet adopts the file. A file without a row, or whose
            // row already has a version, is a leftover and goes straight to the removal below.
            if (row->rows() == 1 && row->get(0, 0).empty()) {
                std::string version = random_uuid();
                auto target = version_file(app, version);
                std::filesystem::create_directories(target.parent_path(), ec);
                // A hard link gives the same bytes a second name without copying them, so the old
                // name stays usable until the row points to the new one.
                std::filesystem::create_hard_link(file, target, ec);
                // The new name must be durable before the row names it, the same order
                // store_version keeps.
                if (ec || !fsync_folder(target.parent_path())) return std::unexpected("cannot move " + file.string());
                auto moved = c.exec("update storage.objects set version = $3::uuid where bucket_id = $1 and name = $2 "
                                    "and version is null",
                                    {std::string(b.name), name, version});
                if (!moved) return std::unexpected(moved.error().message);
                // No row changed means that it was deleted or given a version in the meantime; the
                // new link then belongs to nobody.
                if (moved->affected() != "1") std::filesystem::remove(target, ec);
            }
            std::filesystem::remove(file, ec);
        }
        // The empty folders of the old layout.
        for (bool removed = true; removed;) {
            // Emptying one level can empty the one above. For "a/b" the first pass removes b, the
            // second a, and the third removes nothing and ends the loop.
            removed = false;
            std::vector<std::filesystem::path> empty;
            for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                if (it->is_directory(ec) && std::filesystem::is_empty(it->path(), ec)) empty.push_back(it->path());
            }
            // remove() stands on the left of ||, so it runs for each folder even after one has
            // been removed.
            for (const auto& e : empty) removed = std::filesystem::remove(e, ec) || removed;
        }
    }
    return {};
}

// Versions no row names: bytes of uploads that failed or ended with the
// process before their commit, and replaced or deleted versions whose removal
// a crash interrupted.
std::expected<int, std::string> remove_unnamed_versions(App& app, Connection& c) {
    std::error_code ec;
    auto folder = storage_root(app) / "versions";
    if (!std::filesystem::is_directory(folder, ec)) return 0;
    std::vector<std::filesystem::path> candidates;
    int removed = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // A temporary file belongs to no running upload here, because the caller holds the
        // writers' lock exclusively.
        if (is_temporary(it->path())) {
            removed += std::filesystem::remove(it->path(), ec) ? 1 : 0;
        } else if (is_uuid(it->path().filename().string())) {
            candidates.push_back(it->path());
        }
    }
    // A listing that broke off ends the work before any candidate is removed.
    if (ec) return std::unexpected("cannot read " + folder.string());
    // Keeps each query's parameter bounded: 2500 candidates are asked about as 1000, 1000 and 500.
    constexpr std::size_t kBatch = 1000;
    for (std::size_t start = 0; start < candidates.size(); start += kBatch) {
        Json ids = Json::array();
        for (std::size_t i = start; i < std::min(candidates.size(), start + kBatch); ++i) {
            ids.push_back(candidates[i].filename().string());
        }
        auto named = c.exec("select version::text from storage.objects "
                            "where version in (select json_array_elements_text($1::json)::uuid)",
                            {ids.dump()});
        // Without an answer nothing of this batch is removed, since an empty keep set would
        // condemn all of it.
        if (!named) return std::unexpected(named.error().message);
        std::set<std::string> keep;
        for (int i = 0; i < named->rows(); ++i) keep.insert(named->get(i, 0));
        for (std::size_t i = start; i < std::min(candidates.size(), start + kBatch); ++i) {
            // PostgreSQL writes a uuid in lower case, so the file name is lowered before
            // comparing; otherwise a name in capitals would look unnamed and be deleted.
            if (!keep.contains(lower_ascii(candidates[i].filename().string()))) {
                removed += std::filesystem::remove(candidates[i], ec) ? 1 : 0;
            }
        }
    }
    return removed;
}

}  // namespace

// Runs once at each start, before the server listens. What the upload and removal paths leave
// behind after a crash or a failure relies on it.
std::expected<void, std::string> collect_storage_leftovers(App& app) {
    // One connection for everything below: the advisory lock belongs to the session, so the same
    // session must take it, work under it and release it.
    auto lease = app.pool.acquire();
    if (!lease) return std::unexpected("database: " + lease.error().message);
    Connection& c = **lease;
    if (objects_in_database(app)) {
        // Uploads write their rows in one transaction: only removals cut off
        // after their commit leave rows behind.
        auto removed = remove_unnamed_version_rows(c);
        if (!removed) return std::unexpected(removed.error());
        if (*removed > 0) std::cerr << "storage: removed " << *removed << " leftover version(s)\n";
        return {};
    }
    // Bytes are another database's unless the folder's mark and the
    // database's id agree: then nothing is removed or moved.
    auto ours = storage_ids_match(c, app.config.data_dir);
    if (!ours) return std::unexpected(ours.error());
    if (!*ours) {
        std::cerr << "storage: " << storage_root(app).string()
                  << " is not marked as this database's; files no row names are left as they are\n";
        return {};
    }
    // Exclusive: no upload of any instance sharing the database is between
    // writing its bytes and committing its row while this runs.
    std::string lock = "(" + std::to_string(kWritersLock[0]) + ", " + std::to_string(kWritersLock[1]) + ")";
    // Waits until the uploads holding the lock shared have ended, on all instances, and makes new
    // ones wait. A session lock outlives a transaction, hence the explicit unlock.
    if (auto r = c.run_script("select pg_advisory_lock" + lock); !r) return std::unexpected(r.error().message);
    auto moved = move_old_layout(app, c);
    // After a failed move nothing more is deleted; the 0 only fills the place. Both errors are
    // answered after the unlock, so the connection does not return to the pool with the lock held.
    auto removed = moved ? remove_unnamed_versions(app, c) : std::expected<int, std::string>(0);
    (void)c.run_script("select pg_advisory_unlock" + lock);
    if (!moved) return std::unexpected(moved.error());
    if (!removed) return std::unexpected(removed.error());
    if (*removed > 0) std::cerr << "storage: removed " << *removed << " leftover file(s)\n";
    return {};
}

// Routes a storage request. Public objects and signed links are answered first, without a caller;
// everything after that needs a signed-in user, and paths outside the user's own folder are open
// only for reading or signing what was shared. full_quota matters to uploads alone, so reading and
// deleting still work when the quota is used up.
void handle_storage(App& app, const httplib::Request& req, httplib::Response& res, const std::string& route,
                    bool full_quota) {
    if (!route.starts_with("object/")) return fail(res, 404, "not_found", "Not found");
    std::string rest = route.substr(7);
    std::string bucket, path;
    bool get = req.method == "GET" || req.method == "HEAD";
    // Fills bucket and path, and answers false for an unknown bucket or a bad path, so both routes
    // without a caller give the same 404.
    auto target = [&](const std::string& after) {
        if (!split_target(after, bucket, path)) return false;
        return find_bucket(bucket) != nullptr && valid_path(path);
    };
    if (rest.starts_with("public/") && get) {
        // The order matters: find_bucket is followed only after target has found the bucket, so it
        // is not null there.
        if (!target(rest.substr(7)) || !find_bucket(bucket)->is_public) return fail(res, 404, "not_found", "Object not found");
        return download(app, res, bucket, path, req.method == "HEAD");
    }
    // Only GET and HEAD use a signed link. POST to the same route makes one, and goes on to the
    // sign-in below.
    if (rest.starts_with("sign/") && get) {
        if (!target(rest.substr(5))) return fail(res, 404, "not_found", "Object not found");
        return signed_download(app, req, res, bucket, path);
    }
    auto caller = authenticate(app, req);
    if (!caller) return fail(res, auth_failure_status(res, caller.error()), "Unauthorized", caller.error());
    // Besides refusing such callers, this is what owns relies on: from here on the user id is not
    // empty.
    if (caller->user_id.empty()) return fail(res, 401, "Unauthorized", "Storage answers signed-in users only");
    if (rest.starts_with("list/")) {
        bucket = rest.substr(5);
        if (!find_bucket(bucket)) return fail(res, 404, "Bucket not found", "Bucket not found");
        if (req.method != "POST") return fail(res, 405, "method_not_allowed", "Use POST");
        return list(app, req, res, *caller, bucket);
    }
    // A bucket name with no path after it, with DELETE, removes a list of objects named in the
    // body.
    if (rest.find('/') == std::string::npos && req.method == "DELETE") {
        bucket = rest;
        if (!find_bucket(bucket)) return fail(res, 404, "Bucket not found", "Bucket not found");
        auto body = read_body(req, 1024 * 1024);
        if (!body || !body->is_object() || !body->value("prefixes", Json()).is_array()) {
            return fail(res, 400, "invalid_json", "prefixes must be a list of object paths");
        }
        std::vector<std::string> paths;
        for (const auto& p : (*body)["prefixes"]) {
            // One bad path refuses the whole request before anything is deleted, so there is no
            // partly done removal to explain.
            if (!p.is_string() || !valid_path(p.get<std::string>()) || !owns(*caller, bucket, p.get<std::string>())) {
                return fail(res, 403, "Unauthorized", "Every path must begin with your user id");
            }
            paths.push_back(p.get<std::string>());
        }
        auto removed = remove_objects(app, bucket, paths);
        if (!removed) return reply_db_error(res, removed.error());
        return reply_json(res, 200, *removed);
    }
    std::string kind;
    // kind keeps its slash and stays empty for the plain route. Uploads and deletes accept only
    // the empty kind.
    for (const char* k : {"sign/", "info/", "authenticated/"}) {
        if (rest.starts_with(k)) {
            kind = k;
            rest = rest.substr(kind.size());
        }
    }
    if (!split_target(rest, bucket, path) || !find_bucket(bucket)) return fail(res, 404, "Bucket not found", "Bucket not found");
    if (!valid_path(path)) return fail(res, 400, "InvalidKey", "Invalid object path");
    if (!owns(*caller, bucket, path)) {
        // Others may only read or sign, and only what was shared with them.
        bool reading = (kind == "sign/" && req.method == "POST") || ((kind.empty() || kind == "authenticated/") && get);
        std::expected<bool, DbError> shared = false;
        // The database is asked only for requests that read or sign; a foreign upload, delete or
        // info request is refused without a query.
        if (reading) shared = shared_with(app, *caller, bucket, path);
        if (!shared) return reply_db_error(res, shared.error());
        if (!*shared) {
            return fail(res, 403, "Unauthorized",
                        bucket == kChatImages ? "The path must begin with chat-images/ and your user id"
                                              : "The first folder of the path must be your user id");
        }
    }
    if (kind == "sign/") {
        if (req.method != "POST") return fail(res, 405, "method_not_allowed", "Use POST");
        return sign(app, req, res, bucket, path);
    }
    if (kind == "info/") {
        if (!get) return fail(res, 405, "method_not_allowed", "Use GET");
        return info(app, res, bucket, path);
    }
    // Serves the plain and the "authenticated/" route alike, as the other two kinds have returned
    // above.
    if (get) return download(app, res, bucket, path, req.method == "HEAD");
    if (kind.empty() && (req.method == "POST" || req.method == "PUT")) {
        return upload(app, req, res, *caller, bucket, path, full_quota);
    }
    if (kind.empty() && req.method == "DELETE") {
        auto removed = remove_objects(app, bucket, {path});
        if (!removed) return reply_db_error(res, removed.error());
        // One named object that was not there is a 404, whereas the list form above just leaves it
        // out of its answer.
        if (removed->empty()) return fail(res, 404, "not_found", "Object not found");
        return reply_json(res, 200, {{"message", "Successfully deleted"}});
    }
    fail(res, 405, "method_not_allowed", "Method not allowed");
}

}  // namespace quillora::backend
