// The three update commands as the dispatcher runs them, with the program's
// updater configuration pointed at the test site's key.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "framework/app.hpp"
#include "framework/responder_state.hpp"
#include "lib/lib.hpp"
#include "lib/plugins.hpp"
#include "lib/states.hpp"
#include "ota/installation.hpp"
#include "ota/manifest.hpp"
#include "ota/ota.hpp"
#include "update_site.hpp"

using namespace quillora;
using namespace quillora::ota::testing;
namespace fs = std::filesystem;

namespace {

// An application without a toolkit: its context carries the updater entry,
// work runs on threads of its own and events are recorded as the page would
// receive their payload text.
class UpdateApp final : public framework::App {
public:
    UpdateApp(framework::AppContext context, lib::OtaState* ota)
        : App(std::make_shared<const framework::AppContext>(std::move(context)), {"quillora"}) {
        m_states.emplace(std::type_index(typeid(lib::OtaState)), ota);
    }
    std::shared_ptr<framework::Window> window(std::string_view) override { return nullptr; }
    std::vector<std::shared_ptr<framework::Window>> windows() override { return {}; }
    std::expected<std::shared_ptr<framework::Window>, std::string> create_window(const framework::WindowConfig&) override {
        return std::unexpected(std::string("no windows here"));
    }
    void emit(std::string event, OrderedJson payload) override {
        std::lock_guard lock(mutex);
        events.emplace_back(std::move(event), payload.dump());
    }
    void emit_to(std::string, std::string event, OrderedJson payload) override { emit(std::move(event), std::move(payload)); }
    void spawn(framework::Task task) override { std::thread(std::move(task)).detach(); }
    void spawn_blocking(framework::Task task) override { std::thread(std::move(task)).detach(); }
    void handle_call(std::string_view, bool, std::string, framework::CallArgs, framework::Responder) override {}
    [[noreturn]] void run() override { std::abort(); }

    // The answer as the page's channel carries it: a value, or (for answers
    // given as text) that text's value, with the text kept in `last_text`.
    std::pair<bool, Json> call(const std::string& name) {
        auto answer = std::make_shared<std::promise<std::pair<bool, Json>>>();
        auto future = answer->get_future();
        auto state = std::make_shared<framework::Responder::State>();
        state->sink = [answer](bool ok, Json value) { answer->set_value({ok, std::move(value)}); };
        state->text_sink = [this, answer](std::string text) {
            last_text = text;
            answer->set_value({true, Json::parse(text)});
        };
        last_text.clear();
        framework::CommandCall c{name, *framework::CallArgs::parse("{}"), "main", {}, framework::Responder(state)};
        if (!lib::dispatch_command(*this, c)) return {false, Json("not taken")};
        if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {false, Json("no answer")};
        return future.get();
    }

    std::string last_text;

    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> events;
};

framework::AppContext context_with_key(const std::string& pubkey) {
    framework::AppContext context;
    context.config.version = "1.1.2";
    context.package.version = *framework::SemVer::parse("1.1.2");
    context.config.plugins["updater"] = Json{
        {"endpoints", Json::array({kEndpoint})}, {"pubkey", pubkey}, {"windows", {{"installMode", "passive"}}}};
    return context;
}

}  // namespace

TEST(UpdateCommands, CheckAndARefusedInstallThroughTheDispatcher) {
    auto& site = UpdateSite::get();
    ASSERT_TRUE(site.start_error.empty()) << site.start_error;
    const auto keys = make_keys(site.folder(), "maker");
    const auto other = make_keys(site.folder(), "other");
    ::setenv("QUILLORA_TEST_SITE_CA", (site.folder() / "ca.pem").c_str(), 1);

    auto* ota = new lib::OtaState;
    UpdateApp app(context_with_key(keys.pubkey), ota);

    // This test's own executable is a user's copy in a writable build folder.
    auto available = app.call("ota_available");
    EXPECT_TRUE(available.first);
    EXPECT_EQ(available.second, Json(true));

    const std::string package(9'000, 'x');
    const fs::path signed_file = site.folder() / "signed-package";
    write_file(signed_file, package);
    site.set_file("quillora-linux", package);
    const std::string signature = sign(other, signed_file, "version:1.2.0");
    site.set_manifest(R"({"version":"1.2.0","pub_date":"2026-03-01T08:05:00+08:00","platforms":{")" +
                      ota::platform_key() +
                      R"(":{"url":"https://quillora.example/downloads/quillora-linux","signature":")" + signature +
                      R"("}}})");

    auto checked = app.call("ota_check");
    ASSERT_TRUE(checked.first) << checked.second;
    // The page receives the members in this order.
    EXPECT_EQ(app.last_text, R"({"version":"1.2.0","notes":null,"pubDate":"2026-03-01 8:05:00.0 +08:00:00"})");

    // Signed with a key that is not the configured one: refused, and the
    // test's executable is still the one running.
    const auto before = fs::last_write_time(*ota::startup_executable());
    auto installed = app.call("ota_install");
    EXPECT_FALSE(installed.first);
    EXPECT_EQ(installed.second, Json(ota::kInstallFailed));
    EXPECT_EQ(fs::last_write_time(*ota::startup_executable()), before);

    std::lock_guard lock(app.mutex);
    ASSERT_GE(app.events.size(), 2u);
    EXPECT_EQ(app.events.front().first, "desktop-ota-progress");
    EXPECT_EQ(app.events.front().second.rfind("{\"downloaded\":", 0), 0u) << app.events.front().second;
    const auto& last_progress = app.events[app.events.size() - 2];
    EXPECT_EQ(last_progress, (std::pair<std::string, std::string>{"desktop-ota-progress",
                                                                    R"({"downloaded":9000,"total":9000})"}));
    EXPECT_EQ(app.events.back(), (std::pair<std::string, std::string>{"desktop-ota-installing", "null"}));
    ::unsetenv("QUILLORA_TEST_SITE_CA");
}

TEST(UpdateCommands, WithoutTheUpdaterEntryTheUpdaterIsNotConfigured) {
    auto* ota = new lib::OtaState;
    UpdateApp app(framework::AppContext{}, ota);
    auto checked = app.call("ota_check");
    EXPECT_FALSE(checked.first);
    EXPECT_EQ(checked.second, Json(ota::kNotConfigured));
    auto installed = app.call("ota_install");
    EXPECT_EQ(installed.second, Json(ota::kNotConfigured));
}

// The updater's start-up step clears what a killed install left: a staging
// file beside the running program and a download in the user's cache folder.
TEST(UpdateCommands, StartingTheProgramRemovesAKilledInstallsFiles) {
    const fs::path executable = *ota::startup_executable();
    const fs::path cache = fs::temp_directory_path() / ("quillora-ota-cache-" + std::to_string(::getpid()));
    const fs::path updates = cache / "com.quillora.desktop" / "updates";
    fs::create_directories(updates / "update-k1ll3d");
    write_file(updates / "update-k1ll3d" / "package", "half a download");
    const fs::path staging = executable.parent_path() / ("." + executable.filename().string() + ".update-k1ll3d");
    write_file(staging, "half a program");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);

    auto* ota = new lib::OtaState;
    UpdateApp app(framework::AppContext{}, ota);
    auto plugin = lib::plugins::updater();
    ASSERT_TRUE(plugin.init);
    ASSERT_TRUE(plugin.init(app));

    // The clean-up runs off the UI thread: wait for its effect.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((fs::exists(staging) || fs::exists(updates / "update-k1ll3d")) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(updates / "update-k1ll3d"));
    EXPECT_TRUE(fs::exists(executable));
    ::unsetenv("XDG_CACHE_HOME");
    fs::remove(staging);
    fs::remove_all(cache);
}
