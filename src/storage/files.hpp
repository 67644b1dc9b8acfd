#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/app_dirs.hpp"

namespace quillora::storage {

using quillora::app_data_dir;
using quillora::kAppIdentifier;

inline constexpr const char* kFolderUnavailable = kDataFolderUnavailable;
inline constexpr const char* kNoParentFolder = "Storage folder is unavailable.";
inline constexpr const char* kFolderNotCreated = "Storage folder could not be created.";
inline constexpr const char* kNotStaged = "Changes could not be staged; previous data was preserved.";
inline constexpr const char* kNotFlushed = "Changes could not be flushed; previous data was preserved.";
inline constexpr const char* kNotReplaced = "Changes could not replace stored data; previous data was preserved.";
inline constexpr const char* kInvalidOrTooLarge = "Stored data is invalid or too large; the original file was preserved.";
inline constexpr const char* kNotRead = "Stored data could not be read; the original file was preserved.";

// Every system call the writer and the reader make, behind one seam so that
// tests can make any single step fail (permission tricks don't work as root).
// Each call answers 0 or an errno value.
class FileOps {
public:
    virtual ~FileOps() = default;
    // Creates one folder (mode 0700); EEXIST when it is already there.
    virtual int make_dir(const std::filesystem::path& path);
    // Opens for writing, creating (0600) and truncating; never follows a link.
    // The file's exclusive lock (common/file_lock.hpp) is held until it is closed.
    virtual int open_staging(const std::filesystem::path& path, int& fd);
    // Opens an existing file for writing, neither creating nor truncating it.
    virtual int open_existing(const std::filesystem::path& path, int& fd);
    virtual int write(int fd, std::span<const std::uint8_t> bytes);
    virtual int flush(int fd);
    virtual int close(int fd);
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int flush_dir(const std::filesystem::path& dir);
    // Removes one file (not a folder).
    virtual int remove(const std::filesystem::path& path);
    // Opens for reading without following a link and without blocking on a FIFO.
    virtual int open_read(const std::filesystem::path& path, int& fd);
    // Reads up to buffer.size() bytes; `got` is 0 at the end of the file.
    virtual int read(int fd, std::span<std::uint8_t> buffer, std::size_t& got);
    virtual void sleep_ms(int milliseconds);
};

FileOps& system_file_ops();

// Creates `dir` and every missing folder above it (new folders 0700); false
// when that fails or a non-folder stands in the way.
bool ensure_folder(const std::filesystem::path& dir, FileOps& ops = system_file_ops());

// The staging sibling of a target: its extension replaced by "pending".
std::filesystem::path pending_sibling(const std::filesystem::path& target);

// Replaces `target` so that a reader sees either the previous or the new bytes,
// never a mix: the bytes go to the staging sibling, which is flushed and then
// renamed over the target; the folder is flushed after the rename so that a
// reported save survives a power loss. Missing folders are created 0700.
std::expected<void, std::string> atomic_write(const std::filesystem::path& target,
                                              std::span<const std::uint8_t> bytes,
                                              FileOps& ops = system_file_ops());

// Where atomic_write_stream's bytes come from: each call fills up to
// buffer.size() bytes and answers how many, 0 at the end, nullopt when the
// source broke off.
using ByteSource = std::function<std::optional<std::size_t>(std::span<std::uint8_t>)>;
inline constexpr std::size_t kStreamBlock = 256 * 1024;

// atomic_write of `head` followed by exactly `length` bytes from `source`, as
// they arrive, through one fixed buffer: the same steps and sentences. A source
// that breaks off, or holds more or fewer than `length` bytes, ends the write
// with kNotFlushed and its staging file is removed: a body that was cut off
// half-way leaves nothing half-written behind.
std::expected<void, std::string> atomic_write_stream(const std::filesystem::path& target,
                                                     std::span<const std::uint8_t> head, const ByteSource& source,
                                                     std::uint64_t length, FileOps& ops = system_file_ops());

// An open regular file that passed read_bounded's checks (no link, no folder,
// at most the limit): its descriptor, closed with it, and its size when opened.
struct BoundedFile {
    int fd = -1;
    FileOps* ops = nullptr;
    std::uint64_t size = 0;
    BoundedFile(int f, FileOps& o) : fd(f), ops(&o) {}
    BoundedFile(BoundedFile&& other) noexcept : fd(std::exchange(other.fd, -1)), ops(other.ops), size(other.size) {}
    BoundedFile& operator=(BoundedFile&&) = delete;
    ~BoundedFile();
    // Hands the descriptor over; the caller closes it.
    int release() { return std::exchange(fd, -1); }
};

// read_bounded's checks without reading: nullopt when there is no file, or
// one of read_bounded's sentences.
std::expected<std::optional<BoundedFile>, std::string> open_bounded(const std::filesystem::path& path,
                                                                    std::uint64_t limit,
                                                                    FileOps& ops = system_file_ops());

// Reads a whole regular file of at most `limit` bytes: nullopt when it does not
// exist; refuses links, folders, FIFOs and every other non-regular file.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_bounded(
    const std::filesystem::path& path, std::uint64_t limit, FileOps& ops = system_file_ops());

// read_bounded into text, for a file whose bytes are sent on as they are.
std::expected<std::optional<std::string>, std::string> read_bounded_text(const std::filesystem::path& path,
                                                                         std::uint64_t limit,
                                                                         FileOps& ops = system_file_ops());

}  // namespace quillora::storage
