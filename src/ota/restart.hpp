#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillora::ota {

// Replaces the running process with `executable` started with `args`
// (argv[0] first). Every descriptor the program keeps is close-on-exec, so
// the new image starts clean (its single-instance lock included), and with
// the environment the program was started with. Returns only when the exec
// failed.
void restart_process(const std::filesystem::path& executable, const std::vector<std::string>& args);

}  // namespace quillora::ota
