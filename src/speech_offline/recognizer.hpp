#pragma once

// The recogniser an offline session's worker drives. Everything but wake()
// is called on the worker thread only.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "speech/engine.hpp"

namespace quillora::speech_offline {

class Recognition {
public:
    virtual ~Recognition() = default;
    // Recognises the audio that arrives within `limit`; returns early once
    // wake() was called (the call counts for one return).
    virtual void listen(std::chrono::milliseconds limit) = 0;
    // Any thread: makes the current or next listen() return at once.
    virtual void wake() = 0;
    // Stops capturing, recognises what was captured up to now and answers
    // the non-blank phrases heard since the start, in order.
    virtual speech::Phrases finish() = 0;
    // Stops capturing and drops everything.
    virtual void abort() = 0;
};

class RecognizerBackend {
public:
    virtual ~RecognizerBackend() = default;
    // A recogniser listening to the default microphone for a language id
    // (409 for US English ...), or an error code: "language" when none is
    // installed for it, "microphone" when the input refuses access,
    // "unavailable" for anything else.
    virtual std::expected<std::unique_ptr<Recognition>, std::string> create(const std::string& language_id) = 0;
};

}  // namespace quillora::speech_offline
