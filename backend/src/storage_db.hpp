#pragma once

// Stored objects kept in PostgreSQL: each version's bytes as numbered chunks
// under a header row (storage.object_data), written in the transaction that
// names the version and read back one chunk at a time.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"

namespace quillora::backend {

inline constexpr std::size_t kChunkBytes = 256 * 1024;

bool objects_in_database(const App& app);

// Reads up to `n` bytes into `buffer`; answers how many (0 at the end), or -1 on failure.
using ByteSource = std::function<long long(char* buffer, std::size_t n)>;

// The header and chunks of a new version, inside the caller's transaction.
std::expected<void, DbError> write_version_rows(Transaction& tx, const std::string& version, std::int64_t size,
                                                const ByteSource& source);
std::expected<void, DbError> write_version_rows(Transaction& tx, const std::string& version, std::string_view bytes);
std::expected<void, DbError> remove_version_rows(Transaction& tx, const std::vector<std::string>& versions);

enum class Stored { Whole, Absent, Incomplete };
// Whether every chunk of a version is there, and its size.
std::expected<Stored, DbError> check_version_rows(Transaction& tx, const std::string& version, std::int64_t& size);

// Hands the chunks of a version to `sink` in order; false from the sink stops.
// Answers false when a chunk is missing or of the wrong length.
std::expected<bool, DbError> read_version_rows(Pool& pool, const std::string& version, std::int64_t size,
                                               const std::function<bool(std::string_view)>& sink);

// Answers an object's bytes from its rows, streamed a chunk at a time.
void send_version_rows(App& app, http::Response& res, const std::string& bucket, const std::string& path,
                       const std::string& version, const std::string& mime, bool head, bool& retry);

// At start: version rows no object names (a removal cut off after its commit).
std::expected<int, std::string> remove_unnamed_version_rows(Connection& c);

}  // namespace quillora::backend
