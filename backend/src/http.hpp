#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace quillora::backend::http {

// Header names compare without regard to case.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Every field as it came, in order; a name may repeat.
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
// The query string's parameters, decoded.
using Params = std::multimap<std::string, std::string>;

// One request as the handlers see it, read whole (its body included) before
// any handler runs.
struct Request {
    std::string method;
    std::string path;  // without the query, percent-decoded
    Headers headers;
    Params params;
    std::string body;
    std::string remote_addr;  // the peer's address as text (IPv4, or IPv6 such as ::ffff:1.2.3.4)

    bool has_header(const std::string& key) const;
    // The `id`-th value of a header ("" when there is none).
    std::string get_header_value(const std::string& key, std::size_t id = 0) const;
    bool has_param(const std::string& key) const;
    std::string get_param_value(const std::string& key, std::size_t id = 0) const;
};

// Where a streamed answer's provider puts its next bytes.
struct DataSink {
    std::function<bool(const char* data, std::size_t size)> write;
};
// Called for the bytes from `offset` on (`length` of them remain) until the
// answer is complete; false ends the connection after what was sent so far.
using ContentProvider = std::function<bool(std::size_t offset, std::size_t length, DataSink& sink)>;

struct Response {
    int status = 200;
    Headers headers;
    std::string body;
    // A streamed answer: its length and its provider (the body stays empty).
    std::size_t content_length = 0;
    ContentProvider content_provider;

    bool has_header(const std::string& key) const;
    std::string get_header_value(const std::string& key, std::size_t id = 0) const;
    // Adds a header; a name or value holding a line break is ignored, so that
    // nothing taken from a request can add headers of its own.
    void set_header(const std::string& key, const std::string& value);
    // The body and its Content-Type (replacing an earlier one).
    void set_content(const std::string& text, const std::string& content_type);
    void set_content(std::string&& text, const std::string& content_type);
    void set_content_provider(std::size_t length, const std::string& content_type, ContentProvider provider);
    // Location and a redirect status (302 unless a 3xx is given).
    void set_redirect(const std::string& url, int redirect_status = 302);
};

// Percent-encoding for one query value: everything but letters, digits and -_.!~*'() is escaped.
std::string encode_query_param(const std::string& value);
// %XX decoded (a % without two hex digits stays); `plus_is_space` for query strings and form bodies.
std::string decode_url(const std::string& text, bool plus_is_space);
// key=value pairs separated by '&', each decoded, added to `params`.
void parse_query_text(const std::string& text, Params& params);

}  // namespace quillora::backend::http
