/*
 * Keeps the user's choice of cloud server with its confirmed certificate fingerprint, and probes a
 * server before it is chosen. The stored choice mirrors the settings file, while the active one is
 * what the running program uses; both sit behind one mutex. The usual path is check_server, which
 * records the fingerprint a server presented, then choose, which accepts a fingerprint only if it
 * was recorded that way, and finally pin_for, which hands it to later connections. Addresses and
 * fingerprints are brought to one canonical form at each entry so that plain string comparison is
 * enough.
 */
#include "http/server_trust.hpp"

#include <cstdio>
#include <memory>

#include <sodium.h>

#include "common/app_dirs.hpp"
#include "common/ascii.hpp"
#include "http/curl_library.hpp"
#include "http/tls_pin.hpp"
#include "storage/files.hpp"

namespace quillora::http {
namespace {

constexpr std::uint64_t kMaxSettingBytes = 64 * 1024;
constexpr std::size_t kMaxInfoBytes = 64 * 1024;
constexpr std::size_t kMaxSeenPerOrigin = 8;

// Only these two literal addresses count, and they alone may use plain http; a name such as
// "localhost" does not.
bool is_loopback(const Url& url) {
    return (url.host_kind == Url::HostKind::Ipv4 && url.host == "127.0.0.1") ||
           (url.host_kind == Url::HostKind::Ipv6 && url.host == "[::1]");
}

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front()==' '||text.front()=='\t'||text.front()=='\n'||text.front()=='\r')) text.remove_prefix(1);
    while (!text.empty() && (text.back()==' '||text.back()=='\t'||text.back()=='\n'||text.back()=='\r')) text.remove_suffix(1);
    return std::string(text);
}

Json choice_json(const ServerChoice& choice) {
    Json out{{"version", 1}, {"server", choice.origin}};
    if (choice.fingerprint) out["certificate"] = Json{{"sha256", *choice.fingerprint}};
    return out;
}

// The address passes the same rules as one typed by the user, so an edited file cannot bring in a
// plain http remote server. An unusable certificate entry voids the whole choice; dropping just
// the fingerprint would silently lose the user's confirmation.
std::optional<ServerChoice> choice_from(const Json& value) {
    if (!value.is_object() || !value.contains("server") || !value["server"].is_string()) return std::nullopt;
    auto url = parse_server_address(value["server"].get<std::string>());
    if (!url) return std::nullopt;
    ServerChoice choice{url->origin(), std::nullopt};
    // A setting written by an earlier version also holds the certificate itself ("pem"); only its
    // fingerprint is needed.
    if (auto it = value.find("certificate"); it != value.end() && !it->is_null()) {
        if (!it->is_object() || !it->contains("sha256") || !(*it)["sha256"].is_string()) return std::nullopt;
        choice.fingerprint = normal_fingerprint((*it)["sha256"].get<std::string>());
        if (!choice.fingerprint) return std::nullopt;
    }
    return choice;
}

}  // namespace

std::expected<Url, std::string> parse_server_address(std::string_view text) {
    std::string typed = trim(text);
    auto url = parse_url(typed);
    if (!url || url->host_kind == Url::HostKind::None || url->host.empty())
        return std::unexpected(std::string(kServerAddressInvalid));
    if (url->scheme != "https" && !(url->scheme == "http" && is_loopback(*url)))
        return std::unexpected(std::string(kServerAddressNotHttps));
    if (url->has_credentials() || url->pathname() != "/" || url->query || url->fragment)
        return std::unexpected(std::string(kServerAddressNotOrigin));
    // The parser accepts "https://host/" and "https://host"; "https://host//"
    // has a path of its own and was refused above.
    return *url;
}

std::string sha256_fingerprint(std::string_view der) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(der.data()), der.size());
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Each of the 32 bytes gives two digits, with 31 colons between them, 95 characters in all;
    // byte 0xA7 becomes "A7".
    out.reserve(sizeof digest * 3);
    for (std::size_t i = 0; i < sizeof digest; ++i) {
        if (i) out += ':';
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

// Produces the same form as sha256_fingerprint, so results can be compared as strings. Colons,
// spaces and tabs are skipped wherever they stand and case is ignored; anything else that is not a
// hex digit, or a count other than 64 digits, gives no result.
std::optional<std::string> normal_fingerprint(std::string_view text) {
    std::string hex;
    for (char c : text) {
        if (c == ':' || c == ' ' || c == '\t') continue;
        if (!is_ascii_hex(static_cast<unsigned char>(c))) return std::nullopt;
        hex += ascii_upper(static_cast<unsigned char>(c));
    }
    if (hex.size() != 64) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (i) out += ':';
        out.append(hex, i, 2);
    }
    return out;
}

ServerTrust::ServerTrust(std::filesystem::path file) : m_file(std::move(file)) {}

std::expected<void, std::string> ServerTrust::load() {
    if (m_file.empty()) return {};
    auto bytes = storage::read_bounded(m_file, kMaxSettingBytes);
    // A failed read returns before the lock, leaving the choices in memory as they were.
    if (!bytes) return std::unexpected(bytes.error());
    std::lock_guard lock(m_mutex);
    m_stored.reset();
    if (*bytes) {
        const auto& data = **bytes;
        auto json = parse_strict_json(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 8);
        if (json) m_stored = choice_from(*json);
        // An empty object is what save writes when no server is chosen, so it is not reported as
        // damage.
        const bool cleared = json && json->is_object() && json->empty();
        if (!m_stored && !cleared) std::fprintf(stderr, "cloud server setting: %s is damaged; it is ignored\n", m_file.c_str());
    }
    m_active = m_stored;
    return {};
}

std::optional<ServerChoice> ServerTrust::stored() const {
    std::lock_guard lock(m_mutex);
    return m_stored;
}

std::optional<ServerChoice> ServerTrust::active() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}

std::optional<std::string> ServerTrust::pin_for(const Url& url) const {
    std::lock_guard lock(m_mutex);
    // The fingerprint applies to the exact origin only; another port or scheme on the same host
    // gets none and falls back to the ordinary certificate check.
    if (!m_active || url.origin() != m_active->origin) return std::nullopt;
    return m_active->fingerprint;
}

void ServerTrust::remember_seen(const std::string& origin, const std::string& fingerprint) {
    std::lock_guard lock(m_mutex);
    auto& seen = m_seen[origin];
    // Keeps the set at eight fingerprints per origin. A ninth distinct one empties it and is then
    // the only entry, so an older one must be seen again before it can be confirmed; a repeat of a
    // known one clears nothing.
    if (seen.size() >= kMaxSeenPerOrigin && !seen.contains(fingerprint)) seen.clear();
    seen.insert(fingerprint);
}

bool ServerTrust::seen(const std::string& origin, const std::string& fingerprint) const {
    std::lock_guard lock(m_mutex);
    auto at = m_seen.find(origin);
    return at != m_seen.end() && at->second.contains(fingerprint);
}

// Without an origin the choice is cleared, and an empty ServerChoice is returned. Without remember
// only the active choice changes, so the stored one is back after the next load.
std::expected<ServerChoice, std::string> ServerTrust::choose(std::optional<std::string> origin,
                                                             std::optional<std::string> fingerprint, bool remember) {
    std::optional<ServerChoice> next;
    if (origin) {
        auto url = parse_server_address(*origin);
        if (!url) return std::unexpected(url.error());
        next = ServerChoice{url->origin(), std::nullopt};
        if (fingerprint) {
            auto canonical = normal_fingerprint(*fingerprint);
            // A fingerprint can be confirmed only if check_server met it on this very origin
            // during this run. seen() takes the mutex itself, so no lock is held here.
            if (!canonical || !seen(next->origin, *canonical)) return std::unexpected(std::string(kCertificateNotSeen));
            next->fingerprint = std::move(*canonical);
        } else {
            std::lock_guard lock(m_mutex);
            // Choosing the same server again without a fingerprint keeps the one already
            // confirmed; the active choice takes precedence over the stored one.
            if (m_active && m_active->origin == next->origin) next->fingerprint = m_active->fingerprint;
            else if (m_stored && m_stored->origin == next->origin) next->fingerprint = m_stored->fingerprint;
        }
    }
    // The file is written before memory changes, so a failed write leaves both choices untouched.
    if (remember)
        if (auto saved = save(next); !saved) return std::unexpected(saved.error());
    std::lock_guard lock(m_mutex);
    if (remember) m_stored = next;
    m_active = next;
    return next.value_or(ServerChoice{});
}

std::expected<void, std::string> ServerTrust::save(const std::optional<ServerChoice>& choice) const {
    // With no settings file the choice lives in memory only, and saving counts as done.
    if (m_file.empty()) return {};
    const std::string text = choice ? dump_compact(choice_json(*choice)) + "\n" : std::string("{}\n");
    auto written = storage::atomic_write(
        m_file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) {
        std::fprintf(stderr, "cloud server setting: %s\n", written.error().c_str());
        return std::unexpected(std::string(kServerSettingUnsaved));
    }
    return {};
}

ServerTrust& configured_server_trust() {
    // Built once on first use, even with several threads arriving together, and not destroyed, so
    // work still running at exit can use it. A failed load is only logged, and the program starts
    // with no server chosen.
    static ServerTrust* trust = [] {
        auto dir = app_config_dir();
        // Without a config directory the path is empty, which turns load and save into no-ops.
        auto* made = new ServerTrust(dir ? *dir / "cloud-server.json" : std::filesystem::path());
        if (auto loaded = made->load(); !loaded)
            std::fprintf(stderr, "cloud server setting: %s\n", loaded.error().c_str());
        return made;
    }();
    return *trust;
}

// ---------------------------------------------------------------- checking a server

namespace {

struct Body {
    std::string text;
    bool too_long = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    const std::size_t n = size * count;
    // Returning fewer bytes than were offered makes libcurl abort the transfer. The flag lets
    // check_server tell an oversized reply from a network failure, since both end in an error
    // code.
    if (body.text.size() + n > kMaxInfoBytes) {
        body.too_long = true;
        return 0;
    }
    body.text.append(data, n);
    return n;
}

// A publishable key looks like a signed token: three base64url parts.
bool looks_like_token(const std::string& key) {
    // For example "a-1.b_2.c" passes, "a.b" has too few dots, and "a+b.c.d" fails on the plus
    // sign. Only the shape is tested, not a signature.
    if (key.empty() || key.size() > 4096) return false;
    int dots = 0;
    for (char c : key) {
        if (c == '.') ++dots;
        else if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    return dots == 2;
}

}  // namespace

// Only an invalid address is returned as an error. Other outcomes are a JSON answer: "silent" when
// no usable reply came, "foreign" when something else replied, a certificate state with null info
// when the certificate was refused, or the server's info.
Answer check_server(std::string_view address, ServerTrust& trust, const CheckOptions& options) {
    auto url = parse_server_address(address);
    if (!url) return std::unexpected(url.error());
    const std::string origin = url->origin();
    const auto unanswered = [&origin](const char* problem) {
        return Json{{"url", origin}, {"certificate", nullptr}, {"info", nullptr}, {"problem", problem}};
    };
    const Json silent = unanswered("silent");
    const Json not_ours = unanswered("foreign");

    const CurlLibrary* curl = curl_library();
    if (!curl) return silent;
    CurlHandle handle = curl_handle(*curl);
    if (!handle) return silent;
    CURL* h = handle.get();
    const std::string target = origin + "/server/v1/info";
    Body body;
    PinCheck pin;
    curl->easy_setopt(h, CURLOPT_URL, target.c_str());
    curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    curl->easy_setopt(h, CURLOPT_TIMEOUT_MS, options.timeout_ms);
    curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl->easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (!options.ca_file.empty()) curl->easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
    // The check has to be in place before the transfer starts; if it cannot be installed, no
    // connection is made.
    if (!apply_pin_check(*curl, h, *url, trust.pin_for(*url), pin)) return silent;
    const CURLcode rc = curl->easy_perform(h);

    Json certificate{{"state", "none"}, {"fingerprint", nullptr}, {"confirmed", pin.confirmed ? Json(*pin.confirmed) : Json(nullptr)}};
    if (!pin.seen_fingerprint.empty()) {
        certificate["fingerprint"] = pin.seen_fingerprint;
        // Recorded even when the transfer failed, because a refused certificate is the very one
        // the user may want to confirm, and choose accepts only recorded ones.
        trust.remember_seen(origin, pin.seen_fingerprint);
    }
    // Tested before the general failure, which would report the server as silent. A refused
    // certificate is "changed" if one had been confirmed for this origin and "unknown" if not.
    if (rc != CURLE_OK && certificate_failure(pin, rc)) {
        certificate["state"] = pin.confirmed ? "changed" : "unknown";
        return Json{{"url", origin}, {"certificate", std::move(certificate)}, {"info", nullptr}};
    }
    if (rc != CURLE_OK) return body.too_long ? not_ours : silent;
    // Over plain http the state stays "none".
    if (url->scheme == "https") certificate["state"] = pin.confirmed_match ? "confirmed" : "trusted";

    long status = 0;
    curl->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A reply with another status is treated like unreadable JSON, so an error page is reported as
    // "foreign" even if its body would parse.
    auto info = status == 200 ? parse_strict_json(body.text, 8) : std::unexpected(JsonParseError{});
    if (!info || !info->is_object()) return not_ours;
    const Json& i = *info;
    const auto text_member = [&i](const char* key) -> std::optional<std::string> {
        auto it = i.find(key);
        if (it == i.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto name = text_member("name");
    auto version = text_member("version");
    auto key = text_member("anon_key");
    if (!name || *name != "quillora-server" || !version || version->empty() || version->size() > 64 || !key ||
        !looks_like_token(*key))
        return not_ours;
    return Json{{"url", origin},
                {"certificate", std::move(certificate)},
                {"info", Json{{"name", *name}, {"version", *version}, {"anonKey", *key}}}};
}

}  // namespace quillora::http
