#include "lib/commands/speech_commands.hpp"

namespace quillora::lib {

Answer speech_start(App&, SpeechState&, std::string, std::optional<std::string>) { return not_available_yet(); }
Answer speech_stop(App&, SpeechState&, std::uint64_t) { return not_available_yet(); }
Answer speech_cancel(App&, SpeechState&, std::uint64_t) { return not_available_yet(); }
Answer open_speech_settings(App&, std::string) { return not_available_yet(); }

}  // namespace quillora::lib
