/*
 * Takes whole-file flock locks and ties a locked descriptor to an object whose destruction closes
 * it and so lets go of the lock.
 */
#include "common/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillora {

bool lock_exclusive(int fd, LockWait wait) {
    const int operation = LOCK_EX | (wait == LockWait::No ? LOCK_NB : 0);
    for (;;) {
        if (::flock(fd, operation) == 0) return true;
        // A signal can interrupt a waiting flock; only that case is retried, while other errors, a
        // busy lock included, answer false.
        if (errno != EINTR) return false;
    }
}

// The source is left with -1, so the descriptor is closed only once.
HeldFile::HeldFile(HeldFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_status(other.m_status) {}

HeldFile::~HeldFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::expected<HeldFile, int> hold_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // O_NOFOLLOW reports a symbolic link as ELOOP, which becomes EINVAL, the answer for a path
    // that is no regular file.
    if (fd < 0) return std::unexpected(errno == ELOOP ? EINVAL : errno);
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) error = EINVAL;
    else if (!lock_exclusive(fd, LockWait::No)) error = EWOULDBLOCK;
    // Read again under the lock: a writer that held it may have changed the file meanwhile.
    else if (::fstat(fd, &status) != 0) error = errno;
    if (error != 0) {
        ::close(fd);
        return std::unexpected(error);
    }
    return HeldFile(fd, status);
}

}  // namespace quillora
