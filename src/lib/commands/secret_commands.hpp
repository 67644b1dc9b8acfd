#pragma once

// Settings kept in the protected per-user store instead of the workspace file.

#include <optional>
#include <string>

#include "lib/commands/common.hpp"

namespace quillora::lib {

Answer read_secret_setting(App& app, StorageAccess& storage, std::string name);  // async
Answer write_secret_setting(App& app, StorageAccess& storage, std::string name,
                            std::optional<std::string> value);  // async

}  // namespace quillora::lib
