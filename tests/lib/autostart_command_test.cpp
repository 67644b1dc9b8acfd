// The start-with-login commands through the program's own plugin, states
// and dispatcher, on the headless backend: the launcher the plugin makes is
// a managed state that the blocking work reads.

#include <gtest/gtest.h>

#include <future>

#include "config/app_context.hpp"
#include "framework/headless.hpp"
#include "lib/lib.hpp"
#include "support/temp_home.hpp"

using namespace quillora;

namespace {

// Sends one command as the main window and returns its answer as a one-key object: {"ok": value}
// on success, {"err": value} on failure. The responder may be called from another thread, so the
// promise is shared with it and the future carries the value back. args must be text that
// CallArgs::parse accepts, as its result is dereferenced unchecked.
Json answer(framework::App& app, const std::string& name, const std::string& args) {
    auto promise = std::make_shared<std::promise<Json>>();
    auto future = promise->get_future();
    app.handle_call("main", true, name, *framework::CallArgs::parse(args),
                    framework::Responder::from_function([promise](bool ok, const Json& v) {
                        promise->set_value(Json{{ok ? "ok" : "err", v}});
                    }));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    return future.get();
}

}  // namespace

TEST(AutostartCommands, SwitchTheEntryThroughThePluginsLauncher) {
    // Set up before the program is built, so that the entry is written under the temporary config
    // folder checked below.
    test::TempHome home({.runtime = true}, "quillora-autostart");
    framework::Builder builder = lib::make_builder({"quillora"});
    auto app = framework::HeadlessApp::build(builder, config::build_app_context({}, lib::command_names()));
    ASSERT_TRUE(app) << app.error();
    // A fresh home has no entry; each set answers null, and the get after it must show the new
    // state.
    EXPECT_EQ(answer(**app, "get_autostart", "{}"), (Json{{"ok", false}}));
    EXPECT_EQ(answer(**app, "set_autostart", R"({"enabled":true})"), (Json{{"ok", nullptr}}));
    EXPECT_EQ(answer(**app, "get_autostart", "{}"), (Json{{"ok", true}}));
    EXPECT_TRUE(std::filesystem::exists(home.config() / "autostart" / "Quillora.desktop"));
    EXPECT_EQ(answer(**app, "set_autostart", R"({"enabled":false})"), (Json{{"ok", nullptr}}));
    EXPECT_EQ(answer(**app, "get_autostart", "{}"), (Json{{"ok", false}}));
}
