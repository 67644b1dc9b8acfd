#include <gtest/gtest.h>
#include <gio/gdesktopappinfo.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support/temp_home.hpp"
#include "system/autostart.hpp"

namespace quillora::system {
namespace {

namespace fs = std::filesystem;

using test::TempDir;
using test::file_text;

TEST(AutostartEntry, IsWrittenReadBackAndRemoved) {
    TempDir config("quillora-autostart");
    const fs::path dir = config.path() / "autostart";
    AutostartLauncher launcher("Quillora", dir, "/opt/quillora/quillora", {"--background"});
    EXPECT_EQ(launcher.is_enabled(), false);

    ASSERT_TRUE(launcher.enable().has_value());
    EXPECT_EQ(launcher.is_enabled(), true);
    const std::string entry = file_text(dir / "Quillora.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=/opt/quillora/quillora --background\n"), std::string::npos);
    EXPECT_NE(entry.find("\nTryExec=/opt/quillora/quillora\n"), std::string::npos);
    // Enabling again leaves one entry and no temporary file behind.
    ASSERT_TRUE(launcher.enable().has_value());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    ASSERT_TRUE(launcher.disable().has_value());
    EXPECT_FALSE(fs::exists(dir / "Quillora.desktop"));
    EXPECT_EQ(launcher.is_enabled(), false);
    // Disabling what is off is fine.
    EXPECT_TRUE(launcher.disable().has_value());
}

// An entry the desktop switched off without removing it reads as off, as the session reads it:
// Hidden (every desktop) and X-GNOME-Autostart-enabled (GNOME's startup applications).
TEST(AutostartEntry, EntrySwitchedOffByTheDesktopReadsAsOff) {
    const std::pair<const char*, bool> cases[] = {
        {"Hidden=true\n", false},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled=true\n", true},
        {"Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        {"X-GNOME-Autostart-enabled=maybe\n", true},
    };
    for (const auto& [keys, enabled] : cases) {
        TempDir config("quillora-autostart");
        const fs::path dir = config.path() / "autostart";
        fs::create_directories(dir);
        std::ofstream(dir / "Quillora.desktop") << "[Desktop Entry]\nType=Application\nExec=x\n" << keys;
        AutostartLauncher launcher("Quillora", dir, "/usr/bin/quillora", {"--background"});
        EXPECT_EQ(launcher.is_enabled(), enabled) << keys;
    }
}

TEST(AutostartEntry, UnreadableOrUnwritablePlacesAreErrors) {
    TempDir config("quillora-autostart");
    // The autostart "folder" is a file: nothing can be created inside it.
    const fs::path blocked = config.path() / "autostart";
    std::ofstream(blocked) << "not a folder";
    AutostartLauncher launcher("Quillora", blocked, "/usr/bin/quillora", {"--background"});
    EXPECT_FALSE(launcher.enable().has_value());
    EXPECT_EQ(file_text(blocked), "not a folder");

    // An entry that is a folder cannot be read as an entry.
    const fs::path dir = config.path() / "other";
    fs::create_directories(dir / "Quillora.desktop");
    AutostartLauncher odd("Quillora", dir, "/usr/bin/quillora", {"--background"});
    EXPECT_FALSE(odd.is_enabled().has_value());
}

TEST(DesktopExecLine, QuotesAndEscapesByTheDesktopEntryRules) {
    struct Case {
        std::vector<std::string> argv;
        std::string expected;
    } cases[] = {
        {{"/usr/bin/quillora", "--background"}, "/usr/bin/quillora --background"},
        {{"/opt/My Apps/quillora", "--background"}, "\"/opt/My Apps/quillora\" --background"},
        {{"/opt/say \"hi\"/q"}, "\"/opt/say \\\\\"hi\\\\\"/q\""},
        {{"/opt/back\\slash/q"}, "\"/opt/back\\\\\\\\slash/q\""},
        {{"/opt/$HOME/q"}, "\"/opt/\\\\$HOME/q\""},
        {{"/opt/100%/q"}, "/opt/100%%/q"},
        {{"/opt/it's/q"}, "\"/opt/it's/q\""},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop_exec_line(c.argv), c.expected) << c.argv[0];
    EXPECT_FALSE(desktop_exec_line({std::string("/opt/bell\x07/q")}).has_value());
    EXPECT_FALSE(desktop_exec_line({std::string("/opt/\xFF/q")}).has_value());
}

// Another copy's entry (a copy the user placed, or one since removed) and
// which program start at login runs after this copy has started.
TEST(AutostartEntry, IsTakenOverWhenItStartsNothingOrTheUserPlacedCopyMeetsThePackage) {
    TempDir root("quillora-autostart");
    const fs::path placed = root.path() / "Apps/quillora";
    fs::create_directories(placed.parent_path());
    std::ofstream(placed) << "#!/bin/sh\n";
    fs::permissions(placed, fs::perms::owner_all);
    const fs::path not_executable = root.path() / "Apps/readme";
    std::ofstream(not_executable) << "text";
    const fs::path gone = root.path() / "Removed/quillora";
    const fs::path self = "/usr/bin/quillora";

    struct Case {
        const char* what;
        std::optional<fs::path> entry;  // the program the existing entry starts; none: start at login is off
        bool packaged;
        fs::path expected;  // the program the entry starts afterwards; empty: no entry
    } cases[] = {
        {"off stays off", std::nullopt, true, {}},
        {"a removed copy's entry", gone, false, self},
        {"a removed copy's entry, package", gone, true, self},
        {"an entry starting a file that is no program", not_executable, false, self},
        {"the user's other copy, both placed by the user", placed, false, placed},
        {"the user's copy when the package's starts", placed, true, self},
        {"already this program", self, true, self},
    };
    for (const Case& c : cases) {
        const fs::path dir = root.path() / "autostart";
        fs::remove_all(dir);
        if (c.entry) {
            ASSERT_TRUE(AutostartLauncher("Quillora", dir, *c.entry, {"--background"}).enable().has_value());
        }
        AutostartLauncher launcher("Quillora", dir, self, {"--background"});
        auto adopted = launcher.adopt_entry(c.packaged);
        ASSERT_TRUE(adopted.has_value()) << c.what;
        EXPECT_EQ(*adopted, c.entry && c.expected != *c.entry) << c.what;
        if (c.expected.empty()) {
            EXPECT_FALSE(fs::exists(dir / "Quillora.desktop")) << c.what;
        } else {
            EXPECT_EQ(launcher.entry_program(), c.expected) << c.what;
            EXPECT_NE(file_text(dir / "Quillora.desktop").find(" --background\n"), std::string::npos) << c.what;
        }
    }

    // A hidden entry (switched off in the session's settings) is left alone.
    const fs::path dir = root.path() / "autostart";
    std::ofstream(dir / "Quillora.desktop") << "[Desktop Entry]\nType=Application\nExec=" << gone.string()
                                            << "\nHidden=true\n";
    EXPECT_EQ(AutostartLauncher("Quillora", dir, self, {"--background"}).adopt_entry(true), false);
}

// The entry as a desktop session starts it: GLib parses the Exec line and
// runs the program. An executable in a folder full of awkward characters
// must receive exactly its own path and "--background". (A '%' is left to the
// table above: GLib looks the program up before it undoes the doubled '%'.)
TEST(AutostartEntry, StartsTheProgramAtAnAwkwardPathWithTheBackgroundArgument) {
    TempDir root("quillora-autostart");
    const fs::path folder = root.path() / "My \"Quillora\" $HOME it's \\ back`tick` (x) & y";
    fs::create_directories(folder);
    const fs::path program = folder / "quillora app";
    const fs::path record = root.path() / "argv.txt";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << record.string() << ".tmp'\nmv '" << record.string()
               << ".tmp' '" << record.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);

    const fs::path dir = root.path() / "autostart";
    AutostartLauncher launcher("Quillora", dir, program, {"--background"});
    ASSERT_TRUE(launcher.enable().has_value());

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename((dir / "Quillora.desktop").c_str());
    ASSERT_NE(info, nullptr);
    GError* error = nullptr;
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
    g_object_unref(info);
    for (int i = 0; i < 400 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(file_text(record), program.string() + "\n--background\n");
}

}  // namespace
}  // namespace quillora::system
