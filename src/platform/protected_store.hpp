#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Per-user protection of small secrets at rest, standing in for Windows data
// protection: XChaCha20-Poly1305 with a random 32-byte key that belongs to the
// user. The key lives in the Secret Service when one answers (no prompts, a
// short timeout), else in a 0600 key file under $XDG_CONFIG_HOME. Each sealed
// blob records which of the two keys sealed it, so it opens with that key
// later even when the other source is the one available at that time.
namespace quillora::platform {

enum class KeySource : std::uint8_t { SecretService = 1, KeyFile = 2 };

struct ProtectOptions {
    // Off: only the key file is used (no bus is touched).
    bool use_secret_service = true;
    // Upper bound for the whole conversation with the Secret Service.
    std::chrono::milliseconds secret_service_timeout{2000};
};

// The key file's place: $XDG_CONFIG_HOME (else ~/.config)/com.quillora.desktop/.
std::expected<std::string, std::string> key_file_path();

// Seals `plain`. The error is a technical description for logs, never the secret.
std::expected<std::vector<std::uint8_t>, std::string> protect_data(std::span<const std::uint8_t> plain,
                                                                   const ProtectOptions& options = {});

// Opens a blob sealed by protect_data for this user; fails for another user's
// key, a changed or cut blob and an unknown format.
std::expected<std::vector<std::uint8_t>, std::string> unprotect_data(std::span<const std::uint8_t> blob,
                                                                     const ProtectOptions& options = {});

// Which key sealed a blob, when the blob's header is ours.
std::optional<KeySource> sealed_key_source(std::span<const std::uint8_t> blob);

}  // namespace quillora::platform
