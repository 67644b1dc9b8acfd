/*
 * Wraps libsodium for the server's encodings, random values, signed tokens and password hashes.
 * Signer::sign joins the base64url header and claims, and appends the HMAC of that text;
 * Signer::verify recomputes the HMAC over the received text before it parses any JSON, then checks
 * the times. issued_here looks at claims alone and leaves signature and expiry to verify. The
 * functions keep no state between calls except an atomic counter of password hashes and checks.
 * Bad input comes back as an error text or false.
 */
#include "tokens.hpp"

#include <algorithm>
#include <atomic>

#include <sodium.h>

namespace quillora::backend {

std::string base64url_encode(std::string_view bytes) {
    // The computed length includes the terminating NUL: one byte needs 2 characters and the NUL,
    // so 3. The resize below cuts the string back to the text.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::string_view(out.c_str()).size());
    return out;
}

namespace {
std::expected<std::string, std::string> decode(std::string_view text, int variant) {
    // Room for the largest result, with a little to spare: 43 characters give 129 / 4 + 3 = 35
    // bytes, of which a 32-byte digest uses 32.
    std::string out(text.size() * 3 / 4 + 3, '\0');
    size_t len = 0;
    // With no characters to ignore and no end pointer, the whole text must be valid: a line break
    // or trailing rubbish makes the call fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, nullptr, variant) != 0) {
        return std::unexpected("invalid base64");
    }
    out.resize(len);
    return out;
}
}  // namespace

std::expected<std::string, std::string> base64url_decode(std::string_view text) {
    return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    return decode(text, sodium_base64_VARIANT_ORIGINAL);
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string pkce_s256(std::string_view verifier) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    // The raw 32 digest bytes are encoded, not their hexadecimal form, which gives 43 characters.
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex also writes a NUL and needs room for it; pop_back removes it. 16 bytes give
    // 33 characters here and 32 in the result.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    hex.pop_back();
    return hex;
}

std::string random_digits(int digits) {
    std::string out;
    // randombytes_uniform avoids the bias of a plain remainder. Building a string keeps leading
    // zeros, so "004217" stays six characters.
    for (int i = 0; i < digits; ++i) out += static_cast<char>('0' + randombytes_uniform(10));
    return out;
}

std::string random_uuid() {
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    // These two lines set the version (4) and variant bits of a random UUID and leave the other
    // 122 bits random: 0xab becomes 0x4b in byte 6, and 0xff becomes 0xbf in byte 8.
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    char hex[33];
    sodium_bin2hex(hex, sizeof hex, b, sizeof b);
    std::string h(hex);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// The init, update and final calls take a key of any length, unlike libsodium's one-shot function
// with its fixed key size. The result is 32 raw bytes, not text.
std::string Signer::mac(std::string_view data) const {
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(m_secret.data()), m_secret.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_final(&st, out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string Signer::sign(const Json& claims) const {
    std::string head = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
    std::string body = base64url_encode(claims.dump());
    std::string input = head + "." + body;
    return input + "." + base64url_encode(mac(input));
}

std::expected<Json, std::string> Signer::verify(std::string_view token, std::int64_t now) const {
    auto d1 = token.find('.');
    // A missing first dot carries over into d2, so one test covers no dot and one dot; the search
    // after d2 refuses a third.
    auto d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
    if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) {
        return std::unexpected("malformed token");
    }
    auto sig = base64url_decode(token.substr(d2 + 1));
    // The length must be settled before the comparison, which reads 32 bytes from both sides.
    if (!sig || sig->size() != crypto_auth_hmacsha256_BYTES) return std::unexpected("malformed token");
    // The MAC covers the text as received, so the claims need not serialize to the same bytes
    // again.
    std::string expected_mac = mac(token.substr(0, d2));
    if (sodium_memcmp(sig->data(), expected_mac.data(), expected_mac.size()) != 0) {
        return std::unexpected("invalid signature");
    }
    auto head_text = base64url_decode(token.substr(0, d1));
    auto body_text = base64url_decode(token.substr(d1 + 1, d2 - d1 - 1));
    if (!head_text || !body_text) return std::unexpected("malformed token");
    auto head = parse_strict_json(*head_text, 8);
    auto body = parse_strict_json(*body_text, 16);
    if (!head || !body || !head->is_object() || !body->is_object()) return std::unexpected("malformed token");
    // The MAC above was computed with SHA-256 whatever the header says, so this field cannot
    // choose another check.
    if (head->value("alg", "") != "HS256") return std::unexpected("unsupported algorithm");
    auto exp = body->find("exp");
    if (exp == body->end() || !exp->is_number_integer()) return std::unexpected("token without expiry");
    // Expiry gets no allowance for clock skew: at now = 1000 an `exp` of 1000 is refused and 1001
    // passes.
    if (exp->get<std::int64_t>() <= now) return std::unexpected("token is expired");
    for (const char* claim : {"nbf", "iat"}) {
        auto it = body->find(claim);
        if (it == body->end()) continue;
        if (!it->is_number_integer()) return std::unexpected("malformed token");
        // At now = 1000 a start of 1060 passes and 1061 is refused. Both claims may be absent, but
        // must be integers if present.
        if (it->get<std::int64_t>() > now + kClockSkewSeconds) return std::unexpected("token is not valid yet");
    }
    return *body;
}

bool issued_here(const Json& claims) {
    // A missing issuer becomes a null value, which does not equal the issuer's name.
    if (claims.value("iss", Json()) != kIssuer) return false;
    std::string role = claims.value("role", "");
    std::string audience = role == "authenticated" ? "authenticated" : role == "anon" ? "anon" : "";
    if (audience.empty()) return false;
    Json aud = claims.value("aud", Json());
    if (aud.is_string()) return aud == audience;
    if (!aud.is_array()) return false;
    // `aud` may be one string or a list; in a list one match is enough, so ["other", "anon"] suits
    // the role "anon".
    return std::any_of(aud.begin(), aud.end(), [&](const Json& a) { return a == audience; });
}

namespace {
std::atomic<std::uint64_t> g_hashes_run{0};
}  // namespace

std::uint64_t password_hashes_run() { return g_hashes_run.load(); }

std::expected<std::string, std::string> hash_password(const std::string& password) {
    // Counted before the work starts, so a hash that then fails for lack of memory is included.
    ++g_hashes_run;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::unexpected("out of memory while hashing");
    }
    return std::string(out);
}

bool check_password(const std::string& hash, const std::string& password) {
    if (hash.empty()) return false;
    ++g_hashes_run;
    // Salt and limits are read from the stored string, so hashes made with other limits can still
    // be checked.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// Checks the form only: 36 characters, hyphens at the four fixed places, hexadecimal digits of
// either case elsewhere. Version and variant are not looked at.
bool is_uuid(std::string_view t) {
    if (t.size() != 36) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(t[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace quillora::backend

namespace quillora::backend {
bool equal_secret(std::string_view a, std::string_view b) {
    // sodium_memcmp takes one length for both sides, so unequal sizes must be turned away first.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace quillora::backend
