/*
 * Checks how the workspace document is stored: which documents are accepted, the exact bytes
 * written, and what happens when the stored file is damaged. A write first judges the new
 * document, then takes the lock, finds the folder, examines the file it would replace, and only
 * then stages and renames. Tests fix that order by setting up two faults at once and seeing which
 * one is reported. A stored file that cannot be read as a version 2 workspace blocks writes too,
 * so unknown data is not overwritten.
 */
#include "storage/workspace.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "faulty_ops.hpp"
#include "support/temp_home.hpp"

namespace quillora::storage {
namespace {
namespace fs = std::filesystem;
using testing::FaultyOps;
using namespace test;  // temporary home and file helpers

// The three sentences separate text that does not parse, JSON that is not a version 2 object, and
// a path or size that the bounded read refuses.
constexpr const char* kNotJson = "Stored workspace is not valid JSON; the original file was preserved.";
constexpr const char* kUnsupported = "Unsupported workspace format; stored data was preserved.";
constexpr const char* kInvalid = "Stored data is invalid or too large; the original file was preserved.";

TEST(Workspace, FreshProfileReadsNullAndFirstWriteStoresCanonicalForm) {
    TempHome home;
    PoisonableMutex lock;
    EXPECT_EQ(*read_workspace(lock), Json(nullptr));

    // The input mixes key order, escapes and number forms to pin down the canonical text. Keys
    // come out sorted by bytes, so the one starting with 0xC3 is last; 1e300 becomes 1e+300, -0.0
    // keeps its sign, the escaped e-acute becomes raw UTF-8, and 0x7F stays unescaped.
    const auto doc = *parse_strict_json(
        R"({"version":2,"owner":"guest","z":{"b":1,"a":[1.5,-0.0,1e300,3]},"\u00e9":"\u0001\t\u007f\"\\/é","A":true})");
    ASSERT_EQ(*write_workspace(doc, lock), Json(nullptr));
    const std::string stored = file_text(home.app() / "workspace-v2.json");
    EXPECT_EQ(stored,
              "{\"A\":true,\"owner\":\"guest\",\"version\":2,\"z\":{\"a\":[1.5,-0.0,1e+300,3],\"b\":1},"
              "\"\xC3\xA9\":\"\\u0001\\t\x7F\\\"\\\\/\xC3\xA9\"}");
    EXPECT_EQ(*read_workspace(lock), doc);
    EXPECT_FALSE(fs::exists(home.app() / "workspace-v2.pending"));
}

TEST(Workspace, RefusesDocumentsThatAreNotVersionTwoBeforeTouchingAnything) {
    TempHome home;
    PoisonableMutex lock;
    // The version must be the integer 2 in a top-level object: 2.0 and "2" do not count, nor does
    // an array holding a valid document.
    for (const char* text : {R"({"version":2.0})", R"({"version":"2"})", R"({"version":3})", R"({"owner":"guest"})",
                             R"([{"version":2}])", R"("text")", "null"}) {
        EXPECT_EQ(write_workspace(*parse_strict_json(text), lock).error(), kUnsupported) << text;
    }
    // The format check comes before any disk access, so the refused writes have not created the
    // folder.
    EXPECT_FALSE(fs::exists(home.app()));
    // Checked before the lock: a poisoned lock does not hide the format error.
    lock.poison_for_test();
    EXPECT_EQ(write_workspace(Json::array(), lock).error(), kUnsupported);
}

TEST(Workspace, DamagedStoredFilesAreReportedByBothCommandsAndNeverReplaced) {
    struct Case {
        const char* name;
        std::string content;
        const char* sentence;
    };
    // The first group does not parse, the second parses but has no top-level integer version 2.
    // The deep nesting case holds 100000 open brackets, which the parser must refuse without
    // running out of stack.
    const Case cases[] = {
        {"truncated", R"({"version":2,"owner":"gue)", kNotJson},
        {"not json", "hello", kNotJson},
        {"empty", "", kNotJson},
        {"repeated key", R"({"version":2,"version":2})", kNotJson},
        {"deep nesting", R"({"version":2,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}", kNotJson},
        {"version 2.0", R"({"version":2.0})", kUnsupported},
        {"version string", R"({"version":"2"})", kUnsupported},
        {"version 3", R"({"version":3})", kUnsupported},
        {"array", R"([{"version":2}])", kUnsupported},
        {"version only nested", R"({"a":{"version":2}})", kUnsupported},
        {"version array", R"({"version":[2]})", kUnsupported},
    };
    const Json next = {{"version", 2}, {"owner", "guest"}};
    for (const Case& c : cases) {
        TempHome home;
        PoisonableMutex lock;
        const fs::path file = home.app() / "workspace-v2.json";
        write_file(file, c.content);
        EXPECT_EQ(read_workspace(lock).error(), c.sentence) << c.name;
        // The new document is valid, so this refusal can only come from the stored file, and it
        // carries the same sentence as the read.
        EXPECT_EQ(write_workspace(next, lock).error(), c.sentence) << c.name;
        EXPECT_EQ(file_text(file), c.content) << c.name;
        // The stored file is examined before staging begins, so no pending file appears.
        EXPECT_FALSE(fs::exists(home.app() / "workspace-v2.pending")) << c.name;
    }
}

TEST(Workspace, NestedVersionMembersDoNotMatter) {
    TempHome home;
    PoisonableMutex lock;
    // Only the version at the top level decides; the 3 and the "2" further down are ordinary data.
    write_file(home.app() / "workspace-v2.json", R"({"x":{"version":3},"version":2,"y":[{"version":"2"}]})");
    EXPECT_TRUE(read_workspace(lock));
    // This passes only because the stored file was accepted first, as a write checks what it
    // replaces.
    EXPECT_TRUE(write_workspace(Json{{"version", 2}}, lock));
}

TEST(Workspace, NonRegularStoredPathsBlockReadsAndWrites) {
    const Json next = {{"version", 2}};
    for (const char* kind : {"directory", "link", "fifo"}) {
        TempHome home;
        PoisonableMutex lock;
        const fs::path file = home.app() / "workspace-v2.json";
        fs::create_directories(home.app());
        if (std::string(kind) == "directory") fs::create_directory(file);
        if (std::string(kind) == "link") {
            // The link leads to a valid workspace, so it is the link itself that is refused, not
            // the content behind it.
            write_file(home.app() / "real.json", R"({"version":2})");
            fs::create_symlink(home.app() / "real.json", file);
        }
        if (std::string(kind) == "fifo") {
            // A fifo without a writer also shows that neither command waits on opening it.
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        }
        EXPECT_EQ(read_workspace(lock).error(), kInvalid) << kind;
        EXPECT_EQ(write_workspace(next, lock).error(), kInvalid) << kind;
        // symlink_status looks at the link itself. Plain status would follow it to real.json and
        // report a regular file.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file))) << kind << " must stay in place";
    }
}

// A document whose canonical text is exactly `size` bytes.
Json document_of_size(std::size_t size) {
    // The frame is the canonical text with an empty pad, 22 bytes, and the filler makes up the
    // rest. A size below 22 would wrap the unsigned subtraction.
    const std::string frame = R"({"pad":"","version":2})";
    return Json{{"version", 2}, {"pad", std::string(size - frame.size(), 'x')}};
}

TEST(Workspace, SizeLimitIsInclusiveOnWriteAndRead) {
    TempHome home;
    PoisonableMutex lock;
    ASSERT_EQ(*write_workspace(document_of_size(kWorkspaceLimit), lock), Json(nullptr));
    EXPECT_EQ(fs::file_size(home.app() / "workspace-v2.json"), kWorkspaceLimit);
    EXPECT_TRUE(read_workspace(lock)->is_object());

    EXPECT_EQ(write_workspace(document_of_size(kWorkspaceLimit + 1), lock).error(), "Workspace is too large.");
    // The oversized document was refused before the file was touched, so the one of exactly the
    // limit is still there.
    EXPECT_EQ(fs::file_size(home.app() / "workspace-v2.json"), kWorkspaceLimit);

    // Growing the file by one byte puts it over the limit and also breaks the JSON. The answer is
    // kInvalid, so size is judged before parsing.
    fs::resize_file(home.app() / "workspace-v2.json", kWorkspaceLimit + 1);
    EXPECT_EQ(read_workspace(lock).error(), kInvalid);
}

TEST(Workspace, StringsThatAreNotUtf8CannotBeSerialized) {
    TempHome home;
    PoisonableMutex lock;
    // The version is fine here; the bad byte is only found when the document is turned into text.
    EXPECT_EQ(write_workspace(Json{{"version", 2}, {"bad", "\xFF"}}, lock).error(), "Workspace cannot be serialized.");
}

TEST(Workspace, WriterFailuresKeepThePreviousDocument) {
    TempHome home;
    PoisonableMutex lock;
    ASSERT_TRUE(write_workspace(Json{{"version", 2}, {"n", 1}}, lock));
    const std::string before = file_text(home.app() / "workspace-v2.json");
    // Flush fails after the bytes were written, so the new document exists only in the staging
    // file.
    FaultyOps ops(FaultyOps::Step::Flush, ENOSPC);
    EXPECT_EQ(write_workspace(Json{{"version", 2}, {"n", 2}}, lock, ops).error(),
              "Changes could not be flushed; previous data was preserved.");
    EXPECT_EQ(file_text(home.app() / "workspace-v2.json"), before);
    // The leftover staging file does not influence reading, and the next write replaces it.
    EXPECT_EQ((*read_workspace(lock))["n"], 1);
    ASSERT_TRUE(write_workspace(Json{{"version", 2}, {"n", 3}}, lock));
    EXPECT_EQ((*read_workspace(lock))["n"], 3);
    EXPECT_FALSE(fs::exists(home.app() / "workspace-v2.pending"));
}

TEST(Workspace, PoisonedLockAndMissingFolder) {
    TempHome home;
    PoisonableMutex lock;
    lock.poison_for_test();
    EXPECT_EQ(read_workspace(lock).error(), "Storage lock failed.");
    EXPECT_EQ(write_workspace(Json{{"version", 2}}, lock).error(), "Storage lock failed.");
    // Neither command creates the folder when the lock fails.
    EXPECT_FALSE(fs::exists(home.app()));

    // A new lock is needed, because the poisoned one would answer first and hide the folder error.
    PoisonableMutex fresh;
    ::unsetenv("XDG_DATA_HOME");
    // Copied before the variable is removed, since the pointer from getenv may not outlive it.
    const std::string saved = std::getenv("HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(read_workspace(fresh).error(), "Application data folder is unavailable.");
    EXPECT_EQ(write_workspace(Json{{"version", 2}}, fresh).error(), "Application data folder is unavailable.");
    ::setenv("HOME", saved.c_str(), 1);
}

// The page's text is read beside the check of the file it replaces; the
// refusals keep the order of a write from a tree: the text's own faults
// (left to the tree path as "not proven", or too large), then the lock, the
// folder, the stored file and the writer. Nothing is written on a refusal.
TEST(Workspace, TextWritesRefuseInTheOrderOfTheTreePath) {
    const std::string good = R"({"version":2,"owner":"guest"})";
    const std::string other = R"({"version":3})";
    const std::string damaged = R"({"version":2,"owner":"gue)";
    // Flattens the three outcomes into one string: an empty optional means the text path gives no
    // verdict, otherwise it is the dumped JSON of a success, "null" for a write, or the error
    // sentence.
    const auto as_answer = [](const std::optional<Answer>& a) {
        if (!a) return std::string("not proven");
        return a->has_value() ? (*a)->dump() : a->error();
    };
    {
        TempHome home;
        PoisonableMutex lock;
        lock.poison_for_test();
        // Version 3 is set aside before the lock is looked at, so the poisoned lock does not show.
        EXPECT_EQ(as_answer(write_workspace_text(other, lock)), "not proven");
        EXPECT_EQ(as_answer(write_workspace_text(good, lock)), "Storage lock failed.");
        // The filler alone fills kWorkspaceLimit, so with its frame the text is over the limit.
        // That is reported ahead of the poisoned lock.
        const std::string huge = R"({"version":2,"pad":")" + std::string(kWorkspaceLimit, 'x') + "\"}";
        EXPECT_EQ(as_answer(write_workspace_text(huge, lock)), "Workspace is too large.");
        EXPECT_FALSE(fs::exists(home.app()));
    }
    {
        TempHome home;
        PoisonableMutex lock;
        const fs::path file = home.app() / "workspace-v2.json";
        write_file(file, damaged);
        EXPECT_EQ(as_answer(write_workspace_text(other, lock)), "not proven");
        // The good text gets as far as the stored file, whose damage then decides the answer.
        EXPECT_EQ(as_answer(write_workspace_text(good, lock)), kNotJson);
        EXPECT_EQ(file_text(file), damaged);
        EXPECT_FALSE(fs::exists(home.app() / "workspace-v2.pending"));
        // A refusal is an ordinary answer and must leave the lock usable for the next call.
        EXPECT_FALSE(lock.is_poisoned());
    }
    {
        TempHome home;
        PoisonableMutex lock;
        ASSERT_EQ(as_answer(write_workspace_text(R"({"version":2,"n":1})", lock)), "null");
        FaultyOps ops(FaultyOps::Step::Flush, ENOSPC);
        EXPECT_EQ(as_answer(write_workspace_text(R"({"version":2,"n":2})", lock, ops)),
                  "Changes could not be flushed; previous data was preserved.");
        // The old document is kept, and in canonical form: the text was given with version first
        // but is stored with n first.
        EXPECT_EQ(file_text(home.app() / "workspace-v2.json"), R"({"n":1,"version":2})");
        // Succeeds although the failed flush came just before, so a staging file left from it does
        // not block the next write.
        EXPECT_EQ(as_answer(write_workspace_text(R"({"n":3,"version":2})", lock)), "null");
        EXPECT_EQ(file_text(home.app() / "workspace-v2.json"), R"({"n":3,"version":2})");
    }
    {
        TempHome home;
        PoisonableMutex lock;
        ::unsetenv("XDG_DATA_HOME");
        const std::string saved = std::getenv("HOME");
        ::unsetenv("HOME");
        // The text and the lock are both good here, so the missing folder is the first fault met.
        EXPECT_EQ(as_answer(write_workspace_text(good, lock)), "Application data folder is unavailable.");
        ::setenv("HOME", saved.c_str(), 1);
    }
}

}  // namespace
}  // namespace quillora::storage
