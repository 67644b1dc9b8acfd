#pragma once

// Temporary folders for tests: a plain one, and a home whose XDG folders
// point inside it. Both are removed with everything in them afterwards.

#include <filesystem>
#include <string>
#include <string_view>

#include <glib.h>

namespace quillora::test {

class TempDir {
public:
    // A fresh folder named `<prefix>-XXXXXX` under the system's temporary folder.
    explicit TempDir(std::string_view prefix = "quillora-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A temporary folder holding a test's data, config and (when asked) runtime
// folders. Only the runtime folder is created here (private, as the system's
// would be): code under test must find the others missing or make them.
class TempHome {
public:
    struct Options {
        // Point this process's XDG_DATA_HOME and XDG_CONFIG_HOME (and
        // XDG_RUNTIME_DIR with `runtime`) here for the fixture's life.
        bool export_to_process = true;
        // Create a private runtime folder and include XDG_RUNTIME_DIR.
        bool runtime = false;
    };

    TempHome();
    explicit TempHome(Options options, std::string_view prefix = "quillora-test");

    const std::filesystem::path& root() const { return m_dir.path(); }
    std::filesystem::path data() const { return root() / "data"; }
    std::filesystem::path config() const { return root() / "config"; }
    std::filesystem::path runtime() const { return root() / "runtime"; }
    // The program's own data folder inside data().
    std::filesystem::path app() const { return data() / "com.quillora.desktop"; }

    // Sets the XDG variables in a child's environment block (as made by
    // g_get_environ) and answers the new block.
    gchar** add_to(gchar** envp) const;
    // Sets the XDG variables in this process's environment.
    void export_to_process() const;

private:
    TempDir m_dir;
    bool m_runtime;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string file_text(const std::filesystem::path& path);

}  // namespace quillora::test
