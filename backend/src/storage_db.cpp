/*
 * Keeps object bytes in PostgreSQL: one object_data row per version with its size and chunk count,
 * and object_chunks rows numbered from 0 that each hold up to kChunkBytes. Writing and removing
 * run inside the caller's transaction, while reading opens a short transaction per chunk. Before
 * an HTTP answer starts, the rows are checked against the recorded size and count, because a fault
 * found mid-stream can only cut the connection. Writer and readers derive chunk boundaries from
 * the same kChunkBytes, so rows written under another value would fail the length checks.
 */
#include "storage_db.hpp"

#include <iostream>
#include <memory>

namespace quillora::backend {
namespace {

// Builds the hexadecimal bytea input form, so zero bytes and non-text bytes survive as a text
// parameter. Byte 0x4a becomes the digits "4a".
std::string bytea_param(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 + bytes.size() * 2);
    out += "\\x";
    // The unsigned type matters: a negative char shifted right would index before the digits
    // table.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The text form PostgreSQL answers a bytea in ("\x" and hexadecimal).
bool from_bytea_text(const std::string& text, std::string& out) {
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) return false;
    out.clear();
    out.reserve((text.size() - 2) / 2);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 2; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi << 4 | lo);
    }
    return true;
}

// Packs the ids into one JSON array, so a single parameter serves a list of any length. Ids that
// are not UUIDs are dropped silently; otherwise one of them would make the ::uuid cast fail the
// whole delete.
std::string versions_json(const std::vector<std::string>& versions) {
    Json ids = Json::array();
    for (const auto& v : versions) {
        if (is_uuid(v)) ids.push_back(v);
    }
    return ids.dump();
}

}  // namespace

bool objects_in_database(const App& app) { return app.config.storage == "database"; }

// Neither commits nor rolls back. After an error, rows already inserted may still belong to tx, so
// the caller must not commit it.
std::expected<void, DbError> write_version_rows(Transaction& tx, const std::string& version, std::int64_t size,
                                                const ByteSource& source) {
    // Rounds up: a size of kChunkBytes + 1 gives 2 chunks, and a size of 0 gives none, leaving
    // just the object_data row.
    std::int64_t chunks = (size + static_cast<std::int64_t>(kChunkBytes) - 1) / static_cast<std::int64_t>(kChunkBytes);
    if (auto r = tx.exec("insert into storage.object_data(version, size, chunk_count) values ($1::uuid, $2::bigint, $3::int)",
                         {version, std::to_string(size), std::to_string(chunks)});
        !r) {
        return std::unexpected(r.error());
    }
    std::string buffer(kChunkBytes, '\0');
    std::int64_t written = 0;
    for (std::int64_t seq = 0; seq < chunks; ++seq) {
        std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(kChunkBytes, size - written));
        std::size_t got = 0;
        // The source may deliver fewer bytes than asked, so the chunk is filled before it is
        // inserted; every chunk but the last is therefore exactly kChunkBytes long, which the
        // readers' offset arithmetic relies on.
        while (got < want) {
            long long n = source(buffer.data() + got, want - got);
            if (n <= 0) return std::unexpected(DbError{"58030", "the bytes ended before their stated size", "", ""});
            got += static_cast<std::size_t>(n);
        }
        if (auto r = tx.exec("insert into storage.object_chunks(version, seq, bytes) values ($1::uuid, $2::int, $3::bytea)",
                             {version, std::to_string(seq), bytea_param(std::string_view(buffer.data(), got))});
            !r) {
            return std::unexpected(r.error());
        }
        written += static_cast<std::int64_t>(got);
    }
    return {};
}

// Feeds bytes in memory through the streaming overload. The lambda advances offset by reference,
// so each call continues where the previous one stopped.
std::expected<void, DbError> write_version_rows(Transaction& tx, const std::string& version, std::string_view bytes) {
    std::size_t offset = 0;
    return write_version_rows(tx, version, static_cast<std::int64_t>(bytes.size()), [&](char* buffer, std::size_t n) {
        std::size_t take = std::min(n, bytes.size() - offset);
        std::copy_n(bytes.data() + offset, take, buffer);
        offset += take;
        return static_cast<long long>(take);
    });
}

std::expected<void, DbError> remove_version_rows(Transaction& tx, const std::vector<std::string>& versions) {
    if (versions.empty()) return {};
    auto r = tx.exec("delete from storage.object_data where version in (select json_array_elements_text($1::json)::uuid)",
                     {versions_json(versions)});
    if (!r) return std::unexpected(r.error());
    return {};
}

// Sets size only when the version exists. The left join keeps a version without chunks as a row,
// and coalesce turns its null sum and maximum into 0 and -1. An empty object is thus whole: count
// 0, length 0, and last seq -1 equal to 0 - 1.
std::expected<Stored, DbError> check_version_rows(Transaction& tx, const std::string& version, std::int64_t& size) {
    auto r = tx.exec("select d.size, d.chunk_count, count(c.seq), coalesce(sum(length(c.bytes)), 0), "
                     "coalesce(max(c.seq), -1) "
                     "from storage.object_data d left join storage.object_chunks c on c.version = d.version "
                     "where d.version = $1::uuid group by d.version, d.size, d.chunk_count",
                     {version});
    if (!r) return std::unexpected(r.error());
    if (r->rows() == 0) return Stored::Absent;
    size = std::stoll(r->get(0, 0));
    std::int64_t chunks = std::stoll(r->get(0, 1));
    bool whole = std::stoll(r->get(0, 2)) == chunks && std::stoll(r->get(0, 3)) == size &&
                 std::stoll(r->get(0, 4)) == chunks - 1;
    return whole ? Stored::Whole : Stored::Incomplete;
}

// Returns false when a chunk is missing, unreadable or of the wrong length; the sink may already
// have received earlier chunks by then. A sink that returns false stops the reading early, and
// that still counts as true.
std::expected<bool, DbError> read_version_rows(Pool& pool, const std::string& version, std::int64_t size,
                                               const std::function<bool(std::string_view)>& sink) {
    std::int64_t chunks = (size + static_cast<std::int64_t>(kChunkBytes) - 1) / static_cast<std::int64_t>(kChunkBytes);
    std::string bytes;
    for (std::int64_t seq = 0; seq < chunks; ++seq) {
        // One short transaction per chunk: a slow reader holds no connection
        // between chunks. A version's chunks never change, only go as a whole.
        auto tx = Transaction::begin(pool);
        if (!tx) return std::unexpected(tx.error());
        auto r = tx->exec("select bytes from storage.object_chunks where version = $1::uuid and seq = $2::int",
                          {version, std::to_string(seq)});
        if (!r) return std::unexpected(r.error());
        if (r->rows() != 1 || !from_bytea_text(r->get(0, 0), bytes)) return false;
        // Only the last chunk may be short: with a size of 2 * kChunkBytes + 5, seq 2 must hold 5
        // bytes.
        std::int64_t expected = std::min<std::int64_t>(kChunkBytes, size - seq * static_cast<std::int64_t>(kChunkBytes));
        if (static_cast<std::int64_t>(bytes.size()) != expected) return false;
        if (!sink(bytes)) return true;
    }
    return true;
}

// With retry set, res has not been touched, so the caller can look up the object's current version
// and call again. In every other case res holds an answer or an error.
void send_version_rows(App& app, http::Response& res, const std::string& bucket, const std::string& path,
                       const std::string& version, const std::string& mime, bool head, bool& retry) {
    retry = false;
    std::int64_t size = 0;
    {
        // This transaction ends with the block, before any streaming; the content provider opens
        // its own.
        auto tx = Transaction::begin(app.pool);
        if (!tx) return reply_db_error(res, tx.error());
        auto stored = check_version_rows(*tx, version, size);
        if (!stored) return reply_db_error(res, stored.error());
        if (*stored == Stored::Absent) {
            // Replaced meanwhile: the object's row names a newer version.
            retry = true;
            return;
        }
        if (*stored == Stored::Incomplete) {
            std::cerr << "storage: the stored chunks of " << bucket << "/" << path << " (version " << version
                      << ") are incomplete\n";
            return reply_error(res, Area::Storage, 500, "incomplete_object",
                               "The stored bytes of this object are incomplete; it cannot be read");
        }
    }
    res.status = 200;
    // The bytes go out under their stored type, so these headers keep a browser from guessing
    // another type and from running scripts in the content.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
    res.set_header("Cache-Control", "no-cache");
    if (head) {
        res.set_header("Content-Length", std::to_string(size));
        return;
    }
    // The chunk the stream is in, fetched when the stream reaches it.
    struct Cursor {
        // Matches no real chunk, so the first call always fetches.
        std::int64_t seq = -1;
        std::string bytes;
    };
    // The provider runs after this function has returned, so the cursor is shared with it and app
    // must outlive the response.
    auto cursor = std::make_shared<Cursor>();
    App* a = &app;
    res.set_content_provider(
        static_cast<std::size_t>(size), mime.empty() ? "application/octet-stream" : mime,
        [a, version, size, cursor](std::size_t offset, std::size_t, http::DataSink& sink) {
            // The server may call several times within one chunk, or start in the middle. Offset
            // kChunkBytes + 10 selects seq 1 and skips 10 bytes; the chunk is queried again only
            // when seq changes.
            std::int64_t seq = static_cast<std::int64_t>(offset / kChunkBytes);
            if (seq != cursor->seq) {
                auto tx = Transaction::begin(a->pool);
                if (!tx) return false;
                auto r = tx->exec("select bytes from storage.object_chunks where version = $1::uuid and seq = $2::int",
                                  {version, std::to_string(seq)});
                if (!r || r->rows() != 1 || !from_bytea_text(r->get(0, 0), cursor->bytes)) return false;
                std::int64_t expected = std::min<std::int64_t>(kChunkBytes, size - seq * static_cast<std::int64_t>(kChunkBytes));
                // A chunk that went (the version was replaced mid-stream) ends
                // the connection: the reader sees a cut answer, not other bytes.
                if (static_cast<std::int64_t>(cursor->bytes.size()) != expected) return false;
                // Set only after the length check, so seq never names a chunk that failed it.
                cursor->seq = seq;
            }
            std::size_t within = offset % kChunkBytes;
            return sink.write(cursor->bytes.data() + within, cursor->bytes.size() - within);
        });
}

// Deletes versions that no object row names and returns how many. A version committed before its
// object row would count as unnamed, so both need to become visible together.
std::expected<int, std::string> remove_unnamed_version_rows(Connection& c) {
    auto r = c.exec("delete from storage.object_data d where not exists "
                    "(select 1 from storage.objects o where o.version = d.version)");
    if (!r) return std::unexpected(r.error().message);
    return std::stoi(r->affected().empty() ? "0" : r->affected());
}

}  // namespace quillora::backend
