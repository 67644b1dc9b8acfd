#pragma once

// A private PulseAudio server for tests: a silent output and a virtual
// microphone (the default source) that plays whatever is written into its
// pipe. The server lives in a temporary folder and this process's
// PULSE_SERVER points at it for the fixture's life.

#include <filesystem>
#include <string>
#include <sys/types.h>

#include "support/temp_home.hpp"

namespace quillora::test {

class SoundServer {
public:
    enum class Microphone { Present, Missing };
    explicit SoundServer(Microphone microphone = Microphone::Present);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool running() const { return m_ready; }
    // Writes raw audio (signed 16-bit little-endian, 16 kHz, mono) into the
    // microphone; returns once the server has taken it.
    void speak(const std::string& samples);
    const std::filesystem::path& folder() const { return m_dir.path(); }

private:
    TempDir m_dir{"quillora-sound"};
    pid_t m_pid = -1;
    bool m_ready = false;
};

// Runs a shell command; its standard output.
std::string run_command(const std::string& command);

}  // namespace quillora::test
