#include "ota/restart.hpp"

#include <unistd.h>

namespace quillora::ota {

void restart_process(const std::filesystem::path& executable, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    const std::string program = executable.string();
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
}

}  // namespace quillora::ota
