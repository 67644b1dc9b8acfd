#pragma once

// Offline dictation: one detached worker thread per session owns the
// recogniser; the session talks to it only through three channels (ready,
// control, result) and waits on it with fixed limits.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "speech/engine.hpp"
#include "speech_offline/clock.hpp"
#include "speech_offline/recognizer.hpp"

namespace quillora::speech_offline {

using std::chrono::milliseconds;

struct OfflineTimes {
    milliseconds ready{10'000};
    milliseconds stop{8'000};
    milliseconds cancel{3'000};
    milliseconds poll{100};
};

// Linux keeps thread names to 15 bytes.
inline constexpr const char* kWorkerThreadName = "quillora-speech";

// The language id of a tag, as upper-case hexadecimal ("409"), or nothing.
std::optional<std::string> offline_language_id(std::string_view tag);

struct OfflineDeps {
    std::shared_ptr<RecognizerBackend> backend;
    std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
    OfflineTimes times{};
};

std::expected<std::unique_ptr<speech::Engine>, std::string> start_offline_session(const std::string& locale,
                                                                                  const OfflineDeps& deps);

}  // namespace quillora::speech_offline
