#pragma once

// minisign signatures over Ed25519 (libsodium): the public key and signature
// files as minisign writes them, the prehashed ("ED", BLAKE2b-512 of the
// file) and the legacy ("Ed", the file itself) algorithms, and the global
// signature over the trusted comment.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillora::ota {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // without the "trusted comment: " prefix
    std::array<std::uint8_t, 64> global_signature{};
};

// The key file's text ("untrusted comment: …" then the base64 key line).
std::optional<PublicKey> parse_public_key(std::string_view file_text);
// The signature file's text: four lines.
std::optional<Signature> parse_signature(std::string_view file_text);

// Both forms of configuration: the base64 text of the file.
std::optional<PublicKey> decode_public_key(std::string_view base64_of_file);
std::optional<Signature> decode_signature(std::string_view base64_of_file);

// The value of the tab-separated field "version:" of a trusted comment, if any.
std::optional<std::string> trusted_version(std::string_view trusted_comment);

// Incremental BLAKE2b-512 of a file's bytes, for prehashed signatures.
class FileDigest {
public:
    FileDigest();
    void update(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, 64> finish();

private:
    alignas(64) std::array<std::uint8_t, 384> m_state{};
};

// Checks `signature` with `key`: the key ids agree, the file signature holds
// over `digest` (prehashed) or `whole_file` (legacy; needed only then), and
// the global signature holds over the file signature and the trusted comment.
bool verify(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, 64>& digest,
            std::optional<std::span<const std::uint8_t>> whole_file = std::nullopt);

}  // namespace quillora::ota
