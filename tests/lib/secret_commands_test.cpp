// The secret-setting commands through the program's dispatcher and grants on
// the headless backend: only the main window reaches them, the value is kept
// sealed outside the workspace file, and a second program start reads it back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "config/app_context.hpp"
#include "framework/headless.hpp"
#include "lib/lib.hpp"
#include "support/temp_home.hpp"

using namespace quillora;

namespace {

Json answer(framework::App& app, const std::string& label, const std::string& name, const std::string& args) {
    auto promise = std::make_shared<std::promise<Json>>();
    auto future = promise->get_future();
    app.handle_call(label, true, name, *framework::CallArgs::parse(args),
                    framework::Responder::from_function([promise](bool ok, const Json& v) {
                        promise->set_value(Json{{ok ? "ok" : "err", v}});
                    }));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    return future.get();
}

// Apps live for the whole process, like the program's own; each start is a fresh one.
framework::HeadlessApp* start_program() {
    framework::Builder builder = lib::make_builder({"quillora"});
    auto app = framework::HeadlessApp::build(builder, config::build_app_context({}, lib::command_names()));
    EXPECT_TRUE(app) << (app ? "" : app.error());
    return app ? *app : nullptr;
}

// Every byte the program left in its data and config folders, file by file.
std::string everything_under(const std::filesystem::path& root) {
    std::string all;
    if (!std::filesystem::exists(root)) return all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

constexpr const char* kKey = "sk-own-key-0123456789abcdef";

}  // namespace

TEST(SecretCommands, OnlyTheMainWindowReachesThem) {
    test::TempHome home({.runtime = true}, "quillora-secret-grants");
    auto app = start_program();
    ASSERT_TRUE(app);
    for (const char* name : {"read_secret_setting", "write_secret_setting"}) {
        EXPECT_EQ(answer(*app, "widget", name, R"({"name":"ownDeepSeekKey","value":"x"})"),
                  (Json{{"err", std::string("Command ") + name + " not allowed by ACL"}}))
            << name;
    }
    EXPECT_EQ(answer(*app, "main", "read_secret_setting", R"({"name":"ownDeepSeekKey"})"), (Json{{"ok", nullptr}}));
    // The widget's refused write left nothing behind.
    EXPECT_FALSE(std::filesystem::exists(home.app() / "own-ai-key.dpapi"));
}

TEST(SecretCommands, TheKeySurvivesARestartSealedAndOutsideTheWorkspace) {
    test::TempHome home({.runtime = true}, "quillora-secret-restart");
    {
        auto app = start_program();
        ASSERT_TRUE(app);
        EXPECT_EQ(answer(*app, "main", "write_secret_setting",
                         std::string(R"({"name":"ownDeepSeekKey","value":")") + kKey + "\"}"),
                  (Json{{"ok", nullptr}}));
        EXPECT_EQ(answer(*app, "main", "write_workspace",
                         R"({"value":{"version":2,"owner":"guest","accounts":{"guest":{"tasks":[]}}}})")
                      .contains("ok"),
                  true);
    }
    // The first program lives as long as this process and keeps its single
    // instance; the restarted one gets a runtime folder of its own, or it would
    // hand its start over to the first and end the process.
    const auto second_runtime = home.root() / "runtime-again";
    std::filesystem::create_directory(second_runtime);
    std::filesystem::permissions(second_runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", second_runtime.c_str(), 1);
    auto again = start_program();
    ASSERT_TRUE(again);
    EXPECT_EQ(answer(*again, "main", "read_secret_setting", R"({"name":"ownDeepSeekKey"})"), (Json{{"ok", kKey}}));
    EXPECT_TRUE(std::filesystem::exists(home.app() / "own-ai-key.dpapi"));
    EXPECT_EQ(everything_under(home.data()).find(kKey), std::string::npos);
    EXPECT_EQ(everything_under(home.config()).find(kKey), std::string::npos);

    // Clearing removes the file; unknown names and bad arguments are refused without a write.
    EXPECT_EQ(answer(*again, "main", "write_secret_setting", R"({"name":"ownDeepSeekKey","value":null})"),
              (Json{{"ok", nullptr}}));
    EXPECT_FALSE(std::filesystem::exists(home.app() / "own-ai-key.dpapi"));
    EXPECT_EQ(answer(*again, "main", "write_secret_setting", R"({"name":"session","value":"x"})"),
              (Json{{"err", "Unknown secret setting."}}));
    EXPECT_TRUE(answer(*again, "main", "write_secret_setting", R"({"name":7})").contains("err"));
}
