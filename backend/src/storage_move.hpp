#pragma once

#include <string>

#include "config.hpp"

namespace quillora::backend {

// Moves the stored objects' bytes into `target` ("database" or "folder") with
// no instance running; answers the process's exit status.
int run_storage_move(Config config, const std::string& target);

}  // namespace quillora::backend
