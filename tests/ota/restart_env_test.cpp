// A restart after an update starts the new program from the environment the
// program was started with: the heap settings it added for its own WebKit
// processes are put back, so the new program adds them again and still knows
// which ones are the user's. The restart runs in a child process.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/heap_trim.hpp"
#include "ota/restart.hpp"

namespace quillora::ota {
namespace {

namespace fs = std::filesystem;

// What a program restarted after keep_heaps_trimmed sees of GLIBC_TUNABLES
// and JSC_maxNumberOfWorklistThreads, joined by '|', when the user started
// the program with `tunables` and `threads` (unset when null).
std::string seen_after_restart(const char* tunables, const char* threads) {
    char pattern[] = "/tmp/quillora-restart-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path seen = root / "seen";
    const pid_t child = fork();
    if (child == 0) {
        if (tunables) setenv("GLIBC_TUNABLES", tunables, 1);
        else unsetenv("GLIBC_TUNABLES");
        if (threads) setenv("JSC_maxNumberOfWorklistThreads", threads, 1);
        else unsetenv("JSC_maxNumberOfWorklistThreads");
        common::keep_heaps_trimmed();
        restart_process("/bin/sh", {"sh", "-c",
                                    "printf '%s|%s' \"${GLIBC_TUNABLES-<unset>}\" "
                                    "\"${JSC_maxNumberOfWorklistThreads-<unset>}\" > '" +
                                        seen.string() + "'"});
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(seen);
    std::stringstream all;
    all << in.rdbuf();
    fs::remove_all(root);
    return all.str();
}

TEST(RestartEnvironment, TheNewProgramStartsFromTheUsersEnvironment) {
    EXPECT_EQ(seen_after_restart(nullptr, nullptr), "<unset>|<unset>");
    EXPECT_EQ(seen_after_restart("glibc.malloc.arena_max=2", "4"), "glibc.malloc.arena_max=2|4");
}

}  // namespace
}  // namespace quillora::ota
