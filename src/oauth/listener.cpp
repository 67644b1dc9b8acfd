#include "oauth/listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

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

// One accepted connection, served side by side with the others: its request
// is collected as its bytes arrive, then it is judged, answered and closed.
struct Connection {
    int fd = -1;
    Clock::time_point opened;
    Clock::time_point last_read;  // the read time-out counts from the last bytes
    std::string request;
    std::string reply;            // once judged: the 400 reply, being written
    std::size_t sent = 0;
    Clock::time_point write_until;

    bool writing() const { return !reply.empty(); }
    // When this connection must be looked at even if nothing happens on it.
    Clock::time_point due(const ListenerTimes& times) const {
        return writing() ? write_until : std::min(last_read + times.read_timeout, opened + times.connection_deadline);
    }
    // Whether the request is all there is to read: the empty line, or the cap.
    bool complete() const {
        return request.size() >= kRequestCap ||
               (request.size() >= 4 && request.find("\r\n\r\n") != std::string::npos);
    }
};

// Writes what it can of a 400 reply without waiting; true once the
// connection is done with (all written, or the client is gone).
bool write_some(Connection& c) {
    while (c.sent < c.reply.size()) {
        ssize_t n = ::send(c.fd, c.reply.data() + c.sent, c.reply.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n <= 0) return true;
        c.sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads once (at most 1,024 bytes); true when reading is over for this
// connection: the request is complete, or the stream ended or failed.
bool read_some(Connection& c, Clock::time_point now) {
    char chunk[kReadChunk];
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n < 0) return errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK;
    if (n == 0) return true;
    c.request.append(chunk, static_cast<std::size_t>(n));
    c.last_read = now;
    return c.complete();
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

// The listener serves its connections side by side in one thread, so that
// clients that connect and send nothing, or drip their bytes, cannot hold
// back the browser's callback: each is judged on what it sent by its read
// time-out or its deadline, and beyond `max_connections` open at once the
// longest open is closed without a reply. A browser sends its request as
// soon as it connects, so it is never the longest open.
class Loop {
public:
    explicit Loop(const Listener& listener) : m_listener(listener) {}
    ~Loop() {
        for (auto& c : m_connections) ::close(c.fd);
    }

    enum class End { Callback, NoCallback, Superseded };

    End run() {
        for (;;) {
            if (m_listener.past_limit()) return End::NoCallback;
            if (!m_listener.current()) return End::Superseded;
            wait();
            const auto now = Clock::now();
            if (serve_connections(now)) return End::Callback;
            if (m_accept_ready && !accept_waiting(now)) return End::NoCallback;
        }
    }

private:
    // Waits for a connection, bytes, room to write or the next due time, at
    // most one idle pause, so that the limit and a cancel are seen in time.
    void wait() {
        const auto& times = m_listener.times;
        m_polled.clear();
        m_polled.push_back({m_listener.socket_fd, POLLIN, 0});
        auto wake = Clock::now() + times.idle_pause;
        for (const auto& c : m_connections) {
            m_polled.push_back({c.fd, static_cast<short>(c.writing() ? POLLOUT : POLLIN), 0});
            wake = std::min(wake, c.due(times));
        }
        auto left = std::chrono::duration_cast<milliseconds>(wake - Clock::now());
        if (left < milliseconds(0)) left = milliseconds(0);
        // Rounded up, so that a due time is not woken for a millisecond early again and again.
        int ready = ::poll(m_polled.data(), m_polled.size(), static_cast<int>(left.count()) + 1);
        if (ready < 0) {
            for (auto& p : m_polled) p.revents = 0;
        }
        m_accept_ready = m_polled[0].revents != 0;
    }

    // Moves every connection on; true when one brought the callback.
    bool serve_connections(Clock::time_point now) {
        const auto& times = m_listener.times;
        std::vector<Connection> kept;
        kept.reserve(m_connections.size());
        bool accepted = false;
        for (std::size_t i = 0; i < m_connections.size(); ++i) {
            Connection& c = m_connections[i];
            const short events = i + 1 < m_polled.size() && m_polled[i + 1].fd == c.fd ? m_polled[i + 1].revents : 0;
            bool done = false;
            if (accepted) {
                done = true;  // the listener ends: the rest are closed without a reply
            } else if (c.writing()) {
                done = (events != 0 && write_some(c)) || now >= c.write_until;
            } else {
                bool judge = events != 0 && read_some(c, now);
                judge = judge || now >= c.due(times);
                if (judge) {
                    if (auto callback = judge_request(c.request)) {
                        answer_callback(c, *callback);
                        accepted = true;
                        done = true;
                    } else {
                        c.reply = bad_request_reply();
                        c.write_until = now + times.read_timeout;
                        done = write_some(c);
                    }
                }
            }
            if (done) ::close(c.fd);
            else kept.push_back(std::move(c));
        }
        m_connections = std::move(kept);
        return accepted;
    }

    std::optional<std::string> judge_request(const std::string& request) const {
        if (!storage::is_utf8(request)) return std::nullopt;
        return parse_login_callback(request, m_listener.expected_path);
    }

    // The page is written in full (each write waiting at most the write
    // time-out) before the interface hears of the callback.
    void answer_callback(const Connection& c, const std::string& callback) const {
        int flags = fcntl(c.fd, F_GETFL);
        if (flags >= 0 && fcntl(c.fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
            set_timeout(c.fd, SO_SNDTIMEO, m_listener.times.read_timeout);
        write_all(c.fd, ok_reply());
        if (m_listener.hooks.on_callback) m_listener.hooks.on_callback(callback);
    }

    // Accepts the connections waiting now; false on an accept error that
    // ends the listener.
    bool accept_waiting(Clock::time_point now) {
        for (int round = 0; round < 64; ++round) {
            sockaddr_storage peer{};
            socklen_t peer_len = sizeof peer;
            int fd = ::accept4(m_listener.socket_fd, reinterpret_cast<sockaddr*>(&peer), &peer_len,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                if (retry_accept(errno)) continue;
                return false;
            }
            if (!loopback_peer(peer)) {
                ::close(fd);
                continue;
            }
            if (m_connections.size() >= std::max<std::size_t>(1, m_listener.times.max_connections)) {
                ::close(m_connections.front().fd);
                m_connections.erase(m_connections.begin());
            }
            Connection c;
            c.fd = fd;
            c.opened = c.last_read = now;
            c.request.reserve(4096);
            m_connections.push_back(std::move(c));
        }
        return true;
    }

    const Listener& m_listener;
    std::vector<Connection> m_connections;  // in the order they were accepted
    std::vector<pollfd> m_polled;           // the listening socket, then one per connection
    bool m_accept_ready = false;
};

void oauth_listener_thread(const Listener& listener) {
    Loop::End end;
    {
        Loop loop(listener);
        end = loop.run();
    }  // every connection is closed here
    if (end != Loop::End::Superseded && listener.current()) {
        if (auto active = listener.access.active.lock()) **active = false;
        if (end == Loop::End::NoCallback && listener.hooks.on_timeout) listener.hooks.on_timeout();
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
