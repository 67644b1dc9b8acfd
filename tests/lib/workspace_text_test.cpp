// write_workspace with the document as a page's request body (its JSON text)
// against the same value sent in a call's arguments: every text is stored the
// same way or refused with the same sentence.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/args.hpp"
#include "framework/headless.hpp"
#include "lib/commands/storage_commands.hpp"
#include "support/temp_home.hpp"

using namespace quillora;
using namespace quillora::lib;

namespace {

// Built on the first call and shared by the tests below. The pointer is never freed, so the
// reference stays good until the process ends.
framework::App& app() {
    static framework::App* instance = [] {
        framework::Builder builder;
        return *framework::HeadlessApp::build(builder, framework::AppContext{});
    }();
    return *instance;
}

// The value as the message channel carries it: inside the argument object's text.
Answer by_message(StorageAccess& storage, const std::string& text) {
    // The text is spliced in raw, neither quoted nor escaped, so a fault in it breaks the whole
    // object: an empty text gives {"value":}, which does not parse.
    auto args = framework::CallArgs::parse("{\"value\":" + text + "}");
    // Spelled out here because the test compares refusals word for word with those of the body
    // route.
    if (!args) return std::unexpected("invalid call: expected {\"cmd\": text, \"args\": object}");
    framework::ArgReader in(*args, "write_workspace");
    auto value = in.any("value");
    if (!value) return std::unexpected(value.error());
    return write_workspace(app(), storage, std::move(*value));
}

// Views the same bytes as a request body without copying; the span is good only while text lives,
// which covers the call. A byte such as \xff goes through unchanged for the command to judge.
Answer by_text(StorageAccess& storage, const std::string& text) {
    return write_workspace_text(app(), storage,
                                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A missing file gives an empty string, since a stream that failed to open yields no bytes.
// RefusesMoreThanOneValue relies on this to see that nothing was stored.
std::string stored(const test::TempHome& home) {
    std::ifstream in(home.app() / "workspace-v2.json", std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// nest(2) is [[]]. Inside a document's own object, nest(254) reaches 255 levels and nest(255)
// reaches 256; by_message wraps one more object around that, yet both routes must give the same
// answer.
std::string nest(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(WorkspaceText, StoresAndRefusesAsTheValueInACallsArguments) {
    const std::vector<std::string> texts = {
        R"({"version":2,"owner":"guest","z":{"b":1,"a":[1.5,-0.0,1e300,3]},"\u00e9":"\u0001\t\u007f\"\\/é","A":true})",
        R"({ "version" : 2 , "emoji":"\ud83d\ude00", "cut":"a\ud83d", "half":"\ude00b" })",
        R"({"version":2,"n":-0,"big":18446744073709551616,"neg":-9223372036854775809})",
        R"({"version":2,"d":)" + nest(254) + "}",
        R"({"version":2,"d":)" + nest(255) + "}",
        R"({"version":3})", R"({"version":"2"})", R"({"version":2.0})", R"([{"version":2}])", "null", "2",
        R"({"version":2,"a":{"b":1,"b":2}})", R"({"version":2,"version":2})",
        R"({"version":2}} )", R"({"version":2)", "", " ", "{\"version\":2}\x01",
        "{\"version\":2,\"s\":\"\xff\"}", "{\"version\":2,\"s\":\"\xc3\"}", "\xef\xbb\xbf{\"version\":2}",
        R"({"version":2,"s":"\x41"})", R"({"version":2,"n":1e400})",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 120));
        // Each route gets its own home and StorageAccess, so a file left by the first cannot pass
        // for one stored by the second.
        test::TempHome message_home;
        StorageAccess message_storage;
        const Answer expected = by_message(message_storage, text);
        const std::string expected_file = stored(message_home);
        test::TempHome text_home;
        StorageAccess text_storage;
        const Answer got = by_text(text_storage, text);
        EXPECT_EQ(got.has_value(), expected.has_value());
        // A disagreement has already failed above without ending the test, so both sides are
        // checked before either value or error is read.
        if (got && expected) {
            EXPECT_EQ(*got, *expected);
        } else if (!got && !expected) {
            EXPECT_EQ(got.error(), expected.error());
        }
        // Compared after refusals too, so a route that refuses a text but still writes something
        // is caught.
        EXPECT_EQ(stored(text_home), expected_file);
    }
}

// A body is one JSON value: text that would close the argument object around
// it and add members of its own is refused, and nothing is stored.
TEST(WorkspaceText, RefusesMoreThanOneValue) {
    // by_message cannot serve as the measure here: spliced into its object, the first text gives
    // {"value":{"version":2}, "other": 1}, which is well-formed JSON. The expected sentence is
    // therefore written out.
    for (const std::string text : {R"({"version":2}, "other": 1)", R"({"version":2},"value":{"version":2})",
                                   R"({"version":2} {"version":2})"}) {
        test::TempHome home;
        StorageAccess storage;
        EXPECT_EQ(by_text(storage, text).error(), "invalid call: expected {\"cmd\": text, \"args\": object}") << text;
        EXPECT_EQ(stored(home), "");
    }
}

TEST(WorkspaceText, ReadsTheStoredFileAsTheTreeWouldBeWritten) {
    test::TempHome home;
    StorageAccess storage;
    // With no file stored yet, the read succeeds with the JSON text null instead of failing.
    EXPECT_EQ(*read_workspace_text(app(), storage), "null");
    ASSERT_TRUE(by_text(storage, R"({"version":2,"b":"\u00e9","a":1})"));
    EXPECT_EQ(*read_workspace_text(app(), storage), R"({"a":1,"b":"é","version":2})");
    // Files this program did not write: a "-0" integer and a line break are answered through the tree.
    const auto write = [&](const std::string& text) { std::ofstream(home.app() / "workspace-v2.json") << text; };
    write("{\"version\":2,\n \"n\":-0}");
    EXPECT_EQ(*read_workspace_text(app(), storage), R"({"n":0,"version":2})");
    // Nothing here needs the tree, so the text comes back as it stands, with its spaces and with
    // "version" still ahead of "n".
    write(R"({"version":2, "n":[1, 2]})");
    EXPECT_EQ(*read_workspace_text(app(), storage), R"({"version":2, "n":[1, 2]})");
    for (const auto& [text, sentence] : std::vector<std::pair<std::string, std::string>>{
             {R"({"version":3})", "Unsupported workspace format; stored data was preserved."},
             {R"({"version":2,"a":1,"a":2})", "Stored workspace is not valid JSON; the original file was preserved."},
             {"{\"version\":2,\"s\":\"\xff\"}", "Stored workspace is not valid JSON; the original file was preserved."}}) {
        write(text);
        EXPECT_EQ(read_workspace_text(app(), storage).error(), sentence) << text;
        // The reader that answers a tree must refuse with the same sentence as the one that
        // answers text.
        EXPECT_EQ(read_workspace(app(), storage).error(), sentence) << text;
    }
}
