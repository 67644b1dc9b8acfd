#pragma once

// Dictation sessions: at most one live session in the process, ids 1, 2, 3
// ... never reused, and the rules by which overlapping starts, stops and
// cancels are resolved. The engines are reached only through an
// EngineStarter; engine work runs on the blocking pool.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/poison_lock.hpp"
#include "speech/blocking.hpp"
#include "speech/engine.hpp"

namespace quillora::speech {

using SessionSlot = PoisonableLocked<std::shared_ptr<DictationSession>>;

// The three separately shared parts of the speech state.
struct SpeechParts {
    std::shared_ptr<SessionSlot> active;
    std::shared_ptr<std::atomic<std::uint64_t>> next_id;
    // Every id up to this one counts as cancelled; it only grows.
    std::shared_ptr<std::atomic<std::uint64_t>> cancelled_through;
};

// Locale of 1 to 35 bytes; mode absent, "online" or "offline". Answers the
// new session's id or an error code.
std::expected<std::uint64_t, std::string> speech_start(const SpeechParts& parts, std::string_view locale,
                                                       const std::optional<std::string>& mode,
                                                       const EngineStarter& start_engine, const BlockingPoster& post);

// Stops the live session (only if its id is `session`, when given) and
// answers its phrases.
std::expected<Phrases, std::string> speech_stop(const SpeechParts& parts, std::optional<std::uint64_t> session,
                                                const BlockingPoster& post);

// Cancels the live session and every running start with an id up to
// `session` (cut to the last issued id), or up to the last issued id.
std::expected<void, std::string> speech_cancel(const SpeechParts& parts, std::optional<std::uint64_t> session,
                                               const BlockingPoster& post);

// "privacy" and "language" name the system's speech settings pages, handed
// to `open_uri`; any other page, or a failure to open, is "unavailable".
std::expected<void, std::string> open_speech_settings(std::string_view page,
                                                      const std::function<bool(const std::string& uri)>& open_uri);

// The online recogniser of the system is not available on this platform.
std::expected<std::unique_ptr<Engine>, std::string> start_online_session(const std::string& locale);

}  // namespace quillora::speech
