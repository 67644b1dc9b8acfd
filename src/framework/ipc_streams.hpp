#pragma once

// The streams of the binary command channel (ipc:// requests): an answer
// whose bytes are read from an open file as WebKit asks for them, and a
// request body that the command reads as it arrives.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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

// A text answer, {"ok":<text>} and a line feed, read from the text itself
// (which the stream shares, not copies); `length` is set to its size.
GInputStream* text_answer_stream(std::shared_ptr<const std::string> text, std::uint64_t& length);

// `plain` zlib-compressed (RFC 1950, the page's DecompressionStream("deflate"))
// as it is read: a large text answer crosses to the page in far fewer of
// WebKit's blocks, and compressing as WebKit reads overlaps with carrying it.
// A fast level: the page's wait is what counts. Takes over the reference.
GInputStream* deflated_stream(GInputStream* plain);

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

// A body sent in pieces, one request each, read as one body. The UI thread
// adds the pieces as their requests arrive; the command's thread reads them
// in turn, told of each piece it has read to its end (but the last) through
// the piece's `consumed`. The body breaks off (read answers nullopt, as for a
// broken request body) when it is cut, when a piece comes out of order or
// after the last, or when no next piece comes within `wait`.
class PieceBody final : public BodyStream {
public:
    PieceBody(std::uint64_t announced, std::chrono::milliseconds wait);
    // Adds piece number `seq` (the first is 0). False, and the body cut,
    // when it is not the next one or the body is cut or complete already.
    bool add(std::uint64_t seq, std::unique_ptr<BodyStream> piece, bool last, std::function<void()> consumed);
    void cut();
    std::optional<std::size_t> read(std::span<std::uint8_t> buffer) override;

private:
    struct Piece {
        std::unique_ptr<BodyStream> body;
        bool last;
        std::function<void()> consumed;
    };
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Piece> m_queue;
    std::optional<Piece> m_current;  // read outside the lock, by the one reader
    std::uint64_t m_next = 0;
    bool m_closed = false;  // the last piece was added
    bool m_cut = false;
    bool m_ended = false;   // the last piece was read to its end
    std::chrono::milliseconds m_wait;
};

// The number in a request address's "length=" query part, if any.
std::optional<std::uint64_t> announced_length(std::string_view uri);
// The number in the query part `name`=, if any (digits only, at most 15).
std::optional<std::uint64_t> query_number(std::string_view uri, std::string_view name);

}  // namespace quillora::framework
