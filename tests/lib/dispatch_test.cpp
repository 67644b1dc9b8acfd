/*
 * Exercises the command dispatcher, the argument decoders and the program's start-up registration.
 * For dispatch, call() parses the argument text, hands a CommandCall to dispatch_command and
 * collects what the responder is given, so a test can tell an unknown name from a refused or a
 * successful call. The application behind it is shared and has no states, so a command that needs
 * one may be called only with arguments that fail to decode. The start-up tests look at the
 * builder's plugins and states and at the release figure its web memory policy derives from the
 * workspace file.
 */
#include <gtest/gtest.h>

#include <future>

#include "framework/core.hpp"
#include "framework/headless.hpp"
#include "lib/decode.hpp"
#include "lib/lib.hpp"
#include "lib/states.hpp"
#include "storage/workspace.hpp"
#include "support/temp_home.hpp"

using namespace quillora;
using namespace quillora::lib;

namespace {

// taken: the dispatcher knew the name; answered: the responder was called. ok and value are what
// it was given and mean nothing while answered is false.
struct Outcome {
    bool taken = false;
    bool answered = false;
    bool ok = false;
    Json value;
};

// An application on the headless backend with no states: refused calls
// never reach a body. Async calls answer from a worker; the call waits.
framework::App& app() {
    // Built on first use and shared by the tests; the pointer is never deleted, so a worker still
    // running at exit keeps a live application.
    static framework::App* instance = [] {
        framework::Builder builder;
        return *framework::HeadlessApp::build(builder, framework::AppContext{});
    }();
    return *instance;
}

// Dispatches one call and waits for its answer. A call that is not taken gets a wait of zero
// seconds, so its result comes back at once with answered false; a taken one has up to 30 seconds.
Outcome call(const std::string& name, const std::string& args_text) {
    auto args = framework::CallArgs::parse(args_text);
    EXPECT_TRUE(args) << args_text;
    auto answered = std::make_shared<std::promise<Outcome>>();
    auto future = answered->get_future();
    framework::CommandCall c{name, *args, "main", {},
                             framework::Responder::from_function([answered](bool ok, const Json& v) {
                                 answered->set_value(Outcome{true, true, ok, v});
                             })};
    Outcome out;
    out.taken = dispatch_command(app(), c);
    if (future.wait_for(std::chrono::seconds(out.taken ? 30 : 0)) == std::future_status::ready) {
        // An answer replaces the whole Outcome and counts as taken even if dispatch_command
        // returned false, so an unknown name that was answered anyway still fails the test for
        // unknown names.
        out = future.get();
        out.taken = true;
    }
    return out;
}

}  // namespace

TEST(Dispatch, TakesExactlyTheTableNames) {
    ASSERT_EQ(command_names().size(), 41u);
    // Near misses of real names: other case, surrounding space, a prefix, an added character and
    // the empty string must each be left untaken.
    for (const char* name : {"Notify", "notify ", " notify", "", "not", "set_window_buttons2", "SET_WINDOW_BUTTONS",
                             "plugin:window|close", "a_very_long_command_name_x"})
        EXPECT_FALSE(call(name, "{}").taken) << name;
    EXPECT_TRUE(call("set_window_buttons", R"({"visible":true})").taken);
}

TEST(Dispatch, SetWindowButtonsAnswersNull) {
    for (const char* args : {R"({"visible":true})", R"({"visible":false,"extra":[1,2]})"}) {
        Outcome o = call("set_window_buttons", args);
        EXPECT_TRUE(o.answered && o.ok) << args;
        EXPECT_EQ(o.value, Json(nullptr));
    }
}

// Calls whose arguments do not decode: the body never runs (there is no
// state to run it with) and the answer names the key and the command.
TEST(Dispatch, ArgumentErrorsNameKeyAndCommand) {
    // The error has a fixed shape: key, command, reason. A wrong JSON type gives "invalid type",
    // an integer out of range gives "invalid value": session "12" is the first, session -3 the
    // second. Faults inside a list or record are reported under the top-level key, so a reminder
    // without a body names reminders. A repeated key passes CallArgs::parse and is refused only at
    // decoding.
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    } table[] = {
        {"finish_close", R"({"quit":1})",
         "invalid args `quit` for command `finish_close`: invalid type: integer `1`, expected a boolean"},
        {"finish_close", R"({})", "invalid args `quit` for command `finish_close`: command finish_close missing required key quit"},
        {"speech_stop", R"({"session":"12"})",
         "invalid args `session` for command `speech_stop`: invalid type: string \"12\", expected u64"},
        {"speech_cancel", R"({"session":-3})",
         "invalid args `session` for command `speech_cancel`: invalid value: integer `-3`, expected u64"},
        {"speech_cancel", R"({"session":2.5})",
         "invalid args `session` for command `speech_cancel`: invalid type: floating point `2.5`, expected u64"},
        {"speech_start", R"({"locale":"en","mode":3})",
         "invalid args `mode` for command `speech_start`: invalid type: integer `3`, expected a string"},
        {"set_tray_labels", R"({"open":"O","quit":"Q"})",
         "invalid args `tooltip` for command `set_tray_labels`: command set_tray_labels missing required key tooltip"},
        {"set_tray_labels", R"({"quit":"Q","tooltip":"T"})",
         "invalid args `open` for command `set_tray_labels`: command set_tray_labels missing required key open"},
        {"set_menu_labels", R"({"labels":["a"]})",
         "invalid args `labels` for command `set_menu_labels`: invalid type: sequence, expected a map"},
        {"set_menu_labels", R"({"labels":{"a":1}})",
         "invalid args `labels` for command `set_menu_labels`: invalid type: integer `1`, expected a string"},
        {"notify", R"({"title":"t","title":"u","body":"b"})",
         "invalid args `title` for command `notify`: duplicate field `title`"},
        {"notify", R"({"title":"t"})", "invalid args `body` for command `notify`: command notify missing required key body"},
        {"write_workspace", R"({})",
         "invalid args `value` for command `write_workspace`: command write_workspace missing required key value"},
        {"save_attachment", R"({"ownerId":"o","taskId":"t","id":"i","mimeType":"m","bytes":[1,256]})",
         "invalid args `bytes` for command `save_attachment`: invalid value: integer `256`, expected u8"},
        {"save_attachment", R"({"ownerId":"o","taskId":"t","id":"i","mimeType":"m","bytes":"AAE="})",
         "invalid args `bytes` for command `save_attachment`: invalid type: string \"AAE=\", expected a sequence"},
        {"read_attachment", R"({"ownerId":"o","id":"i"})",
         "invalid args `taskId` for command `read_attachment`: command read_attachment missing required key taskId"},
        {"set_reminders", R"({"ownerId":"guest","reminders":[{"id":"a","title":"t","body":"","at":-1}]})",
         "invalid args `reminders` for command `set_reminders`: invalid value: integer `-1`, expected u64"},
        {"set_reminders", R"({"ownerId":"guest","reminders":[{"id":"a","title":"t","at":5}]})",
         "invalid args `reminders` for command `set_reminders`: missing field `body`"},
        {"set_reminders", R"({"ownerId":"guest","reminders":[{"id":"a","id":"b","title":"t","body":"","at":5}]})",
         "invalid args `reminders` for command `set_reminders`: duplicate field `id`"},
        {"desktop_widget_action", R"({"action":{"kind":"open","taskId":7}})",
         "invalid args `action` for command `desktop_widget_action`: invalid type: integer `7`, expected a string"},
        {"desktop_widget_action", R"({"action":["new",null]})",
         "invalid args `action` for command `desktop_widget_action`: invalid length 2, expected struct WidgetAction with 3 elements"},
        {"desktop_widget_action", R"({"action":"new"})",
         "invalid args `action` for command `desktop_widget_action`: invalid type: string \"new\", expected struct WidgetAction"},
        {"set_desktop_widget", R"({"enabled":"yes"})",
         "invalid args `enabled` for command `set_desktop_widget`: invalid type: string \"yes\", expected a boolean"},
        {"open_external", R"({"url":null})",
         "invalid args `url` for command `open_external`: invalid type: unit value, expected a string"},
    };
    for (const Case& c : table) {
        Outcome o = call(c.name, c.args);
        EXPECT_TRUE(o.taken && o.answered && !o.ok) << c.name << " " << c.args;
        EXPECT_EQ(o.value, Json(c.error)) << c.name << " " << c.args;
    }
}

TEST(Dispatch, RecordDecodersAcceptObjectAndArrayForms) {
    // Unknown object keys such as x are skipped, while the array form must hold the four fields in
    // order: a fifth element is an error. The last value is beyond 32 bits, so a narrower field
    // would not compare equal.
    const ReminderInput r{"id-1", "Title", "", 4102444800000};
    EXPECT_EQ(*decode_reminder(Json::parse(R"({"id":"id-1","title":"Title","body":"","at":4102444800000,"x":1})")), r);
    EXPECT_EQ(*decode_reminder(Json::parse(R"(["id-1","Title","",4102444800000])")), r);
    EXPECT_EQ(decode_reminder(Json::parse(R"(["id-1","Title","",1,2])")).error(),
              "invalid length 5, expected struct Reminder with 4 elements");
    EXPECT_EQ(decode_reminders(Json::parse("[]"))->size(), 0u);

    // An absent key and an explicit null both become nullopt; only kind has to be present.
    const std::pair<const char*, WidgetActionInput> actions[] = {
        {R"({"kind":"new"})", {"new", std::nullopt, std::nullopt}},
        {R"({"kind":"toggle","taskId":"t1","date":null})", {"toggle", "t1", std::nullopt}},
        {R"(["open",null,"2025-01-02"])", {"open", std::nullopt, "2025-01-02"}},
        {R"({"kind":"NEW"})", {"NEW", std::nullopt, std::nullopt}},  // rules per kind are the body's
    };
    for (auto& [text, expected] : actions) EXPECT_EQ(*decode_widget_action(Json::parse(text)), expected) << text;
    EXPECT_EQ(decode_widget_action(Json::parse(R"({"taskId":"t"})")).error(), "missing field `kind`");
    // 0 and 255 are the ends of the accepted range; nothing is clamped or rounded, as -1 and 1.5
    // are refused.
    EXPECT_EQ(*decode_bytes(Json::parse("[0,255,7]")), (std::vector<std::uint8_t>{0, 255, 7}));
    EXPECT_EQ(decode_bytes(Json::parse("[-1]")).error(), "invalid value: integer `-1`, expected u8");
    EXPECT_EQ(decode_bytes(Json::parse("[1.5]")).error(), "invalid type: floating point `1.5`, expected u8");
}

// The argument counts at any position, the first included, but only when the whole text and its
// case match.
TEST(Startup, BackgroundArgumentMatchesExactly) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"quillora"}, false},
        {{"quillora", "--background"}, true},
        {{"--background"}, true},  // the program path counts too
        {{"quillora", "--Background"}, false},
        {{"quillora", "-background"}, false},
        {{"quillora", "--background=1"}, false},
        {{"quillora", " --background"}, false},
        {{"quillora", "x", "--background"}, true},
    };
    for (auto& [args, expected] : cases) EXPECT_EQ(has_background_arg(args), expected) << args.back();
}

TEST(Startup, PluginsAndStatesRegisterInOrder) {
    framework::Builder b = make_builder({"quillora"});
    // Vectors are compared, so a plugin or state registered in another position fails here as well
    // as a missing one.
    EXPECT_EQ(b.plugin_names(), (std::vector<std::string>{"single-instance", "autostart", "updater", "process", "store",
                                                          "notification", "opener", "http"}));
    EXPECT_EQ(b.state_types(),
              (std::vector<std::type_index>{typeid(SnapshotAccess), typeid(StorageAccess), typeid(ReminderAccess),
                                            typeid(OAuthAccess), typeid(SpeechState), typeid(QuitWatch),
                                            typeid(WidgetState), typeid(OtaState)}));
}

TEST(Startup, StatesStartEmpty) {
    ReminderAccess reminders;
    EXPECT_EQ(*reminders.store.lock().value(), nullptr);
    OAuthAccess oauth;
    EXPECT_EQ(oauth.generation.load(), 0u);
    EXPECT_FALSE(*oauth.listener_active.lock().value());
    SpeechState speech;
    EXPECT_EQ(speech.next_session->load(), 0u);
    EXPECT_EQ(*speech.active->lock().value(), nullptr);
    OtaState ota;
    EXPECT_TRUE(ota.permit.try_acquire());
    EXPECT_FALSE(ota.permit.try_acquire());  // one permit
}

// The web process's release figure comes from the workspace the program is about to read, and
// must lie between what was measured in the program (anonymous memory the web process wrote):
// above what the today page works with (2,000 tasks, a 0.6 MB file: 65-81 MB while ticking; 20,000
// tasks, 5.8 MB: 106-135 MB), where a release would drop the code the next change runs, and
// below what every page visited once leaves (2,000 tasks: 104-115 MB), which it must take back.
TEST(Startup, WebMemoryReleaseFollowsTheStoredWorkspace) {
    test::TempHome home;
    // The policy is obtained once and called again after each change of the file, so it must look
    // at the size when called rather than when the builder was made.
    const auto policy = make_builder({"quillora"}).take_parts().web_memory;
    ASSERT_TRUE(policy);
    const std::filesystem::path stored = home.app() / storage::kWorkspaceFileName;
    // Puts a workspace file of the given size in place and returns the policy's release_mb.
    // nullopt leaves no file at all, which differs from 0, an empty file. The old file is removed
    // first so that no size carries over from the previous case.
    const auto release_with = [&](std::optional<std::uintmax_t> bytes) {
        std::filesystem::remove(stored);
        if (bytes) {
            std::filesystem::create_directories(home.app());
            test::write_file(stored, "");
            std::filesystem::resize_file(stored, *bytes);  // sparse: only the size is read
        }
        const auto release = policy();
        EXPECT_TRUE(release);
        // EXPECT_TRUE does not stop the lambda, and ASSERT_TRUE cannot be used where a value is
        // returned, so value_or keeps an absent release from being dereferenced.
        EXPECT_GT(release.value_or(framework::WebMemoryRelease{}).poll_seconds, 0u);
        return release.value_or(framework::WebMemoryRelease{}).release_mb;
    };
    const unsigned none = release_with(std::nullopt);
    EXPECT_EQ(release_with(0), none);
    // With strict bounds the figure for 600,000 bytes may be 82 to 103, the gap between the two
    // measured ranges.
    const unsigned small = release_with(600'000);
    EXPECT_GT(small, 81u);
    EXPECT_LT(small, 104u);
    EXPECT_GT(release_with(5'800'000), 135u);
    // A file over the workspace limit is refused when read; its figure is the limit's, not a wrapped one.
    const unsigned largest = release_with(storage::kWorkspaceLimit);
    // 2 to the 40th is 1,099,511,627,776 bytes, whose low 32 bits are all zero: cut to 32 bits it
    // would pass for an empty file and give the figure in none. The shift is done on uintmax_t
    // because a 32-bit int cannot hold the result.
    EXPECT_EQ(release_with(std::uintmax_t{1} << 40), largest);
    EXPECT_GT(largest, release_with(5'800'000));
}
