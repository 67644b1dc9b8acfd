#pragma once

// What dictation sessions are made of: the error codes every dictation
// failure is reported with, and the engine a live session drives.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillora::speech {

// Error codes (sent to the interface as they are, never as sentences).
inline constexpr const char* kUnavailable = "unavailable";
inline constexpr const char* kLanguage = "language";
inline constexpr const char* kMicrophone = "microphone";
inline constexpr const char* kCancelled = "cancelled";

using Phrases = std::vector<std::string>;

// A started recogniser. Exactly one of stop, cancel or destruction ends it;
// destroying it without either discards it (it then winds down by itself).
class Engine {
public:
    virtual ~Engine() = default;
    // The phrases recognised since the start, in order, or an error code.
    virtual std::expected<Phrases, std::string> stop() = 0;
    // Drops whatever was recognised; reports nothing.
    virtual void cancel() = 0;
};

enum class EngineKind { Online, Offline };

// Starts an engine of `kind` for a language tag, or answers an error code.
using EngineStarter =
    std::function<std::expected<std::unique_ptr<Engine>, std::string>(EngineKind kind, const std::string& locale)>;

struct DictationSession {
    std::uint64_t id;
    std::unique_ptr<Engine> engine;
};

}  // namespace quillora::speech
