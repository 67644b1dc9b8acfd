/*
 * Runs one HTTPS GET through libcurl, either collecting a small manifest in memory or streaming a
 * package to a sink. Both entry points fill an Exchange and hand it to perform, which sets up the
 * curl handle and blocks until the transfer ends. Meanwhile the callbacks record status and length
 * in that Exchange and stop the transfer when a bound is broken. A callback can only tell curl to
 * stop, so it leaves the reason in the Exchange, and perform reports that in place of curl's own
 * message.
 */
#include "ota/transfer.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "http/curl_library.hpp"

namespace quillora::ota {
namespace {

constexpr long kConnectTimeoutMs = 30'000;
constexpr long kManifestTimeoutMs = 60'000;
constexpr long kStallSeconds = 60;  // a download that moves no byte for this long fails

// The state of one transfer. Curl holds a raw pointer to it during the transfer, so it must stay
// in place until perform returns.
struct Exchange {
    long status = 0;
    std::optional<std::uint64_t> content_length;
    std::function<bool(std::span<const std::uint8_t>)> body;
    std::string failure;
    // A download's bounds (none for the manifest, which has its own).
    const DownloadLimits* limits = nullptr;
    std::chrono::steady_clock::time_point started;
    std::uint64_t received = 0;

    std::chrono::steady_clock::time_point now() const {
        return limits && limits->clock ? limits->clock() : std::chrono::steady_clock::now();
    }
    bool success_status() const { return status >= 200 && status <= 299; }
    // False, with the reason noted, once the download has taken too long.
    bool in_time() {
        if (!limits || now() - started < limits->total_time) return true;
        failure = "the download took longer than " + std::to_string(limits->total_time.count()) + " ms";
        return false;
    }
};

std::optional<std::uint64_t> decimal(std::string_view s) {
    // The largest 64-bit value has 20 digits, so longer text is refused at once, zero-padded or
    // not.
    if (s.empty() || s.size() > 20 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        // Tests for overflow before multiplying. With v at 1844674407370955161 a next digit of 5
        // just fits, while 6 lowers the bound to 1844674407370955160 and is refused.
        if (v > (UINT64_MAX - (c - '0')) / 10) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Curl calls this once for each header line, the status line included. Returning anything but the
// line's size aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // One transfer can bring several header blocks, such as an interim 1xx before the final
        // answer. Each status line starts afresh, so a length from an earlier block is not taken
        // for the final one.
        x.content_length.reset();
        auto space = line.find(' ');
        // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404. A
        // line without a space gives 0, which get_manifest treats as no response.
        x.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        return line.size();
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(trim(line.substr(0, colon)));
        // Header names are case-insensitive, so the name is lowered before it is compared.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "content-length") {
            x.content_length = decimal(trim(line.substr(colon + 1)));
            // A package announced above the bound is refused before any byte of it.
            if (x.limits && x.success_status() && x.content_length && *x.content_length > x.limits->max_bytes) {
                x.failure = "the package is announced at " + std::to_string(*x.content_length) + " bytes";
                return 0;
            }
        }
    }
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    // The body of an error answer never reaches the receiver; the transfer stops at its first
    // chunk.
    if (!x.success_status()) {
        x.failure = "status " + std::to_string(x.status);
        return 0;
    }
    // Checked here as well as in on_progress, so that a chunk arriving after the deadline is not
    // handed on.
    if (!x.in_time()) return 0;
    // Subtracting cannot wrap, because received never passes max_bytes: with a bound of 100 and 90
    // received, a chunk of 10 passes and one of 11 fails before it is counted.
    if (x.limits && n > x.limits->max_bytes - x.received) {
        x.failure = "the package is longer than " + std::to_string(x.limits->max_bytes) + " bytes";
        return 0;
    }
    x.received += n;
    if (!x.body(std::span(reinterpret_cast<const std::uint8_t*>(data), n))) {
        // A receiver may have noted its own reason, as the manifest's size check does; the general
        // one only fills the gap.
        if (x.failure.empty()) x.failure = "stopped by the receiver";
        return 0;
    }
    return n;
}

// Called by curl all along the transfer, also while no byte arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Exchange*>(user)->in_time() ? 0 : 1;
}

std::expected<void, std::string> perform(const std::string& url, const http::EngineOptions& options,
                                         const char* accept, long timeout_ms, Exchange& x) {
    const http::CurlLibrary* curl = http::curl_library();
    if (!curl) return std::unexpected(std::string("could not start the transfer"));
    http::CurlHandle handle = http::curl_handle(*curl);
    if (!handle) return std::unexpected(std::string("could not start the transfer"));
    CURL* h = handle.get();
    // Curl does not copy these lists, so they have to live until easy_perform has returned.
    http::CurlList headers(*curl), connect_to(*curl);
    headers.add(std::string("Accept: ") + accept);
    for (const auto& entry : options.connect_to) connect_to.add(entry);
    curl->easy_setopt(h, CURLOPT_URL, url.c_str());
    curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // A redirect therefore ends as a plain 3xx status, which both entry points treat as outside
    // success.
    curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // A download passes 0 and gets no curl timeout; its total time is bounded by in_time instead.
    if (timeout_ms > 0) curl->easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl->easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    if (!options.ca_file.empty()) curl->easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
    if (connect_to.list) curl->easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.list);
    curl->easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    curl->easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl->easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl->easy_setopt(h, CURLOPT_WRITEDATA, &x);
    // Curl calls the progress function only when NOPROGRESS is 0. The start time is taken last,
    // just before the transfer, and from the same clock that in_time reads.
    if (x.limits) {
        curl->easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl->easy_setopt(h, CURLOPT_XFERINFODATA, &x);
        curl->easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        x.started = x.now();
    }
    const CURLcode rc = curl->easy_perform(h);
    if (rc != CURLE_OK) return std::unexpected(x.failure.empty() ? std::string(curl->easy_strerror(rc)) : x.failure);
    return {};
}

}  // namespace

std::expected<ManifestResponse, std::string> get_manifest(const std::string& url, const http::EngineOptions& options,
                                                          std::size_t limit) {
    ManifestResponse response;
    Exchange x;
    x.body = [&](std::span<const std::uint8_t> chunk) {
        // Checked before appending, so the collected body never grows past the limit.
        if (response.body.size() + chunk.size() > limit) {
            x.failure = "manifest too large";
            return false;
        }
        response.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
    };
    // A status outside 2xx is an answer here (204 means "no update"): the
    // body of such a response is not read, and stopping it is no failure.
    auto done = perform(url, options, "application/json", kManifestTimeoutMs, x);
    response.status = x.status;
    // For a status such as 404, on_body stops the transfer and perform reports an error, yet the
    // caller still gets the status. An error counts only when no status arrived or a 2xx answer
    // broke off, since that body may be incomplete.
    const bool success_status = x.status >= 200 && x.status <= 299;
    if (x.status == 0 || (!done && success_status))
        return std::unexpected(done ? std::string("no response") : done.error());
    if (!success_status) response.body.clear();
    return response;
}

std::expected<void, std::string> download(const std::string& url, const http::EngineOptions& options,
                                          const DownloadLimits& limits, const ChunkSink& sink) {
    Exchange x;
    x.limits = &limits;
    x.body = [&](std::span<const std::uint8_t> chunk) { return sink(chunk, x.content_length); };
    auto done = perform(url, options, "application/octet-stream", 0, x);
    if (!done) return done;
    // An error answer without a body never reaches on_body, so perform succeeds and the status has
    // to be checked here.
    if (x.status < 200 || x.status > 299) return std::unexpected("status " + std::to_string(x.status));
    return {};
}

}  // namespace quillora::ota
