#pragma once

// The shared state behind a Responder, for the channels (backends) that
// settle a page's call.

#include <atomic>
#include <functional>

#include "framework/app.hpp"

namespace quillora::framework {

struct Responder::State {
    std::atomic<bool> done{false};
    std::function<void(bool, Json)> sink;
    std::function<void(std::string)> text_sink;  // optional: a resolve given as JSON text
    std::function<void(Json, std::string, std::vector<std::uint8_t>)> bytes_sink;  // optional: binary bodies
    // optional: an answer whose bytes are read from an open file
    std::function<void(Json, std::string, FileBytes)> file_sink;
    std::function<void()> on_drop;  // runs when the last copy goes without an answer
    ~State() {
        if (!done.load() && on_drop) on_drop();
    }
};

}  // namespace quillora::framework
