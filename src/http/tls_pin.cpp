#include "http/tls_pin.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "common/shared_library.hpp"
#include "http/server_trust.hpp"

namespace quillora::http {

// Each function keeps its C name and type.
#define QUILLORA_TLS_FUNCTIONS(F)                                                                           \
    F(i2d_X509) F(X509_STORE_CTX_get0_cert) F(X509_STORE_CTX_set_error) F(X509_STORE_CTX_get0_param)          \
    F(X509_VERIFY_PARAM_set1_ip_asc) F(X509_VERIFY_PARAM_set1_host) F(X509_verify_cert)                       \
    F(SSL_CTX_set_cert_verify_callback)

struct TlsFunctions {
#define QUILLORA_DECLARE(name) decltype(&::name) name = nullptr;
    QUILLORA_TLS_FUNCTIONS(QUILLORA_DECLARE)
#undef QUILLORA_DECLARE
};

namespace {

// libssl by the name its package installs it under (its ABI's soname), as the link would ask: the
// one libcurl links, already loaded by the time a transfer needs it. libcrypto's functions are
// found through libssl's handle, which depends on it. nullptr when it cannot be opened or lacks a
// function, for good.
const TlsFunctions* tls_functions() {
    static std::once_flag opened;
    static const TlsFunctions* answer = nullptr;
    std::call_once(opened, [] {
        // Kept open once opened, whatever follows: libcurl holds it too.
        void* ssl = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!ssl) {
            std::fprintf(stderr, "https: OpenSSL could not be opened: %s\n", dlerror());
            return;
        }
        static TlsFunctions functions;
        bool complete = true;
#define QUILLORA_BIND(name) complete = bind_function(ssl, #name, functions.name) && complete;
        QUILLORA_TLS_FUNCTIONS(QUILLORA_BIND)
#undef QUILLORA_BIND
        if (complete) answer = &functions;
        else std::fprintf(stderr, "https: OpenSSL lacks a function the certificate check needs\n");
    });
    return answer;
}

std::string der_of(const TlsFunctions& tls, X509* cert) {
    int n = tls.i2d_X509(cert, nullptr);
    if (n <= 0) return {};
    std::string der(static_cast<std::size_t>(n), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    tls.i2d_X509(cert, &out);
    return der;
}

// Replaces the chain check of the handshake. The confirmed certificate passes
// as it is; anything else must pass OpenSSL's own chain check, which for a
// host with a confirmed certificate also checks the host name here (libcurl's
// own host check is off for that host, since a confirmed self-signed
// certificate need not name the address the user typed).
int verify_chain(X509_STORE_CTX* ctx, void* arg) {
    auto& check = *static_cast<PinCheck*>(arg);
    const TlsFunctions& tls = *check.tls;
    if (X509* leaf = tls.X509_STORE_CTX_get0_cert(ctx)) {
        check.seen_fingerprint = sha256_fingerprint(der_of(tls, leaf));
    }
    if (check.confirmed && !check.seen_fingerprint.empty() && check.seen_fingerprint == *check.confirmed) {
        check.confirmed_match = true;
        tls.X509_STORE_CTX_set_error(ctx, X509_V_OK);
        return 1;
    }
    if (check.confirmed) {
        X509_VERIFY_PARAM* param = tls.X509_STORE_CTX_get0_param(ctx);
        if (check.host_kind == Url::HostKind::Ipv4 || check.host_kind == Url::HostKind::Ipv6) {
            std::string ip = check.host;
            if (ip.size() > 2 && ip.front() == '[') ip = ip.substr(1, ip.size() - 2);
            tls.X509_VERIFY_PARAM_set1_ip_asc(param, ip.c_str());
        } else {
            tls.X509_VERIFY_PARAM_set1_host(param, check.host.c_str(), check.host.size());
        }
    }
    const int ok = tls.X509_verify_cert(ctx);
    if (ok <= 0) check.refused = true;
    return ok > 0 ? 1 : 0;
}

CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* arg) {
    static_cast<PinCheck*>(arg)->tls->SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), verify_chain,
                                                                       arg);
    return CURLE_OK;
}

}  // namespace

bool apply_pin_check(const CurlLibrary& curl, CURL* handle, const Url& url, std::optional<std::string> confirmed,
                     PinCheck& check) {
    check = PinCheck{};
    if (url.scheme != "https") return true;
    check.tls = tls_functions();
    if (!check.tls) return false;
    check.host_kind = url.host_kind;
    check.host = url.host;
    check.confirmed = std::move(confirmed);
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, check.confirmed ? 0L : 2L);
    curl.easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
    curl.easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &check);
    return true;
}

std::optional<std::string> certificate_failure(const PinCheck& check, CURLcode rc) {
    if (rc != CURLE_PEER_FAILED_VERIFICATION && rc != CURLE_SSL_CACERT_BADFILE && !check.refused) return std::nullopt;
    if (check.seen_fingerprint.empty()) return std::nullopt;
    if (check.confirmed)
        return "The server's certificate has changed: it is not the one you confirmed (SHA-256 " +
               check.seen_fingerprint + "). Review it in Settings > Account > Server.";
    return "The server's certificate is not trusted (SHA-256 " + check.seen_fingerprint +
           "). Confirm it in Settings > Account > Server.";
}

}  // namespace quillora::http
