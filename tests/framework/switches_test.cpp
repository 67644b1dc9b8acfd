// The test-only switches in real windows (display needed): the hooks folder
// only adds its files, and automation with the developer extras comes from
// its own switch alone. Each case runs this executable again as a child with
// the case's environment, since the switches are read once per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/app_context.hpp"
#include "framework/gtk_backend.hpp"
#include "lib/lib.hpp"

using namespace quillora;
using namespace quillora::framework;

namespace {

constexpr const char* kProbeVar = "QUILLORA_SWITCH_PROBE";

// Child side: builds the app, opens one window and prints what it found.
int run_probe() {
    AppContext ctx = config::build_app_context(config::embedded_assets(), lib::command_names());
    ctx.config.windows.clear();
    Builder builder;
    auto app = builder.build(std::move(ctx));
    if (!app) {
        std::printf("build failed: %s\n", app.error().c_str());
        return 2;
    }
    WindowConfig config = config::main_window_config();
    config.visible = false;
    auto window = (*app)->create_window(config);
    if (!window) return 3;
    WebKitWebView* view = framework::web_view_of(**window);
    const gint64 limit = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (webkit_web_view_is_loading(view) && g_get_monotonic_time() < limit) g_main_context_iteration(nullptr, TRUE);
    // The hook runs on the finished load; let that turn of the loop end.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const char* hooks = std::getenv("QUILLORA_TEST_HOOKS");
    const bool loaded_file = hooks && *hooks && std::filesystem::exists(std::filesystem::path(hooks) / "main.loaded");
    std::printf("automation=%d extras=%d loaded=%d\n",
                webkit_web_context_is_automation_allowed(webkit_web_view_get_context(view)) ? 1 : 0,
                webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)) ? 1 : 0,
                loaded_file ? 1 : 0);
    std::fflush(stdout);
    App::exit(0);
}

struct Case {
    const char* name;
    bool hooks;
    const char* automation;  // value of QUILLORA_TEST_AUTOMATION, or null when unset
    const char* expected;
};

TEST(TestSwitches, EachSwitchTurnsOnOnlyWhatItNames) {
    const Case cases[] = {
        {"neither", false, nullptr, "automation=0 extras=0 loaded=0"},
        {"hooks only", true, nullptr, "automation=0 extras=0 loaded=1"},
        {"automation only", false, "1", "automation=1 extras=1 loaded=0"},
        {"both", true, "1", "automation=1 extras=1 loaded=1"},
        {"automation set to something else", true, "yes", "automation=0 extras=0 loaded=1"},
    };
    char tmpl[] = "/tmp/quillora-switches-XXXXXX";
    const std::filesystem::path root = mkdtemp(tmpl);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path hooks = root / c.name;
        std::filesystem::create_directories(hooks);
        gchar** envp = g_get_environ();
        envp = g_environ_setenv(envp, kProbeVar, "1", TRUE);
        envp = g_environ_unsetenv(envp, "QUILLORA_TEST_HOOKS");
        envp = g_environ_unsetenv(envp, "QUILLORA_TEST_AUTOMATION");
        if (c.hooks) envp = g_environ_setenv(envp, "QUILLORA_TEST_HOOKS", hooks.c_str(), TRUE);
        if (c.automation) envp = g_environ_setenv(envp, "QUILLORA_TEST_AUTOMATION", c.automation, TRUE);
        gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"), nullptr};
        gchar* out = nullptr;
        gint status = 0;
        GError* error = nullptr;
        const bool spawned = g_spawn_sync(nullptr, argv, envp, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                                          nullptr, &status, &error);
        g_strfreev(envp);
        ASSERT_TRUE(spawned) << (error ? error->message : "");
        std::string text = out ? out : "";
        g_free(out);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        EXPECT_EQ(text, c.expected);
        EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
    }
    std::filesystem::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* probe = std::getenv(kProbeVar); probe && *probe) return run_probe();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
