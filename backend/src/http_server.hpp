#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "config.hpp"
#include "http.hpp"

namespace quillora::backend {

// Runs on a worker thread, never on an I/O thread: it may wait for the
// database, a password hash or another service.
using HttpHandler = std::function<void(const http::Request&, http::Response&)>;

// HTTPS on Boost.Beast over Asio. I/O threads (one per core) accept, run the TLS
// handshakes, read and parse requests and write answers, all asynchronously;
// a pool of `http_threads` workers runs the handler once a request has been
// read whole. Every phase of a connection has its deadline (handshake,
// request head, each body read, each write, idle keep-alive), connections
// are capped per client address and in total, and a request whose framing is
// malformed or ambiguous is answered and its connection closed, so nothing
// after it on that connection is read as a request.
class HttpServer {
public:
    // Loads the certificate and key and raises the open-file limit as far as
    // the connection cap needs; an error names what is wrong.
    static std::expected<std::unique_ptr<HttpServer>, std::string> create(const Config& config, HttpHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; answers the port (a free one when `port` is 0).
    std::expected<int, std::string> listen(const std::string& address, int port);
    // Serves until stop(); requests already being worked on finish first.
    void run();
    // From any thread.
    void stop();

    struct Impl;

private:
    explicit HttpServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quillora::backend
