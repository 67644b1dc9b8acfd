#pragma once

// The updater's own HTTPS transfers (libcurl): the manifest request and the
// package download. Redirects are not followed: every address the updater
// reaches has been checked before it connects. `options` carries the test
// switch's connection settings (see http::download_site_test_options); a
// release run passes none.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "http/fetch.hpp"

namespace quillora::ota {

struct ManifestResponse {
    long status = 0;
    std::string body;
};

// GET with Accept "application/json"; a body above `limit` bytes fails.
std::expected<ManifestResponse, std::string> get_manifest(const std::string& url, const http::EngineOptions& options,
                                                          std::size_t limit = 1 << 20);

// Called for each received chunk with its bytes and the response's
// Content-Length (none when missing or not a decimal number); false stops
// the download.
using ChunkSink = std::function<bool(std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total)>;

// Bounds of one package download. A release is a few tens of megabytes;
// these are far above it, so that only a broken or hostile server meets
// them: a stream without end, or one that trickles for ever.
struct DownloadLimits {
    std::uint64_t max_bytes = std::uint64_t{512} << 20;
    std::chrono::milliseconds total_time = std::chrono::minutes(30);
    // Where the time is read (tests move it by hand); steady_clock::now when empty.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

// GET with Accept "application/octet-stream". Fails without calling `sink`
// when the status is outside 200 to 299 or the announced length is above
// `limits.max_bytes`; fails, without handing them on, when the bytes go
// past it; and fails once `limits.total_time` has passed since the start.
std::expected<void, std::string> download(const std::string& url, const http::EngineOptions& options,
                                          const DownloadLimits& limits, const ChunkSink& sink);

}  // namespace quillora::ota
