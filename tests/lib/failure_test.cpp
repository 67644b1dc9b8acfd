// A command whose body throws is answered and logged on every thread a body
// can run on, and a lock the body held stays broken afterwards.

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <stdexcept>

#include "framework/runtime.hpp"
#include "lib/command_table.hpp"
#include "lib/lib.hpp"
#include "lib/states.hpp"
#include "support/temp_home.hpp"
#include "system/autostart.hpp"

using namespace quillora;
using namespace quillora::lib;

namespace {

// An application whose async work runs on the framework's real pools.
class PoolApp final : public framework::App {
public:
    // The state map holds plain pointers to the two members below, looked up by type. Only these
    // two are registered, so a command run on this app may ask for no other state.
    PoolApp() : App(std::make_shared<const framework::AppContext>(), {"quillora"}) {
        m_states.emplace(std::type_index(typeid(StorageAccess)), &storage);
        m_states.emplace(std::type_index(typeid(ReminderAccess)), &reminders);
    }
    std::shared_ptr<framework::Window> window(std::string_view) override { return nullptr; }
    std::vector<std::shared_ptr<framework::Window>> windows() override { return {}; }
    std::expected<std::shared_ptr<framework::Window>, std::string> create_window(const framework::WindowConfig&) override {
        return std::unexpected(std::string("no windows here"));
    }
    void emit(std::string, OrderedJson) override {}
    void emit_to(std::string, std::string, OrderedJson) override {}
    // Two separate pools, so work that a command body passes on to the blocking pool does not
    // compete with the workers for a thread.
    void spawn(framework::Task task) override { m_workers.spawn(std::move(task)); }
    void spawn_blocking(framework::Task task) override { m_blocking.spawn(std::move(task)); }
    void handle_call(std::string_view, bool, std::string, framework::CallArgs, framework::Responder) override {}
    [[noreturn]] void run() override { std::abort(); }

    StorageAccess storage;
    ReminderAccess reminders;

private:
    framework::ThreadPool m_workers{2};
    framework::ThreadPool m_blocking{4};
};

PoolApp& pool_app() {
    static PoolApp* app = new PoolApp();  // its pools' threads are detached: never destroyed
    return *app;
}

struct Answered {
    bool ok;
    Json value;
};

// Calls `name` through `handler` and waits for the answer, whichever thread gives it.
Answered call(const framework::CommandHandler& handler, const std::string& name, const std::string& args = "{}") {
    auto promise = std::make_shared<std::promise<Answered>>();
    auto future = promise->get_future();
    framework::CommandCall c{name, *framework::CallArgs::parse(args), "main", {},
                             framework::Responder::from_function([promise](bool ok, const Json& v) {
                                 promise->set_value({ok, v});
                             })};
    // The handler returns whether it knew the name, which is separate from the answer; for Async
    // commands the answer may arrive later, through the promise.
    EXPECT_TRUE(handler(pool_app(), c)) << name;
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    return future.get();
}

// Decoding succeeds and returns a run step; the exception is raised only when that step is
// executed, so the failure belongs to the body and not to the arguments. E must be constructible
// from a string.
template <typename E>
DecodedCommand throws(framework::App&, const framework::CallArgs&, const char*) {
    return CommandRun([]() -> Answer { throw E("body failed on purpose"); });
}
// An int carries no what() text, so the log can say no more than "unknown exception".
DecodedCommand throws_int(framework::App&, const framework::CallArgs&, const char*) {
    return CommandRun([]() -> Answer { throw 7; });
}
// The throw happens inside the work given to run_blocking, which has its own sentence and log
// text. The answer is therefore kAutostartReadFailed and the log speaks of the startup setting,
// not of the command's name.
DecodedCommand throws_on_blocking_pool(framework::App& app, const framework::CallArgs&, const char*) {
    return CommandRun([&app] {
        return system::run_blocking(
            app, []() -> Answer { throw std::bad_alloc(); }, system::kAutostartReadFailed);
    });
}
DecodedCommand throws_holding_storage(framework::App& app, const framework::CallArgs&, const char*) {
    return CommandRun([&app]() -> Answer {
        // held has to be a named variable: it keeps the lock until the throw unwinds it, and it is
        // that exit by exception that leaves the lock broken. A temporary would let go before the
        // throw.
        auto held = app.state<StorageAccess>().lock.lock();
        throw std::runtime_error("failed under the storage lock");
    });
}
DecodedCommand throws_holding_reminders(framework::App& app, const framework::CallArgs&, const char*) {
    return CommandRun([&app]() -> Answer {
        auto held = app.state<ReminderAccess>().store.lock();
        throw std::runtime_error("failed under the reminder lock");
    });
}

constexpr const char* kOwnSentence = "This command's own sentence.";

}  // namespace

TEST(CommandFailure, EveryThreadAnswersAndLogsABodyThatThrows) {
    // The last field, when given, replaces the general kCommandFailed as the answer to a throw.
    // Only the answer changes with it: the exception's text goes to the log in either case.
    static constexpr CommandSpec table[] = {
        {"inline_throws", CommandThread::Inline, throws<std::runtime_error>},
        {"sync_throws", CommandThread::Sync, throws<std::out_of_range>, kOwnSentence},
        {"async_throws", CommandThread::Async, throws<std::runtime_error>},
        {"async_throws_own", CommandThread::Async, throws<std::logic_error>, kOwnSentence},
        {"async_throws_anything", CommandThread::Async, throws_int},
        {"blocking_throws", CommandThread::Async, throws_on_blocking_pool},
    };
    const auto handler = make_dispatcher(table);
    struct Case {
        const char* name;
        const char* answer;
        const char* logged;
    } cases[] = {
        {"inline_throws", framework::kCommandFailed, "command inline_throws failed: body failed on purpose"},
        {"sync_throws", kOwnSentence, "command sync_throws failed: body failed on purpose"},
        {"async_throws", framework::kCommandFailed, "command async_throws failed: body failed on purpose"},
        {"async_throws_own", kOwnSentence, "command async_throws_own failed: body failed on purpose"},
        {"async_throws_anything", framework::kCommandFailed, "command async_throws_anything failed: unknown exception"},
        {"blocking_throws", system::kAutostartReadFailed, "startup setting failed: std::bad_alloc"},
    };
    for (const Case& c : cases) {
        // call returns as soon as the answer arrives and the capture ends right after it, so a
        // failure has to be logged before it is answered; the other order could lose the line on a
        // pool thread.
        testing::internal::CaptureStderr();
        const Answered a = call(handler, c.name);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_EQ(a.value, Json(c.answer)) << c.name;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
    }
}

TEST(CommandFailure, TheTableNamesTheAnswersOfFailedTasks) {
    std::map<std::string, std::string> failures;
    // Specs without a sentence hold null and are left out of the map, so giving a command a
    // sentence, or taking one away, must be matched here.
    for (const CommandSpec& spec : command_table())
        if (spec.failure) failures[spec.name] = spec.failure;
    EXPECT_EQ(failures, (std::map<std::string, std::string>{
                            {"get_autostart", "Startup setting could not be read."},
                            {"set_autostart", "Startup setting could not be changed."},
                            {"speech_start", "unavailable"},
                            {"speech_stop", "unavailable"},
                            {"speech_cancel", "unavailable"},
                            {"start_oauth_loopback", "Login listener could not start."},
                        }));
}

// The real commands that take a lock answer the lock's sentence once a body
// that held it has thrown.
TEST(CommandFailure, ABodyThatThrowsUnderALockLeavesItBroken) {
    // Created before the real commands run, so that they find an empty home and not the user's
    // files.
    test::TempHome home;
    static constexpr CommandSpec table[] = {
        {"storage_throws", CommandThread::Async, throws_holding_storage},
        {"reminders_throw", CommandThread::Async, throws_holding_reminders},
    };
    const auto failing = make_dispatcher(table);
    const auto real = make_dispatcher(command_table());

    // Shows first that the lock works: with no workspace stored, the read answers null.
    EXPECT_EQ(call(real, "read_workspace").value, Json(nullptr));
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(failing, "storage_throws").value, Json(framework::kCommandFailed));
    testing::internal::GetCapturedStderr();
    for (const char* name : {"read_workspace", "read_auth", "list_attachments"}) {
        // The same arguments serve for the three commands; read_workspace does not need ownerId,
        // having worked with {} above.
        const Answered a = call(real, name, R"({"ownerId":"guest"})");
        EXPECT_FALSE(a.ok) << name;
        EXPECT_EQ(a.value, Json("Storage lock failed.")) << name;
    }

    // An empty list is enough, but the arguments must decode: otherwise the answer would be an
    // argument error and the lock would not be reached.
    const char* reminders = R"({"ownerId":"guest","reminders":[]})";
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(failing, "reminders_throw").value, Json(framework::kCommandFailed));
    testing::internal::GetCapturedStderr();
    const Answered a = call(real, "set_reminders", reminders);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, Json("Reminder lock failed."));
}

TEST(CommandTable, NamesManifestAndNamesFileAgree) {
    std::vector<std::string> from_table;
    for (const CommandSpec& spec : command_table()) from_table.emplace_back(spec.name);
    EXPECT_EQ(command_names(), from_table);
    // A set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(std::set<std::string>(from_table.begin(), from_table.end()).size(), from_table.size()) << "a name twice";

    // The file the build writes for the interface's test is the same list.
    const Json file = Json::parse(test::file_text(QUILLORA_COMMAND_NAMES_FILE));
    EXPECT_EQ(file, Json(command_names()));
}

TEST(CommandTable, LongNamesAreTakenLikeShortOnes) {
    static constexpr CommandSpec table[] = {
        {"a_command_name_well_beyond_twenty_two_bytes", CommandThread::Inline,
         [](framework::App&, const framework::CallArgs&, const char*) -> DecodedCommand {
             return CommandRun([] { return Answer(Json("long")); });
         }},
        {"x", CommandThread::Sync,
         [](framework::App&, const framework::CallArgs&, const char*) -> DecodedCommand {
             return CommandRun([] { return Answer(Json("short")); });
         }},
    };
    const auto handler = make_dispatcher(table);
    EXPECT_EQ(call(handler, "a_command_name_well_beyond_twenty_two_bytes").value, Json("long"));
    EXPECT_EQ(call(handler, "x").value, Json("short"));
    // The table's long name without its final s, 42 characters against 43: a name that matches up
    // to its own end must still be refused. The responder is empty because a refused call is not
    // answered.
    framework::CommandCall other{"a_command_name_well_beyond_twenty_two_byte", {}, "main", {}, {}};
    EXPECT_FALSE(handler(pool_app(), other));
}
