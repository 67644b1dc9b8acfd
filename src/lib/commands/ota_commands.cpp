#include "lib/commands/ota_commands.hpp"

namespace quillora::lib {

Answer ota_available(App&) { return not_available_yet(); }
Answer ota_check(App&, OtaState&) { return not_available_yet(); }
Answer ota_install(App&, OtaState&) { return not_available_yet(); }

}  // namespace quillora::lib
