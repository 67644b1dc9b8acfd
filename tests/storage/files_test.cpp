/*
 * Checks the file layer that the stores rest on: where the data folder is, how a file is replaced
 * through a staging file, and how a file is read under a size limit. Tests run against real files
 * in a temporary home, with FaultyOps passed in where a system call has to fail. They compare
 * exact error sentences and then look at the disk, because a refused write must leave the old
 * content in place.
 */
#include "storage/files.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "faulty_ops.hpp"
#include "support/temp_home.hpp"

namespace quillora::storage {
namespace {
namespace fs = std::filesystem;
using testing::FaultyOps;
using namespace test;  // temporary home and file helpers
using Step = FaultyOps::Step;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(AppDataDir, FollowsXdgDataHomeAndFallsBackToHome) {
    TempHome home;
    EXPECT_EQ(*app_data_dir(), home.app());
    EXPECT_FALSE(fs::exists(home.app())) << "resolving must create nothing";

    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    // HOME is copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.root().c_str(), 1);
    // The relative XDG_DATA_HOME set above is ignored, so the path is built from HOME instead.
    EXPECT_EQ(*app_data_dir(), home.root() / ".local/share/com.quillora.desktop");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // With neither variable set there is no base folder left, and the answer is an error rather
    // than a guessed path.
    EXPECT_EQ(app_data_dir().error(), "Application data folder is unavailable.");
    ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(PendingSibling, ReplacesOrAppendsTheExtension) {
    // Only the last extension is swapped, so workspace-v2.json and auth-session.dpapi get staging
    // names in the same folder as their targets.
    EXPECT_EQ(pending_sibling("/a/workspace-v2.json"), fs::path("/a/workspace-v2.pending"));
    EXPECT_EQ(pending_sibling("/a/auth-session.dpapi"), fs::path("/a/auth-session.pending"));
    EXPECT_EQ(pending_sibling("/a/noext"), fs::path("/a/noext.pending"));
}

TEST(AtomicWrite, FirstWriteCreatesPrivateFoldersAndLeavesNoStagingFile) {
    TempHome home;
    const fs::path target = home.app() / "deep" / "file.json";
    ASSERT_TRUE(atomic_write(target, bytes_of("hello")));
    EXPECT_EQ(file_text(target), "hello");
    EXPECT_FALSE(fs::exists(pending_sibling(target)));
    // The parents are checked as well as the last folder: each must be exactly 0700, with no
    // access for group or others.
    for (const fs::path& dir : {home.root() / "data", home.app(), home.app() / "deep"}) {
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
    }
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A leftover staging file from an earlier failure is simply reused.
    write_file(pending_sibling(target), "stale leftover that is longer");
    // The leftover is 29 bytes and the new content 3, so staging that kept old bytes would show a
    // stale tail in the target.
    ASSERT_TRUE(atomic_write(target, bytes_of("new")));
    EXPECT_EQ(file_text(target), "new");
    EXPECT_FALSE(fs::exists(pending_sibling(target)));
}

TEST(AtomicWrite, EachFailingStepAnswersItsSentenceAndKeepsThePreviousFile) {
    // staging_left tells whether the staging file is still on disk after the failure. It is false
    // only where that file could not be opened in the first place.
    struct Case {
        Step step;
        const char* sentence;
        bool staging_left;
    };
    // Write, Flush and Close share one sentence, since in each case the new bytes are not known to
    // have reached the disk.
    const Case cases[] = {
        {Step::OpenStaging, "Changes could not be staged; previous data was preserved.", false},
        {Step::Write, "Changes could not be flushed; previous data was preserved.", true},
        {Step::Flush, "Changes could not be flushed; previous data was preserved.", true},
        {Step::Close, "Changes could not be flushed; previous data was preserved.", true},
        {Step::Rename, "Changes could not replace stored data; previous data was preserved.", true},
    };
    for (const Case& c : cases) {
        // A new home for each case keeps a staging file left by one failure from satisfying the
        // exists check of the next.
        TempHome home;
        const fs::path target = home.app() / "w.json";
        write_file(target, "old");
        FaultyOps ops(c.step, EIO);
        auto result = atomic_write(target, bytes_of("new content"), ops);
        ASSERT_FALSE(result) << static_cast<int>(c.step);
        EXPECT_EQ(result.error(), c.sentence);
        EXPECT_EQ(file_text(target), "old");
        EXPECT_EQ(fs::exists(pending_sibling(target)), c.staging_left) << static_cast<int>(c.step);
    }
}

TEST(AtomicWrite, FolderFailures) {
    TempHome home;
    FaultyOps ops(Step::MakeDir, EACCES);
    EXPECT_EQ(atomic_write(home.app() / "x.json", bytes_of("x"), ops).error(), "Storage folder could not be created.");
    EXPECT_FALSE(fs::exists(home.app()));

    // A plain file standing where the folder should be.
    write_file(home.root() / "data", "not a folder");
    // Here the real make_dir runs into the plain file, so the same sentence is reached without an
    // injected fault.
    EXPECT_EQ(atomic_write(home.app() / "x.json", bytes_of("x")).error(), "Storage folder could not be created.");

    // A bare file name has no parent path, so there is no folder to create or stage in.
    EXPECT_EQ(atomic_write("x.json", bytes_of("x")).error(), "Storage folder is unavailable.");
}

TEST(AtomicWrite, RenameRetriesOnlyTransientErrorsAtMostTwentyTimes) {
    TempHome home;
    const fs::path target = home.app() / "w.json";
    write_file(target, "old");
    {
        FaultyOps busy_then_free(Step::Rename, EBUSY, 5);
        ASSERT_TRUE(atomic_write(target, bytes_of("new"), busy_then_free));
        // Five attempts fail with EBUSY and the sixth succeeds, with one 50 ms pause after each
        // failure: 250 ms in total.
        EXPECT_EQ(busy_then_free.renames, 6);
        EXPECT_EQ(busy_then_free.slept_ms, 5 * 50);
        EXPECT_EQ(file_text(target), "new");
    }
    {
        FaultyOps always_busy(Step::Rename, EBUSY);
        EXPECT_EQ(atomic_write(target, bytes_of("newer"), always_busy).error(),
                  "Changes could not replace stored data; previous data was preserved.");
        EXPECT_EQ(always_busy.renames, 20);
        // Pauses fall between attempts only, so 20 attempts make 19 pauses, 950 ms, and none
        // follows the last failure.
        EXPECT_EQ(always_busy.slept_ms, 19 * 50);
        EXPECT_EQ(file_text(target), "new");
        // After giving up, the new content stays complete in the staging file while the target
        // keeps the old one.
        EXPECT_EQ(file_text(pending_sibling(target)), "newer");
    }
    {
        FaultyOps denied(Step::Rename, EACCES);
        EXPECT_FALSE(atomic_write(target, bytes_of("newest"), denied));
        // EACCES does not count as transient, so the first failure is final and no time is spent
        // waiting.
        EXPECT_EQ(denied.renames, 1);
        EXPECT_EQ(denied.slept_ms, 0);
    }
}

TEST(AtomicWrite, DoesNotWriteThroughALinkAtTheStagingPath) {
    TempHome home;
    const fs::path target = home.app() / "w.json";
    write_file(home.root() / "elsewhere", "untouched");
    fs::create_directories(home.app());
    fs::create_symlink(home.root() / "elsewhere", pending_sibling(target));
    // Opening the staging path must fail on a link. If it were followed, the new bytes would land
    // in the file it points to.
    EXPECT_EQ(atomic_write(target, bytes_of("x")).error(), "Changes could not be staged; previous data was preserved.");
    EXPECT_EQ(file_text(home.root() / "elsewhere"), "untouched");
}

TEST(ReadBounded, AbsentFileAndAbsentFolderReadAsNothing) {
    TempHome home;
    EXPECT_EQ(*read_bounded(home.app() / "none.json", 10), std::nullopt);
    write_file(home.root() / "plain", "x");
    // Looking below a plain file fails differently from a missing name, yet it also counts as
    // absent, not as an error.
    EXPECT_EQ(*read_bounded(home.root() / "plain" / "below", 10), std::nullopt);
}

TEST(ReadBounded, ReadsUpToTheLimitInclusive) {
    TempHome home;
    write_file(home.app() / "ten", "0123456789");
    write_file(home.app() / "empty", "");
    // The first star unwraps the result, the second the optional that tells a present file from an
    // absent one.
    EXPECT_EQ(**read_bounded(home.app() / "ten", 10), bytes_of("0123456789"));
    // Ten bytes against a limit of 9 give an error; the content is not cut to fit.
    EXPECT_EQ(read_bounded(home.app() / "ten", 9).error(),
              "Stored data is invalid or too large; the original file was preserved.");
    // An empty file is present with zero bytes, which differs from the nullopt of a missing file.
    EXPECT_EQ((*read_bounded(home.app() / "empty", 10))->size(), 0u);
}

TEST(ReadBounded, RefusesEveryPathThatIsNotARegularFile) {
    TempHome home;
    fs::create_directories(home.app() / "dir");
    write_file(home.app() / "real", "{}");
    fs::create_symlink(home.app() / "real", home.app() / "link");
    // A dangling link must be refused too, not taken for an absent file that may be created.
    fs::create_symlink(home.app() / "missing", home.app() / "dangling");
    // Nobody opens this fifo for writing, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo((home.app() / "fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (home.app() / "sock").string();
    // Strictly smaller leaves room for the terminating zero, which the zero-initialised address
    // already holds.
    ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    for (const char* name : {"dir", "link", "dangling", "fifo", "sock"}) {
        // The limit of 1 MiB is far above these contents, so the refusal comes from the file type
        // and not from the size.
        auto result = read_bounded(home.app() / name, 1 << 20);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), "Stored data is invalid or too large; the original file was preserved.") << name;
    }
    ::close(sock);
    EXPECT_EQ(read_bounded("/dev/null", 10).error(),
              "Stored data is invalid or too large; the original file was preserved.");
}

TEST(ReadBounded, OtherFailuresAnswerCouldNotBeRead) {
    TempHome home;
    write_file(home.app() / "f", "abc");
    // An error on opening that does not mean absence must not read as nothing; it gets the same
    // sentence as a failed read.
    for (Step step : {Step::OpenRead, Step::Read}) {
        FaultyOps ops(step, EIO);
        EXPECT_EQ(read_bounded(home.app() / "f", 10, ops).error(),
                  "Stored data could not be read; the original file was preserved.");
    }
    EXPECT_EQ(file_text(home.app() / "f"), "abc");
}

}  // namespace
}  // namespace quillora::storage
