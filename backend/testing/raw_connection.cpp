/*
 * Gives tests direct access to sockets and TLS bytes, below the level of an HTTP client.
 * connect_tcp opens a plain connection to this machine, on which a test can send the bytes of
 * client_hello or watch for the end with wait_closed; RawTls puts a TLS session on such a
 * connection. The waiting functions fix a deadline at the start and poll for what is left of it.
 * answer_statuses and open_files turn received text and a process's state into something to
 * compare.
 */
#include "raw_connection.hpp"

#include <cerrno>
#include <filesystem>
#include <regex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillora::backend::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever". A passed deadline
// gives 0, which makes poll look once and return.
int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// Returns a blocking socket that the caller must close, or -1. A non-empty `from` is a numeric
// IPv4 address; the zeroed port lets the system choose one.
int connect_tcp(int port, const std::string& from) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool wait_closed(int fd, std::chrono::milliseconds limit, std::string* received) {
    auto deadline = Clock::now() + limit;
    char buf[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // After 300 ms of a 1000 ms limit this waits at most 700 ms more, so data that arrives
        // does not restart the time.
        int ready = ::poll(&p, 1, ms_left(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            if (received) received->append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // An orderly end (0) and a failure such as a reset both count as closed; false means the
        // time ran out or poll failed.
        return true;
    }
}

std::string client_hello() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    // The SSL takes ownership of both memory buffers, so SSL_free releases them as well.
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);
    SSL_do_handshake(ssl);  // wants the server's answer: what it wrote so far is the hello
    char* data = nullptr;
    long n = BIO_get_mem_data(out, &data);
    // `data` points into the output buffer, so the bytes must be copied before SSL_free.
    std::string hello(data, static_cast<std::size_t>(n));
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return hello;
}

std::vector<int> answer_statuses(const std::string& received) {
    // Searches the whole text, bodies included, and needs the space after the code. Two answers
    // with 200 and 431 give {200, 431} in the order received.
    static const std::regex status_line("HTTP/1\\.1 ([0-9]{3}) ");
    std::vector<int> out;
    for (auto it = std::sregex_iterator(received.begin(), received.end(), status_line); it != std::sregex_iterator(); ++it) {
        out.push_back(std::stoi((*it)[1]));
    }
    return out;
}

int open_files(pid_t pid) {
    std::error_code ec;
    int n = 0;
    // Counts the entries of Linux's /proc directory for the process. The error-code forms do not
    // throw on a failed read: a directory that cannot be opened gives 0.
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

RawTls::RawTls(int port, const std::string& from) {
    m_fd = connect_tcp(port, from);
    if (m_fd < 0) return;
    m_ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(m_ctx);
    SSL_set_fd(ssl, m_fd);
    if (SSL_connect(ssl) == 1) {
        // Kept only after a completed handshake: write and read_until_closed test m_ssl to see
        // whether there is a session.
        m_ssl = ssl;
    } else {
        SSL_free(ssl);
        ERR_clear_error();
    }
}

RawTls::~RawTls() {
    if (m_ssl) SSL_free(m_ssl);
    if (m_ctx) SSL_CTX_free(m_ctx);
    // SSL_free leaves a descriptor given by SSL_set_fd open, so it is closed here.
    if (m_fd >= 0) ::close(m_fd);
    ERR_clear_error();
}

bool RawTls::write(const std::string& bytes) {
    if (!m_ssl) return false;
    // Nothing to send is a success; SSL_write itself returns 0 for a failure.
    if (bytes.empty()) return true;
    bool ok = SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    ERR_clear_error();
    return ok;
}

std::string RawTls::read_until_closed(std::chrono::milliseconds limit, bool& closed) {
    std::string out;
    closed = false;
    if (!m_ssl) return out;
    auto deadline = Clock::now() + limit;
    char buf[16384];
    for (;;) {
        // Decrypted bytes that OpenSSL holds do not wake poll, so the socket is waited on only
        // when none are left.
        if (SSL_pending(m_ssl) == 0) {
            pollfd p{m_fd, POLLIN, 0};
            int ready = ::poll(&p, 1, ms_left(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
        }
        int n = SSL_read(m_ssl, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // No application data was complete yet, so the loop waits again under the same deadline.
        if (SSL_get_error(m_ssl, n) == SSL_ERROR_WANT_READ) continue;
        // Covers a TLS close, a bare end of the connection and an error alike. When the time runs
        // out first, `closed` stays false and the bytes so far are returned.
        closed = true;
        break;
    }
    ERR_clear_error();
    return out;
}

}  // namespace quillora::backend::testing
