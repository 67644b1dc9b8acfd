// A figure of this process's /proc/self/status, for the benchmarks that watch
// their own memory.
#pragma once

#include <fstream>
#include <string>

namespace quillora::bench {

// The value of `field` (e.g. "VmHWM:") in KiB, or -1 when the line is missing.
inline long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

}  // namespace quillora::bench
