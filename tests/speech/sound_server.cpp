/*
 * Starts a pulseaudio child from a script written into the fixture's own folder, then polls until
 * it answers. The constructor points PULSE_SERVER at the folder's socket, so commands run by this
 * process reach that server; the destructor removes the variable and ends the child. A child that
 * does not come up raises no error here and shows only as running() staying false.
 */
#include "sound_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/temp_home.hpp"

namespace quillora::test {

SoundServer::SoundServer(Microphone microphone) {
    const auto dir = m_dir.path();
    std::filesystem::create_directories(dir / "runtime");
    const auto socket = dir / "native";
    std::string script = "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.string() + "\n";
    // With Missing, the script loads the protocol module alone: pactl still gets an answer, but no
    // pipe is created for speak to open.
    if (microphone == Microphone::Present)
        script += "load-module module-null-sink sink_name=silent\n"
                  "load-module module-pipe-source source_name=microphone file=" + (dir / "microphone").string() +
                  " format=s16le rate=16000 channels=1\n"
                  "set-default-sink silent\n"
                  "set-default-source microphone\n";
    write_file(dir / "server.pa", script);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string script = (dir / "server.pa").string();
        ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                 "--disallow-exit", "--use-pid-file=no", "-F", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    // 500 rounds of 20 ms give the server at least ten seconds; a child that exited with 127 uses
    // up the same wait.
    for (int i = 0; i < 500 && !m_ready; ++i) {
        // The cheap file checks come first, so pactl is run only once the socket and any expected
        // pipe exist.
        if (std::filesystem::exists(socket) &&
            (microphone == Microphone::Missing || std::filesystem::exists(dir / "microphone")) &&
            std::system("pactl info >/dev/null 2>&1") == 0)
            m_ready = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SoundServer::~SoundServer() {
    ::unsetenv("PULSE_SERVER");
    // After a failed fork m_pid is -1, and kill(-1) would signal every process this user may
    // signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void SoundServer::speak(const std::string& samples) {
    int fd = ::open((m_dir.path() / "microphone").c_str(), O_WRONLY);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < samples.size()) {
        // A pipe may take fewer bytes than offered, so each round goes on from what was already
        // written.
        ssize_t n = ::write(fd, samples.data() + written, samples.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The exit status is dropped; a command that cannot be started and one that prints nothing both
// give an empty string.
std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

}  // namespace quillora::test
