#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "http.hpp"

namespace quillora::backend::testing {

// Why a request got no answer.
enum class Failure { None, Connect, Handshake, Write, Read, Timeout };
std::string to_string(Failure failure);

struct Answer {
    int status = 0;
    http::Headers headers;
    std::string body;
    bool has_header(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string get_header_value(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// An answer, or why there is none.
class Result {
public:
    Result(Failure failure) : m_failure(failure) {}
    Result(Answer answer) : m_answer(std::move(answer)) {}
    explicit operator bool() const { return m_failure == Failure::None; }
    const Answer* operator->() const { return &m_answer; }
    const Answer& operator*() const { return m_answer; }
    Failure error() const { return m_failure; }

private:
    Failure m_failure = Failure::None;
    Answer m_answer;
};

// The HTTPS client the backend's tests and benchmarks talk to quillora-server
// with (Boost.Beast): it trusts only the certificate in `ca_file`, checked
// against the host it connects to, may send from a given local address, and
// keeps its connection for the next request until the server closes it.
// One thread at a time.
class HttpsClient {
public:
    HttpsClient(std::string host, int port, const std::string& ca_file);
    ~HttpsClient();
    HttpsClient(const HttpsClient&) = delete;
    HttpsClient& operator=(const HttpsClient&) = delete;

    // Connections come from this local address (127.x.y.z: another client to the server's limits).
    void bind_to(std::string address);
    // The longest one request may take, its connection and handshake included (60 s unless set).
    void set_timeout(std::chrono::milliseconds timeout);

    Result send(const std::string& method, const std::string& target, const http::Headers& headers = {},
                const std::string& body = "");
    Result get(const std::string& target, const http::Headers& headers = {}) { return send("GET", target, headers); }
    Result post(const std::string& target, http::Headers headers, const std::string& body, const std::string& content_type);
    Result patch(const std::string& target, http::Headers headers, const std::string& body, const std::string& content_type);
    // Ends the kept connection (the next request opens a new one).
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quillora::backend::testing
