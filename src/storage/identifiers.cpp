/*
 * Vets names and text by decoding UTF-8 one code point at a time, and turns lists of strings into
 * fixed-length hex digests. Both checks run the same loop: next_code_point moves the index past a
 * sequence only when it is well formed, and the first malformed one ends the check with false. The
 * hash feeds its parts to one running SHA-256 state, so their order matters. Nothing is kept
 * between calls.
 */
#include "storage/identifiers.hpp"

#include <array>
#include <cstdint>

#include <sodium.h>

namespace quillora::storage {
namespace {

// Counts bytes, not characters: 80 characters of three bytes each fill it.
constexpr std::size_t kMaxIdentifierBytes = 240;

// Decodes one UTF-8 sequence at `i`; answers false for malformed input
// (overlong forms, surrogates and values above U+10FFFF included).
bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        // `min` is the smallest value that needs this length. The bytes C0 AF decode to 0x2F,
        // below 0x80, and are refused as overlong.
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // Must come before the loop, which reads up to s[i + len - 1].
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

}  // namespace

bool is_valid_identifier(std::string_view text) {
    if (text.empty() || text.size() > kMaxIdentifierBytes) return false;
    if (text == "." || text == "..") return false;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!next_code_point(text, i, cp)) return false;
        // Compares decoded values, since U+0085 arrives as the bytes C2 85 and a test on single
        // bytes would misjudge it.
        if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == U'/' || cp == U'\\') return false;
    }
    return true;
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (!next_code_point(text, i, cp)) return false;
    }
    return true;
}

std::string hash_parts_hex(std::initializer_list<std::string_view> parts) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (std::string_view part : parts) {
        // Lowest byte first whatever the machine's byte order: a length of 258 becomes 02 01
        // followed by six zeros.
        std::array<unsigned char, 8> length{};
        std::uint64_t n = part.size();
        for (auto& byte : length) {
            byte = static_cast<unsigned char>(n & 0xFF);
            n >>= 8;
        }
        crypto_hash_sha256_update(&state, length.data(), length.size());
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0F]);
    }
    return hex;
}

}  // namespace quillora::storage
