/*
 * Checks the attachment calls that work on content held in memory, against real files in a
 * temporary home. The calls take no folder argument: the TempHome built last decides where they
 * work, and tests reach behind them by computing a file's path with file_for and reading or
 * planting its bytes. Expected errors are compared as whole sentences, so a change of wording
 * fails here too. Disk faults come from file operations passed as the last argument, and a
 * poisoned lock stands for a storage lock that can no longer be used.
 */
#include "attachments/attachments.hpp"

#include <gtest/gtest.h>

#include "faulty_ops.hpp"
#include "storage/identifiers.hpp"
#include "support/temp_home.hpp"

namespace quillora::attachments {
namespace {
namespace fs = std::filesystem;
using storage::testing::FaultyOps;
using namespace test;  // temporary home and file helpers

// The length comes from the string_view, so a literal ends at its first NUL, and bytes above 0x7F
// pass through unchanged: "\x89PN" gives 0x89, 0x50, 0x4E.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The three identifiers are hashed together into the file name, so a change in one of them leads
// to another file. With ".pending" as the extension it gives the staging file of the same
// attachment.
fs::path file_for(const TempHome& home, std::string_view owner, std::string_view task, std::string_view id,
                  const char* ext = ".bin") {
    return home.app() / "attachments-v1" / (storage::hash_parts_hex({owner, task, id}) + ext);
}

TEST(MimeType, NormalisedAndCheckedAgainstTheAllowList) {
    // Normalising drops the parameters from the semicolon on, trims the space around what is left
    // and lowers the case, in the end giving the form the allow list is written in.
    EXPECT_EQ(normalize_mime_type(" IMAGE/PNG ; charset=x"), "image/png");
    // The literal is split after \x80 because the 'a' of "audio" is a hex digit and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(normalize_mime_type("\xE3\x80\x80" "audio/webm;codecs=opus"), "audio/webm");  // ideographic space
    // The first two bytes are a capital E with an acute accent in UTF-8. A Unicode-aware lowering
    // would turn them into C3 A9; here they stay and just the X changes.
    EXPECT_EQ(normalize_mime_type("\xC3\x89/X"), "\xC3\x89/x");  // only ASCII letters change
    for (const char* ok : {"image/png", "image/heif", "audio/x-m4a", "audio/x-wav", "application/pdf"}) {
        EXPECT_TRUE(is_allowed_attachment_type(ok)) << ok;
    }
    // The check does not normalise for its caller: a capital letter or a trailing space is enough
    // for a refusal, so a type has to go through normalize_mime_type first.
    for (const char* no : {"image/jpg", "audio/m4a", "video/mp4", "", "Image/png", "image/png "}) {
        EXPECT_FALSE(is_allowed_attachment_type(no)) << no;
    }
}

TEST(Header, LayoutAndStrictReading) {
    const AttachmentHeader h{"guest", "T", {"A", "image/png", 3}};
    // The key order and the lack of spaces are part of the stored format, so the text is compared
    // exactly rather than as parsed JSON.
    EXPECT_EQ(serialize_header(h),
              R"({"ownerId":"guest","taskId":"T","descriptor":{"id":"A","mimeType":"image/png","size":3}})");
    // Reading is looser than writing: keys may come in another order, and unknown ones are passed
    // over at both levels.
    EXPECT_TRUE(parse_header(R"({"descriptor":{"size":3,"mimeType":"x","id":"A","extra":[1]},"taskId":"T","ownerId":"o","z":1})"));
    // A trailing carriage return counts as JSON white space. This is what lets a file whose header
    // line ends in "\r\n" be read.
    EXPECT_TRUE(parse_header(serialize_header(h) + "\r"));
    // In order: a repeated key, a negative size, a size written as a fraction, no size, an owner
    // that is not a string, text after the object, and no descriptor. 3.0 is refused although its
    // value is whole.
    for (const char* bad : {
             R"({"ownerId":"o","taskId":"T","descriptor":{"id":"A","mimeType":"x","size":3,"size":3}})",
             R"({"ownerId":"o","taskId":"T","descriptor":{"id":"A","mimeType":"x","size":-1}})",
             R"({"ownerId":"o","taskId":"T","descriptor":{"id":"A","mimeType":"x","size":3.0}})",
             R"({"ownerId":"o","taskId":"T","descriptor":{"id":"A","mimeType":"x"}})",
             R"({"ownerId":1,"taskId":"T","descriptor":{"id":"A","mimeType":"x","size":3}})",
             R"({"ownerId":"o","taskId":"T","descriptor":{"id":"A","mimeType":"x","size":3}} x)",
             R"({"ownerId":"o","taskId":"T"})",
         }) {
        EXPECT_FALSE(parse_header(bad)) << bad;
    }
}

TEST(SaveAttachment, StoresTheFileLayoutAndAnswersTheDescriptor) {
    TempHome home;
    PoisonableMutex lock;
    // The escape ends at the P, which is no hex digit, so this is three bytes and the size in the
    // header below is 3.
    const auto content = bytes_of("\x89PN");
    auto answer = save_attachment("guest", "T", "A", "Image/PNG; x=y", content, lock);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, (Json{{"id", "A"}, {"mimeType", "image/png"}, {"size", 3}}));
    EXPECT_EQ(file_text(file_for(home, "guest", "T", "A")),
              std::string(R"({"ownerId":"guest","taskId":"T","descriptor":{"id":"A","mimeType":"image/png","size":3}})") +
                  "\n\x89PN");
    // The staging file shares the hash with the finished one, so this shows that a completed save
    // leaves none behind.
    EXPECT_FALSE(fs::exists(file_for(home, "guest", "T", "A", ".pending")));

    // Same content and a type that normalises the same: same answer, file untouched.
    const auto before = fs::last_write_time(file_for(home, "guest", "T", "A"));
    // Saving again is harmless for a caller that retries: it gets the descriptor as if it had just
    // been stored. The unchanged modification time shows that the file was not rewritten.
    EXPECT_EQ(*save_attachment("guest", "T", "A", "image/png", content, lock), *answer);
    EXPECT_EQ(fs::last_write_time(file_for(home, "guest", "T", "A")), before);
    // An attachment cannot be replaced by saving over it. One differing byte is enough for the
    // refusal, and so is another type with the same bytes.
    EXPECT_EQ(save_attachment("guest", "T", "A", "image/png", bytes_of("\x89PX"), lock).error(),
              "Attachment ID already exists with different content.");
    EXPECT_EQ(save_attachment("guest", "T", "A", "image/gif", content, lock).error(),
              "Attachment ID already exists with different content.");

    // The same id under another task is another file.
    ASSERT_TRUE(save_attachment("guest", "T2", "A", "audio/wav", bytes_of("x"), lock));
    // The two WAV types are both accepted for saving but are not treated as one, so the stored
    // type has to match exactly.
    EXPECT_EQ(save_attachment("guest", "T2", "A", "audio/x-wav", bytes_of("x"), lock).error(),
              "Attachment ID already exists with different content.");

    // The content is answered as an array of numbers, not as text: here 137, 80, 78.
    const auto read = read_attachment("guest", "T", "A", lock);
    EXPECT_EQ(*read, (Json{{"mimeType", "image/png"}, {"bytes", {0x89, 'P', 'N'}}}));
}

TEST(SaveAttachment, RefusesBadInputBeforeWritingAnything) {
    TempHome home;
    PoisonableMutex lock;
    constexpr const char* kUnsupported = "Attachment type or size is unsupported (maximum 20 MB).";
    // One byte over the limit, the smallest size that must be refused. The exact limit is stored
    // successfully in the round-trip test.
    const std::vector<std::uint8_t> too_big(kMaxContent + 1, 1);
    EXPECT_EQ(save_attachment("guest", "T", "A", "image/png", {}, lock).error(), kUnsupported);
    EXPECT_EQ(save_attachment("guest", "T", "A", "image/png", too_big, lock).error(), kUnsupported);
    // The owner and the task are bad here too, yet the answer is about the size: type and size are
    // looked at before the identifiers.
    EXPECT_EQ(save_attachment("..", "", "A", "image/png", too_big, lock).error(), kUnsupported);
    EXPECT_EQ(save_attachment("guest", "T", "A", "image/jpg", bytes_of("x"), lock).error(), kUnsupported);
    const std::string long_id(241, 'a');
    // The bad part moves between owner, task and id, so a check left out for one of the three
    // shows up. The values cover empty, the two dot names, 241 characters, both kinds of slash, a
    // newline and the DEL character.
    for (const auto& [owner, task, id] : std::vector<std::array<std::string, 3>>{
             {"", "T", "A"}, {"guest", ".", "A"}, {"guest", "T", ".."}, {"guest", "T", long_id},
             {"guest", "a/b", "A"}, {"guest", "T", "a\\b"}, {"gu\nest", "T", "A"}, {"guest", "T", "a\x7F"}}) {
        EXPECT_EQ(save_attachment(owner, task, id, "image/png", bytes_of("x"), lock).error(),
                  "Invalid attachment identifier.")
            << owner << "|" << task << "|" << id;
        // Reading and removing apply the same identifier rule, so a bad name is reported as such
        // and not as a missing file.
        EXPECT_EQ(read_attachment(owner, task, id, lock).error(), "Invalid attachment identifier.");
        EXPECT_EQ(remove_attachment(owner, task, id, lock).error(), "Invalid attachment identifier.");
    }
    // The refusals come before the application folder is made, so not even an empty folder is
    // left.
    EXPECT_FALSE(fs::exists(home.app()));
}

TEST(SaveAttachment, TwentyMegabyteRoundTripAndWriterFailure) {
    TempHome home;
    PoisonableMutex lock;
    std::vector<std::uint8_t> content(kMaxContent);
    // The factor 131 runs through the 256 byte values and the second term shifts them by one every
    // 512 bytes: the bytes at 0 and 512 are 0 and 1. The pattern comes round after 131072 bytes,
    // so blocks swapped or repeated within that distance are noticed.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    ASSERT_TRUE(save_attachment("guest", "T", "big", "application/pdf", content, lock));
    auto loaded = load_attachment("guest", "T", "big", lock);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->content == content);

    // The flush is made to fail with a full disk. The save has to report it, and the read after it
    // must find no attachment, so a file that was not safely written does not appear under its
    // final name.
    FaultyOps ops(FaultyOps::Step::Flush, ENOSPC);
    EXPECT_EQ(save_attachment("guest", "T", "other", "image/png", bytes_of("x"), lock, ops).error(),
              "Changes could not be flushed; previous data was preserved.");
    EXPECT_EQ(read_attachment("guest", "T", "other", lock).error(), "Attachment is unavailable on this computer.");
}

TEST(ReadAttachment, DamagedAndForeignFilesAreRefusedAndKept) {
    const std::string good = R"({"ownerId":"guest","taskId":"T","descriptor":{"id":"A","mimeType":"image/png","size":3}})";
    // Takes the closing brace off and opens an extra key whose value can be stretched. The parser
    // passes over unknown keys, so the header's length can change without its meaning.
    const std::string padded_header = good.substr(0, good.size() - 1) + R"(,"pad":")";
    const auto header_ending_at = [&](std::size_t newline_index) {
        // Places the newline at exactly the given index. The padded header has 95 characters and
        // the closing quote and brace take 2, so index 2047 needs 1950 fillers: 95 + 1950 + 2 =
        // 2047 characters before the newline. The index must be at least 97, or the unsigned
        // subtraction wraps.
        std::string h = padded_header + std::string(newline_index - padded_header.size() - 2, 'p') + "\"}";
        return h + "\nabc";
    };
    struct Case {
        const char* name;
        std::string content;
        const char* sentence;  // nullptr: reads fine
    };
    // The separator is accepted at index 2047 and refused at 2048, so it has to lie within the
    // first 2048 bytes. The content must have exactly the size its header gives, and the stored
    // type must already be in normalised form: a capital letter counts as invalid content, not as
    // a damaged header.
    const Case cases[] = {
        {"good", good + "\nabc", nullptr},
        {"carriage return", good + "\r\nabc", nullptr},
        {"separator at 2047", header_ending_at(2047), nullptr},
        {"separator at 2048", header_ending_at(2048), "Attachment metadata is damaged."},
        {"cut header", good.substr(0, 20), "Attachment metadata is damaged."},
        {"no separator", good, "Attachment metadata is damaged."},
        {"content one longer", good + "\nabcd", "Attachment ownership or content is invalid."},
        {"content one shorter", good + "\nab", "Attachment ownership or content is invalid."},
        {"capital type", R"({"ownerId":"guest","taskId":"T","descriptor":{"id":"A","mimeType":"Image/png","size":3}})" "\nabc",
         "Attachment ownership or content is invalid."},
        {"foreign owner", R"({"ownerId":"other","taskId":"T","descriptor":{"id":"A","mimeType":"image/png","size":3}})" "\nabc",
         "Attachment ownership or content is invalid."},
    };
    // A new home for each case keeps one planted file from affecting the next.
    for (const Case& c : cases) {
        TempHome home;
        PoisonableMutex lock;
        const fs::path file = file_for(home, "guest", "T", "A");
        write_file(file, c.content);
        auto read = read_attachment("guest", "T", "A", lock);
        if (c.sentence) {
            EXPECT_EQ(read.error(), c.sentence) << c.name;
            // A file that does not pass the checks cannot be deleted or saved over either, even
            // though the save offers the very bytes that would be valid. The last check shows that
            // the planted bytes are still there after all three calls.
            EXPECT_EQ(remove_attachment("guest", "T", "A", lock).error(), c.sentence) << c.name;
            EXPECT_EQ(save_attachment("guest", "T", "A", "image/png", bytes_of("abc"), lock).error(), c.sentence);
            EXPECT_EQ(file_text(file), c.content) << c.name;
        } else {
            ASSERT_TRUE(read) << c.name << ": " << read.error();
            // The characters become the numbers 97, 98 and 99, the form in which the answer
            // carries its bytes.
            EXPECT_EQ((*read)["bytes"], Json({'a', 'b', 'c'})) << c.name;
        }
    }
    TempHome home;
    PoisonableMutex lock;
    // This text has no separator, yet the answer is about the size and not about damaged metadata:
    // the size limit comes before the header is looked at.
    write_file(file_for(home, "guest", "T", "A"), std::string(kMaxFile + 1, 'x'));
    EXPECT_EQ(read_attachment("guest", "T", "A", lock).error(),
              "Stored data is invalid or too large; the original file was preserved.");
}

TEST(RemoveAttachment, DeletesOnlyTheVerifiedFile) {
    TempHome home;
    PoisonableMutex lock;
    // Removing what is not there succeeds with null, so a removal can be repeated.
    EXPECT_EQ(*remove_attachment("guest", "T", "never", lock), Json(nullptr));
    ASSERT_TRUE(save_attachment("guest", "T", "A", "image/png", bytes_of("abc"), lock));
    // Removal deals with the finished file alone. This leftover has to survive it, and is a matter
    // for the purge.
    write_file(file_for(home, "guest", "T", "A", ".pending"), "leftover");
    // A failed deletion must be reported. The calls after it show that the attachment can then be
    // removed in the ordinary way.
    FaultyOps cannot(FaultyOps::Step::Remove, EIO);
    EXPECT_EQ(remove_attachment("guest", "T", "A", lock, cannot).error(), "Attachment could not be removed.");
    EXPECT_EQ(*remove_attachment("guest", "T", "A", lock), Json(nullptr));
    EXPECT_FALSE(fs::exists(file_for(home, "guest", "T", "A")));
    EXPECT_TRUE(fs::exists(file_for(home, "guest", "T", "A", ".pending")));
}

// A folder holding the owner's files and everything a scan must leave out.
struct Folder {
    // Members are built before the constructor's body runs, so the saves there already land in
    // this home.
    TempHome home;
    PoisonableMutex lock;
    // EXPECT is used because the ASSERT macros return from the function, which GoogleTest does not
    // support in a constructor.
    Folder() {
        EXPECT_TRUE(save_attachment("guest", "T1", "a", "image/png", bytes_of("one"), lock));
        EXPECT_TRUE(save_attachment("guest", "T2", "b", "audio/ogg", bytes_of("twenty"), lock));
        EXPECT_TRUE(save_attachment("other", "T1", "a", "image/png", bytes_of("x"), lock));
        const fs::path dir = home.app() / "attachments-v1";
        // An unfinished save of the owner's.
        const std::string pending_header =
            R"({"ownerId":"guest","taskId":"T3","descriptor":{"id":"c","mimeType":"image/png","size":1}})";
        // Name and header agree, so this file differs from a finished one just in its extension.
        // The listing has to leave it out, while the purge has to take it along.
        write_file(file_for(home, "guest", "T3", "c", ".pending"), pending_header + "\nz");
        // The owner's header under a name that does not match it.
        write_file(dir / (std::string(64, 'a') + ".bin"), file_text(file_for(home, "guest", "T1", "a")));
        // The owner's file named with upper-case digits, and with other extensions.
        std::string upper = storage::hash_parts_hex({"guest", "T9", "u"});
        // The cast to unsigned char is needed because toupper is undefined for negative values.
        // The header inside is a valid one of the owner's, so the upper-case name is the reason
        // this file is left out.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        write_file(dir / (upper + ".bin"),
                   R"({"ownerId":"guest","taskId":"T9","descriptor":{"id":"u","mimeType":"image/png","size":1}})" "\nz");
        write_file(dir / (storage::hash_parts_hex({"guest", "T8", "v"}) + ".BIN"),
                   R"({"ownerId":"guest","taskId":"T8","descriptor":{"id":"v","mimeType":"image/png","size":1}})" "\nz");
        write_file(dir / "notes.txt", "hello");
        // A folder under a perfectly formed attachment name: matching the name is not enough, the
        // entry must also be a regular file.
        fs::create_directories(dir / (storage::hash_parts_hex({"guest", "T7", "w"}) + ".bin"));
        write_file(dir / "damaged.bin", "no header here");
    }
};

TEST(ListAttachments, OnlyTheOwnersValidFiles) {
    Folder f;
    auto listing = list_attachments("guest", f.lock);
    ASSERT_TRUE(listing) << listing.error();
    std::vector<Json> items(listing->begin(), listing->end());
    // The order of a folder scan is not specified, so the items are sorted by task before they are
    // compared.
    std::sort(items.begin(), items.end(), [](const Json& a, const Json& b) { return a["taskId"] < b["taskId"]; });
    EXPECT_EQ(Json(items), Json::parse(R"([{"id":"a","size":3,"taskId":"T1"},{"id":"b","size":6,"taskId":"T2"}])"));

    // From here on the calls work in this new, empty home, though the lock is still the one from
    // the first. A missing attachment folder counts as no attachments, not as an error.
    TempHome empty;
    EXPECT_EQ(*list_attachments("guest", f.lock), Json::array());
    // Listing and purging take an owner alone and have a sentence of their own for a bad one.
    for (const char* owner : {".", "", "a/b"}) {
        EXPECT_EQ(list_attachments(owner, f.lock).error(), "Invalid attachment owner.");
        EXPECT_EQ(purge_attachments(owner, f.lock).error(), "Invalid attachment owner.");
    }
}

TEST(PurgeAttachments, RemovesTheOwnersFinishedAndUnfinishedFilesOnly) {
    Folder f;
    const auto count_files = [&] {
        // Counts the folder's direct entries, the planted subfolder included.
        return std::distance(fs::directory_iterator(f.home.app() / "attachments-v1"), fs::directory_iterator());
    };
    const auto before = count_files();
    // The three are the attachments of T1 and T2 and the unfinished save of T3. Of the ten entries
    // seven stay, among them the other owner's file and those whose names do not fit.
    EXPECT_EQ(*purge_attachments("guest", f.lock), Json(3));
    EXPECT_EQ(count_files(), before - 3);
    EXPECT_EQ(*list_attachments("guest", f.lock), Json::array());
    EXPECT_EQ(list_attachments("other", f.lock)->size(), 1u);
    // Nothing is left to remove, and that is a success with 0, so a cleanup can be repeated.
    EXPECT_EQ(*purge_attachments("guest", f.lock), Json(0));

    // A file whose owner cannot be read stops the purge with an error. Passing over it could
    // report an account as cleaned while one of its files is still there.
    FaultyOps unreadable(FaultyOps::Step::OpenRead, EACCES);
    EXPECT_EQ(purge_attachments("other", f.lock, unreadable).error(), "Attachment ownership could not be read.");
    FaultyOps undeletable(FaultyOps::Step::Remove, EBUSY);
    EXPECT_EQ(purge_attachments("other", f.lock, undeletable).error(),
              "Account attachments could not be removed. Retry account cleanup.");
    // After both failed purges the other owner's attachment can still be listed.
    EXPECT_EQ(list_attachments("other", f.lock)->size(), 1u);

    TempHome empty;
    EXPECT_EQ(*purge_attachments("guest", f.lock), Json(0));
}

// Real file operations whose reads fail from the `fail_from`-th call on.
class ReadsFailLater : public storage::FileOps {
public:
    explicit ReadsFailLater(int fail_from) : m_left(fail_from) {}
    int read(int fd, std::span<std::uint8_t> b, std::size_t& got) override {
        // With fail_from 3 the counter goes 2, 1, 0: two reads pass and the third fails. It keeps
        // falling below zero, so later reads fail as well. The count runs over all descriptors
        // together.
        if (--m_left <= 0) return EIO;
        return FileOps::read(fd, b, got);
    }

private:
    int m_left;
};

TEST(CopyAttachment, WritesTheTargetsOwnFileWithTheSameContent) {
    TempHome home;
    PoisonableMutex lock;
    std::vector<std::uint8_t> content(kMaxContent);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    ASSERT_TRUE(save_attachment("guest", "old", "A", "application/pdf", content, lock));
    // Kept so that the source can be compared byte for byte after the copy.
    const std::string source_text = file_text(file_for(home, "guest", "old", "A"));

    auto copied = copy_attachment("guest", "old", "new", "A", lock);
    ASSERT_TRUE(copied) << copied.error();
    // The answer describes the copy just as a save does; the task is not part of it, so the next
    // lines check the header on disk.
    EXPECT_EQ(*copied, (Json{{"id", "A"}, {"mimeType", "application/pdf"}, {"size", kMaxContent}}));
    // The target is a file of its own, named and headed for the new task; the source is untouched.
    auto loaded = load_attachment("guest", "new", "A", lock);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->header.task_id, "new");
    EXPECT_TRUE(loaded->content == content);
    EXPECT_EQ(file_text(file_for(home, "guest", "old", "A")), source_text);
    EXPECT_FALSE(fs::exists(file_for(home, "guest", "new", "A", ".pending")));

    // A second copy finds the same file there and leaves it as it is.
    const auto written = fs::last_write_time(file_for(home, "guest", "new", "A"));
    // Copying behaves like saving: the same content already at the target gives the same answer,
    // and the unchanged time shows that nothing was written.
    EXPECT_EQ(*copy_attachment("guest", "old", "new", "A", lock), *copied);
    EXPECT_EQ(fs::last_write_time(file_for(home, "guest", "new", "A")), written);
}

TEST(CopyAttachment, RefusesAndLeavesNoFileBehind) {
    TempHome home;
    PoisonableMutex lock;
    ASSERT_TRUE(save_attachment("guest", "old", "A", "image/png", bytes_of("abc"), lock));
    // Same id, type and length as the source, so the bytes alone make the difference.
    ASSERT_TRUE(save_attachment("guest", "taken", "A", "image/png", bytes_of("xyz"), lock));
    // Large enough that the copy below still has content to read when its reads begin to fail.
    ASSERT_TRUE(save_attachment("guest", "old", "big", "image/png", std::vector<std::uint8_t>(1 << 20, 7), lock));
    // Planted under the right name, but its header stops before the descriptor, so the copy finds
    // the source and must refuse it.
    write_file(file_for(home, "guest", "cut", "A"), R"({"ownerId":"guest","taskId":"cut")");
    // The names include staging files, so a leftover of a failed copy would show up in the
    // comparison.
    const auto files = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(home.app() / "attachments-v1")) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = files();
    struct Case {
        const char* name;
        const char* source;
        const char* target;
        const char* id;
        const char* sentence;
    };
    // The identifier rule covers source task, target task and attachment id alike; each gets one
    // bad value here.
    for (const Case& c : {
             Case{"no source", "never", "new", "A", "Attachment is unavailable on this computer."},
             Case{"damaged source", "cut", "new", "A", "Attachment metadata is damaged."},
             Case{"other bytes at the target", "old", "taken", "A",
                  "Attachment ID already exists with different content."},
             Case{"bad target id", "old", "..", "A", "Invalid attachment identifier."},
             Case{"bad source id", "a/b", "new", "A", "Invalid attachment identifier."},
             Case{"bad attachment id", "old", "new", "", "Invalid attachment identifier."},
         }) {
        const auto answer = copy_attachment("guest", c.source, c.target, c.id, lock);
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error(), c.sentence) << c.name;
    }
    // A read that fails half-way through the content ends the copy before anything is put in place.
    ReadsFailLater failing(3);
    // The fault is in reading the source, but the caller sees the writer's sentence, since the
    // copy is fed into the writer as it is read.
    const auto broken = copy_attachment("guest", "old", "new", "big", lock, failing);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "Changes could not be flushed; previous data was preserved.");
    EXPECT_EQ(files(), before);
    EXPECT_EQ((*read_attachment("guest", "taken", "A", lock))["bytes"], Json({'x', 'y', 'z'}));

    // Poisoning comes last, because calls with this lock are refused from here on.
    lock.poison_for_test();
    const auto locked = copy_attachment("guest", "old", "new", "A", lock);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), "Storage lock failed.");
}

TEST(AttachmentCommands, PoisonedLock) {
    TempHome home;
    PoisonableMutex lock;
    lock.poison_for_test();
    constexpr const char* kLock = "Storage lock failed.";
    // The arguments are valid, and in an empty home listing, removing and purging would succeed.
    // The errors can therefore come from the lock alone.
    EXPECT_EQ(save_attachment("guest", "T", "A", "image/png", bytes_of("x"), lock).error(), kLock);
    EXPECT_EQ(read_attachment("guest", "T", "A", lock).error(), kLock);
    EXPECT_EQ(remove_attachment("guest", "T", "A", lock).error(), kLock);
    EXPECT_EQ(list_attachments("guest", lock).error(), kLock);
    EXPECT_EQ(purge_attachments("guest", lock).error(), kLock);
}

}  // namespace
}  // namespace quillora::attachments
