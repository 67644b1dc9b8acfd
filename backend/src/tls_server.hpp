#pragma once

#include <filesystem>

#include <httplib.h>
#include <openssl/ssl.h>

namespace quillora::backend {

// HTTPS on cpp-httplib's request handling, with a connection loop of its own
// that fixes two faults of the library's TLS server:
// - requests a client sends back to back (pipelined) sit in the TLS layer's
//   buffer, where the library's wait for the next request does not look, so
//   every one after the first went unanswered; here buffered bytes count as a
//   waiting request;
// - after an error the library answers before any handler ran (a header line
//   over the limit), it read the rest of that request as a next one and
//   answered it too; here such a connection ends after the error's answer
//   (see `close_after_this_answer`).
class TlsServer : public httplib::Server {
public:
    TlsServer(const std::filesystem::path& cert_chain, const std::filesystem::path& key);
    ~TlsServer() override;
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool is_valid() const override;

    // Called while an answer is being made: the connection ends once it is written.
    static void close_after_this_answer();

    // After binding: lets the kernel queue as many new connections as it
    // allows. The library listens with a queue of 5, so a burst of clients
    // connecting at once (a hundred users starting a sync) overflowed it and
    // the dropped ones waited a second or more for their connection attempt
    // to be repeated.
    void widen_listen_queue();

private:
    bool process_and_close_socket(socket_t sock) override;

    SSL_CTX* m_ctx = nullptr;
};

}  // namespace quillora::backend
