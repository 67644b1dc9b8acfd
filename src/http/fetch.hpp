#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "http/url_scope.hpp"

namespace quillora::http {

// Settles one asynchronous command; may be called on any thread, exactly once.
using Completion = std::function<void(Answer)>;

// Transport settings that only tests set. The program never fills these in, so
// a released build always verifies certificates against the system's
// authorities and connects to the hosts the URLs name.
struct EngineOptions {
    std::string ca_file;                  // trust this certificate file instead of the system store
    std::vector<std::string> connect_to;  // "host:port:connect-host:connect-port" entries
    // The fingerprint of the certificate the user confirmed for a URL's
    // origin, if any: that exact certificate is accepted besides the ones the
    // authorities vouch for (the program asks the chosen cloud server's trust).
    std::function<std::optional<std::string>(const Url&)> confirmed_certificate;
};

// The host side of the page's fetch client: five commands over resource ids.
//
//   fetch            {clientConfig: {method, url, headers: [[name, value]...],
//                     data: base64 text | null, redirect?: "follow" | "error" | "manual",
//                     maxResponseBytes?: number, connectTimeout?: ms}}
//                    -> request id (number). The URL is checked against the scope
//                    here, before anything is sent.
//   fetch_send       {rid: request id}
//                    -> {status, statusText, url, redirected, headers: [[name, value]...],
//                        rid: body id} once the final response's head has arrived
//   fetch_read_body  {rid: body id}
//                    -> {data: base64 text, done: false} for the next piece of the body,
//                       {data: "", done: true} at its end
//   fetch_cancel     {rid: request id} -> null; stops the request before its head arrived
//   fetch_cancel_body {rid: body id}   -> null; stops reading the body and frees it
//
// A redirect (301, 302, 303, 307, 308 with a Location) is followed up to 20
// times when `redirect` is "follow", each hop checked against the scope before
// it connects; Authorization, Cookie and Proxy-Authorization are dropped when a
// hop leaves the origin. "error" fails the request on the first redirect;
// "manual" answers the redirect response itself. Each request runs its blocking
// transfer through `run_blocking` (the application's blocking pool), never on
// the caller's thread; without one, on a thread of its own.
class FetchEngine {
public:
    explicit FetchEngine(EngineOptions options = {});
    ~FetchEngine();
    FetchEngine(const FetchEngine&) = delete;
    FetchEngine& operator=(const FetchEngine&) = delete;

    Answer fetch(const Json& args, const UrlScope& scope);
    using BlockingRunner = std::function<void(std::function<void()>)>;
    void fetch_send(const Json& args, Completion done, const BlockingRunner& run_blocking = {});
    void fetch_read_body(const Json& args, Completion done);
    Answer fetch_cancel(const Json& args);
    Answer fetch_cancel_body(const Json& args);

    // Resources still held (requests not yet answered, bodies not yet read to
    // the end or cancelled); for tests that check nothing is left behind.
    std::size_t open_resources() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// The test switch QUILLORA_TEST_SITE_CA=<certificate file>, off by default and
// never set in a release run: connections to each of `hosts` on port 443 go
// to 127.0.0.1:443 instead, and servers are checked against that file alone.
// Without the switch: no options.
EngineOptions site_test_options(const std::vector<std::string>& hosts);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quillora::http
