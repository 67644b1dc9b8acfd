/*
 * Sends speech commands as JSON text through the real dispatcher and compares each answer with an
 * error code or the dispatcher's own message. The calls share one SpeechState, so session ids
 * taken by earlier rows still count in the cancel check at the end. PULSE_SERVER is pointed at a
 * socket that does not exist, which keeps the offline start from reaching a real microphone.
 */
#include <gtest/gtest.h>

#include "lib/states.hpp"
#include "recording_app.hpp"
#include "support/temp_home.hpp"

using namespace quillora;

namespace {

// Both objects are created on first use and never destroyed, so the detached threads that
// RecordingApp starts cannot outlive them. The state table holds a plain pointer to the
// SpeechState.
test::RecordingApp& app() {
    static auto* speech = new lib::SpeechState;
    static auto* app = new test::RecordingApp({{std::type_index(typeid(lib::SpeechState)), speech}});
    return *app;
}

}  // namespace

// What the interface sees for bad input: the code of the dictation rules,
// or the dispatcher's own argument error.
TEST(SpeechCommands, BadInputIsAnsweredWithItsCodeOrTheDispatchersText) {
    test::TempDir nowhere("quillora-no-sound");
    ::setenv("PULSE_SERVER", ("unix:" + (nowhere.path() / "none").string()).c_str(), 1);
    // The rows run in order and some take an id, so adding a start with a valid locale and mode
    // changes the count checked at the end. A locale of 36 characters is one too long.
    // 18446744073709551616 is 2^64, one more than a u64 holds, so it is reported as a floating
    // point number.
    struct Case {
        const char* name;
        std::string args;
        std::string error;
    } table[] = {
        {"speech_start", R"({"locale":""})", "unavailable"},
        {"speech_start", R"({"locale":")" + std::string(36, 'x') + R"(","mode":"offline"})", "unavailable"},
        {"speech_start", R"({"locale":"en-US","mode":"Offline"})", "unavailable"},
        {"speech_start", R"({"locale":"en-US","mode":""})", "unavailable"},
        {"speech_start", R"({"locale":"en-US","mode":"ONLINE"})", "unavailable"},
        {"speech_start", R"({"locale":"en-US","mode":"online"})", "unavailable"},
        {"speech_start", R"({"locale":"en-US","mode":null})", "unavailable"},
        {"speech_start", R"({"locale":"de-DE","mode":"offline"})", "language"},
        {"speech_start", R"({"locale":"en-US","mode":"offline"})", "unavailable"},  // no sound server
        {"speech_start", R"({"mode":"offline"})",
         "invalid args `locale` for command `speech_start`: command speech_start missing required key locale"},
        {"speech_stop", R"({"session":"1"})",
         "invalid args `session` for command `speech_stop`: invalid type: string \"1\", expected u64"},
        {"speech_stop", R"({"session":-1})",
         "invalid args `session` for command `speech_stop`: invalid value: integer `-1`, expected u64"},
        {"speech_stop", R"({"session":1.5})",
         "invalid args `session` for command `speech_stop`: invalid type: floating point `1.5`, expected u64"},
        {"speech_cancel", R"({"session":18446744073709551616})",
         "invalid args `session` for command `speech_cancel`: invalid type: floating point `1.8446744073709552e+19`, "
         "expected u64"},
        {"speech_stop", R"({"session":42})", "unavailable"},  // never issued
        {"open_speech_settings", R"({"page":"Privacy"})", "unavailable"},
        {"open_speech_settings", R"({"page":"sound"})", "unavailable"},
        {"open_speech_settings", R"({"page":"privacy"})", "unavailable"},  // no such settings here
    };
    for (const auto& c : table) {
        auto outcome = app().call(c.name, c.args);
        EXPECT_FALSE(outcome.ok) << c.name << " " << c.args;
        EXPECT_EQ(outcome.value, Json(c.error)) << c.name << " " << c.args;
    }
    // Four starts passed the locale and mode checks and took ids; a cancel
    // of an id never issued is cut down to them and answers null.
    auto cancelled = app().call("speech_cancel", R"({"session":1000})");
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, Json(nullptr));
    // The starts that took ids are en-US "online", en-US with a null mode, de-DE "offline" and
    // en-US "offline". The bound is therefore the smaller of 1000 and 4.
    EXPECT_EQ(app().state<lib::SpeechState>().cancelled_through->load(), 4u);
    ::unsetenv("PULSE_SERVER");
}
