#pragma once

// Exclusive locks on open files (flock): a writer holds the lock of the file
// it is making for as long as it writes, and a clean-up that finds such a file
// left over removes it only while holding that lock itself, so a file another
// process (or another thread) is still writing is never taken away.

#include <sys/stat.h>

#include <expected>
#include <filesystem>

namespace quillora {

enum class LockWait { Yes, No };

// Takes the exclusive lock of an open file. With LockWait::No it answers
// false at once when another open file holds the lock.
bool lock_exclusive(int fd, LockWait wait);

// A regular file opened for its lock, which this process holds until the
// object goes out of scope; `status` is the file's, read once it was held.
class HeldFile {
public:
    HeldFile(int fd, const struct stat& status) : m_fd(fd), m_status(status) {}
    HeldFile(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    HeldFile& operator=(HeldFile&&) = delete;
    ~HeldFile();

    const struct stat& status() const { return m_status; }

private:
    int m_fd;
    struct stat m_status;
};

// Opens `path` without following a link or waiting on a FIFO and takes its
// lock without waiting. Answers the errno: ENOENT when there is no such file,
// EWOULDBLOCK when someone else holds the lock, EINVAL when it is no regular file.
std::expected<HeldFile, int> hold_file(const std::filesystem::path& path);

}  // namespace quillora
