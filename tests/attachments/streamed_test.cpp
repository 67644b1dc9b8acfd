// The streamed paths of the attachment commands (the body written as it
// arrives, the content answered from the open file) against the paths that
// hold everything in memory: the same refusals with the same sentences, the
// same files on disk.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <latch>
#include <thread>

#include "attachments/attachments.hpp"
#include "faulty_ops.hpp"
#include "storage/identifiers.hpp"
#include "support/temp_home.hpp"

namespace quillora::attachments {
namespace {
namespace fs = std::filesystem;
using namespace test;

// Lets the steps below write content as literals; bytes above 0x7F keep their value.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Computes the path without asking the code under test, so files can be planted for it and checked
// after it.
fs::path file_for(const TempHome& home, std::string_view owner, std::string_view task, std::string_view id,
                  const char* ext = ".bin") {
    return home.app() / "attachments-v1" / (storage::hash_parts_hex({owner, task, id}) + ext);
}

// The bytes handed out in uneven pieces, as a request body arrives; it breaks
// off after `cut_after` bytes when that is given.
struct Pieces {
    std::vector<std::uint8_t> bytes;
    // Without a value the body runs to its end. With 0 it breaks off at the first call.
    std::optional<std::size_t> cut_after;
    std::size_t at = 0;
    std::size_t step = 1;
    // Answers the number of bytes put in the buffer, 0 once they have run out, and nullopt when
    // the body breaks off. The caller must keep the last two apart: one is an end, the other a
    // failure.
    std::optional<std::size_t> operator()(std::span<std::uint8_t> buffer) {
        if (cut_after && at >= *cut_after) return std::nullopt;
        // Starting from 1 the sizes run 4094, 8187, 4361 and so on, between 4093 and 12011, so
        // pieces do not line up with the blocks of the writer.
        step = step % 7919 + 4093;  // pieces of changing sizes
        std::size_t n = std::min({buffer.size(), bytes.size() - at, step});
        // Stops exactly at the cut, so the bytes before it are still delivered and the next call
        // reports the break.
        if (cut_after) n = std::min(n, *cut_after - at);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
        at += n;
        return n;
    }
};

Answer save_streamed(std::string_view owner, std::string_view task, std::string_view id, std::string_view type,
                     const std::vector<std::uint8_t>& bytes, PoisonableMutex& lock,
                     storage::FileOps& ops = storage::system_file_ops()) {
    // The position lives behind a shared pointer: the lambda can advance it although its call
    // operator is const, and copies of the source go on from the same place.
    auto pieces = std::make_shared<Pieces>(Pieces{bytes, std::nullopt});
    const storage::ByteSource source = [pieces](std::span<std::uint8_t> b) { return (*pieces)(b); };
    // The announced length is the true one here. Tests of a wrong length call
    // save_attachment_stream themselves.
    return save_attachment_stream(owner, task, id, type, source, bytes.size(), lock, ops);
}

// Content of an opened attachment, read from its descriptor as the answer's stream reads it.
std::vector<std::uint8_t> content_of(const OpenAttachment& opened) {
    // Sized by the header, so a file that ends too early gives a shorter result and the comparison
    // fails; a failed read gives an empty one. pread takes the offset directly and leaves the
    // descriptor's own position alone.
    std::vector<std::uint8_t> out(opened.header.descriptor.size);
    const ssize_t n = ::pread(opened.file.fd, out.data(), out.size(), static_cast<off_t>(opened.content_offset));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

std::map<std::string, std::string> folder_files(const TempHome& home) {
    std::map<std::string, std::string> out;
    // With an error code a missing folder gives an empty map instead of an exception, which is
    // what a test expects when nothing was stored. Staging files are included under their own
    // names.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home.app() / "attachments-v1", ec))
        out[entry.path().filename().string()] = file_text(entry.path());
    return out;
}

TEST(StreamedAttachments, SaveRefusesAndStoresExactlyAsTheSaveInMemory) {
    const std::vector<std::uint8_t> too_big(kMaxContent + 1, 7);
    std::vector<std::uint8_t> largest(kMaxContent);
    for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    // One save. The rows depend on their order: the later ones for A and B meet the file that the
    // first one stored.
    struct Step {
        std::string owner, task, id, type;
        std::vector<std::uint8_t> bytes;
    };
    // Each row runs in a fresh folder after the rows before it, once per path.
    const std::vector<Step> steps = {
        {"guest", "T", "A", "Image/PNG; q=1", bytes_of("\x89PNG")},
        {"guest", "T", "A", "image/png", bytes_of("\x89PNG")},             // same again: the descriptor
        {"guest", "T", "A", "image/png", bytes_of("\x89PNX")},             // one byte differs
        {"guest", "T", "A", "image/png", bytes_of("\x89PN")},              // shorter
        {"guest", "T", "A", "image/png", bytes_of("\x89PNGG")},            // longer
        {"guest", "T", "A", "image/gif", bytes_of("\x89PNG")},             // another type
        {"guest", "T", "B", "audio/webm;codecs=opus", largest},            // the largest size
        {"guest", "T", "B", "audio/webm", largest},
        {"guest", "T", "C", "image/png", {}},                               // empty
        {"guest", "T", "C", "image/png", too_big},                          // one byte too many
        {"..", "", "C", "image/png", too_big},                              // size before the ids
        {"guest", "T", "C", "image/jpg", bytes_of("x")},                    // not allowed
        {"guest", "a/b", "C", "image/png", bytes_of("x")},                  // bad ids
        {"guest", "T", std::string(241, 'a'), "image/png", bytes_of("x")},
        {"", "T", "C", "image/png", bytes_of("x")},
    };
    std::vector<std::string> in_memory, streamed;
    std::map<std::string, std::string> files_in_memory, files_streamed;
    // Runs the whole list in memory first and then streamed, each time in a home of its own, so
    // both paths meet the same files at each step.
    for (const bool stream : {false, true}) {
        TempHome home;
        PoisonableMutex lock;
        for (const Step& s : steps) {
            // A refusal is recorded with a prefix, so it cannot be taken for the dump of a
            // successful answer.
            const Answer a = stream ? save_streamed(s.owner, s.task, s.id, s.type, s.bytes, lock)
                                    : save_attachment(s.owner, s.task, s.id, s.type, s.bytes, lock);
            (stream ? streamed : in_memory).push_back(a ? a->dump() : "error: " + a.error());
        }
        (stream ? files_streamed : files_in_memory) = folder_files(home);
    }
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(streamed.size(), in_memory.size());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(streamed[i], in_memory[i]) << "step " << i;
    EXPECT_EQ(files_streamed.size(), 2u);  // A and B, no staging files
    // Compares names and full contents, so the streamed path has to produce the same header text
    // as well as the same bytes.
    EXPECT_TRUE(files_streamed == files_in_memory);
}

TEST(StreamedAttachments, DamagedStoredFilesStopBothSavesAlike) {
    const std::string good = R"({"ownerId":"guest","taskId":"T","descriptor":{"id":"A","mimeType":"image/png","size":3}})";
    // In order: a header without separator or content, a header cut after 30 characters, content
    // one byte longer than its size, and a file headed for another owner.
    for (const std::string& stored : {good, good.substr(0, 30), good + "\nabcd",
                                      std::string(R"({"ownerId":"x","taskId":"T","descriptor":{"id":"A","mimeType":"image/png","size":3}})") + "\nabc"}) {
        TempHome home;
        PoisonableMutex lock;
        write_file(file_for(home, "guest", "T", "A"), stored);
        // The save in memory gives the reference. It is refused and leaves the file alone, so the
        // streamed save after it meets the same state.
        const auto expected = save_attachment("guest", "T", "A", "image/png", bytes_of("abc"), lock);
        const auto got = save_streamed("guest", "T", "A", "image/png", bytes_of("abc"), lock);
        // Without this, two saves that both went through would have no errors to compare.
        ASSERT_FALSE(expected);
        EXPECT_EQ(got.error(), expected.error()) << stored;
        EXPECT_EQ(file_text(file_for(home, "guest", "T", "A")), stored);
    }
}

TEST(StreamedAttachments, AnUploadCutOffHalfWayLeavesNothingBehind) {
    TempHome home;
    PoisonableMutex lock;
    // The odd 11 bytes leave a last block that is not full.
    std::vector<std::uint8_t> bytes(3 * storage::kStreamBlock + 11, 0x5A);
    struct Case {
        const char* name;
        std::optional<std::size_t> cut_after;  // the body breaks off
        std::uint64_t announced;               // the length the page gave
    };
    // The first two bodies break off; the last two end cleanly but are one byte away from the
    // announced length. The length therefore has to be checked in both directions, not just taken
    // from the caller.
    const Case cases[] = {
        {"broken off in the middle", bytes.size() / 2, bytes.size()},
        {"broken off before the first byte", 0, bytes.size()},
        {"ends before the announced length", std::nullopt, bytes.size() + 1},
        {"goes on past the announced length", std::nullopt, bytes.size() - 1},
    };
    for (const Case& c : cases) {
        auto pieces = std::make_shared<Pieces>(Pieces{bytes, c.cut_after});
        const storage::ByteSource source = [pieces](std::span<std::uint8_t> b) { return (*pieces)(b); };
        EXPECT_EQ(save_attachment_stream("guest", "T", "A", "image/png", source, c.announced, lock).error(),
                  "Changes could not be flushed; previous data was preserved.")
            << c.name;
        // Neither a finished nor a staging file may remain. Each case also starts from what the
        // one before it left, so a leftover would be carried on.
        EXPECT_TRUE(folder_files(home).empty()) << c.name;
    }
    // The next whole upload of the same attachment goes through.
    ASSERT_TRUE(save_streamed("guest", "T", "A", "image/png", bytes, lock));
    // A cut-off upload of bytes that match the stored file changes nothing either.
    auto pieces = std::make_shared<Pieces>(Pieces{bytes, bytes.size() / 3});
    // The bytes sent are a true beginning of the stored file. The save must still fail, since a
    // match of the first third says nothing about the rest.
    const storage::ByteSource cut = [pieces](std::span<std::uint8_t> b) { return (*pieces)(b); };
    const auto before = folder_files(home);
    EXPECT_EQ(save_attachment_stream("guest", "T", "A", "image/png", cut, bytes.size(), lock).error(),
              "Changes could not be flushed; previous data was preserved.");
    EXPECT_TRUE(folder_files(home) == before);

    // A disk that fills up mid-way gives the writer's sentence, as the save in memory does.
    storage::testing::FaultyOps full(storage::testing::FaultyOps::Step::Write, ENOSPC);
    // Two different ids, so that neither save could meet a file of the other.
    EXPECT_EQ(save_streamed("guest", "T", "other", "image/png", bytes, lock, full).error(),
              save_attachment("guest", "T", "other2", "image/png", bytes, lock, full).error());
}

TEST(StreamedAttachments, OpenedFilesAnswerWhatTheFullReadAnswers) {
    const std::string good = R"({"ownerId":"guest","taskId":"T","descriptor":{"id":"A","mimeType":"image/png","size":3}})";
    const std::string padded = good.substr(0, good.size() - 1) + R"(,"pad":")";
    // The fixed part has 95 characters and the ending 2, so for index 2048 there are 1951 fillers
    // and the newline lands right after them and the ending. The index must be at least 97, or the
    // subtraction wraps.
    const auto ending_at = [&](std::size_t i) { return padded + std::string(i - padded.size() - 2, 'p') + "\"}\nabc"; };
    // No value means that no file is planted, which is not the same as the empty file further up.
    const std::vector<std::pair<const char*, std::optional<std::string>>> files = {
        {"good", good + "\nabc"},
        {"carriage return", good + "\r\nabc"},
        {"separator at 2047", ending_at(2047)},
        {"separator at 2048", ending_at(2048)},
        {"cut header", good.substr(0, 20)},
        {"no separator", good},
        {"empty", std::string()},
        {"content one longer", good + "\nabcd"},
        {"content one shorter", good + "\nab"},
        {"capital type", R"({"ownerId":"guest","taskId":"T","descriptor":{"id":"A","mimeType":"Image/png","size":3}})" "\nabc"},
        {"too large", std::string(kMaxFile + 1, 'x')},
        {"absent", std::nullopt},
    };
    for (const auto& [name, content] : files) {
        TempHome home;
        PoisonableMutex lock;
        if (content) write_file(file_for(home, "guest", "T", "A"), *content);
        const auto full = read_attachment("guest", "T", "A", lock);
        const auto opened = open_attachment("guest", "T", "A", lock);
        // Both paths must agree on success before either the errors or the contents can be
        // compared.
        ASSERT_EQ(bool(full), bool(opened)) << name;
        if (!full) {
            EXPECT_EQ(opened.error(), full.error()) << name;
            continue;
        }
        EXPECT_EQ(opened->header.descriptor.mime_type, (*full)["mimeType"]) << name;
        // The descriptor and offset of the opened file must lead to the same bytes that the full
        // read answers, also where "\r\n" or a long header moves the start of the content.
        EXPECT_EQ(Json(content_of(*opened)), (*full)["bytes"]) << name;
    }
    // A link and a folder at the file's place, and a bad id, as well.
    TempHome home;
    PoisonableMutex lock;
    // Making the folder D also makes the attachment folder, in which the link is then placed.
    fs::create_directories(file_for(home, "guest", "T", "D"));
    write_file(home.app() / "target", good + "\nabc");
    // The link leads to a valid file for exactly these identifiers, so its contents give no reason
    // for a refusal.
    fs::create_symlink(home.app() / "target", file_for(home, "guest", "T", "A"));
    for (const auto& [task, id] : std::vector<std::pair<std::string, std::string>>{{"T", "D"}, {"T", "A"}, {"T", ".."}})
        EXPECT_EQ(open_attachment("guest", task, id, lock).error(), read_attachment("guest", task, id, lock).error());
}

TEST(StreamedAttachments, AFileReplacedWhileItIsSentIsSentAsChecked) {
    TempHome home;
    PoisonableMutex lock;
    const std::vector<std::uint8_t> first(100'000, 1);
    ASSERT_TRUE(save_streamed("guest", "T", "A", "image/png", first, lock));
    // Holds an open descriptor. On POSIX systems removing a file takes away its name, while the
    // data stays readable through descriptors that are already open.
    const auto opened = open_attachment("guest", "T", "A", lock);
    ASSERT_TRUE(opened);
    // Removed and saved anew with other bytes before the answer is read.
    ASSERT_TRUE(remove_attachment("guest", "T", "A", lock));
    // The removal before this is needed, as a save with other bytes would be refused. The new
    // content differs in length and value, so a mix of the two files would be noticed.
    ASSERT_TRUE(save_streamed("guest", "T", "A", "image/png", std::vector<std::uint8_t>(50'000, 2), lock));
    EXPECT_TRUE(content_of(*opened) == first);
}

TEST(StreamedAttachments, TwoSavesOfOneAttachmentAtOnceKeepTheFirstWhole) {
    TempHome home;
    PoisonableMutex lock;
    const std::vector<std::uint8_t> first(2 * storage::kStreamBlock, 1), second(2 * storage::kStreamBlock, 2);
    // The first latch tells the main thread that the first save is in the middle of its body, the
    // second lets that save go on. They fix the order without relying on sleeps.
    std::latch first_writing(1), let_first_go_on(1);
    std::optional<Answer> first_answer, second_answer;
    std::thread a([&] {
        std::size_t at = 0;
        bool told = false;
        const storage::ByteSource source = [&](std::span<std::uint8_t> b) -> std::optional<std::size_t> {
            // A position above 0 means that one piece has been handed over already. The flag keeps
            // the latch from being counted down twice.
            if (at > 0 && !told) {
                // Half-way through its body, holding the storage lock.
                told = true;
                first_writing.count_down();
                let_first_go_on.wait();
            }
            const std::size_t n = std::min(b.size(), first.size() - at);
            std::copy_n(first.begin() + static_cast<std::ptrdiff_t>(at), n, b.begin());
            at += n;
            return n;
        };
        first_answer = save_attachment_stream("guest", "T", "A", "image/png", source, first.size(), lock);
    });
    // The second save starts after this point, so it cannot get in first. The wait would not end
    // if the first save returned before asking for a second piece.
    first_writing.wait();
    std::thread b([&] { second_answer = save_streamed("guest", "T", "A", "image/png", second, lock); });
    // It does not matter whether the second save has reached the lock by now: the first holds it
    // until it is done, so the second finds the finished file either way.
    let_first_go_on.count_down();
    a.join();
    b.join();
    // Both answers are written by the threads, so they may be read just after the joins.
    ASSERT_TRUE(*first_answer) << first_answer->error();
    EXPECT_EQ(second_answer->error(), "Attachment ID already exists with different content.");
    const auto opened = open_attachment("guest", "T", "A", lock);
    ASSERT_TRUE(opened);
    // The second save wrote a different value of the same length, so a single byte of it in the
    // stored file would show.
    EXPECT_TRUE(content_of(*opened) == first);
    EXPECT_FALSE(fs::exists(file_for(home, "guest", "T", "A", ".pending")));
}

}  // namespace
}  // namespace quillora::attachments
