#pragma once

// Certificate checks of one libcurl transfer beyond the system's authorities:
// the leaf certificate the server showed is recorded, and for a host whose
// certificate the user confirmed, exactly that certificate is accepted too.
// Verification itself is never switched off: a certificate that is neither
// the confirmed one nor vouched for by an authority (for this host name)
// fails the handshake, and nothing is sent.

#include <optional>
#include <string>

#include "http/curl_library.hpp"
#include "http/url.hpp"

namespace quillora::http {

// OpenSSL's functions the check calls. The library is opened on the first https transfer, not
// linked: libcurl loads it for that transfer anyway, and a start that makes no request then
// neither loads nor relocates it.
struct TlsFunctions;

struct PinCheck {
    // Set before the transfer.
    Url::HostKind host_kind = Url::HostKind::None;
    std::string host;
    std::optional<std::string> confirmed;  // canonical SHA-256 fingerprint
    const TlsFunctions* tls = nullptr;
    // Filled in by the handshake.
    std::string seen_fingerprint;
    bool confirmed_match = false;  // the confirmed certificate was shown
    bool refused = false;          // the handshake's certificate check failed
};

// Sets up `check` for `url` on `handle` of `curl` (after its easy_reset): https
// only. `check` must live until the transfer ends. False, with nothing set up,
// when OpenSSL cannot be opened for an https URL: the transfer must not start,
// since its certificate could not be checked as it should.
[[nodiscard]] bool apply_pin_check(const CurlLibrary& curl, CURL* handle, const Url& url,
                                   std::optional<std::string> confirmed, PinCheck& check);

// The sentence for a transfer that could not start because OpenSSL could not be opened.
inline constexpr const char* kTlsUnavailable = "could not start the transfer: OpenSSL could not be opened";

// The sentence for a transfer that failed its certificate check, or nothing
// when the failure was something else.
std::optional<std::string> certificate_failure(const PinCheck& check, CURLcode rc);

}  // namespace quillora::http
