/*
 * Carries out HTTP requests in steps: fetch checks and registers a request, fetch_send starts its
 * transfer on a worker, and fetch_read_body hands out the body in base64 pieces. The worker runs
 * libcurl, whose callbacks parse the head, answer the send and queue body bytes in the shared
 * Request, waiting while the reader lags behind. A request is known by one id until its head is
 * answered and by a second id for its body. Where two locks are held at once, the request's mutex
 * is taken before the tables' mutex, and new code must keep that order.
 */
#include "http/fetch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <sodium.h>

#include "common/ascii.hpp"
#include "http/curl_library.hpp"
#include "http/tls_pin.hpp"

namespace quillora::http {
namespace {

constexpr int kMaxRedirects = 20;
constexpr std::size_t kMaxQueuedBytes = 1 << 20;  // the transfer waits while this much is unread
constexpr std::size_t kMaxChunkBytes = 64 * 1024;  // at most this much per fetch_read_body answer

const char* const kNotAllowed = "url not allowed on the configured scope";
const char* const kCancelled = "request cancelled";
const char* const kUnknownRid = "unknown resource id";

// Error fails the request on a redirect, while Manual hands the redirect response itself to the
// caller.
enum class RedirectMode { Follow, Error, Manual };

struct Response {
    int status = 0;
    std::string status_text;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> location;
};

// One request, shared by the calls that refer to its id and by the worker. Shared ownership keeps
// it alive for the worker after a cancel has taken it out of the tables.
struct Request {
    // Set by fetch; the worker owns them afterwards.
    std::string method;
    Url url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    RedirectMode redirect = RedirectMode::Follow;
    std::optional<std::uint64_t> max_body;
    long connect_timeout_ms = 0;
    UrlScope scope;
    std::uint64_t rid = 0;

    // Held for writing the fields below, which the worker and the callers both touch. `space` is
    // waited on with it.
    std::mutex mutex;
    std::condition_variable space;
    // Stays true once set, so a second fetch_send for the same id is refused and cannot start a
    // second transfer.
    bool sent = false;
    bool cancelled = false;
    // Empty once the send is answered. Whoever moves it out under the lock is the one to answer,
    // which keeps the answer from being given twice.
    Completion send_done;
    bool head_delivered = false;
    std::uint64_t body_rid = 0;
    std::deque<std::string> chunks;
    // The sum of the sizes in `chunks`; code that changes one must change the other, or the worker
    // waits wrongly.
    std::size_t queued = 0;
    // Counts what has arrived, not what is unread, since the body limit applies to the whole body.
    std::uint64_t received = 0;
    bool finished = false;
    // The first reason is kept: fail and the cancel calls set it just when it is empty, so a
    // cancel is not later reported as a libcurl error.
    std::optional<std::string> error;
    // Set by fetch_read_body when there is nothing to answer yet, so a waiting read means that
    // `chunks` was empty.
    Completion pending_read;
};

using Table = std::map<std::uint64_t, std::shared_ptr<Request>>;

// The characters HTTP allows in a method or header name. Blanks, colons and line ends are outside
// the set, so a name cannot break out of its line.
bool is_token_char(unsigned char c) {
    if (is_ascii_alnum(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}
bool is_token(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_token_char(c); });
}
// Line ends are stripped at the back because libcurl passes header lines with them. A bare "\r\n"
// becomes empty, which is how on_header finds the end of the head.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Headers the transport itself owns; a page's value for them is dropped, as a
// browser's fetch drops them.
bool transport_header(std::string_view lower_name) {
    // Compared exactly, so the caller passes the name in lower case.
    static constexpr std::string_view kNames[] = {"host", "content-length", "transfer-encoding", "connection",
                                                  "keep-alive", "upgrade", "te", "trailer", "expect",
                                                  "cookie", "cookie2"};
    return std::find(std::begin(kNames), std::end(kNames), lower_name) != std::end(kNames);
}

// Credentials that must not travel to another origin after a redirect.
bool credential_header(std::string_view lower_name) {
    return lower_name == "authorization" || lower_name == "proxy-authorization" || lower_name == "cookie";
}

// Headers that describe a request body and go when a redirect turns the request into a GET.
bool body_header(std::string_view lower_name) {
    return lower_name == "content-type" || lower_name == "content-encoding" || lower_name == "content-language" ||
           lower_name == "content-location";
}

// The fragment is not sent to servers. It stays in request.url, which the answer reports and a
// redirect may inherit from.
std::string url_for_transport(const Url& url) {
    Url copy = url;
    copy.fragment.reset();
    return copy.href();
}

// Gives 5 for 5, and nothing for -1, 5.0 or "5"; callers turn nothing into a refusal or an unknown
// id.
std::optional<std::uint64_t> whole_number(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::uint64_t> read_rid(const Json& args) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("rid");
    if (it == args.end()) return std::nullopt;
    return whole_number(*it);
}

// Takes up to 64 KB from the front of the queue; the caller holds the request's lock. A single
// chunk of 100,000 bytes gives 65,536 now and leaves 34,464 at the front. A full answer is no
// multiple of three bytes and so ends in base64 padding: answers must be decoded one by one, not
// joined as text.
Json chunk_answer(Request& request) {
    std::string data;
    while (!request.chunks.empty() && data.size() < kMaxChunkBytes) {
        std::string& front = request.chunks.front();
        std::size_t take = std::min(front.size(), kMaxChunkBytes - data.size());
        data.append(front, 0, take);
        if (take == front.size()) request.chunks.pop_front();
        else front.erase(0, take);
        request.queued -= take;
    }
    return Json{{"data", base64_encode(data)}, {"done", false}};
}

}  // namespace

// State that the engine and its workers own together, so a worker can still reach the tables and
// the count while the engine is being destroyed.
struct FetchEngine::Shared {
    EngineOptions options;
    mutable std::mutex mutex;
    // Starts at 1 because fail and finish use 0 for "no body to release". Both tables draw from
    // it, so a request id is not also a body id.
    std::uint64_t next_rid = 1;
    Table requests;  // by request id, until the head is answered or the request fails
    Table bodies;    // by body id, until the body is read to its end or cancelled

    std::uint64_t add(Table& table, std::shared_ptr<Request> request) {
        std::lock_guard lock(mutex);
        std::uint64_t rid = next_rid++;
        table.emplace(rid, std::move(request));
        return rid;
    }
    // Returns a shared owner, so the request outlives its removal from the table by another
    // thread.
    std::shared_ptr<Request> find(Table& table, std::uint64_t rid) {
        std::lock_guard lock(mutex);
        auto it = table.find(rid);
        return it == table.end() ? nullptr : it->second;
    }
    void remove(Table& table, std::uint64_t rid) {
        std::lock_guard lock(mutex);
        table.erase(rid);
    }

    // Transfers whose worker has not returned yet. The engine waits for them when it goes: a
    // worker left running would still be inside libcurl and OpenSSL while the process exits and
    // their exit handlers tear down the state it uses.
    std::size_t running = 0;
    // Signalled when `running` falls to zero; wait_for_transfers rechecks the count, so a wake-up
    // without cause does no harm.
    std::condition_variable all_ended;
    void transfer_started() {
        std::lock_guard lock(mutex);
        ++running;
    }
    void transfer_ended() {
        std::lock_guard lock(mutex);
        if (--running == 0) all_ended.notify_all();
    }
    void wait_for_transfers() {
        std::unique_lock lock(mutex);
        all_ended.wait(lock, [this] { return running == 0; });
    }
};

namespace {

// Everything one worker needs while a transfer runs.
struct Transfer {
    // The flags are touched by the worker thread alone and so need no lock. in_head and
    // redirect_pending start afresh with each hop, while redirected stays set for the final
    // answer.
    std::shared_ptr<FetchEngine::Shared> shared;
    std::shared_ptr<Request> request;
    Response response;
    bool in_head = true;
    bool redirect_pending = false;
    bool redirected = false;
};

bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Answers the send with the final response's head and opens its body
// resource; false when the request was cancelled meanwhile (nothing is opened).
bool deliver_head(Transfer& t) {
    auto& request = *t.request;
    Json headers = Json::array();
    for (const auto& [name, value] : t.response.headers) headers.push_back(Json::array({name, value}));
    Completion done;
    std::uint64_t body_rid = 0;
    {
        std::lock_guard lock(request.mutex);
        // The send may have been answered already by fetch_cancel, which takes send_done away;
        // opening a body then would leave an entry that nobody has the id of.
        if (request.cancelled || !request.send_done) return false;
        // Registered before the answer goes out, so the id works as soon as the caller learns it.
        // This takes the tables' lock inside the request's lock.
        body_rid = t.shared->add(t.shared->bodies, t.request);
        request.head_delivered = true;
        request.body_rid = body_rid;
        done = std::move(request.send_done);
        request.send_done = nullptr;
    }
    t.shared->remove(t.shared->requests, request.rid);
    // Called with no lock held, so a completion that turns straight to fetch_read_body does not
    // block on this request's mutex.
    done(Json{{"status", t.response.status},  {"statusText", t.response.status_text},
              {"url", request.url.href()},     {"redirected", t.redirected},
              {"headers", std::move(headers)}, {"rid", body_rid}});
    return true;
}

// Gets one header line per call. Returning `n` goes on; another count makes libcurl abort the
// transfer, and run then works out why from the flags and the request's state.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (!t.in_head) return n;  // trailers
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new status line starts a new response, which drops the headers of an interim one such
        // as 103 before the final 200.
        t.response = Response{};
        auto space = line.find(' ');
        if (space == std::string_view::npos) return 0;
        std::string_view rest = line.substr(space + 1);
        auto code = rest.substr(0, 3);
        if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); }))
            return 0;
        t.response.status = std::stoi(std::string(code));
        // Skips the three digits and the blank: "200 OK" gives "OK", and a line without a reason
        // gives an empty text.
        t.response.status_text = rest.size() > 4 ? std::string(trim(rest.substr(4))) : "";
        return n;
    }
    if (trim(line).empty()) {
        // in_head stays true here, so the final response's status line is still parsed.
        if (t.response.status >= 100 && t.response.status < 200) return n;  // an interim response
        t.in_head = false;
        if (is_redirect_status(t.response.status) && t.response.location &&
            t.request->redirect != RedirectMode::Manual) {
            t.redirect_pending = true;
            return 0;  // the redirect's own body is never read
        }
        // A redirect status without a Location, or one in manual mode, comes here and is delivered
        // like any other response.
        return deliver_head(t) ? n : 0;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name(trim(line.substr(0, colon)));
    std::string value(trim(line.substr(colon + 1)));
    if (ascii_lower(name) == "location") t.response.location = value;
    t.response.headers.emplace_back(std::move(name), std::move(value));
    return n;
}

// Queues a piece of the body and blocks the transfer while the reader lags. Returning 0 aborts it,
// as in on_header.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    auto& request = *t.request;
    std::size_t n = size * count;
    Completion reader;
    Answer answer;
    {
        std::unique_lock lock(request.mutex);
        if (request.cancelled) return 0;
        request.received += n;
        // With a limit of 10 and two pieces of 6 bytes, the second makes 12 and is not queued. The
        // first can still be read before the error is reported.
        if (request.max_body && request.received > *request.max_body) {
            request.error = "response body exceeds the limit of " + std::to_string(*request.max_body) + " bytes";
            return 0;
        }
        // The test comes before the append, so the queue may pass 1 MB by one piece. Progress
        // calls do not come while this thread waits here, so whoever cancels must also notify
        // `space`.
        request.space.wait(lock, [&] { return request.cancelled || request.queued < kMaxQueuedBytes; });
        if (request.cancelled) return 0;
        request.chunks.emplace_back(data, n);
        request.queued += n;
        // A read is already waiting, so this piece answers it at once; what exceeds one answer
        // stays queued.
        if (request.pending_read) {
            reader = std::move(request.pending_read);
            request.pending_read = nullptr;
            answer = chunk_answer(request);
        }
    }
    // After the lock is released, because the reader may ask for the next piece from within its
    // completion.
    if (reader) reader(std::move(answer));
    return n;
}

// A result other than 0 aborts the transfer. This is how a cancel reaches a transfer that is
// connecting or waiting for data.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& request = *static_cast<Transfer*>(user)->request;
    std::lock_guard lock(request.mutex);
    return request.cancelled ? 1 : 0;
}

// Ends the request with `message`: answers the send if its head never came, or
// the pending read of its body otherwise.
void fail(Transfer& t, const std::string& message) {
    // Both completions are moved out under the lock and called after it. send_done is empty if the
    // head was delivered or a cancel answered the send.
    auto& request = *t.request;
    Completion done, reader;
    std::uint64_t body_rid = 0;
    {
        std::lock_guard lock(request.mutex);
        if (!request.error) request.error = message;
        request.finished = true;
        done = std::move(request.send_done);
        request.send_done = nullptr;
        // If chunks are still queued, or no read waits, the body entry stays. fetch_read_body then
        // hands out the rest first, reports the error after it and removes the entry.
        if (request.head_delivered && request.chunks.empty() && request.pending_read) {
            reader = std::move(request.pending_read);
            request.pending_read = nullptr;
            body_rid = request.body_rid;
        }
    }
    t.shared->remove(t.shared->requests, request.rid);
    if (body_rid) t.shared->remove(t.shared->bodies, body_rid);
    const std::string error = *request.error;
    if (done) done(std::unexpected(error));
    if (reader) reader(std::unexpected(error));
}

// Marks the body complete. A waiting read gets the end marker now; otherwise the entry stays until
// fetch_read_body has drained the chunks and seen `finished`.
void finish(Transfer& t) {
    auto& request = *t.request;
    Completion reader;
    std::uint64_t body_rid = 0;
    {
        std::lock_guard lock(request.mutex);
        request.finished = true;
        if (request.chunks.empty() && request.pending_read) {
            reader = std::move(request.pending_read);
            request.pending_read = nullptr;
            body_rid = request.body_rid;
        }
    }
    if (body_rid) t.shared->remove(t.shared->bodies, body_rid);
    if (reader) reader(Json{{"data", ""}, {"done", true}});
}

// Runs the request with its redirects; on the request's own thread.
void run(Transfer t) {
    // Each turn of the loop below is one hop with its own options, on one handle. The turn ends by
    // failing, by finishing, or by setting the next URL and continuing.
    auto& request = *t.request;
    const CurlLibrary* curl = curl_library();
    if (!curl) return fail(t, "could not start the transfer");
    CurlHandle handle = curl_handle(*curl);
    if (!handle) return fail(t, "could not start the transfer");
    CURL* h = handle.get();
    const EngineOptions& options = t.shared->options;

    for (int hop = 0;; ++hop) {
        // Checked again for every hop, since a redirect could otherwise lead out of the scope that
        // fetch approved.
        if (!request.scope.permits(request.url)) return fail(t, kNotAllowed);
        bool cancelled;
        {
            std::lock_guard lock(request.mutex);
            cancelled = request.cancelled;
        }
        // Outside the lock: failing takes it again.
        if (cancelled) return fail(t, kCancelled);

        // Clears the last hop's options, such as its body or custom method, while the handle keeps
        // its open connections for reuse.
        curl->easy_reset(h);
        std::string target = url_for_transport(request.url);
        // libcurl keeps pointers to these lists and does not copy them, so they have to live until
        // easy_perform returns.
        CurlList headers(*curl), connect_to(*curl);
        bool has_accept_encoding = false;
        for (const auto& [name, value] : request.headers) {
            if (ascii_lower(name) == "accept-encoding") has_accept_encoding = true;
            // libcurl reads "Name:" without a value as an order to remove the header; "Name;" is
            // its form for sending one with an empty value.
            headers.add(value.empty() ? name + ";" : name + ": " + value);
        }
        // Turns off libcurl's own "Expect: 100-continue", which can hold back a larger body while
        // it waits for the server's go-ahead.
        headers.add("Expect:");
        for (const auto& entry : options.connect_to) connect_to.add(entry);

        curl->easy_setopt(h, CURLOPT_URL, target.c_str());
        curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from resolving dot segments itself, so the path sent is the one the scope
        // was asked about.
        curl->easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
        // Redirects are followed by this loop and not by libcurl, so that scope, method and
        // credentials are decided for each hop.
        curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for its timeouts, which does not go with transfers on
        // several threads.
        curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl->easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // An empty value offers the encodings libcurl was built with and has it decode the body. A
        // caller that sets the header gets the body as sent, without decoding.
        if (!has_accept_encoding) curl->easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        // Zero leaves libcurl's own default in place.
        if (request.connect_timeout_ms > 0) curl->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
        if (!options.ca_file.empty()) curl->easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
        if (connect_to.list) curl->easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.list);
        curl->easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
        PinCheck pin;
        // Done for each hop, as the next URL may be another server with another confirmed
        // certificate. `pin` must live through the transfer, because certificate_failure reads it
        // afterwards.
        if (!apply_pin_check(*curl, h, request.url,
                             options.confirmed_certificate ? options.confirmed_certificate(request.url) : std::nullopt,
                             pin))
            return fail(t, kTlsUnavailable);

        if (request.method == "HEAD") {
            // Tells libcurl to expect no body. With just the method's name changed to HEAD, it
            // would wait for the bytes that Content-Length announces.
            curl->easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (request.body) {
            // The size is given because the body may contain zero bytes. libcurl does not copy the
            // data, so request.body must not change until easy_perform has returned.
            curl->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            curl->easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
            // POSTFIELDS makes the request a POST; another method, such as PUT, replaces the name
            // and keeps the body.
            if (request.method != "POST") curl->easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        } else if (request.method != "GET") {
            curl->easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }

        t.response = Response{};
        t.in_head = true;
        t.redirect_pending = false;
        curl->easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl->easy_setopt(h, CURLOPT_HEADERDATA, &t);
        curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl->easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl->easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl->easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        curl->easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

        CURLcode rc = curl->easy_perform(h);

        // Tested before `rc`, since on_header stopped the transfer on purpose and `rc` is an error
        // then.
        if (t.redirect_pending) {
            if (request.redirect == RedirectMode::Error) return fail(t, "unexpected redirect");
            // `hop` counts from 0, so 20 redirects are followed and the 21st fails.
            if (hop + 1 > kMaxRedirects) return fail(t, "too many redirects");
            // Resolved against the current URL, so a relative Location such as "/next" works.
            auto next = parse_url(*t.response.location, &request.url);
            if (!next) return fail(t, "invalid redirect location");
            // A target without a fragment inherits the current one, as in a browser.
            if (!next->fragment && request.url.fragment) next->fragment = request.url.fragment;
            const int status = t.response.status;
            // A 303 turns methods other than GET and HEAD into GET; 301 and 302 do so for POST
            // alone. A 307 or 308 keeps method and body, so a PUT is sent again whole.
            if ((status == 303 && request.method != "GET" && request.method != "HEAD") ||
                ((status == 301 || status == 302) && request.method == "POST")) {
                request.method = "GET";
                request.body.reset();
                std::erase_if(request.headers, [](const auto& header) { return body_header(ascii_lower(header.first)); });
            }
            // Opaque origins are written "null" and would compare equal without being the same, so
            // they count as a change. Once dropped, the credentials stay dropped, even if a later
            // hop returns to the first origin.
            if (next->origin() != request.url.origin() || next->origin() == "null")
                std::erase_if(request.headers,
                              [](const auto& header) { return credential_header(ascii_lower(header.first)); });
            request.url = std::move(*next);
            t.redirected = true;
            continue;
        }

        {
            std::lock_guard lock(request.mutex);
            if (request.cancelled) {
                if (!request.error) request.error = kCancelled;
            }
        }
        // Asked just when nothing else explains the failure, so that a cancel or the body limit is
        // not reported as a certificate problem.
        if (rc != CURLE_OK && !request.error)
            if (auto refused = certificate_failure(pin, rc)) return fail(t, *refused);
        if (rc != CURLE_OK || request.error) {
            // The request's own reason goes first: stopping from a callback leaves libcurl with a
            // general write or abort error that would tell the caller little.
            std::string message = request.error.value_or(curl->easy_strerror(rc));
            return fail(t, message);
        }
        if (!request.head_delivered && !deliver_head(t)) return fail(t, kCancelled);
        return finish(t);
    }
}

// Missing or null means follow. An unknown text or another type gives nothing, which fetch
// refuses.
std::optional<RedirectMode> read_redirect(const Json& config) {
    auto it = config.find("redirect");
    if (it == config.end() || it->is_null()) return RedirectMode::Follow;
    if (!it->is_string()) return std::nullopt;
    const auto& mode = it->get_ref<const std::string&>();
    if (mode == "follow") return RedirectMode::Follow;
    if (mode == "error") return RedirectMode::Error;
    if (mode == "manual") return RedirectMode::Manual;
    return std::nullopt;
}

}  // namespace

FetchEngine::FetchEngine(EngineOptions options) : m_shared(std::make_shared<Shared>()) {
    m_shared->options = std::move(options);
}

// Cancels the requests in both tables, then waits for their workers. The table lock is released
// before the requests are locked, since deliver_head takes the two the other way round and could
// deadlock. A request found in both tables is cancelled twice, which changes nothing.
FetchEngine::~FetchEngine() {
    std::vector<std::shared_ptr<Request>> all;
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto& [rid, request] : m_shared->requests) all.push_back(request);
        for (auto& [rid, request] : m_shared->bodies) all.push_back(request);
    }
    for (auto& request : all) {
        std::lock_guard lock(request->mutex);
        request->cancelled = true;
        request->space.notify_all();
    }
    // Cancelled transfers end at libcurl's next progress call.
    m_shared->wait_for_transfers();
}

// Checks the whole configuration and registers the request without sending anything; the answer is
// the id for fetch_send or fetch_cancel. A refusal on the way leaves nothing registered.
Answer FetchEngine::fetch(const Json& args, const UrlScope& scope) {
    if (!args.is_object() || !args.contains("clientConfig") || !args["clientConfig"].is_object())
        return std::unexpected(std::string("invalid args: clientConfig must be an object"));
    const Json& config = args["clientConfig"];
    auto request = std::make_shared<Request>();

    auto url_it = config.find("url");
    if (url_it == config.end() || !url_it->is_string())
        return std::unexpected(std::string("invalid args: clientConfig.url must be text"));
    auto url = parse_url(url_it->get_ref<const std::string&>());
    if (!url) return std::unexpected(std::string("invalid url"));
    // The scope decides before anything else is looked at or sent.
    if (!scope.permits(*url)) return std::unexpected(std::string(kNotAllowed));
    request->url = std::move(*url);
    request->scope = scope;

    std::string method = "GET";
    if (auto it = config.find("method"); it != config.end() && !it->is_null()) {
        if (!it->is_string() || !is_token(it->get_ref<const std::string&>()))
            return std::unexpected(std::string("invalid method"));
        method = it->get<std::string>();
        std::string normal = ascii_upper(method);
        if (normal == "CONNECT" || normal == "TRACE" || normal == "TRACK")
            return std::unexpected(std::string("method not allowed: ") + method);
        // "post" becomes "POST", while a method outside this list keeps the case it was given.
        // Later tests compare with the upper-case names.
        for (std::string_view known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"})
            if (normal == known) method = normal;
    }
    request->method = method;

    if (auto it = config.find("headers"); it != config.end() && !it->is_null()) {
        if (!it->is_array()) return std::unexpected(std::string("invalid args: headers must be a list of pairs"));
        for (const auto& pair : *it) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return std::unexpected(std::string("invalid args: headers must be a list of pairs"));
            const auto& name = pair[0].get_ref<const std::string&>();
            // Blanks and line ends around the value are removed first, so the next check refuses
            // line ends and zero bytes inside it.
            std::string_view value = trim(pair[1].get_ref<const std::string&>());
            if (!is_token(name)) return std::unexpected(std::string("invalid header name"));
            // The length 3 is given because the set contains a zero byte, where a plain literal
            // would end.
            if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
                return std::unexpected(std::string("invalid header value"));
            if (transport_header(ascii_lower(name))) continue;
            request->headers.emplace_back(name, std::string(value));
        }
    }

    if (auto it = config.find("data"); it != config.end() && !it->is_null()) {
        if (!it->is_string()) return std::unexpected(std::string("invalid args: data must be base64 text"));
        auto bytes = base64_decode(it->get_ref<const std::string&>());
        if (!bytes) return std::unexpected(std::string("invalid args: data must be base64 text"));
        // `method` is normalised by now, so "get" with a body is refused as well.
        if (method == "GET" || method == "HEAD")
            return std::unexpected(std::string("a GET or HEAD request cannot have a body"));
        request->body = std::move(*bytes);
    }

    auto redirect = read_redirect(config);
    if (!redirect) return std::unexpected(std::string("invalid args: redirect"));
    request->redirect = *redirect;

    if (auto it = config.find("maxResponseBytes"); it != config.end() && !it->is_null()) {
        // Zero is a valid limit and allows just an empty body; without the member there is no
        // limit.
        request->max_body = whole_number(*it);
        if (!request->max_body) return std::unexpected(std::string("invalid args: maxResponseBytes"));
    }
    if (auto it = config.find("connectTimeout"); it != config.end() && !it->is_null()) {
        auto ms = whole_number(*it);
        if (!ms) return std::unexpected(std::string("invalid args: connectTimeout"));
        // Capped at 1,073,741,824 ms, about 12 days, which fits a `long` of 32 bits.
        request->connect_timeout_ms = static_cast<long>(std::min<std::uint64_t>(*ms, 1u << 30));
    }

    request->rid = m_shared->add(m_shared->requests, request);
    return Json(request->rid);
}

// Starts the transfer and returns; `done` is called once the head has come or the request has
// failed. An unknown, already sent or cancelled request is answered at once on the calling thread.
void FetchEngine::fetch_send(const Json& args, Completion done, const BlockingRunner& run_blocking) {
    auto rid = read_rid(args);
    auto request = rid ? m_shared->find(m_shared->requests, *rid) : nullptr;
    if (!request) return done(std::unexpected(std::string(kUnknownRid)));
    {
        std::lock_guard lock(request->mutex);
        if (request->sent) return done(std::unexpected(std::string("request already sent")));
        if (request->cancelled) return done(std::unexpected(std::string(kCancelled)));
        request->sent = true;
        request->send_done = std::move(done);
    }
    // Counted before the worker exists, so the destructor cannot miss one that is about to start.
    // The runner has to run the work it is given, or the destructor waits for good.
    m_shared->transfer_started();
    auto work = [transfer = Transfer{m_shared, request, {}, true, false, false}]() mutable {
        // Lowers the count when the work ends, whichever way run returns. It holds its own owner
        // of the shared state because `transfer` is moved away, and it goes after run's locals, so
        // the curl handle is closed by then.
        struct Ended {
            std::shared_ptr<Shared> shared;
            ~Ended() { shared->transfer_ended(); }
        } ended{transfer.shared};
        run(std::move(transfer));
    };
    if (run_blocking) run_blocking(std::move(work));
    else std::thread(std::move(work)).detach();
}

// Answers with queued bytes first, then the error, then the end marker; if there is none of these
// yet, the read is left for the worker to answer. One read may wait at a time.
void FetchEngine::fetch_read_body(const Json& args, Completion done) {
    auto rid = read_rid(args);
    auto request = rid ? m_shared->find(m_shared->bodies, *rid) : nullptr;
    if (!request) return done(std::unexpected(std::string(kUnknownRid)));
    Answer answer;
    bool release = false;
    {
        std::lock_guard lock(request->mutex);
        if (request->pending_read) return done(std::unexpected(std::string("a read is already pending")));
        if (!request->chunks.empty()) {
            answer = chunk_answer(*request);
            // Taking bytes may have brought the queue under its limit, so the worker waiting in
            // on_body has to look again.
            request->space.notify_all();
        } else if (request->error) {
            answer = std::unexpected(*request->error);
            release = true;
        } else if (request->finished) {
            answer = Json{{"data", ""}, {"done", true}};
            release = true;
        } else {
            request->pending_read = std::move(done);
            return;
        }
    }
    // The error or the end marker is the last answer for this id; a further read gets the unknown
    // id error.
    if (release) m_shared->remove(m_shared->bodies, *rid);
    done(std::move(answer));
}

// Stops a request whose head has not been answered. The send is answered here and not by the
// worker, which later finds send_done empty and ends quietly. A request not yet sent is just
// removed.
Answer FetchEngine::fetch_cancel(const Json& args) {
    auto rid = read_rid(args);
    auto request = rid ? m_shared->find(m_shared->requests, *rid) : nullptr;
    if (!request) return Json(nullptr);  // already answered or never existed: nothing left to stop
    Completion done;
    {
        std::lock_guard lock(request->mutex);
        request->cancelled = true;
        if (!request->error) request->error = kCancelled;
        done = std::move(request->send_done);
        request->send_done = nullptr;
        request->space.notify_all();
    }
    m_shared->remove(m_shared->requests, *rid);
    if (done) done(std::unexpected(std::string(kCancelled)));
    return Json(nullptr);
}

// Drops the unread bytes and answers a waiting read with the cancel error. A worker blocked on a
// full queue wakes and aborts; for a finished transfer this just releases the entry.
Answer FetchEngine::fetch_cancel_body(const Json& args) {
    auto rid = read_rid(args);
    auto request = rid ? m_shared->find(m_shared->bodies, *rid) : nullptr;
    if (!request) return Json(nullptr);
    Completion reader;
    {
        std::lock_guard lock(request->mutex);
        request->cancelled = true;
        if (!request->error) request->error = kCancelled;
        request->chunks.clear();
        request->queued = 0;
        reader = std::move(request->pending_read);
        request->pending_read = nullptr;
        request->space.notify_all();
    }
    m_shared->remove(m_shared->bodies, *rid);
    if (reader) reader(std::unexpected(std::string(kCancelled)));
    return Json(nullptr);
}

// While deliver_head moves a request from one table to the other it is briefly in both, and counts
// twice.
std::size_t FetchEngine::open_resources() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->requests.size() + m_shared->bodies.size();
}

// Without the variable, or with an empty one, the default options are returned. Otherwise the
// hosts' port 443 is led to this machine, while certificates are still checked for the host's own
// name, against the given CA file.
EngineOptions site_test_options(const std::vector<std::string>& hosts) {
    const char* ca = std::getenv("QUILLORA_TEST_SITE_CA");
    if (!ca || !*ca) return {};
    EngineOptions options;
    options.ca_file = ca;
    for (const auto& host : hosts) options.connect_to.push_back(host + ":443:127.0.0.1:443");
    return options;
}

std::string base64_encode(std::string_view bytes) {
    // The length includes the terminating NUL: 3 bytes need 5 places and give 4 characters. Empty
    // input gives an empty text.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    // Room for the decoded bytes with some to spare: 8 characters hold up to 6 bytes and get 9.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // The decoder can stop at a character outside the alphabet and still report success, so `end`
    // must have reached the end of the text. Missing padding is refused too.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

}  // namespace quillora::http
