#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace quillora::backend {

std::string base64url_encode(std::string_view bytes);
std::expected<std::string, std::string> base64url_decode(std::string_view text);
std::expected<std::string, std::string> base64_decode(std::string_view text);
std::string sha256_hex(std::string_view bytes);
// The S256 transform of a PKCE verifier: base64url(SHA-256(verifier)) without padding.
std::string pkce_s256(std::string_view verifier);
// Random bytes written as lower-case hexadecimal.
std::string random_hex(std::size_t bytes);
// A uniformly drawn code of `digits` decimal digits.
std::string random_digits(int digits);
std::string random_uuid();

// Who signs this server's tokens, and how far ahead of its clock a token's
// start (`nbf`, `iat`) may lie: another instance's clock may run a little fast.
inline constexpr const char* kIssuer = "quillora-server";
inline constexpr std::int64_t kClockSkewSeconds = 60;

// Whether a session token or key is this server's: its issuer, and the
// audience that goes with its role ("authenticated" for users, "anon" for the
// publishable key).
bool issued_here(const Json& claims);

// HS256 JSON Web Tokens signed with the server's secret.
class Signer {
public:
    explicit Signer(std::string secret) : m_secret(std::move(secret)) {}
    std::string sign(const Json& claims) const;
    // Checks the header, the signature, the expiry against `now` (seconds) and
    // that the token is not from the future (`nbf`, `iat`).
    std::expected<Json, std::string> verify(std::string_view token, std::int64_t now) const;

private:
    std::string mac(std::string_view data) const;
    std::string m_secret;
};

// Argon2id password hashes (libsodium's string form, salt and limits
// included). Each takes 64 MiB for a moment: the server runs them in turns
// of its hashing queue (App::hashing), which bounds how many run at once.
std::expected<std::string, std::string> hash_password(const std::string& password);
bool check_password(const std::string& hash, const std::string& password);
// How many hashes and checks this process has run (the test switch reports it).
std::uint64_t password_hashes_run();

bool is_uuid(std::string_view text);

}  // namespace quillora::backend

namespace quillora::backend {
// Constant-time comparison of two secrets of possibly different lengths.
bool equal_secret(std::string_view a, std::string_view b);
}  // namespace quillora::backend
