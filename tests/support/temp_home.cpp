/*
 * Creates uniquely named folders that vanish with their owner, and points the XDG variables into
 * one, for this process or for a child's environment block. TempHome builds on TempDir, whose
 * folder exists before the paths below it are used. Two helpers write and read whole files byte
 * for byte.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace quillora::test {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so tmpl then holds the real name.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder from " + tmpl);
    m_path = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload reports failures without throwing, which a destructor must not do.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

TempHome::TempHome() : TempHome(Options{}) {}

TempHome::TempHome(Options options, std::string_view prefix) : m_dir(prefix), m_runtime(options.runtime) {
    if (m_runtime) {
        fs::create_directories(runtime());
        // Sets mode 0700 whatever the umask left.
        fs::permissions(runtime(), fs::perms::owner_all);
    }
    if (options.export_to_process) export_to_process();
}

gchar** TempHome::add_to(gchar** envp) const {
    // Each call may reallocate the block; callers must go on with the returned pointer.
    envp = g_environ_setenv(envp, "XDG_DATA_HOME", data().c_str(), TRUE);
    envp = g_environ_setenv(envp, "XDG_CONFIG_HOME", config().c_str(), TRUE);
    if (m_runtime) envp = g_environ_setenv(envp, "XDG_RUNTIME_DIR", runtime().c_str(), TRUE);
    return envp;
}

void TempHome::export_to_process() const {
    ::setenv("XDG_DATA_HOME", data().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    if (m_runtime) ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty one.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quillora::test
