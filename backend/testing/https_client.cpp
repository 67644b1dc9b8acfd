/*
 * Sends one HTTPS request at a time and blocks until its answer or failure is known.
 * HttpsClient::send reuses the open stream or has Impl::open connect and do the handshake, then
 * writes the request and reads the answer as asynchronous operations that Impl::run drives to
 * their end. They are asynchronous because Beast's stream deadline acts on such operations. Any
 * failure drops the stream and its buffer, so the following request starts on a new connection.
 */
#include "https_client.hpp"

#include <optional>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace quillora::backend::testing {
namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace bhttp = beast::http;

// Beast reports a passed deadline through whichever operation was running, so the timeout is told
// apart here from that step's own failure.
Failure failure_of(const beast::error_code& ec, Failure otherwise) {
    return ec == beast::error::timeout ? Failure::Timeout : otherwise;
}

}  // namespace

std::string to_string(Failure failure) {
    switch (failure) {
    case Failure::None: return "none";
    case Failure::Connect: return "connect";
    case Failure::Handshake: return "TLS handshake";
    case Failure::Write: return "write";
    case Failure::Read: return "read";
    case Failure::Timeout: return "timeout";
    }
    return "?";
}

struct HttpsClient::Impl {
    std::string host;
    int port;
    std::string from;
    std::chrono::milliseconds timeout{60'000};
    net::io_context io;
    ssl::context tls{ssl::context::tls_client};
    // Refers to `io` and `tls`, so it is declared after them and destroyed before them.
    std::optional<ssl::stream<beast::tcp_stream>> stream;
    beast::flat_buffer buffer;

    // Runs what was started until it is done; the stream's deadline bounds it.
    void run() {
        // Once an io_context has run out of work it counts as stopped, and run() would return at
        // once without the restart.
        io.restart();
        io.run();
    }

    void drop() {
        if (stream) {
            beast::error_code ec;
            stream->next_layer().socket().close(ec);
            stream.reset();
        }
        // Bytes read ahead belong to the old connection and would corrupt the first answer on the
        // next one.
        buffer.clear();
    }

    Failure open() {
        drop();
        stream.emplace(io, tls);
        auto& tcp = stream->next_layer();
        beast::error_code ec;
        // The host must be a numeric address: make_address does no name lookup, and a name ends as
        // Failure::Connect.
        net::ip::tcp::endpoint to(net::ip::make_address(host, ec), static_cast<unsigned short>(port));
        if (ec) return Failure::Connect;
        if (!from.empty()) {
            // The socket must be open before it can be bound. Port 0 lets the system choose one,
            // and the connect below uses the socket as bound.
            tcp.socket().open(to.protocol(), ec);
            if (!ec) tcp.socket().bind({net::ip::make_address(from, ec), 0}, ec);
            if (ec) return Failure::Connect;
        }
        // Set once for the whole opening: the handshake, and the request that send writes
        // afterwards, run under the same deadline.
        tcp.expires_after(timeout);
        // Not a real outcome but a mark for "no handler ran yet", so an operation that never
        // finished cannot pass for success.
        beast::error_code result = net::error::would_block;
        tcp.async_connect(to, [&](beast::error_code e) { result = e; });
        run();
        if (result) return failure_of(result, Failure::Connect);
        tcp.socket().set_option(net::ip::tcp::no_delay(true), ec);
        stream->set_verify_mode(ssl::verify_peer);
        // The certificate must name the host or address connected to, besides being signed by what
        // `ca_file` holds.
        stream->set_verify_callback(ssl::host_name_verification(host));
        stream->async_handshake(ssl::stream_base::client, [&](beast::error_code e) { result = e; });
        run();
        if (result) return failure_of(result, Failure::Handshake);
        return Failure::None;
    }
};

HttpsClient::HttpsClient(std::string host, int port, const std::string& ca_file) : m_impl(std::make_unique<Impl>()) {
    m_impl->host = std::move(host);
    m_impl->port = port;
    beast::error_code ec;
    // A file that cannot be read leaves nothing trusted: every handshake fails.
    m_impl->tls.load_verify_file(ca_file, ec);
}

// Defined here because destroying the unique_ptr needs the complete Impl.
HttpsClient::~HttpsClient() { m_impl->drop(); }

void HttpsClient::bind_to(std::string address) {
    m_impl->from = std::move(address);
    // A kept connection still has the old local address, so it is dropped and the next request
    // opens one from the new address.
    m_impl->drop();
}

void HttpsClient::set_timeout(std::chrono::milliseconds timeout) { m_impl->timeout = timeout; }

void HttpsClient::close() { m_impl->drop(); }

Result HttpsClient::send(const std::string& method, const std::string& target, const http::Headers& headers,
                         const std::string& body) {
    Impl& s = *m_impl;
    if (s.stream) {
        // A kept stream still has the deadline of its last request; without a new one this request
        // could time out at once.
        s.stream->next_layer().expires_after(s.timeout);
    } else if (Failure f = s.open(); f != Failure::None) {
        s.drop();
        return f;
    }
    bhttp::request<bhttp::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(11);
    if (headers.find("Host") == headers.end()) req.set(bhttp::field::host, s.host + ":" + std::to_string(s.port));
    // insert adds a field without replacing one of the same name, so repeated headers are sent as
    // given.
    for (const auto& [name, value] : headers) req.insert(name, value);
    req.body() = body;
    // Sets Content-Length. Methods that normally carry a body get "Content-Length: 0" when it is
    // empty; a GET without a body goes without the field.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") req.prepare_payload();
    bhttp::response_parser<bhttp::string_body> parser;
    // Lifts Beast's default size limit, so large answers can be read whole.
    parser.body_limit(boost::none);
    // An answer to HEAD may announce a length but carries no body; without this the parser would
    // wait for bytes that do not come.
    if (method == "HEAD") parser.skip(true);
    beast::error_code wrote = net::error::would_block, read = net::error::would_block;
    bhttp::async_write(*s.stream, req, [&](beast::error_code ec, std::size_t) {
        wrote = ec;
        // Reading starts after a successful write. The handlers refer to local variables, which is
        // sound because run() returns after they have finished.
        if (!ec) bhttp::async_read(*s.stream, s.buffer, parser, [&](beast::error_code e, std::size_t) { read = e; });
    });
    s.run();
    if (wrote || read) {
        s.drop();
        // If the write failed, `read` still holds its starting mark, so `wrote` decides first. The
        // request is not repeated here.
        return failure_of(wrote ? wrote : read, wrote ? Failure::Write : Failure::Read);
    }
    Answer answer;
    auto& message = parser.get();
    answer.status = message.result_int();
    for (const auto& field : message) answer.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    answer.body = std::move(message.body());
    if (!message.keep_alive()) s.drop();
    return answer;
}

Result HttpsClient::post(const std::string& target, http::Headers headers, const std::string& body,
                         const std::string& content_type) {
    // The caller's own Content-Type wins. `headers` is a copy, so adding to it leaves the caller's
    // map alone.
    if (headers.find("Content-Type") == headers.end()) headers.emplace("Content-Type", content_type);
    return send("POST", target, headers, body);
}

Result HttpsClient::patch(const std::string& target, http::Headers headers, const std::string& body,
                          const std::string& content_type) {
    if (headers.find("Content-Type") == headers.end()) headers.emplace("Content-Type", content_type);
    return send("PATCH", target, headers, body);
}

}  // namespace quillora::backend::testing
