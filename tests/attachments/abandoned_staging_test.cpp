// The start's clean-up of staging files that killed attachment writes left:
// real files with their times set, the file lock a write holds, the time
// given by the test.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "attachments/attachments.hpp"
#include "storage/identifiers.hpp"
#include "support/temp_home.hpp"

namespace quillora::attachments {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test;
using Clock = std::chrono::system_clock;

// The clean-up's "now": well after any time these files really got.
const Clock::time_point kNow = Clock::from_time_t(2'000'000'000);

std::string staging_name(std::string_view id) { return storage::hash_parts_hex({"guest", "T", id}) + ".pending"; }

void set_modified(const fs::path& path, Clock::time_point at) {
    const auto since = at.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec when{seconds.count(), static_cast<long>((since - seconds) / 1ns)};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(AbandonedStaging, OnlyStagingFilesOlderThanADayThatNoWriteHoldsGo) {
    TempHome home;
    PoisonableMutex lock;
    EXPECT_EQ(*remove_abandoned_staging(lock, kNow), 0u);  // no folder yet

    const fs::path folder = home.app() / kFolderName;
    struct Entry {
        std::string name;
        Clock::duration age;
        bool goes;
    };
    const std::string bin = storage::hash_parts_hex({"guest", "T", "kept"}) + ".bin";
    std::string upper = staging_name("upper");
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper.replace(upper.size() - 8, 8, ".pending");
    const std::vector<Entry> entries = {
        {staging_name("two-days"), 48h, true},
        {staging_name("a-day-and-a-second"), 24h + 1s, true},
        {staging_name("a-second-short-of-a-day"), 24h - 1s, false},
        {staging_name("an-hour"), 1h, false},
        {staging_name("from-the-future"), -1h, false},
        {bin, 48h, false},                                   // a finished attachment
        {"notes.pending", 48h, false},                       // not a name the writer makes
        {upper, 48h, false},
        {staging_name("held") , 48h, false},                 // a write under way holds it
    };
    for (const Entry& e : entries) {
        write_file(folder / e.name, "{\"ownerId\":\"gue");
        set_modified(folder / e.name, kNow - e.age);
    }
    // A folder and a link under a staging name are not files a write left.
    fs::create_directory(folder / staging_name("folder"));
    fs::create_symlink(folder / bin, folder / staging_name("link"));
    set_modified(folder / staging_name("link"), kNow - 48h);

    const int held = ::open((folder / staging_name("held")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::set<std::string> left = names_in(folder);
    for (const Entry& e : entries)
        if (e.goes) left.erase(e.name);
    EXPECT_EQ(*remove_abandoned_staging(lock, kNow), 2u);
    EXPECT_EQ(names_in(folder), left);
    EXPECT_EQ(file_text(folder / bin), "{\"ownerId\":\"gue");

    // Once its write has ended, the held one goes too.
    ::close(held);
    EXPECT_EQ(*remove_abandoned_staging(lock, kNow), 1u);
    EXPECT_FALSE(fs::exists(folder / staging_name("held")));
}

// A real streamed save, half-way through its body, meets the clean-up of
// another process (its own storage lock) that takes every staging file for
// old: the write holds its file's lock, so the file stays and the save ends
// with the whole attachment stored.
TEST(AbandonedStaging, AWriteUnderWayKeepsItsFile) {
    TempHome home;
    PoisonableMutex lock, other_process;
    const std::vector<std::uint8_t> bytes(3 * storage::kStreamBlock, 0x42);
    const fs::path staged = home.app() / kFolderName / staging_name("photo");
    std::size_t at = 0;
    std::optional<std::expected<std::uint32_t, std::string>> cleaned;
    bool staged_during = false;
    const storage::ByteSource source = [&](std::span<std::uint8_t> buffer) -> std::optional<std::size_t> {
        if (at >= bytes.size() / 2 && !cleaned) {
            cleaned = remove_abandoned_staging(other_process, Clock::now() + 48h);
            staged_during = fs::exists(staged);
        }
        const std::size_t n = std::min(buffer.size(), bytes.size() - at);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
        at += n;
        return n;
    };
    const Answer saved = save_attachment_stream("guest", "T", "photo", "image/png", source, bytes.size(), lock);
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(cleaned.has_value());
    EXPECT_EQ(**cleaned, 0u);
    EXPECT_TRUE(staged_during);
    const auto stored = load_attachment("guest", "T", "photo", lock);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->content, bytes);
    EXPECT_FALSE(fs::exists(staged));
}

}  // namespace
}  // namespace quillora::attachments
