// The browser opened for a link starts with the environment the program was
// started with: the heap setting the program adds for its own WebKit
// processes is not passed on. A handler of the test's own, registered in a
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

// Registers the recording handler and launches a link with the program's
// environment set up as at start from `user` (GLIBC_TUNABLES unset when
// null); answers what the handler saw ("<unset>" when it had no variable).
std::string tunables_seen_by_the_browser(const char* user) {
    char pattern[] = "/tmp/quillora-launch-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path apps = root / "data" / "applications", seen = root / "seen";
    fs::create_directories(apps);
    fs::create_directories(root / "config");
    const fs::path handler = root / "handler.sh";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"${GLIBC_TUNABLES-<unset>}\" > '" << seen.string()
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
    if (user) setenv(common::kTunablesVariable, user, 1);
    else unsetenv(common::kTunablesVariable);

    common::keep_heaps_trimmed();
    EXPECT_NE(std::getenv(common::kTunablesVariable), nullptr);  // set for the program's own processes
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
    EXPECT_EQ(tunables_seen_by_the_browser(nullptr), "<unset>");
}

TEST(LaunchEnvironment, TheBrowserGetsTheUsersOwnTunables) {
    EXPECT_EQ(tunables_seen_by_the_browser("glibc.malloc.arena_max=2"), "glibc.malloc.arena_max=2");
}

}  // namespace
}  // namespace quillora::http
