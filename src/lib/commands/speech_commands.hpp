/*
 * Declares the dictation commands, which share one SpeechState: a start takes a locale and an
 * optional mode, while stop and cancel name their session by number.
 */
#pragma once

// Dictation commands.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/commands/common.hpp"

namespace quillora::lib {

Answer speech_start(App& app, SpeechState& speech, std::string locale, std::optional<std::string> mode);  // async
Answer speech_stop(App& app, SpeechState& speech, std::uint64_t session);    // async
Answer speech_cancel(App& app, SpeechState& speech, std::uint64_t session);  // async
Answer open_speech_settings(App& app, std::string page);                     // sync

}  // namespace quillora::lib
