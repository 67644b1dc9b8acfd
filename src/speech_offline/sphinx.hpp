#pragma once

// The offline recogniser of this platform: CMU PocketSphinx with the
// language models installed on the machine, listening to the default audio
// source of the PulseAudio server.

#include <filesystem>
#include <memory>

#include "speech_offline/recognizer.hpp"

namespace quillora::speech_offline {

// `model_dir` holds one folder per installed model (Debian's
// pocketsphinx-en-us puts en-us there).
std::shared_ptr<RecognizerBackend> sphinx_backend(std::filesystem::path model_dir);

// The folder the system's models are installed in.
std::filesystem::path system_model_dir();

}  // namespace quillora::speech_offline
