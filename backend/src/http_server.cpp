#include "http_server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <openssl/err.h>
#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "limits.hpp"

namespace quillora::backend {
namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;
using std::chrono::seconds;

// A request body (JSON, an upload) is read whole before its handler runs.
constexpr std::size_t kBodyLimit = 40 * 1024 * 1024;
// One line of a request head, and the whole head.
constexpr std::size_t kLineLimit = 8 * 1024;
constexpr std::size_t kHeadLimit = 32 * 1024;
// An answer goes out in pieces of this size, each with its own deadline, so
// a slow but steady reader of a large object is not cut off.
constexpr std::size_t kWritePiece = 64 * 1024;
// After the last answer on a connection: how long its closing may take (the
// TLS close and what the client still sends, read and dropped so that the
// answer is not lost to a reset).
constexpr seconds kLinger{2};

// A body that grows with the bytes that arrive, never by the length a
// request announces (which would let one reserve 40 MB with a header line).
struct GrowingBody {
    using value_type = std::string;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(bhttp::header<isRequest, Fields>&, value_type& body) : m_body(body) {}
        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
            std::size_t n = net::buffer_size(buffers);
            std::size_t old = m_body.size();
            m_body.resize(old + n);
            net::buffer_copy(net::buffer(m_body.data() + old, n), buffers);
            ec = {};
            return n;
        }
        void finish(beast::error_code& ec) { ec = {}; }

    private:
        value_type& m_body;
    };
};

using RequestParser = bhttp::request_parser<GrowingBody>;
using TlsStream = ssl::stream<beast::tcp_stream>;

bool equals_ignoring_case(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

std::string trimmed(std::string_view s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// Why a request was refused before any handler saw it.
struct Refusal {
    int status;
    std::string message;
};

// What the fields of a parsed head still allow, beyond the parser's own
// checks: a body length from one source only, no transfer coding but
// chunked, a method this server serves, a path.
std::optional<Refusal> check_head(const bhttp::request<GrowingBody>& head) {
    if (head.version() != 10 && head.version() != 11) return Refusal{400, "Only HTTP/1.0 and HTTP/1.1 are served."};
    std::vector<std::string> codings;
    bool has_transfer_encoding = false;
    for (const auto& field : head) {
        if (field.name() != bhttp::field::transfer_encoding) continue;
        has_transfer_encoding = true;
        std::string_view value = field.value();
        std::size_t start = 0;
        while (start <= value.size()) {
            std::size_t comma = std::min(value.find(',', start), value.size());
            std::string coding = trimmed(value.substr(start, comma - start));
            if (!coding.empty()) codings.push_back(coding);
            start = comma + 1;
        }
    }
    if (has_transfer_encoding) {
        if (head.find(bhttp::field::content_length) != head.end()) {
            return Refusal{400, "A request may not carry both Content-Length and Transfer-Encoding."};
        }
        if (head.version() == 10) return Refusal{400, "An HTTP/1.0 request may not carry Transfer-Encoding."};
        for (const auto& coding : codings) {
            if (!equals_ignoring_case(coding, "chunked")) {
                return Refusal{501, "The transfer coding \"" + coding + "\" is not supported."};
            }
        }
        if (codings.size() != 1) return Refusal{400, "Transfer-Encoding must name chunked once."};
    }
    static constexpr std::string_view kMethods[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    std::string_view method = head.method_string();
    if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods)) {
        return Refusal{501, "The method " + std::string(method) + " is not supported."};
    }
    std::string_view target = head.target();
    if (!target.starts_with("/")) return Refusal{400, "The request target must be a path."};
    return std::nullopt;
}

// An error of the request's framing or syntax (which is answered), rather
// than of the connection (where nobody is left to answer).
bool is_request_error(const beast::error_code& ec) {
    return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
           ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

Refusal refusal_for(const beast::error_code& ec) {
    if (ec == bhttp::error::body_limit) return {413, "The request body is too large."};
    if (ec == bhttp::error::bad_content_length || ec == bhttp::error::multiple_content_length ||
        ec == bhttp::error::bad_transfer_encoding) {
        return {400, "The request's length is ambiguous or malformed (" + ec.message() + ")."};
    }
    return {400, "The request could not be read (" + ec.message() + ")."};
}

// How many connections each client address holds, and all together.
class ConnectionCount {
public:
    ConnectionCount(int total, int per_address) : m_total_limit(total), m_address_limit(per_address) {}

    enum class Taken { Yes, OverTotal, OverAddress };

    Taken take(const std::string& address) {
        std::lock_guard lock(m_mutex);
        if (m_total >= m_total_limit) return Taken::OverTotal;
        int& mine = m_by_address[address];
        if (mine >= m_address_limit) {
            if (mine == 0) m_by_address.erase(address);
            return Taken::OverAddress;
        }
        ++mine;
        ++m_total;
        return Taken::Yes;
    }

    void give_back(const std::string& address) {
        std::lock_guard lock(m_mutex);
        --m_total;
        auto it = m_by_address.find(address);
        if (it != m_by_address.end() && --it->second == 0) m_by_address.erase(it);
    }

    int total_limit() const { return m_total_limit; }
    int address_limit() const { return m_address_limit; }

private:
    std::mutex m_mutex;
    int m_total_limit;
    int m_address_limit;
    int m_total = 0;
    std::unordered_map<std::string, int> m_by_address;
};

// A line in the log when a cap turns connections away, at most once a
// minute for each cap, with how many were turned away since the last one.
class RefusalLog {
public:
    void note(ConnectionCount::Taken why, const ConnectionCount& count, const std::string& address) {
        int i = why == ConnectionCount::Taken::OverTotal ? 0 : 1;
        std::lock_guard lock(m_mutex);
        ++m_since[i];
        auto now = std::chrono::steady_clock::now();
        if (m_last[i] && now - *m_last[i] < std::chrono::minutes(1)) return;
        m_last[i] = now;
        if (i == 0) {
            std::cerr << "connections: " << m_since[i] << " turned away since the last report: max_connections ("
                      << count.total_limit() << ") are open" << std::endl;
        } else {
            std::cerr << "connections: " << m_since[i] << " turned away since the last report: " << address
                      << " holds max_connections_per_address (" << count.address_limit() << ")" << std::endl;
        }
        m_since[i] = 0;
    }

private:
    std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_last[2];
    long m_since[2] = {0, 0};
};

// The open-file limit raised to its ceiling; answers how many descriptors it allows.
rlim_t raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur;
}

}  // namespace

struct HttpServer::Impl {
    Impl(const Config& config, HttpHandler h, int connections)
        : handshake_timeout(config.handshake_timeout_seconds), head_timeout(config.head_timeout_seconds),
          body_timeout(config.body_timeout_seconds), write_timeout(config.write_timeout_seconds),
          keep_alive(config.keep_alive_seconds), count(connections, config.max_connections_per_address),
          tls(ssl::context::tls_server), handler(std::move(h)), workers(static_cast<std::size_t>(config.http_threads)),
          acceptor(net::make_strand(io)), accept_retry(acceptor.get_executor()) {}

    void accept();
    void admit(tcp::socket socket);

    const seconds handshake_timeout, head_timeout, body_timeout, write_timeout, keep_alive;
    ConnectionCount count;
    RefusalLog refusals;
    ssl::context tls;
    HttpHandler handler;
    std::atomic<bool> stopping{false};
    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    bool stop_requested = false;
    // Declared in this order so that what is still queued when the server
    // ends (sessions waiting for I/O or work) goes while the io_context lives.
    net::io_context io;
    net::thread_pool workers;
    tcp::acceptor acceptor;
    net::steady_timer accept_retry;
};

namespace {

// One client connection, from the accepted socket to its close. Its
// methods run on the connection's strand; a request's handler and a streamed
// answer's provider run on a worker and hand their result back to the strand.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl& server, tcp::socket socket, std::string address, std::string remote_addr)
        : m_server(server), m_tcp(std::move(socket)), m_address(std::move(address)),
          m_remote_addr(std::move(remote_addr)) {}
    ~Session() { m_server.count.give_back(m_address); }

    // Nothing is allocated for TLS until the client sends its first bytes:
    // a connection that stays silent costs a socket and this object.
    void start() {
        m_handshake_deadline = std::chrono::steady_clock::now() + m_server.handshake_timeout;
        m_tcp.expires_at(m_handshake_deadline);
        m_tcp.async_read_some(m_buffer.prepare(2048), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return;
            self->m_buffer.commit(n);
            self->handshake();
        });
    }

private:
    beast::tcp_stream& tcp() { return m_tls ? m_tls->next_layer() : m_tcp; }

    void handshake() {
        m_tls.emplace(std::move(m_tcp), m_server.tls);
        tcp().expires_at(m_handshake_deadline);
        m_tls->async_handshake(ssl::stream_base::server, m_buffer.data(),
                               [self = shared_from_this()](beast::error_code ec, std::size_t used) {
                                   if (ec) return;
                                   self->m_buffer.consume(used);
                                   // The first request's head is due within its deadline from here.
                                   self->tcp().expires_after(self->m_server.head_timeout);
                                   self->begin_head();
                               });
    }

    // Between requests: an idle connection may wait for keep_alive; the next
    // head's deadline starts with its first byte. Bytes already here (a
    // request sent right behind the last one) start it at once.
    void next_request() {
        if (m_buffer.size() > 0) {
            tcp().expires_after(m_server.head_timeout);
            return begin_head();
        }
        // An idle connection keeps no more than a small buffer.
        m_buffer.shrink_to_fit();
        tcp().expires_after(m_server.keep_alive);
        m_tls->async_read_some(m_buffer.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return;
            self->m_buffer.commit(n);
            self->tcp().expires_after(self->m_server.head_timeout);
            self->begin_head();
        });
    }

    void begin_head() {
        m_scanned = 0;
        m_line_start = 0;
        m_lines = 0;
        scan_head();
    }

    // Checks the head's lines as they arrive, before the parser sees them:
    // every line ends with CR LF, no header line continues on the next
    // (obsolete folding), no line or head is over its limit. Empty lines
    // before the request line are skipped.
    void scan_head() {
        std::string_view data(static_cast<const char*>(m_buffer.data().data()), m_buffer.size());
        for (std::size_t i = m_scanned; i < data.size(); ++i) {
            char c = data[i];
            if (c == '\n') {
                if (i == 0 || data[i - 1] != '\r') return refuse({400, "A line of the request ends without CR."});
                if (i - 1 == m_line_start) {
                    if (m_lines > 0) return parse_head(i + 1);
                    // An empty line before the request line: dropped, and the scan starts over.
                    m_buffer.consume(i + 1);
                    data = {static_cast<const char*>(m_buffer.data().data()), m_buffer.size()};
                    m_line_start = 0;
                    i = static_cast<std::size_t>(-1);
                    continue;
                }
                if (m_lines > 0 && (data[m_line_start] == ' ' || data[m_line_start] == '\t')) {
                    return refuse({400, "A header line continues on the next line (obsolete line folding)."});
                }
                ++m_lines;
                m_line_start = i + 1;
                continue;
            }
            if (i > 0 && data[i - 1] == '\r') return refuse({400, "A line of the request holds a CR without LF."});
            if (i - m_line_start >= kLineLimit) {
                return refuse(m_lines == 0 ? Refusal{414, "The request line is too long."}
                                           : Refusal{400, "A header line is too long."});
            }
            if (i >= kHeadLimit) return refuse({431, "The request's headers are too large."});
        }
        m_scanned = data.size();
        m_tls->async_read_some(m_buffer.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return;
            self->m_buffer.commit(n);
            self->scan_head();
        });
    }

    void parse_head(std::size_t length) {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(kHeadLimit + 2));
        m_parser->body_limit(kBodyLimit);
        m_parser->eager(true);
        beast::error_code ec;
        m_parser->put(net::buffer(m_buffer.data().data(), length), ec);
        if (!ec && !m_parser->is_header_done()) ec = bhttp::error::partial_message;
        if (ec) return refuse(refusal_for(ec));
        m_buffer.consume(length);
        if (auto refusal = check_head(m_parser->get())) return refuse(*refusal);
        if (m_parser->is_done()) return dispatch();
        auto expect = m_parser->get()[bhttp::field::expect];
        if (m_parser->get().version() == 11 && equals_ignoring_case(expect, "100-continue")) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            tcp().expires_after(m_server.write_timeout);
            return net::async_write(*m_tls, net::buffer(kContinue),
                                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                        if (!ec) self->read_body();
                                    });
        }
        read_body();
    }

    void read_body() {
        tcp().expires_after(m_server.body_timeout);
        bhttp::async_read_some(*m_tls, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (is_request_error(ec)) return self->refuse(refusal_for(ec));
            // The client went or stalled: nobody to answer.
            if (ec) return;
            if (!self->m_parser->is_done()) return self->read_body();
            self->dispatch();
        });
    }

    void dispatch() {
        if (m_server.stopping) return;
        auto& message = m_parser->get();
        auto req = std::make_shared<http::Request>();
        req->method = std::string(message.method_string());
        std::string_view target = message.target();
        std::size_t question = target.find('?');
        req->path = http::decode_url(std::string(target.substr(0, question)), false);
        if (question != std::string_view::npos) http::parse_query_text(std::string(target.substr(question + 1)), req->params);
        for (const auto& field : message) req->headers.emplace(std::string(field.name_string()), std::string(field.value()));
        req->body = std::move(message.body());
        req->remote_addr = m_remote_addr;
        m_keep_alive = m_parser->keep_alive();
        m_head_only = req->method == "HEAD";
        m_parser.reset();
        net::post(m_server.workers, [self = shared_from_this(), req] {
            auto res = std::make_shared<http::Response>();
            try {
                self->m_server.handler(*req, *res);
            } catch (const std::exception& e) {
                std::cerr << req->method << " " << req->path << ": " << e.what() << "\n";
                server_error(*res);
            } catch (...) {
                std::cerr << req->method << " " << req->path << ": unknown failure\n";
                server_error(*res);
            }
            net::post(self->tcp().get_executor(), [self, res] { self->answer(res); });
        });
    }

    // Answers a request the HTTP layer could not accept, and ends the connection.
    void refuse(const Refusal& refusal) {
        auto res = std::make_shared<http::Response>();
        res->status = refusal.status;
        std::string code = refusal.status == 501 ? "not_implemented" : "bad_request";
        // The shape of the authentication area's errors, which every client reads.
        res->set_content("{\"code\":" + std::to_string(refusal.status) + ",\"error_code\":\"" + code +
                             "\",\"msg\":" + json_string(refusal.message) + "}",
                         "application/json");
        m_keep_alive = false;
        m_head_only = false;
        m_parser.reset();
        answer(res);
    }

    static void server_error(http::Response& res) {
        res.status = 500;
        res.set_content(R"({"message":"The server could not answer this request."})", "application/json");
    }

    static std::string json_string(const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
        return out + "\"";
    }

    void answer(std::shared_ptr<http::Response> res) {
        m_answer = std::move(res);
        http::Response& r = *m_answer;
        if (m_server.stopping || equals_ignoring_case(r.get_header_value("Connection"), "close")) m_keep_alive = false;
        bool streamed = static_cast<bool>(r.content_provider);
        // 1xx, 204 and 304 answers carry no body and no length.
        bool bodiless = r.status < 200 || r.status == 204 || r.status == 304;
        std::size_t length = streamed ? r.content_length : r.body.size();
        if (m_head_only && !streamed && r.body.empty() && r.has_header("Content-Length")) {
            // A HEAD answer names the length its GET would have.
            length = std::strtoull(r.get_header_value("Content-Length").c_str(), nullptr, 10);
        }
        std::string_view reason = bhttp::obsolete_reason(static_cast<bhttp::status>(r.status));
        if (reason.starts_with("<")) reason = {};  // a status Beast has no phrase for
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason) + "\r\n";
        for (const auto& [name, value] : r.headers) {
            if (equals_ignoring_case(name, "Content-Length") || equals_ignoring_case(name, "Transfer-Encoding") ||
                equals_ignoring_case(name, "Connection") || equals_ignoring_case(name, "Keep-Alive")) {
                continue;
            }
            head += name + ": " + value + "\r\n";
        }
        if (!bodiless) {
            if (length > 0 && !r.has_header("Content-Type")) head += "Content-Type: text/plain\r\n";
            head += "Content-Length: " + std::to_string(length) + "\r\n";
        }
        head += m_keep_alive ? "Keep-Alive: timeout=" + std::to_string(m_server.keep_alive.count()) + "\r\n"
                             : std::string("Connection: close\r\n");
        head += "\r\n";
        m_out_head = std::move(head);
        m_head_sent = 0;
        m_out_body = {};
        m_streamed = streamed && !m_head_only && !bodiless;
        m_stream_offset = 0;
        if (!m_head_only && !bodiless && !streamed) m_out_body = r.body;
        write_some();
    }

    // Writes the next piece of the head and body, each piece with its deadline.
    void write_some() {
        std::array<net::const_buffer, 2> pieces;
        std::size_t budget = kWritePiece;
        std::size_t from_head = std::min(budget, m_out_head.size() - m_head_sent);
        pieces[0] = net::buffer(m_out_head.data() + m_head_sent, from_head);
        budget -= from_head;
        std::size_t from_body = std::min(budget, m_out_body.size());
        pieces[1] = net::buffer(m_out_body.data(), from_body);
        tcp().expires_after(m_server.write_timeout);
        net::async_write(*m_tls, pieces, [self = shared_from_this(), from_head, from_body](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->m_head_sent += from_head;
            self->m_out_body.remove_prefix(from_body);
            if (self->m_head_sent < self->m_out_head.size() || !self->m_out_body.empty()) return self->write_some();
            if (self->m_streamed && self->m_stream_offset < self->m_answer->content_length) return self->provide();
            self->answered();
        });
    }

    // The next bytes of a streamed answer, made on a worker (they may come
    // from the database); a provider that fails, gives nothing or too much
    // ends the connection, so the client sees a cut answer, not a wrong one.
    void provide() {
        net::post(m_server.workers, [self = shared_from_this()] {
            std::size_t offset = self->m_stream_offset;
            std::size_t left = self->m_answer->content_length - offset;
            self->m_chunk.clear();
            http::DataSink sink{[&](const char* data, std::size_t size) {
                self->m_chunk.append(data, size);
                return true;
            }};
            bool ok = self->m_answer->content_provider(offset, left, sink);
            ok = ok && !self->m_chunk.empty() && self->m_chunk.size() <= left;
            net::post(self->tcp().get_executor(), [self, ok] {
                if (!ok) return self->abort();
                self->m_stream_offset += self->m_chunk.size();
                self->m_out_body = self->m_chunk;
                self->write_some();
            });
        });
    }

    void answered() {
        m_answer.reset();
        m_chunk.clear();
        if (m_keep_alive && !m_server.stopping) return next_request();
        finish();
    }

    // The TLS close, then the sending side shut and whatever the client
    // still sends read and dropped until it closes too or kLinger is over.
    void finish() {
        tcp().expires_after(kLinger);
        m_tls->async_shutdown([self = shared_from_this()](beast::error_code) {
            beast::error_code ec;
            self->tcp().socket().shutdown(tcp::socket::shutdown_send, ec);
            if (!ec) self->drain();
        });
    }

    void drain() {
        m_buffer.clear();
        tcp().async_read_some(m_buffer.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec) self->drain();
        });
    }

    void abort() {
        beast::error_code ec;
        tcp().socket().shutdown(tcp::socket::shutdown_both, ec);
        tcp().close();
    }

    HttpServer::Impl& m_server;
    beast::tcp_stream m_tcp;  // until the handshake begins; then inside m_tls
    std::optional<TlsStream> m_tls;
    std::chrono::steady_clock::time_point m_handshake_deadline;
    beast::flat_buffer m_buffer;
    std::string m_address;
    std::string m_remote_addr;
    // Reading a head: how far it was checked, where the current line began,
    // how many lines ended.
    std::size_t m_scanned = 0;
    std::size_t m_line_start = 0;
    int m_lines = 0;
    std::optional<RequestParser> m_parser;
    bool m_keep_alive = false;
    bool m_head_only = false;
    // Writing an answer.
    std::shared_ptr<http::Response> m_answer;
    std::string m_out_head;
    std::size_t m_head_sent = 0;
    std::string_view m_out_body;
    bool m_streamed = false;
    std::size_t m_stream_offset = 0;
    std::string m_chunk;
};

}  // namespace

void HttpServer::Impl::accept() {
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors or memory for a moment: try again shortly rather than spin.
            accept_retry.expires_after(std::chrono::milliseconds(100));
            accept_retry.async_wait([this](beast::error_code) { accept(); });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void HttpServer::Impl::admit(tcp::socket socket) {
    beast::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    if (ec) return;
    // Counted by the address the guessing limits count (IPv6 per /64).
    http::Request who;
    who.remote_addr = peer.address().to_string();
    std::string address = client_address(who);
    auto taken = count.take(address);
    if (taken != ConnectionCount::Taken::Yes) {
        refusals.note(taken, count, address);
        return;  // the socket closes as it goes
    }
    socket.set_option(tcp::no_delay(true), ec);
    std::make_shared<Session>(*this, std::move(socket), std::move(address), std::move(who.remote_addr))->start();
}

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::create(const Config& config, HttpHandler handler) {
    // Descriptors besides the connections: the database pool, files the
    // workers read or write, the log, the mail and AI services.
    const rlim_t reserve = static_cast<rlim_t>(config.pool_size + config.http_threads + 64);
    rlim_t files = raise_open_file_limit();
    rlim_t room = files > reserve ? files - reserve : 0;
    if (room == 0) {
        return std::unexpected("the open-file limit (" + std::to_string(files) + ") leaves no room for connections; raise it to at least " +
                               std::to_string(static_cast<rlim_t>(config.max_connections) + reserve) +
                               " (LimitNOFILE= in the service unit, ulimit -n in a shell)");
    }
    int connections = config.max_connections;
    if (room < static_cast<rlim_t>(connections)) {
        connections = static_cast<int>(room);
        std::cout << "connections: at most " << connections << " at once, since the open-file limit is " << files
                  << "; raise it to " << static_cast<rlim_t>(config.max_connections) + reserve
                  << " for max_connections (" << config.max_connections << ")" << std::endl;
    }
    auto impl = std::make_unique<Impl>(config, std::move(handler), connections);
    SSL_CTX* ctx = impl->tls.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // An idle kept-alive connection gives its TLS buffers back.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_use_certificate_chain_file(ctx, config.tls_cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, config.tls_key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        return std::unexpected("cannot load the TLS certificate or key");
    }
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

HttpServer::~HttpServer() = default;

std::expected<int, std::string> HttpServer::listen(const std::string& address, int port) {
    beast::error_code ec;
    auto ip = net::ip::make_address(address, ec);
    if (ec) return std::unexpected("cannot listen on " + address + ": not an IP address");
    tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    auto& acceptor = m_impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    // As many waiting connections as the kernel allows: a burst of clients
    // connecting at once is not dropped and retried seconds later.
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected("cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
    return acceptor.local_endpoint().port();
}

void HttpServer::run() {
    Impl& s = *m_impl;
    s.accept();
    // TLS (handshakes, and the encryption of every answer) is most of the
    // I/O threads' work: one per core, so that many clients opening
    // connections at once are served by all of them.
    int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 16);
    std::vector<std::thread> io_threads;
    for (int i = 0; i < threads; ++i) io_threads.emplace_back([&s] { s.io.run(); });
    {
        std::unique_lock lock(s.stop_mutex);
        s.stop_cv.wait(lock, [&s] { return s.stop_requested; });
    }
    s.stopping = true;
    net::post(s.acceptor.get_executor(), [&s] {
        beast::error_code ec;
        s.acceptor.close(ec);
        s.accept_retry.cancel();
    });
    // Requests being worked on finish (their answers may not reach the client).
    s.workers.join();
    s.io.stop();
    for (auto& t : io_threads) t.join();
}

void HttpServer::stop() {
    {
        std::lock_guard lock(m_impl->stop_mutex);
        m_impl->stop_requested = true;
    }
    m_impl->stop_cv.notify_all();
}

}  // namespace quillora::backend
