#include "storage/files.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_lock.hpp"

namespace quillora::storage {
namespace fs = std::filesystem;

int FileOps::make_dir(const fs::path& path) {
    return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

int FileOps::open_staging(const fs::path& path, int& fd) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    // A leftover staging file may carry looser permissions from elsewhere.
    if (::fchmod(fd, 0600) != 0) {
        const int err = errno;
        ::close(fd);
        fd = -1;
        return err;
    }
    // Held until the file is closed, so that a clean-up of leftover staging
    // files leaves one that is being written alone. A file system without
    // locks only loses that protection: the write itself goes on.
    (void)lock_exclusive(fd, LockWait::Yes);
    return 0;
}

int FileOps::open_existing(const fs::path& path, int& fd) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd < 0 ? errno : 0;
}

int FileOps::write(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

int FileOps::flush(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int FileOps::close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int FileOps::rename(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileOps::flush_dir(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

int FileOps::remove(const fs::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int FileOps::open_read(const fs::path& path, int& fd) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? errno : 0;
}

int FileOps::read(int fd, std::span<std::uint8_t> buffer, std::size_t& got) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

void FileOps::sleep_ms(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

FileOps& system_file_ops() {
    static FileOps* ops = new FileOps();  // lives for the whole process, like the worker threads using it
    return *ops;
}

fs::path pending_sibling(const fs::path& target) {
    fs::path staged = target;
    staged.replace_extension("pending");
    return staged;
}

namespace {

constexpr int kRenameAttempts = 20;
constexpr int kRenameWaitMs = 50;

// Only errors that can clear up on their own are worth waiting for.
bool rename_error_is_transient(int err) { return err == EBUSY || err == EINTR; }

// The last step of a write: the flushed staging file renamed over the target.
std::expected<void, std::string> replace_with_staged(const fs::path& staged, const fs::path& target, FileOps& ops) {
    for (int attempt = 1;; ++attempt) {
        const int err = ops.rename(staged, target);
        if (err == 0) break;
        if (attempt == kRenameAttempts || !rename_error_is_transient(err)) return std::unexpected(kNotReplaced);
        ops.sleep_ms(kRenameWaitMs);
    }
    // The new name is in place; making the folder entry durable is best effort
    // (some file systems cannot flush a folder), and the data itself is flushed.
    ops.flush_dir(target.parent_path());
    return {};
}

}  // namespace

bool ensure_folder(const fs::path& dir, FileOps& ops) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir && !ensure_folder(parent, ops)) return false;
    const int err = ops.make_dir(dir);
    if (err == EEXIST) return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return err == 0;
}

std::expected<void, std::string> atomic_write(const fs::path& target, std::span<const std::uint8_t> bytes,
                                              FileOps& ops) {
    const fs::path parent = target.parent_path();
    if (parent.empty() || !target.has_filename()) return std::unexpected(kNoParentFolder);
    if (!ensure_folder(parent, ops)) return std::unexpected(kFolderNotCreated);

    const fs::path staged = pending_sibling(target);
    int fd = -1;
    if (ops.open_staging(staged, fd) != 0) return std::unexpected(kNotStaged);
    int err = ops.write(fd, bytes);
    if (err == 0) err = ops.flush(fd);
    const int close_err = ops.close(fd);
    if (err != 0 || close_err != 0) return std::unexpected(kNotFlushed);

    return replace_with_staged(staged, target, ops);
}

std::expected<void, std::string> atomic_write_stream(const fs::path& target, std::span<const std::uint8_t> head,
                                                     const ByteSource& source, std::uint64_t length, FileOps& ops) {
    const fs::path parent = target.parent_path();
    if (parent.empty() || !target.has_filename()) return std::unexpected(kNoParentFolder);
    if (!ensure_folder(parent, ops)) return std::unexpected(kFolderNotCreated);

    const fs::path staged = pending_sibling(target);
    int fd = -1;
    if (ops.open_staging(staged, fd) != 0) return std::unexpected(kNotStaged);
    int err = ops.write(fd, head);
    bool cut = false;
    // One fixed buffer: the body never sits in memory whole.
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kStreamBlock);
    std::uint64_t total = 0;
    while (err == 0) {
        // One byte more than announced may be asked for, to notice a body that is too long.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlock, length - total + 1));
        const auto got = source(std::span(buffer.get(), want));
        if (!got) {
            cut = true;
            break;
        }
        if (*got == 0) break;
        total += *got;
        if (total > length) {
            cut = true;
            break;
        }
        err = ops.write(fd, std::span<const std::uint8_t>(buffer.get(), *got));
    }
    if (total != length) cut = true;
    if (!cut && err == 0) err = ops.flush(fd);
    const int close_err = ops.close(fd);
    if (cut) {
        // A body that broke off is not the user's data: nothing of it stays.
        ops.remove(staged);
        return std::unexpected(kNotFlushed);
    }
    if (err != 0 || close_err != 0) return std::unexpected(kNotFlushed);
    return replace_with_staged(staged, target, ops);
}

std::expected<std::optional<BoundedFile>, std::string> open_bounded(const fs::path& path, std::uint64_t limit,
                                                                    FileOps& ops) {
    using Result = std::expected<std::optional<BoundedFile>, std::string>;
    int fd = -1;
    if (const int err = ops.open_read(path, fd); err != 0) {
        if (err == ENOENT || err == ENOTDIR) return Result(std::nullopt);
        if (err == ELOOP) return std::unexpected(kInvalidOrTooLarge);
        // Sockets and the like fail to open; tell them apart from real read failures.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::unexpected(kInvalidOrTooLarge);
        return std::unexpected(kNotRead);
    }
    BoundedFile file(fd, ops);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(kNotRead);
    if (!S_ISREG(st.st_mode)) return std::unexpected(kInvalidOrTooLarge);
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return std::unexpected(kInvalidOrTooLarge);
    file.size = static_cast<std::uint64_t>(st.st_size);
    return Result(std::move(file));
}

BoundedFile::~BoundedFile() {
    if (fd >= 0) ops->close(fd);
}

namespace {

// read_bounded into the caller's kind of buffer: false when there is no file.
template <typename Buffer>
std::expected<bool, std::string> read_bounded_into(const fs::path& path, std::uint64_t limit, Buffer& bytes,
                                                   FileOps& ops) {
    auto opened = open_bounded(path, limit, ops);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return false;
    const int fd = (*opened)->fd;

    // Read one byte past the announced size to notice a file that grew meanwhile.
    const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
    bytes.resize(static_cast<std::size_t>((*opened)->size) + 1);
    std::size_t total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > limit) return std::unexpected(kInvalidOrTooLarge);
            bytes.resize(std::min<std::uint64_t>(cap, total * 2 + 4096));
        }
        std::size_t got = 0;
        const std::span<std::uint8_t> free_part(reinterpret_cast<std::uint8_t*>(bytes.data()) + total,
                                                bytes.size() - total);
        if (ops.read(fd, free_part, got) != 0) return std::unexpected(kNotRead);
        if (got == 0) break;
        total += got;
    }
    if (total > limit) return std::unexpected(kInvalidOrTooLarge);
    bytes.resize(total);
    return true;
}

}  // namespace

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_bounded(const fs::path& path,
                                                                                  std::uint64_t limit,
                                                                                  FileOps& ops) {
    using Result = std::expected<std::optional<std::vector<std::uint8_t>>, std::string>;
    std::vector<std::uint8_t> bytes;
    auto found = read_bounded_into(path, limit, bytes, ops);
    if (!found) return std::unexpected(found.error());
    if (!*found) return Result(std::nullopt);
    return Result(std::move(bytes));
}

std::expected<std::optional<std::string>, std::string> read_bounded_text(const fs::path& path, std::uint64_t limit,
                                                                         FileOps& ops) {
    using Result = std::expected<std::optional<std::string>, std::string>;
    std::string text;
    auto found = read_bounded_into(path, limit, text, ops);
    if (!found) return std::unexpected(found.error());
    if (!*found) return Result(std::nullopt);
    return Result(std::move(text));
}

}  // namespace quillora::storage
