/*
 * Tests when a copy of the program counts as one that may update itself. Each refusal case builds
 * a throwaway installation that would be accepted, changes it in one respect and expects the
 * answer to flip. The program path, environment lookup, dpkg database and root folder are handed
 * over in a probe instead of being taken from the machine. The last test turns to the running test
 * process itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>

#include "ota/installation.hpp"
#include "update_site.hpp"

using namespace quillora::ota;
using namespace quillora::ota::testing;
namespace fs = std::filesystem;

namespace {

// A user's own copy of the program in a folder of its own, a dpkg database
// that lists some other files, and a root without Flatpak's marker. The
// folder's name holds what dpkg-query reads as wildcards, which would match
// another package's file ("opt x/quillora") if they were passed on as such.
struct Installation {
    // The process id keeps parallel test processes apart, but installations within one process
    // share this folder and the destructor of one empties it for the others. Finish probing one
    // before creating the next.
    fs::path base = fs::temp_directory_path() / ("quillora-install-" + std::to_string(getpid()));
    fs::path program = base / "opt [x]*" / "quillora";
    std::map<std::string, std::string> environment;

    Installation() {
        fs::create_directories(program.parent_path());
        fs::create_directories(base / "dpkg" / "info");
        fs::create_directories(base / "root");
        write_file(program, "program");
        fs::permissions(program, fs::perms::owner_all);
        // Read as a pattern, `opt [x]*` matches `opt x`: `[x]` takes the x and `*` takes nothing.
        // An unescaped lookup would therefore find this entry and wrongly tie the program to
        // coreutils.
        install_package("coreutils", "/.\n/bin\n/bin/ls\n/usr/bin/env\n" + (base / "opt x" / "quillora").string() + "\n");
    }
    ~Installation() { fs::remove_all(base); }

    // An installed package in the dpkg database, as dpkg-query reads it.
    void install_package(const std::string& name, const std::string& files) {
        // Appending keeps the coreutils entry when a case adds a second package; the blank line at
        // the end separates the two.
        std::ofstream(base / "dpkg" / "status", std::ios::app)
            << "Package: " << name << "\nStatus: install ok installed\nPriority: optional\nSection: utils\n"
            << "Maintainer: Someone <someone@example.org>\nArchitecture: amd64\nVersion: 1.0\nDescription: a package\n\n";
        write_file(base / "dpkg" / "info" / (name + ".list"), files);
    }

    // The lookup answers as getenv does: null for an unset name, an empty string for one set to
    // nothing. It captures `this` and returns pointers into `environment`, so the installation
    // must outlive the probe.
    InstallationProbe probe() {
        return {program,
                [this](const char* name) -> const char* {
                    auto it = environment.find(name);
                    return it == environment.end() ? nullptr : it->second.c_str();
                },
                base / "dpkg", base / "root"};
    }
};

}  // namespace

TEST(Installation, OnlyAUserPlacedCopyUpdatesItself) {
    Installation plain;
    EXPECT_TRUE(is_self_managed(plain.probe()));

    struct Case {
        const char* what;
        std::function<void(Installation&)> change;
    } cases[] = {
        {"Flatpak by its variable", [](Installation& i) { i.environment["FLATPAK_ID"] = "com.quillora.desktop"; }},
        {"Flatpak by its marker", [](Installation& i) { write_file(i.base / "root" / ".flatpak-info", ""); }},
        {"Snap", [](Installation& i) { i.environment["SNAP"] = "/snap/quillora/7"; }},
        {"listed by a Debian package",
         [](Installation& i) { i.install_package("quillora", "/.\n" + i.program.string() + "\n"); }},
        {"listed by a Debian package under the name its link resolves to",
         [](Installation& i) {
             fs::create_directories(i.base / "bin");
             fs::create_symlink(i.program, i.base / "bin" / "quillora");
             // The list must be written before `program` is switched to the link. It then names
             // only the link's target, and the case is refused only if the link is resolved before
             // the lookup.
             i.install_package("quillora", i.program.string() + "\n");
             i.program = i.base / "bin" / "quillora";
         }},
        {"carrying the Debian package's marker",
         [](Installation& i) {
             // Seen from the program's folder this is `../share/quillora`, as `bin` and `share`
             // lie side by side under an install prefix.
             fs::create_directories(i.base / "share" / "quillora");
             write_file(i.base / "share" / "quillora" / "package-managed", "deb\n");
         }},
        {"gone", [](Installation& i) { fs::remove(i.program); }},
        {"not absolute", [](Installation& i) { i.program = "quillora"; }},
        {"unknown", [](Installation& i) { i.program.clear(); }},
    };
    for (auto& c : cases) {
        Installation installation;
        c.change(installation);
        EXPECT_FALSE(is_self_managed(installation.probe())) << c.what;
    }

    // An empty variable is no Flatpak or Snap.
    Installation empty_vars;
    empty_vars.environment = {{"FLATPAK_ID", ""}, {"SNAP", ""}};
    EXPECT_TRUE(is_self_managed(empty_vars.probe()));
}

TEST(Installation, RemembersTheProgramItStartedFrom) {
    auto first = startup_executable();
    ASSERT_TRUE(first);
    // This is the file name of the test binary, so renaming that binary means changing this line
    // too.
    EXPECT_EQ(first->filename(), "ota_tests");
    EXPECT_EQ(startup_executable(), first);
}
