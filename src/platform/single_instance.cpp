/*
 * Picks the running instance with a non-blocking file lock and passes later starts to it over a
 * Unix socket. acquire_single_instance first checks that the folder is private. It then either
 * takes the lock, binds the socket and leaves listen_forever on a detached thread, or connects and
 * sends one JSON object with the arguments and working folder. The sender shuts down its writing
 * side to mark the end of the message, then waits for "ok". The lock decides the role, so a socket
 * file left by an ended process does not.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/app_dirs.hpp"

namespace quillora::platform {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

// send may take only part of the data, so the loop goes on from `done`. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE that could end the process.
bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the peer stops writing; an error or a receive timeout also ends the loop and returns
// what has arrived. Going over the limit gives an empty string, which is neither valid JSON nor an
// "ok".
std::string read_all(int fd, std::size_t limit) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > limit) return {};
    }
    return out;
}

sockaddr_un socket_address(const std::filesystem::path& path, bool& fits) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string p = path.string();
    // Strictly smaller, to leave room for the terminating zero: with the 108 bytes of Linux, the
    // longest path has 107.
    fits = p.size() < sizeof(address.sun_path);
    if (fits) std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
    return address;
}

// Serves one client at a time and runs the handler on this same thread, so a slow handler delays
// the next start.
void listen_forever(int server, SecondStartHandler on_second) {
    for (;;) {
        const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Keeps a lasting error, such as running out of descriptors, from turning this loop
            // into a busy one.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Only the same user may hand a start over.
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
            ::close(client);
            continue;
        }
        // Without a limit, a client that sends nothing would block all later ones. It applies to
        // each recv, not to the whole message.
        timeval timeout{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const std::string message = read_all(client, kMaxMessage);
        SecondStart start;
        // Bad JSON, a missing key or a wrong type throws; the client is then closed without an
        // "ok" and its sender tries again.
        try {
            auto parsed = nlohmann::json::parse(message);
            for (const auto& a : parsed.at("args")) start.args.push_back(a.get<std::string>());
            start.cwd = parsed.at("cwd").get<std::string>();
        } catch (...) {
            ::close(client);
            continue;
        }
        // Sent before the handler runs, so that the other process need not wait for it.
        write_all(client, "ok");
        ::close(client);
        if (on_second) on_second(std::move(start));
    }
}

}  // namespace

std::expected<InstanceRole, std::string> acquire_single_instance(const std::string& identifier,
                                                                 const std::vector<std::string>& args,
                                                                 const std::string& cwd, SecondStartHandler on_second,
                                                                 std::filesystem::path dir) {
    if (dir.empty()) dir = xdg_runtime_dir();
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected("runtime folder " + dir.string() + " could not be created");
    }
    // lstat looks at the link itself, so a symbolic link is refused. The mask picks the group and
    // other bits: 0700 passes, 0750 does not.
    struct stat info{};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0077) != 0)
        return std::unexpected("runtime folder " + dir.string() + " is not private to this user");

    const auto lock_path = dir / (identifier + ".lock");
    const auto socket_path = dir / (identifier + ".sock");
    // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
    // descriptor and could keep the lock after this process ends.
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return std::unexpected("instance lock could not be opened");

    bool fits = false;
    const sockaddr_un address = socket_address(socket_path, fits);
    if (!fits) return std::unexpected("instance socket path is too long");

    // The kernel drops the lock when the process ends, even by a crash. Holding it is what allows
    // the old socket file to be removed, which would otherwise make bind fail.
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
        // Primary: the lock stays held (the descriptor is never closed).
        ::unlink(socket_path.c_str());
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (server < 0) return std::unexpected("instance socket could not be created");
        // bind creates the socket file with permissions taken from the umask. The umask belongs to
        // the whole process, so it is changed only around this call.
        const mode_t old = ::umask(0077);
        const int bound = ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::umask(old);
        if (bound != 0 || ::listen(server, 8) != 0) {
            ::close(server);
            return std::unexpected("instance socket could not be bound");
        }
        std::thread(listen_forever, server, std::move(on_second)).detach();
        return InstanceRole::Primary;
    }
    ::close(lock);

    // Another instance holds the lock; it may still be binding its socket.
    nlohmann::json message{{"args", args}, {"cwd", cwd}};
    // Arguments need not be valid UTF-8; bad bytes are replaced, where the default handler would
    // throw.
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // With the 50 ms pause, 100 refused connections take about 5 seconds; waiting for an answer
    // can add to that.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const bool sent = write_all(fd, text);
            ::shutdown(fd, SHUT_WR);
            timeval timeout{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            const std::string ack = sent ? read_all(fd, 16) : std::string();
            ::close(fd);
            if (ack == "ok") return InstanceRole::HandedOver;
        } else {
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The running instance did not answer; it still owns the lock, so this
    // start ends all the same.
    return InstanceRole::HandedOver;
}

}  // namespace quillora::platform
