#include "ota/restart.hpp"

#include <stdlib.h>
#include <unistd.h>

#include "common/heap_trim.hpp"

namespace quillora::ota {

void restart_process(const std::filesystem::path& executable, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    const std::string program = executable.string();
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    // The new program starts from the environment this one was started
    // with, and adds its own heap settings again; it would otherwise take
    // them for the user's and pass them on to a browser opened for a link.
    for (const auto& before : common::environment_before_trim()) {
        if (before.value) ::setenv(before.name.c_str(), before.value->c_str(), 1);
        else ::unsetenv(before.name.c_str());
    }
    ::execv(program.c_str(), argv.data());
}

}  // namespace quillora::ota
