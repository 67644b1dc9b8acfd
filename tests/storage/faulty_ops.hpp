/*
 * Wraps the real file operations so that a test can make one step fail on demand and watch how the
 * storage code copes. The overrides for file steps ask fault() for an errno; when it answers 0
 * they go on to FileOps. Retry behaviour is measured through two public counters, which a test
 * reads after the call.
 */
#pragma once

#include <cerrno>
#include <string>

#include "storage/files.hpp"

namespace quillora::storage::testing {

// Real file operations, except that one chosen step fails with a chosen errno
// (for `fail_times` calls; -1 means every call).
class FaultyOps : public FileOps {
public:
    // No override passes None to fault(), so a default object fails nowhere.
    enum class Step { None, MakeDir, Remove, OpenStaging, OpenExisting, Write, Flush, Close, Rename, OpenRead, Read };

    FaultyOps(Step step = Step::None, int err = EIO, int fail_times = -1) : m_step(step), m_err(err), m_left(fail_times) {}

    int make_dir(const std::filesystem::path& p) override { if (int e = fault(Step::MakeDir)) return e;
        return FileOps::make_dir(p); }
    int open_staging(const std::filesystem::path& p, int& fd) override {
        if (int e = fault(Step::OpenStaging)) return e;
        return FileOps::open_staging(p, fd);
    }
    int open_existing(const std::filesystem::path& p, int& fd) override {
        if (int e = fault(Step::OpenExisting)) return e;
        return FileOps::open_existing(p, fd);
    }
    int write(int fd, std::span<const std::uint8_t> b) override {
        if (int e = fault(Step::Write)) {
            // Leave part of the bytes behind, as a full disk would.
            FileOps::write(fd, b.first(b.size() / 2));
            return e;
        }
        return FileOps::write(fd, b);
    }
    int flush(int fd) override { if (int e = fault(Step::Flush)) return e;
        return FileOps::flush(fd); }
    int close(int fd) override {
        // The descriptor is closed for real before the fault is reported, so an injected failure
        // does not leak it.
        const int real = FileOps::close(fd);
        if (int e = fault(Step::Close)) return e;
        return real;
    }
    int rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
        // Counted before the fault check, so failed attempts are included.
        ++renames;
        if (int e = fault(Step::Rename)) return e;
        return FileOps::rename(a, b);
    }
    int open_read(const std::filesystem::path& p, int& fd) override {
        if (int e = fault(Step::OpenRead)) return e;
        return FileOps::open_read(p, fd);
    }
    int read(int fd, std::span<std::uint8_t> b, std::size_t& got) override {
        if (int e = fault(Step::Read)) return e;
        return FileOps::read(fd, b, got);
    }
    int remove(const std::filesystem::path& p) override {
        if (int e = fault(Step::Remove)) return e;
        return FileOps::remove(p);
    }
    // Adds up the requested pauses without waiting, which keeps retry tests fast.
    void sleep_ms(int ms) override { slept_ms += ms; }

    int renames = 0;
    int slept_ms = 0;

private:
    int fault(Step step) {
        // With fail_times 5, five matching calls return m_err and the sixth passes; -1 is not
        // counted down, so it never reaches 0.
        if (step != m_step || m_left == 0) return 0;
        if (m_left > 0) --m_left;
        return m_err;
    }
    Step m_step;
    int m_err;
    int m_left;
};

}  // namespace quillora::storage::testing
