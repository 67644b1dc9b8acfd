#pragma once

// The streams of the binary command channel (ipc:// requests): an answer
// whose bytes are read from an open file as WebKit asks for them, and a
// request body that the command reads as it arrives.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/args.hpp"

namespace quillora::framework {

// A stream of `head` followed by the file's bytes, read when asked for. The
// stream owns the descriptor. A file that ends early ends the stream early.
GInputStream* file_answer_stream(std::string head, FileBytes file);

// A request body after its argument line: `rest` (what the reading of the
// argument line took beyond it) first, then `body`. Takes over the caller's
// reference; the stream is let go on the UI thread, where WebKit made it.
class GioBodyStream final : public BodyStream {
public:
    GioBodyStream(GInputStream* body, std::vector<std::uint8_t> rest, std::uint64_t announced);
    ~GioBodyStream() override;
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override;

private:
    GInputStream* m_body;
    std::vector<std::uint8_t> m_rest;
    std::size_t m_rest_done = 0;
};

// The number in a request address's "length=" query part, if any.
std::optional<std::uint64_t> announced_length(std::string_view uri);

}  // namespace quillora::framework
