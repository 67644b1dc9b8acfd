/*
 * Serves HTTP requests over OpenSSL by giving the library's server class its own connection loop.
 * The constructor builds one SSL_CTX; for an accepted socket, process_and_close_socket makes an
 * SSL from it, does the handshake and hands a fresh TlsStream to process_request for each request.
 * TlsStream polls the socket before it calls OpenSSL, unless decrypted bytes already wait, so the
 * configured timeouts bound those waits. A thread-local flag lets code running inside a request
 * ask the loop to stop after it.
 */
#include "tls_server.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

namespace quillora::backend {
namespace {

// Thread-local because close_after_this_answer is static and is told no connection:
// process_request runs on the loop's own thread, so a flag set during it reaches the right loop.
thread_local bool t_close_after = false;

// Seconds and microseconds become whole milliseconds: 0 s and 100'000 µs give 100. A hang-up or
// socket error counts as ready too, so the caller's next SSL call meets the failure at once
// instead of waiting out the time.
bool wait_for(int sock, short events, time_t sec, time_t usec) {
    pollfd p{sock, events, 0};
    int ms = static_cast<int>(sec * 1000 + usec / 1000);
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

// On failure `ip` and `port` keep the caller's values. The numeric flags avoid a name lookup and
// make `serv` plain digits, which atoi needs.
void address_of(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int r = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                 : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (r != 0) return;
    char host[NI_MAXHOST];
    char serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(serv);
    }
}

// One TLS connection as the library's request handling reads and writes it.
class TlsStream : public httplib::Stream {
public:
    TlsStream(int sock, SSL* ssl, time_t read_sec, time_t read_usec, time_t write_sec, time_t write_usec)
        : m_sock(sock), m_ssl(ssl), m_read_sec(read_sec), m_read_usec(read_usec), m_write_sec(write_sec),
          m_write_usec(write_usec) {}

    bool is_readable() const override {
        // Bytes OpenSSL has already decrypted no longer show up in poll, so they are asked for
        // first.
        return SSL_pending(m_ssl) > 0 || wait_for(m_sock, POLLIN, m_read_sec, m_read_usec);
    }
    bool is_writable() const override { return wait_for(m_sock, POLLOUT, m_write_sec, m_write_usec); }

    ssize_t read(char* ptr, size_t size) override {
        if (SSL_pending(m_ssl) == 0 && !is_readable()) return -1;
        int n = SSL_read(m_ssl, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
        // A closed connection and an error both reach the library as -1.
        return n > 0 ? n : -1;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        int n = SSL_write(m_ssl, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
        return n > 0 ? n : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(m_sock, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(m_sock, false, ip, port); }
    socket_t socket() const override { return m_sock; }

private:
    int m_sock;
    SSL* m_ssl;
    time_t m_read_sec, m_read_usec, m_write_sec, m_write_usec;
};

}  // namespace

TlsServer::TlsServer(const std::filesystem::path& cert_chain, const std::filesystem::path& key) {
    m_ctx = SSL_CTX_new(TLS_server_method());
    if (!m_ctx) return;
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(m_ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // The last check catches a key that does not belong to the certificate. Any failure leaves
    // m_ctx null, which is what is_valid reports.
    if (SSL_CTX_use_certificate_chain_file(m_ctx, cert_chain.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(m_ctx) != 1) {
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
}

TlsServer::~TlsServer() {
    if (m_ctx) SSL_CTX_free(m_ctx);
}

bool TlsServer::is_valid() const { return m_ctx != nullptr; }

void TlsServer::close_after_this_answer() { t_close_after = true; }

void TlsServer::widen_listen_queue() {
    // listen() again on a listening socket changes only its queue's length.
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

bool TlsServer::process_and_close_socket(socket_t sock) {
    // A client that stalls in the handshake or mid-request holds its thread for the read timeout at most.
    timeval rt{static_cast<time_t>(read_timeout_sec_), static_cast<suseconds_t>(read_timeout_usec_)};
    timeval wt{static_cast<time_t>(write_timeout_sec_), static_cast<suseconds_t>(write_timeout_usec_)};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof rt);
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &wt, sizeof wt);
    SSL* ssl = SSL_new(m_ctx);
    bool served = false;
    if (ssl && SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1) {
        served = true;
        for (size_t left = keep_alive_max_count_; left > 0; --left) {
            // The next request may already wait in the TLS buffer; otherwise
            // wait for bytes on the socket while the connection may idle.
            if (SSL_pending(ssl) == 0) {
                bool ready = false;
                // Waiting in slices of 100 ms lets a stopping server leave idle connections soon:
                // a keep-alive of 5 s means up to 50 slices, with is_running asked before each.
                for (time_t waited_ms = 0; !ready && is_running() && waited_ms < keep_alive_timeout_sec_ * 1000;
                     waited_ms += 100) {
                    ready = wait_for(sock, POLLIN, 0, 100'000);
                }
                if (!ready) break;
            }
            TlsStream stream(sock, ssl, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
            bool last = left == 1 || !is_running();
            bool closed = false;
            // Cleared before each request, since the thread may still carry the flag from an
            // earlier request or connection.
            t_close_after = false;
            bool ok = process_request(stream, last, closed, [ssl](httplib::Request& req) { req.ssl = ssl; });
            if (!ok || closed || last || t_close_after) break;
        }
        SSL_shutdown(ssl);
    }
    // SSL_free does not close a descriptor given by SSL_set_fd, so the socket is closed
    // separately, also when the handshake failed.
    if (ssl) SSL_free(ssl);
    // OpenSSL's error queue belongs to the thread; leftovers could be mistaken for errors of the
    // next connection it serves.
    ERR_clear_error();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

}  // namespace quillora::backend
