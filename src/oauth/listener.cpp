#include "oauth/listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <sodium.h>

#include "oauth/callback.hpp"
#include "storage/identifiers.hpp"

namespace quillora::oauth {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 1024;
constexpr std::size_t kRequestCap = 16384;

struct Listener {
    LoginAccess access;
    ListenerHooks hooks;
    ListenerTimes times;
    std::string expected_path;
    std::string redirect_uri;
    int socket_fd;
    std::uint64_t generation;
    Clock::time_point started = Clock::now();

    bool current() const { return access.generation.load() == generation; }
    bool past_limit() const { return Clock::now() - started >= times.limit; }
};

// How serving one connection ended.
enum class Served { Rejected, Accepted, Abandoned };

bool loopback_peer(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return false;
}

void set_timeout(int fd, int option, milliseconds value) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(value.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((value.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);  // a failure leaves the system's default
}

void write_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the browser went away or stopped reading: nothing more to do
        sent += static_cast<std::size_t>(n);
    }
}

// Reads the request: until the empty line, 16,384 bytes, a read that times
// out, fails or ends the stream, or the connection's deadline. Nothing when
// the listener was cancelled or reached its limit meanwhile.
std::optional<std::string> read_request(const Listener& listener, int fd) {
    const auto deadline = Clock::now() + listener.times.connection_deadline;
    std::string bytes;
    bytes.reserve(4096);
    while (bytes.size() < kRequestCap) {
        if (bytes.size() >= 4 && bytes.find("\r\n\r\n") != std::string::npos) break;
        // Wait for the next bytes in short slices, watching for a cancel and
        // the listener's limit between them.
        const auto read_deadline = std::min(Clock::now() + listener.times.read_timeout, deadline);
        bool readable = false;
        while (!readable) {
            if (!listener.current() || listener.past_limit()) return std::nullopt;
            auto left = std::chrono::duration_cast<milliseconds>(read_deadline - Clock::now());
            if (left <= milliseconds(0)) break;
            pollfd p{fd, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(std::min(left, milliseconds(100)).count()));
            if (ready < 0 && errno != EINTR) break;
            readable = ready > 0;
        }
        if (!readable) break;  // a time-out: judge what was read
        char chunk[kReadChunk];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

Served serve(const Listener& listener, int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return Served::Rejected;
    set_timeout(fd, SO_RCVTIMEO, listener.times.read_timeout);
    set_timeout(fd, SO_SNDTIMEO, listener.times.read_timeout);

    auto request = read_request(listener, fd);
    if (!request) return Served::Abandoned;
    std::optional<std::string> callback;
    if (storage::is_utf8(*request)) callback = parse_login_callback(*request, listener.expected_path);
    if (!callback) {
        write_all(fd, bad_request_reply());
        return Served::Rejected;
    }
    write_all(fd, ok_reply());
    if (listener.hooks.on_callback) listener.hooks.on_callback(*callback);
    return Served::Accepted;
}

bool retry_accept(int error) {
    // Errors of one pending connection that Linux reports through accept
    // (see accept(2)), and interruptions: the listening socket is still fine.
    switch (error) {
        case EAGAIN:
        case EINTR:
        case ECONNABORTED:
        case ENETDOWN:
        case EPROTO:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

void oauth_listener_thread(const Listener& listener) {
    enum class End { Callback, NoCallback, Superseded } end = End::NoCallback;
    for (;;) {
        if (listener.past_limit()) break;
        if (!listener.current()) {
            end = End::Superseded;
            break;
        }
        sockaddr_storage peer{};
        socklen_t peer_len = sizeof peer;
        int fd = ::accept4(listener.socket_fd, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!retry_accept(errno)) break;
            pollfd p{listener.socket_fd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(listener.times.idle_pause.count()));
            continue;
        }
        if (!loopback_peer(peer)) {
            ::close(fd);
            continue;
        }
        Served served = serve(listener, fd);
        ::close(fd);
        if (served == Served::Accepted) {
            end = End::Callback;
            break;
        }
    }
    if (end != End::Superseded && listener.current()) {
        if (auto active = listener.access.active.lock()) **active = false;
        if (end == End::NoCallback && listener.hooks.on_timeout) listener.hooks.on_timeout();
    }
    ::close(listener.socket_fd);
}

std::string random_path() {
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return std::string("/auth/") + hex;
}

}  // namespace

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

std::optional<int> bind_login_listener(int attempts, milliseconds pause) {
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            int on = 1;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(kLoginPort);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // SO_REUSEADDR lets a new sign-in bind while the last one's
            // connections linger in TIME_WAIT; it does not allow two listeners.
            if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, SOMAXCONN) == 0)
                return fd;
            ::close(fd);
        }
        if (attempt < attempts) std::this_thread::sleep_for(pause);
    }
    return std::nullopt;
}

std::expected<std::string, std::string> start_oauth_loopback(LoginAccess access, ListenerHooks hooks,
                                                             const BlockingPoster& post, ListenerTimes times,
                                                             const ThreadStarter& start_thread) {
    auto refuse = [](const char* text) { return std::unexpected(std::string(text)); };
    {
        auto active = access.active.lock();
        if (!active) return refuse(kLockFailed);
        if (**active) return refuse(kInProgress);
    }
    auto bound = speech::await_blocking(post, [times] { return bind_login_listener(times.bind_attempts, times.bind_pause); });
    if (!bound || !*bound) return refuse(kPortUnavailable);
    const int fd = **bound;

    auto listener = std::make_shared<Listener>(Listener{access, std::move(hooks), times, {}, {}, fd, 0});
    {
        auto active = access.active.lock();
        if (!active || **active) {
            ::close(fd);
            return refuse(active ? kInProgress : kLockFailed);
        }
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            ::close(fd);
            return refuse(kCouldNotStart);
        }
        listener->expected_path = random_path();
        listener->redirect_uri = "http://127.0.0.1:" + std::to_string(kLoginPort) + listener->expected_path;
        **active = true;
        listener->generation = ++access.generation;
    }
    std::string redirect = listener->redirect_uri;
    try {
        start_thread([listener] { oauth_listener_thread(*listener); });
    } catch (...) {
        // No thread will ever clear the flag: do it here, or no sign-in
        // could start again for the rest of the run.
        if (auto active = access.active.lock(); active && access.generation.load() == listener->generation)
            **active = false;
        ::close(fd);
        return refuse(kCouldNotStart);
    }
    return redirect;
}

std::expected<void, std::string> cancel_oauth_loopback(LoginAccess access) {
    ++access.generation;
    auto active = access.active.lock();
    if (!active) return std::unexpected(std::string(kLockFailed));
    **active = false;
    return {};
}

}  // namespace quillora::oauth
