/*
 * Gives a test its own data and config folders, with small helpers to write and read whole files
 * there. The variables belong to the process, so of two objects alive at once the later one
 * decides where paths lead.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace quillora::storage::testing {

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary folder for
// one test and removes it afterwards.
class TempHome {
public:
    TempHome() {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillora-test-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        app = root / "data" / "com.quillora.desktop";
    }
    ~TempHome() {
        // The error code overload keeps a failed clean-up from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
    std::filesystem::path app;
};

// Creates missing parent folders first and replaces existing content.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quillora::storage::testing
