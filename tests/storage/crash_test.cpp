#include "storage/files.hpp"

#include <gtest/gtest.h>

#include <random>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_home.hpp"

namespace quillora::storage {
namespace {
namespace fs = std::filesystem;

// Two documents of different lengths, each recognisable as a whole.
std::string document(char fill, std::size_t size) { return "<" + std::string(size, fill) + ">"; }

// A process killed at any moment while replacing a file leaves the complete
// old or the complete new document, never a mix or a truncated file.
TEST(AtomicWriteCrash, KilledWriterLeavesOldOrNewDocument) {
    test::TempHome home;
    const fs::path target = home.app() / "workspace-v2.json";
    const std::string a = document('a', 300'000);
    const std::string b = document('b', 120'000);
    auto as_span = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    ASSERT_TRUE(atomic_write(target, as_span(a)));

    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> delay_us(0, 3000);
    int saw_a = 0, saw_b = 0;
    for (int round = 0; round < 1000; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                if (!atomic_write(target, as_span(i % 2 ? a : b))) ::_exit(3);
            }
        }
        ::usleep(static_cast<useconds_t>(delay_us(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own in round " << round;

        auto stored = read_bounded(target, 1 << 20);
        ASSERT_TRUE(stored && *stored) << "round " << round;
        const std::string text((*stored)->begin(), (*stored)->end());
        if (text == a) {
            ++saw_a;
        } else if (text == b) {
            ++saw_b;
        } else {
            FAIL() << "round " << round << ": mixed or partial file of " << text.size() << " bytes";
        }
    }
    // Both outcomes occur, so the kill really landed while writes were going on.
    EXPECT_GT(saw_a, 0);
    EXPECT_GT(saw_b, 0);
}

}  // namespace
}  // namespace quillora::storage
