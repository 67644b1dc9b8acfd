/*
 * Plays the client in the sign-in tests, over plain loopback sockets or by running curl and
 * Chromium as child processes. `exchange` connects, sends and leaves the reply to `read_all`;
 * tests that hold a connection open take the descriptor from `connect_login_port` and must close
 * it themselves. Reads poll in short slices against a deadline, so a server that never closes
 * cannot hang a test.
 */
#include "login_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quillora::test {

namespace {
sockaddr_in login_address() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53682);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
}  // namespace

int connect_login_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = login_address();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is a normal close and a negative value an error such as a reset; both end the
        // reply, and the bytes read so far are returned.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

bool closed_without_reply(int fd) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char byte;
        ssize_t n = ::recv(fd, &byte, 1, 0);
        // A reset counts as a close, because the kernel sends one when the server closes a socket
        // that still holds unread bytes, such as part of a dripped request.
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    return false;
}

std::string exchange(const std::string& bytes, std::chrono::milliseconds drip) {
    int fd = connect_login_port();
    if (fd < 0) return "(no connection)";
    if (drip.count() == 0) {
        if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } else {
        for (char c : bytes) {
            // Polling without waiting only looks: whatever has arrived stays in the socket for
            // `read_all`.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) break;  // the server answered or closed
            ::send(fd, &c, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(drip);
        }
    }
    std::string reply = read_all(fd);
    ::close(fd);
    return reply;
}

namespace {
std::string output_of(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "(" + command + " did not start)";
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}
}  // namespace

// Single quotes keep the shell from acting on `?` and `&`, so the url must not contain a single
// quote.
std::string curl(const std::string& url) { return output_of("curl -s -i --max-time 20 '" + url + "'"); }

std::string run_browser(const std::string& url, const std::string& language, const std::string& profile) {
    return output_of("timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                     "--disable-background-networking --disable-component-update --disable-sync --user-data-dir='" +
                     profile + "' --accept-lang=" + language + " --dump-dom '" + url + "' 2>/dev/null");
}

bool login_port_free() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Without this, connections lingering in TIME_WAIT would make a port without a listener look
    // taken.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = login_address();
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

}  // namespace quillora::test
