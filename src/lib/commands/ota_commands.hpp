#pragma once

// In-app updates. ota_install ends or restarts the program on success, so a
// successful install never answers.

#include "lib/commands/common.hpp"

namespace quillora::lib {

Answer ota_available(App& app);                  // sync
Answer ota_check(App& app, OtaState& ota);       // async
Answer ota_install(App& app, OtaState& ota);     // async

}  // namespace quillora::lib
