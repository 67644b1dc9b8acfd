// The browser opened for a link starts with the environment the program was
// started with: the heap settings the program adds for its own WebKit
// processes (glibc's tunables, the script engine's compiler threads) are not
// passed on. A handler of the test's own, registered in a
// private XDG data folder as the https handler, writes down what it got.
// Each case runs in a process of its own (GLib reads the XDG folders once).

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "common/heap_trim.hpp"
#include "http/external_link.hpp"

namespace quillora::http {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorklistVariable = "JSC_maxNumberOfWorklistThreads";

// Registers the recording handler and launches a link with the program's
// environment set up as at start from the user's GLIBC_TUNABLES and
// JSC_maxNumberOfWorklistThreads (unset when null); answers what the handler
// saw of the two, joined by '|' ("<unset>" for a variable it did not have).
// `program_threads` is what the program's own processes must get.
std::string seen_by_the_browser(const char* user_tunables, const char* user_threads = nullptr,
                                const char* program_threads = "1") {
    char pattern[] = "/tmp/quillora-launch-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path apps = root / "data" / "applications", seen = root / "seen";
    fs::create_directories(apps);
    fs::create_directories(root / "config");
    const fs::path handler = root / "handler.sh";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s|%s' \"${GLIBC_TUNABLES-<unset>}\" \"${"
                           << kWorklistVariable << "-<unset>}\" > '" << seen.string()
                           << ".part' && mv '" << seen.string() << ".part' '" << seen.string() << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(apps / "recorder.desktop") << "[Desktop Entry]\nType=Application\nName=Recorder\nExec="
                                             << handler.string()
                                             << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    if (user_tunables) setenv(common::kTunablesVariable, user_tunables, 1);
    else unsetenv(common::kTunablesVariable);
    for (const auto& setting : common::kCompilerThreadSettings) unsetenv(std::string(setting.variable).c_str());
    if (user_threads) setenv(kWorklistVariable, user_threads, 1);

    common::keep_heaps_trimmed();
    // Set for the program's own processes.
    EXPECT_NE(std::getenv(common::kTunablesVariable), nullptr);
    EXPECT_STREQ(std::getenv(kWorklistVariable), program_threads);
    EXPECT_STREQ(std::getenv("JSC_numberOfDFGCompilerThreads"), "1");
    EXPECT_TRUE(launch_with_default_handler("https://example.com/"));
    std::string text = "<handler never ran>";
    for (int i = 0; i < 2000 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fs::exists(seen)) {
        std::ifstream in(seen);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    fs::remove_all(root);
    return text;
}

TEST(LaunchEnvironment, TheBrowserGetsNoTunablesWhenTheUserHadNone) {
    EXPECT_EQ(seen_by_the_browser(nullptr), "<unset>|<unset>");
}

TEST(LaunchEnvironment, TheBrowserGetsTheUsersOwnTunables) {
    EXPECT_EQ(seen_by_the_browser("glibc.malloc.arena_max=2"), "glibc.malloc.arena_max=2|<unset>");
}

// The user's own engine setting is kept for the program and the browser.
TEST(LaunchEnvironment, TheUsersOwnCompilerThreadsAreKept) {
    EXPECT_EQ(seen_by_the_browser(nullptr, "4", "4"), "<unset>|4");
}

}  // namespace
}  // namespace quillora::http
