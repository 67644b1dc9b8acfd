#pragma once

// In-app updates. ota_install ends or restarts the program on success, so a
// successful install never answers.

#include "lib/commands/common.hpp"
#include "ota/ota.hpp"

namespace quillora::lib {

Answer ota_available(App& app);                       // sync
ota::CheckAnswer ota_check(App& app, OtaState& ota);  // async
Answer ota_install(App& app, OtaState& ota);          // async

// At start-up, off the UI thread: removes what a killed install left behind.
void remove_update_leftovers();

}  // namespace quillora::lib
