#pragma once

// Connections made byte for byte, for what a client library never sends:
// malformed requests, handshakes that stall, requests that never end.
#include <chrono>
#include <string>
#include <vector>

#include <openssl/ssl.h>
#include <sys/types.h>

namespace quillora::backend::testing {

// A TCP connection to 127.0.0.1:`port`, from `from` when given; -1 when it fails.
int connect_tcp(int port, const std::string& from = "");
// Reads until the peer closes `fd` (end of stream or reset) or `limit` passes;
// true when it closed. What arrives is appended to `received` when given.
bool wait_closed(int fd, std::chrono::milliseconds limit, std::string* received = nullptr);
// What a TLS client sends first: a ClientHello, made by OpenSSL.
std::string client_hello();
// The status of each answer in what a connection received, in order.
std::vector<int> answer_statuses(const std::string& received);
// How many files (connections among them) a process holds open.
int open_files(pid_t pid);

// A TLS connection read and written as it is (blocking; the server's
// certificate is not checked: these connections test the server's framing).
class RawTls {
public:
    explicit RawTls(int port, const std::string& from = "");
    ~RawTls();
    RawTls(const RawTls&) = delete;
    RawTls& operator=(const RawTls&) = delete;

    // Connected and past the handshake.
    bool ok() const { return m_ssl != nullptr; }
    bool write(const std::string& bytes);
    // Everything the server sends until it closes the connection; `closed`
    // says whether it did within `limit`.
    std::string read_until_closed(std::chrono::milliseconds limit, bool& closed);

private:
    int m_fd = -1;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
};

}  // namespace quillora::backend::testing
