/*
 * Writes and reads the stored snapshot through real files in a temporary home and checks the
 * resulting file, the answers and the exact error sentences. A write puts the record under the
 * "snapshot" member of companion-v1.json, by way of a staging file that is then renamed into
 * place. Failures come from damaged content, from a poisoned lock, or from FaultyOps, which makes
 * one chosen step of the writer fail. The recurring rule is that a refused or failed write leaves
 * the stored file byte for byte as it was.
 */
#include "snapshot/snapshot.hpp"

#include <gtest/gtest.h>

#include "faulty_ops.hpp"
#include "support/temp_home.hpp"

namespace quillora::snapshot {
namespace {
namespace fs = std::filesystem;
using storage::testing::FaultyOps;
using namespace test;  // temporary home and file helpers
using Step = FaultyOps::Step;

const Json kRecord = {{"version", 1}, {"tasks", Json::array({{{"id", "t1"}}})}, {"timer", nullptr}};

TEST(Snapshot, NoFileReadsNullAndFirstWriteCreatesIt) {
    TempHome home;
    PoisonableMutex lock;
    // A missing file is a success that carries null, not an error; an existing but empty file is
    // an error, as the damaged cases below show.
    EXPECT_EQ(*read_snapshot(lock), Json(nullptr));
    ASSERT_EQ(*write_snapshot(kRecord, lock), Json(nullptr));
    const auto stored = parse_strict_json(file_text(home.app() / "companion-v1.json"));
    EXPECT_EQ(*stored, (Json{{"snapshot", kRecord}}));
    EXPECT_EQ(*read_snapshot(lock), kRecord);
    // The staging file must be gone after a success, since the rename moves it onto the stored
    // name.
    EXPECT_FALSE(fs::exists(home.app() / "companion-v1.pending.json"));
}

TEST(Snapshot, WriteKeepsOtherMembersAndIgnoresAStaleStagingFile) {
    TempHome home;
    PoisonableMutex lock;
    write_file(home.app() / "companion-v1.json", R"({"other":{"keep":[1,2]},"snapshot":{"old":true}})");
    // Were the writer to merge from the staging file, "stale" would turn up in the result and the
    // equality below would fail.
    write_file(home.app() / "companion-v1.pending.json", R"({"stale":1,"snapshot":{"stale":true}})");
    ASSERT_TRUE(write_snapshot(kRecord, lock));
    const std::string text = file_text(home.app() / "companion-v1.json");
    EXPECT_EQ(*parse_strict_json(text), (Json{{"other", {{"keep", {1, 2}}}}, {"snapshot", kRecord}}));
    // The parsed comparison cannot see layout, so the raw text is searched: a line break, exactly
    // two spaces, then the quoted key.
    EXPECT_NE(text.find("\n  \"other\""), std::string::npos) << "two-space indentation: " << text;
}

TEST(Snapshot, DamagedFilesBlockBothCommandsAndStayUntouched) {
    constexpr const char* kNoSnapshot = "Stored data has no valid snapshot; the original file was preserved.";
    constexpr const char* kNotJson = "Stored data is not valid JSON; the original file was preserved.";
    struct Case {
        std::string content;
        const char* sentence;
    };
    // An object without an object under "snapshot" gets the first sentence. Everything else gets
    // the second, including well-formed JSON whose top level is an array, and a repeated key,
    // which the strict parser refuses.
    const Case cases[] = {
        {"{}", kNoSnapshot},
        {R"({"snapshot":null})", kNoSnapshot},
        {R"({"snapshot":[]})", kNoSnapshot},
        {R"({"snapshot":"x"})", kNoSnapshot},
        {R"([{"snapshot":{}}])", kNotJson},
        {R"({"snapshot":{})", kNotJson},
        {R"({"snapshot":{},"snapshot":{}})", kNotJson},
        {"", kNotJson},
    };
    for (const Case& c : cases) {
        TempHome home;
        PoisonableMutex lock;
        write_file(home.app() / "companion-v1.json", c.content);
        EXPECT_EQ(read_snapshot(lock).error(), c.sentence) << c.content;
        EXPECT_EQ(write_snapshot(kRecord, lock).error(), c.sentence) << c.content;
        EXPECT_EQ(file_text(home.app() / "companion-v1.json"), c.content);
    }
    TempHome home;
    PoisonableMutex lock;
    // A directory in the file's place makes reading fail while the path still exists, so it cannot
    // be taken for a missing file.
    fs::create_directories(home.app() / "companion-v1.json");
    EXPECT_EQ(read_snapshot(lock).error(), "Stored data could not be read; the original file was preserved.");
    EXPECT_EQ(write_snapshot(kRecord, lock).error(), "Stored data could not be read; the original file was preserved.");
}

TEST(Snapshot, WriterStepsFailWithTheirSentencesAndKeepTheFile) {
    struct Case {
        Step step;
        const char* sentence;
    };
    const Case cases[] = {
        {Step::MakeDir, "Changes could not be saved; the previous file was preserved."},
        {Step::OpenStaging, "Changes could not be saved; the previous file was preserved."},
        {Step::Write, "Changes could not be saved; the previous file was preserved."},
        {Step::OpenExisting, "Changes could not be flushed; the previous file was preserved."},
        {Step::Flush, "Changes could not be flushed; the previous file was preserved."},
        // One attempt only, even for an error that the other files' writer would wait out.
        {Step::Rename, "Changes could not replace stored data; the previous file was preserved."},
    };
    for (const Case& c : cases) {
        TempHome home;
        PoisonableMutex lock;
        const std::string before = R"({"snapshot":{"old":true}})";
        // The MakeDir case starts without a stored file, so it has no earlier content to compare
        // afterwards.
        if (c.step != Step::MakeDir) write_file(home.app() / "companion-v1.json", before);
        FaultyOps ops(c.step, EBUSY);
        EXPECT_EQ(write_snapshot(kRecord, lock, ops).error(), c.sentence) << static_cast<int>(c.step);
        if (c.step == Step::Rename) {
            EXPECT_EQ(ops.renames, 1);
        }
        if (c.step != Step::MakeDir) {
            EXPECT_EQ(file_text(home.app() / "companion-v1.json"), before);
        }
    }
}

TEST(Snapshot, RefusesNonObjectsAndPoisonedLock) {
    TempHome home;
    PoisonableMutex lock;
    for (const Json& v : {Json(nullptr), Json::array(), Json("x"), Json(1)}) {
        EXPECT_EQ(write_snapshot(v, lock).error(), "Changes are not a valid snapshot; stored data was preserved.");
    }
    // The refusal comes before the writer touches the disk: not even the application folder has
    // been created.
    EXPECT_FALSE(fs::exists(home.app()));
    lock.poison_for_test();
    EXPECT_EQ(read_snapshot(lock).error(), "Storage lock failed.");
    // The record is valid here, so the error can come only from the lock.
    EXPECT_EQ(write_snapshot(kRecord, lock).error(), "Storage lock failed.");
}

}  // namespace
}  // namespace quillora::snapshot
