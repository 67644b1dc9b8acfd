/*
 * Checks how the data, config and runtime folders follow from environment variables: an absolute
 * value is used, while a relative one gives way to the next source. The environment and the
 * working folder belong to the whole process, so the tests change them only through scope objects
 * whose destructors put the old state back. Without that, one test's values would leak into the
 * next.
 */
#include "common/app_dirs.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "support/temp_home.hpp"

namespace quillora {
namespace {
namespace fs = std::filesystem;

// Sets or unsets environment variables for one scope and puts them back.
class EnvScope {
public:
    // Only the first call for a name records the old value, so setting XDG_RUNTIME_DIR twice still
    // restores what was there before both. An empty string sets an empty variable, while nullopt
    // removes it.
    void set(const char* name, std::optional<std::string> value) {
        if (!m_saved.contains(name)) {
            const char* old = std::getenv(name);
            // The text is copied because a later setenv may invalidate the pointer getenv
            // returned.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvScope() {
        for (auto& [name, value] : m_saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Runs in another working folder for one scope.
class CwdScope {
public:
    explicit CwdScope(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
    // A TempDir declared before this scope is destroyed after it, so the process has left the
    // folder by then.
    ~CwdScope() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

TEST(AppDirs, FollowAbsoluteXdgValuesAndIgnoreRelativeOnes) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg;   // XDG_DATA_HOME and XDG_CONFIG_HOME alike
        std::optional<std::string> home;
        std::optional<std::string> data;  // expected app_data_dir, nullopt for the error
        std::optional<std::string> config;
    };
    const Case cases[] = {
        {"absolute", "/srv/x", "/home/u", "/srv/x/com.quillora.desktop", "/srv/x/com.quillora.desktop"},
        {"relative", "rel/dir", "/home/u", "/home/u/.local/share/com.quillora.desktop",
         "/home/u/.config/com.quillora.desktop"},
        {"dot relative", "./here", "/home/u", "/home/u/.local/share/com.quillora.desktop",
         "/home/u/.config/com.quillora.desktop"},
        {"empty", "", "/home/u", "/home/u/.local/share/com.quillora.desktop", "/home/u/.config/com.quillora.desktop"},
        {"unset", std::nullopt, "/home/u", "/home/u/.local/share/com.quillora.desktop",
         "/home/u/.config/com.quillora.desktop"},
        {"relative, no home", "rel", std::nullopt, std::nullopt, std::nullopt},
        {"relative, relative home", "rel", "home/u", std::nullopt, std::nullopt},
        {"absolute, no home", "/srv/x", std::nullopt, "/srv/x/com.quillora.desktop", "/srv/x/com.quillora.desktop"},
    };
    test::TempDir elsewhere;
    CwdScope cwd(elsewhere.path());  // a relative value must not land in the working folder
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scope per case restores the environment before the next one starts.
        EnvScope env;
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("HOME", c.home);
        auto data = app_data_dir();
        auto config = app_config_dir();
        // value_or turns an error into the path "(error)", so a failed lookup shows up as a plain
        // mismatch.
        if (c.data) EXPECT_EQ(data.value_or("(error)"), fs::path(*c.data));
        else EXPECT_EQ(data.error(), kDataFolderUnavailable);
        if (c.config) EXPECT_EQ(config.value_or("(error)"), fs::path(*c.config));
        else EXPECT_EQ(config.error(), kConfigFolderUnavailable);
    }
}

TEST(AppDirs, RuntimeFolderIgnoresRelativeValues) {
    EnvScope env;
    env.set("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(xdg_runtime_dir(), fs::path("/run/user/7"));
    const std::string own = "quillora-" + std::to_string(::getuid());
    // The relative value is passed over and TMPDIR becomes the parent: for user id 1000 the result
    // is /var/tmp/quillora-1000.
    env.set("XDG_RUNTIME_DIR", "run/user/7");
    env.set("TMPDIR", "/var/tmp");
    EXPECT_EQ(xdg_runtime_dir(), fs::path("/var/tmp") / own);
    // With both variables relative, /tmp is the last resort.
    env.set("TMPDIR", "tmp");
    EXPECT_EQ(xdg_runtime_dir(), fs::path("/tmp") / own);
}

TEST(AppDirs, SameAnswerFromEveryWorkingFolder) {
    test::TempHome home;
    EnvScope env;
    env.set("XDG_DATA_HOME", "relative");
    env.set("HOME", home.root().string());
    const auto from_here = app_data_dir();
    test::TempDir elsewhere;
    CwdScope cwd(elsewhere.path());
    EXPECT_EQ(app_data_dir(), from_here);
    // Two equal errors would also pass the comparison above, so the path itself is checked too.
    EXPECT_EQ(*from_here, home.root() / ".local/share/com.quillora.desktop");
}

}  // namespace
}  // namespace quillora
