/*
 * Provides the streams for both directions of a page's call. Answers are GInputStreams that the
 * reader pulls from: a head and then file bytes, or a text between a fixed prefix and suffix,
 * which can be wrapped in a compressor. Request bodies are BodyStreams with blocking reads:
 * GioBodyStream covers one request, while PieceBody joins several through a locked queue that
 * add() fills and read() empties. For a body, 0 bytes into a non-empty buffer means the end and
 * nullopt means it broke off.
 */
#include "framework/ipc_streams.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/runtime.hpp"

namespace quillora::framework {

// ---------------------------------------------------------------- file answers

namespace {

// GObject allocates this struct as plain zeroed memory and runs no C++ constructors, so head and
// file are pointers, made in file_answer_stream() and deleted in finalize. The parent has to stay
// the first member.
struct FileAnswerStream {
    GInputStream parent;
    std::string* head;
    std::size_t head_done;
    FileBytes* file;
    std::uint64_t done;  // bytes of the file given so far
};

struct FileAnswerStreamClass {
    GInputStreamClass parent_class;
};

GType file_answer_stream_get_type();
#define QUILLORA_FILE_ANSWER_STREAM(o) (G_TYPE_CHECK_INSTANCE_CAST((o), file_answer_stream_get_type(), FileAnswerStream))

void file_answer_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(FileAnswerStream, file_answer_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, file_answer_pollable_init))

gssize file_answer_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    auto* self = QUILLORA_FILE_ANSWER_STREAM(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    // One read never mixes head and file. With a 10-byte head and a 4096-byte buffer the first
    // read gives 10 bytes and the next starts on the file.
    if (self->head_done < self->head->size()) {
        const std::size_t n = std::min<std::size_t>(count, self->head->size() - self->head_done);
        std::memcpy(buffer, self->head->data() + self->head_done, n);
        self->head_done += n;
        return static_cast<gssize>(n);
    }
    FileBytes& file = *self->file;
    // Cannot wrap below zero: each read is capped by what is left, so done never passes length.
    const std::uint64_t left = file.length - self->done;
    if (left == 0 || file.fd < 0) return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    for (;;) {
        // pread takes the position as an argument and leaves the descriptor's own offset alone.
        // With offset 1000 and 300 bytes given, it reads from 1300.
        const ssize_t n = ::pread(file.fd, buffer, want, static_cast<off_t>(file.offset + self->done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(errno), "the stored file could not be read");
            return -1;
        }
        self->done += static_cast<std::uint64_t>(n);
        return n;
    }
}

// WebKit reads an answer in blocks of a few KB, one read per turn of the UI
// thread's loop. A stream that is not pollable costs each block a trip to a
// thread of GIO's pool and back, which for a large file costs far more than
// the read itself: a regular file is always readable, and a block of it
// comes from the page cache in microseconds, so the stream reads on the spot.
gboolean file_answer_can_poll(GPollableInputStream*) { return TRUE; }
gboolean file_answer_is_readable(GPollableInputStream*) { return TRUE; }
GSource* file_answer_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
    // A zero timeout is ready on the loop's next turn. The pollable source wraps it, adds the
    // cancellable and holds its own reference, so the local one is dropped.
    GSource* ready = g_timeout_source_new(0);
    GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
    g_source_unref(ready);
    return source;
}
gssize file_answer_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
    return file_answer_read(G_INPUT_STREAM(stream), buffer, count, nullptr, error);
}
void file_answer_pollable_init(GPollableInputStreamInterface* iface) {
    iface->can_poll = file_answer_can_poll;
    iface->is_readable = file_answer_is_readable;
    iface->create_source = file_answer_create_source;
    iface->read_nonblocking = file_answer_read_nonblocking;
}

gboolean file_answer_close(GInputStream* stream, GCancellable*, GError**) {
    // GInputStream closes an unclosed stream when it is disposed of, which comes before finalize,
    // so file still exists here.
    auto* self = QUILLORA_FILE_ANSWER_STREAM(stream);
    *self->file = FileBytes();  // closes the descriptor as soon as the answer is sent
    return TRUE;
}

void file_answer_finalize(GObject* object) {
    auto* self = QUILLORA_FILE_ANSWER_STREAM(object);
    delete self->head;
    delete self->file;
    // The parent's finalize comes last, because it goes on to free the instance itself.
    G_OBJECT_CLASS(file_answer_stream_parent_class)->finalize(object);
}

void file_answer_stream_class_init(FileAnswerStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = file_answer_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = file_answer_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = file_answer_close;
}

// Until file_answer_stream() fills both pointers, the object must not be read or closed, as those
// functions use them unchecked.
void file_answer_stream_init(FileAnswerStream* self) {
    self->head = nullptr;
    self->head_done = 0;
    self->file = nullptr;
    self->done = 0;
}

}  // namespace

GInputStream* file_answer_stream(std::string head, FileBytes file) {
    auto* self = QUILLORA_FILE_ANSWER_STREAM(g_object_new(file_answer_stream_get_type(), nullptr));
    self->head = new std::string(std::move(head));
    self->file = new FileBytes(std::move(file));
    return G_INPUT_STREAM(self);
}

// ---------------------------------------------------------------- request bodies

GioBodyStream::GioBodyStream(GInputStream* body, std::vector<std::uint8_t> rest, std::uint64_t announced)
    : m_body(body), m_rest(std::move(rest)) {
    length = announced;
}

GioBodyStream::~GioBodyStream() {
    if (!m_body) return;
    // WebKit's body stream holds the request's form data, which is not to be
    // let go of on another thread.
    GInputStream* body = m_body;
    // The pointer is copied to a local because this object is gone by the time a queued task runs.
    post_ui([body] { g_object_unref(body); });
}

std::optional<std::size_t> GioBodyStream::read(std::span<std::uint8_t> buffer) {
    // Asks nothing of the source, so here 0 does not mean the end of the body.
    if (buffer.empty()) return 0;
    if (m_rest_done < m_rest.size()) {
        const std::size_t n = std::min(buffer.size(), m_rest.size() - m_rest_done);
        std::memcpy(buffer.data(), m_rest.data() + m_rest_done, n);
        m_rest_done += n;
        // The vector's size falls to 0 while m_rest_done stays, so the test above fails from now
        // on and reads go to m_body.
        if (m_rest_done == m_rest.size()) m_rest = {};
        return n;
    }
    if (!m_body) return 0;
    // Blocks until at least one byte is there, the body ends or an error occurs, so it belongs on
    // a thread that may wait.
    const gssize n = g_input_stream_read(m_body, buffer.data(), buffer.size(), nullptr, nullptr);
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

GInputStream* text_answer_stream(std::shared_ptr<const std::string> text, std::uint64_t& length) {
    static constexpr std::string_view kHead = "{\"ok\":", kTail = "}\n";
    // For a text of 10 bytes this is 6 + 10 + 2 = 18. It counts uncompressed bytes and so does not
    // fit a stream passed through deflated_stream(). The text must not be null.
    length = kHead.size() + text->size() + kTail.size();
    GInputStream* plain = g_memory_input_stream_new();
    // No free function is given: the constants are static and outlive the stream.
    g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(plain), kHead.data(), static_cast<gssize>(kHead.size()), nullptr);
    using Holder = std::shared_ptr<const std::string>;
    // A shared_ptr on the heap keeps the string alive for as long as the GBytes exists; the free
    // function deletes that holder, not the text directly.
    auto* holder = new Holder(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func((*holder)->data(), (*holder)->size(),
                                               [](gpointer data) { delete static_cast<Holder*>(data); }, holder);
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(plain), bytes);
    g_bytes_unref(bytes);
    g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(plain), kTail.data(), static_cast<gssize>(kTail.size()), nullptr);
    return plain;
}

GInputStream* deflated_stream(GInputStream* plain) {
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 1);
    GInputStream* deflated = g_converter_input_stream_new(plain, G_CONVERTER(compressor));
    g_object_unref(compressor);
    // The converter stream holds its own references to both objects, so releasing it later
    // releases them too.
    g_object_unref(plain);
    return deflated;
}

std::optional<std::uint64_t> query_number(std::string_view uri, std::string_view name) {
    const auto query = uri.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    std::string_view rest = uri.substr(query + 1);
    // The fragment is cut off first: "cmd?seq=3&length=42#x" leaves "seq=3&length=42", and asking
    // for "length" skips the first part and gives 42.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view part = rest.substr(0, amp);
        // The size test makes the index valid, and the '=' test keeps "lengths=5" from matching
        // "length".
        if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
            const std::string_view digits = part.substr(name.size() + 1);
            // Fifteen digits stay far below the 64-bit limit, so the loop cannot overflow. The
            // first part with the name decides: if it is malformed, later ones are not tried.
            if (digits.empty() || digits.size() > 15) return std::nullopt;
            std::uint64_t value = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9') return std::nullopt;
                value = value * 10 + static_cast<std::uint64_t>(c - '0');
            }
            return value;
        }
        // Needed to stop after the last part: npos + 1 wraps to 0 and would give the same rest
        // again for ever.
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> announced_length(std::string_view uri) { return query_number(uri, "length"); }

// ---------------------------------------------------------------- bodies in pieces

PieceBody::PieceBody(std::uint64_t announced, std::chrono::milliseconds wait) : m_wait(wait) { length = announced; }

bool PieceBody::add(std::uint64_t seq, std::unique_ptr<BodyStream> piece, bool last, std::function<void()> consumed) {
    {
        std::lock_guard lock(m_mutex);
        // After pieces 0 and 1, m_next is 2, so a repeated 1 or an early 3 cuts the body. The
        // consumed of a refused piece is not called.
        if (!m_cut && !m_closed && seq == m_next) {
            ++m_next;
            m_closed = last;
            m_queue.push_back(Piece{std::move(piece), last, std::move(consumed)});
            m_arrived.notify_all();
            return true;
        }
        m_cut = true;
    }
    m_arrived.notify_all();
    return false;
}

void PieceBody::cut() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so a reader between its test and its wait cannot miss the change.
        m_cut = true;
    }
    m_arrived.notify_all();
}

std::optional<std::size_t> PieceBody::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        if (!m_current) {
            std::unique_lock lock(m_mutex);
            // Without this, a read after the end would wait for a piece that cannot come and then
            // report a broken body.
            if (m_ended) return 0;
            // A cut body breaks off at once, even with pieces still waiting.
            if (!m_arrived.wait_for(lock, m_wait, [this] { return m_cut || !m_queue.empty(); }) || m_cut) {
                // Makes a timeout final: a piece that arrives later is refused by add().
                m_cut = true;
                return std::nullopt;
            }
            m_current.emplace(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        // Must come before the piece is read, as a result of 0 is taken below as the end of the
        // piece.
        if (buffer.empty()) return 0;
        {
            // Looked at before each block, so a cut also stops a piece that is half read. The read
            // below runs without the lock, so add() and cut() need not wait for a slow source.
            std::lock_guard lock(m_mutex);
            if (m_cut) return std::nullopt;
        }
        const auto n = m_current->body->read(buffer);
        if (!n) {
            cut();
            return std::nullopt;
        }
        if (*n > 0) return n;
        // Moved out so that the next pass fetches a new piece. It lives to the end of this pass,
        // so its body is let go after consumed has returned.
        Piece done = std::move(*m_current);
        m_current.reset();
        if (done.last) {
            std::lock_guard lock(m_mutex);
            m_ended = true;
            return 0;
        }
        // Called with the lock free, so the callback may itself call add() or cut().
        if (done.consumed) done.consumed();
    }
}

}  // namespace quillora::framework
