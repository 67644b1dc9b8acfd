#pragma once

// The cloud server the user chose, and the one certificate they confirmed for
// it. The server is a setting read at run time: its origin is the only
// address that joins the HTTP allow list while the program runs, and a
// self-signed server is trusted only by the exact certificate the user
// compared with the fingerprint the server printed at its start, only for
// exactly that origin (scheme, host and port), and only by the host's own
// client: the web views never trust it (they load the server's pictures
// through the host, see server_files.hpp).

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "http/url.hpp"

namespace quillora::http {

inline constexpr const char* kServerAddressNotHttps =
    "The server address must begin with https:// (plain http only for 127.0.0.1 or ::1).";
inline constexpr const char* kServerAddressNotOrigin =
    "The server address must be only https:// and a host name, with an optional port: no path, query, user "
    "name or password.";
inline constexpr const char* kServerAddressInvalid = "The server address is not a valid web address.";
inline constexpr const char* kServerSettingUnsaved = "The server setting could not be saved.";
inline constexpr const char* kCertificateNotSeen =
    "This certificate was not seen at that address. Check the server again before confirming it.";

// The origin of a server address as the user typed it ("https://host[:port]"),
// or one of the three sentences above. Surrounding blanks and one trailing "/"
// are allowed; plain http only for the loopback addresses 127.0.0.1 and [::1].
std::expected<Url, std::string> parse_server_address(std::string_view text);

// The SHA-256 fingerprint of DER bytes, as upper-case hexadecimal pairs joined
// by ":" (the form `openssl x509 -fingerprint -sha256` prints).
std::string sha256_fingerprint(std::string_view der);

// A fingerprint as the user may type or paste it: case and separators
// (":", blanks) ignored. Answers the canonical form, or nothing.
std::optional<std::string> normal_fingerprint(std::string_view text);

struct ServerChoice {
    std::string origin;
    std::optional<std::string> fingerprint;  // canonical SHA-256 of the confirmed certificate
};

// The stored choice (file `cloud-server.json` in the configuration folder,
// 0600, replaced atomically) and the choice in force for this run, which is the
// stored one unless the page chose a default for this run only. Thread-safe.
class ServerTrust {
public:
    // `file` empty: nothing is read or written (tests of the pure parts).
    explicit ServerTrust(std::filesystem::path file);

    // Reads the stored choice; a missing file is no choice, a damaged one is
    // ignored (and reported), so the user can choose again.
    std::expected<void, std::string> load();

    std::optional<ServerChoice> stored() const;
    std::optional<ServerChoice> active() const;

    // The confirmed fingerprint for `url`, when its origin is the active
    // server's and a certificate was confirmed for it.
    std::optional<std::string> pin_for(const Url& url) const;

    // A certificate a check found at `origin`; only these can be confirmed.
    void remember_seen(const std::string& origin, const std::string& fingerprint);
    bool seen(const std::string& origin, const std::string& fingerprint) const;

    // Makes `origin` (already checked by parse_server_address) the active
    // server, or none. A fingerprint names a certificate seen at that origin,
    // which becomes the only certificate trusted besides the system's
    // authorities; without one the confirmed certificate is kept when the
    // origin stays the same and dropped otherwise. `remember` also stores the
    // choice; without it the stored choice stays as it was.
    std::expected<ServerChoice, std::string> choose(std::optional<std::string> origin,
                                                    std::optional<std::string> fingerprint, bool remember);

private:
    std::expected<void, std::string> save(const std::optional<ServerChoice>& choice) const;

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::optional<ServerChoice> m_stored;
    std::optional<ServerChoice> m_active;
    std::map<std::string, std::set<std::string>> m_seen;  // origin -> fingerprints
};

// The process's one trust store, on <config home>/<identifier>/cloud-server.json,
// loaded on first use.
ServerTrust& configured_server_trust();

// What a check of a server address found.
//   {url, certificate: {state, fingerprint, confirmed}, info: {name, version, anonKey} | null}
// state: "trusted" (a system authority vouches for it), "confirmed" (the
// confirmed certificate), "unknown" (not trusted and never confirmed),
// "changed" (another certificate than the confirmed one), "none" (plain http).
// `info` is present only when the server answered its info endpoint; with an
// "unknown" or "changed" certificate nothing is sent at all. A server that
// does not answer, or answers something that is not this server's info:
//   {url, certificate: null, info: null, problem: "silent" | "foreign"}
// Fails with one sentence only when the address is refused.
struct CheckOptions {
    long connect_timeout_ms = 5000;
    long timeout_ms = 10000;
    std::string ca_file;  // tests: trust this file instead of the system store
};
Answer check_server(std::string_view address, ServerTrust& trust, const CheckOptions& options = {});

}  // namespace quillora::http
