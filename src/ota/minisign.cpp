/*
 * Decodes minisign key and signature files and checks a downloaded file against them. The decode
 * functions undo the outer base64 and hand the file's text to the parse functions, which insist on
 * the exact line count, prefixes and byte lengths before copying anything into the fixed arrays.
 * FileDigest hashes the file piece by piece, and verify then needs that digest or, for a legacy
 * signature, the whole file in memory. The version read by trusted_version is proven only once
 * verify has returned true for the same signature.
 */
#include "ota/minisign.hpp"

#include <cstring>
#include <vector>

#include <sodium.h>

namespace quillora::ota {
namespace {

// The state is placed in m_state by a cast, so a larger one would be written past the end of the
// array.
static_assert(sizeof(crypto_generichash_state) <= 384, "FileDigest keeps the hash state inline");

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    // Four characters give three bytes; the extra three cover what the division drops. Ten
    // characters get room for 2 * 3 + 3 = 9 bytes.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, libsodium may stop early at a foreign character and still
    // succeed, so the text counts as base64 only if the end was reached. No characters are
    // skipped, not even line breaks.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

std::optional<std::string> text_from_base64(std::string_view text) {
    auto bytes = from_base64(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Splits a file into lines, accepting "\n" or "\r\n" endings and a missing final newline.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final newline adds no empty line, but a blank line does count: "a\n" is one line and
    // "a\n\n" is two. The parsers' line counts rest on this.
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view file_text) {
    auto lines = lines_of(file_text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return std::nullopt;
    auto bytes = from_base64(lines[1]);
    // 42 bytes are the two algorithm letters, the 8-byte key id and the 32-byte key.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

std::optional<Signature> parse_signature(std::string_view file_text) {
    auto lines = lines_of(file_text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return std::nullopt;
    auto bytes = from_base64(lines[1]);
    // 74 bytes are the two algorithm letters, the 8-byte key id and the 64-byte signature.
    if (!bytes || bytes->size() != 74 || (*bytes)[0] != 'E') return std::nullopt;
    Signature s;
    if ((*bytes)[1] == 'D') s.prehashed = true;
    else if ((*bytes)[1] == 'd') s.prehashed = false;
    else return std::nullopt;
    std::memcpy(s.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(s.signature.data(), bytes->data() + 10, 64);
    // Kept byte for byte after the prefix, because the global signature is computed over this
    // text.
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = from_base64(lines[3]);
    if (!global || global->size() != 64) return std::nullopt;
    std::memcpy(s.global_signature.data(), global->data(), 64);
    return s;
}

std::optional<PublicKey> decode_public_key(std::string_view base64_of_file) {
    auto text = text_from_base64(base64_of_file);
    return text ? parse_public_key(*text) : std::nullopt;
}

std::optional<Signature> decode_signature(std::string_view base64_of_file) {
    auto text = text_from_base64(base64_of_file);
    return text ? parse_signature(*text) : std::nullopt;
}

std::optional<std::string> trusted_version(std::string_view comment) {
    // The first matching field wins: "timestamp:1\tversion:1.2.0" skips one field and gives
    // "1.2.0". A field with nothing after the colon gives an empty string, not nullopt.
    while (true) {
        auto tab = comment.find('\t');
        std::string_view field = comment.substr(0, tab);
        if (field.starts_with("version:")) return std::string(field.substr(8));
        if (tab == std::string_view::npos) return std::nullopt;
        comment.remove_prefix(tab + 1);
    }
}

FileDigest::FileDigest() {
    // sodium_init may be called repeatedly; it returns 1 when already done, and only a negative
    // result is a failure.
    if (sodium_init() < 0) std::abort();
    // Unkeyed, and the length of 64 must match the array that finish fills.
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(m_state.data()), nullptr, 0, 64);
}

void FileDigest::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(m_state.data()), bytes.data(), bytes.size());
}

// Ends the hash: call it once, after the last update.
std::array<std::uint8_t, 64> FileDigest::finish() {
    std::array<std::uint8_t, 64> out{};
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(m_state.data()), out.data(), out.size());
    return out;
}

bool verify(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, 64>& digest,
            std::optional<std::span<const std::uint8_t>> whole_file) {
    if (sodium_init() < 0) return false;
    // Another id means another key made the signature, so no cryptographic check is needed to
    // refuse it.
    if (key.key_id != signature.key_id) return false;
    if (signature.prehashed) {
        if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0)
            return false;
    } else {
        if (!whole_file) return false;
        if (crypto_sign_verify_detached(signature.signature.data(), whole_file->data(), whole_file->size(),
                                        key.key.data()) != 0)
            return false;
    }
    // The signed message is the 64 raw signature bytes followed by the comment. This ties the
    // comment to this one file signature, so a comment from another release cannot be swapped in.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    return crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                       key.key.data()) == 0;
}

}  // namespace quillora::ota
