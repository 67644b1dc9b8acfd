/*
 * Turns microphone audio into phrases on the calling thread: a PulseAudio main loop is stepped by
 * hand, its read callback queues samples, and the queue is fed in blocks to a PocketSphinx
 * decoder, which is asked for a phrase when speech ends. Creating a recogniser checks the model
 * files, loads both libraries once per process, builds the decoder, connects the microphone and
 * opens an utterance, in that order. Finishing first drains the audio the server has already
 * captured, then takes the last phrase.
 */
#include "speech_offline/sphinx.hpp"

#include <pocketsphinx.h>
#include <pulse/pulseaudio.h>

#include <dlfcn.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "common/shared_library.hpp"

namespace quillora::speech_offline {
namespace {

using speech::Phrases;
using Clock = std::chrono::steady_clock;

// The record stream is opened at this rate and the decoder is not told of any, so it has to agree
// with the decoder's default and the model.
constexpr std::uint32_t kSampleRate = 16000;
// Audio goes to the recogniser in blocks of this many samples, and the
// end of an utterance is looked for after each block, as PocketSphinx's own
// continuous recogniser does with a file.
constexpr std::size_t kBlock = 2048;
// One deadline for connecting to the server and opening the record stream together, not for each.
constexpr auto kConnectLimit = std::chrono::seconds(5);
// Stays below the 8 s a session waits by default for the answer to Stop, which leaves the rest for
// decoding.
constexpr auto kDrainLimit = std::chrono::milliseconds(2500);

struct Model {
    std::filesystem::path acoustic, language_model, dictionary;
};

// Only languages with a model on the machine are recognised offline.
std::optional<Model> model_for(const std::filesystem::path& dir, const std::string& language_id) {
    if (language_id != "409") return std::nullopt;
    Model m{dir / "en-us" / "en-us", dir / "en-us" / "en-us.lm.bin", dir / "en-us" / "cmudict-en-us.dict"};
    std::error_code ec;
    // The error_code overloads make a path that cannot be examined count as absent instead of
    // throwing on the worker thread.
    if (!std::filesystem::is_directory(m.acoustic, ec) || !std::filesystem::is_regular_file(m.language_model, ec) ||
        !std::filesystem::is_regular_file(m.dictionary, ec))
        return std::nullopt;
    return m;
}

// PocketSphinx (with sphinxbase) and PulseAudio are opened on the first dictation rather than by
// the loader at start: with their own dependencies (LAPACK, BLAS, Fortran's runtime, the sound
// codecs) they are about twenty libraries that every start would load and relocate before its first
// frame, for a feature most sessions never use. Each function keeps its C name and type.
#define QUILLORA_SPHINX_FUNCTIONS(F)                                                                           \
    F(cmd_ln_init) F(cmd_ln_free_r) F(ps_args) F(ps_init) F(ps_free) F(ps_start_utt) F(ps_end_utt)               \
    F(ps_process_raw) F(ps_get_in_speech) F(ps_get_hyp)
#define QUILLORA_PULSE_FUNCTIONS(F)                                                                            \
    F(pa_mainloop_new) F(pa_mainloop_free) F(pa_mainloop_get_api) F(pa_mainloop_prepare) F(pa_mainloop_poll)       \
    F(pa_mainloop_dispatch) F(pa_mainloop_wakeup) F(pa_context_new) F(pa_context_connect) F(pa_context_disconnect) \
    F(pa_context_unref) F(pa_context_get_state) F(pa_context_errno) F(pa_stream_new) F(pa_stream_unref)           \
    F(pa_stream_set_read_callback) F(pa_stream_connect_record) F(pa_stream_disconnect) F(pa_stream_get_state)     \
    F(pa_stream_cork) F(pa_stream_readable_size) F(pa_stream_peek) F(pa_stream_drop) F(pa_operation_unref)

// One pointer per listed function, so F(ps_free) becomes a member ps_free with the type the
// library's header declares. decltype does not use the function itself, so this adds no link
// dependency.
struct Api {
#define QUILLORA_DECLARE(name) decltype(&::name) name = nullptr;
    QUILLORA_SPHINX_FUNCTIONS(QUILLORA_DECLARE)
    QUILLORA_PULSE_FUNCTIONS(QUILLORA_DECLARE)
#undef QUILLORA_DECLARE
};

// Both libraries by the names their packages install them under (their ABIs' sonames), as the link
// would ask; nullptr when either cannot be opened or lacks a function, for good.
const Api* api() {
    static std::once_flag opened;
    static const Api* answer = nullptr;
    // Workers of several sessions may arrive together; the later ones wait for the first. The
    // early return below also counts as done, so a failed opening is not tried again.
    std::call_once(opened, [] {
        // Kept open once opened, whatever follows: closing a library that may have started threads
        // is the riskier choice.
        void* sphinx = dlopen("libpocketsphinx.so.3", RTLD_NOW | RTLD_LOCAL);
        void* pulse = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!sphinx || !pulse) return;
        // Static because recognisers keep a reference to this table after the call has ended.
        static Api functions;
        bool complete = true;
        // sphinxbase's functions are found through PocketSphinx's handle, which depends on it.
#define QUILLORA_BIND(library, name) complete = bind_function(library, #name, functions.name) && complete;
#define QUILLORA_BIND_SPHINX(name) QUILLORA_BIND(sphinx, name)
#define QUILLORA_BIND_PULSE(name) QUILLORA_BIND(pulse, name)
        // Each binding runs before `complete` is consulted, so one missing function does not stop
        // the rest from being bound, yet leaves `complete` false for good.
        QUILLORA_SPHINX_FUNCTIONS(QUILLORA_BIND_SPHINX)
        QUILLORA_PULSE_FUNCTIONS(QUILLORA_BIND_PULSE)
#undef QUILLORA_BIND_PULSE
#undef QUILLORA_BIND_SPHINX
#undef QUILLORA_BIND
        if (complete) answer = &functions;
    });
    return answer;
}

// Empty text counts as blank. The cast matters for bytes above 127, which may be negative as char
// and are then outside what isspace accepts.
bool blank(const char* text) {
    for (const char* p = text; *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p))) return false;
    return true;
}

// Between create() and finish() the decoder has an utterance open, closed and reopened after each
// phrase. m_in_utterance tells something narrower: whether speech has been heard in the open one.
class SphinxRecognition final : public Recognition {
public:
    // The tests cover a create() that gave up halfway. The stream goes before its context and the
    // context before the loop that serves them both.
    ~SphinxRecognition() override {
        if (m_stream) {
            m_api.pa_stream_disconnect(m_stream);
            m_api.pa_stream_unref(m_stream);
        }
        if (m_context) {
            m_api.pa_context_disconnect(m_context);
            m_api.pa_context_unref(m_context);
        }
        if (m_loop) m_api.pa_mainloop_free(m_loop);
        if (m_decoder) m_api.ps_free(m_decoder);
        if (m_config) m_api.cmd_ln_free_r(m_config);
    }

    static std::expected<std::unique_ptr<Recognition>, std::string> create(const Api& functions, const Model& model) {
        // The object comes before its parts, so that every early return below has the destructor
        // release whatever was made so far.
        auto self = std::unique_ptr<SphinxRecognition>(new SphinxRecognition(functions));
        self->m_config = functions.cmd_ln_init(nullptr, functions.ps_args(), TRUE, "-hmm", model.acoustic.c_str(),
                                               "-lm", model.language_model.c_str(), "-dict", model.dictionary.c_str(),
                                               "-logfn", "/dev/null", nullptr);
        if (!self->m_config) return std::unexpected(std::string(speech::kLanguage));
        self->m_decoder = functions.ps_init(self->m_config);
        if (!self->m_decoder) return std::unexpected(std::string(speech::kLanguage));
        // Samples that arrive while the stream opens are only queued; decoding starts with
        // listen(), after the utterance has been opened below.
        if (auto opened = self->open_microphone(); !opened) return std::unexpected(opened.error());
        if (functions.ps_start_utt(self->m_decoder) < 0) return std::unexpected(std::string(speech::kUnavailable));
        return std::unique_ptr<Recognition>(std::move(self));
    }

    void listen(std::chrono::milliseconds limit) override {
        // Reads and clears the flag in one step, so a wake() that came before this call is not
        // lost. Samples already queued stay for a later call.
        if (m_woken.exchange(false)) return;
        // A single turn of the loop: it ends at the first event, such as arriving audio, and not
        // only when `limit` has passed.
        iterate(limit);
        recognise_blocks();
    }
    void wake() override {
        // The flag covers a call made while no poll is running; the wake-up below interrupts one
        // that is.
        m_woken = true;
        m_api.pa_mainloop_wakeup(m_loop);
    }
    Phrases finish() override {
        // Corking is answered after every bit of audio captured before it,
        // so waiting for the answer takes in all that was said until now.
        if (m_api.pa_stream_get_state(m_stream) == PA_STREAM_READY) {
            // Releasing our reference does not cancel the request: on_success still sets m_corked
            // from a later turn of the loop.
            if (pa_operation* op = m_api.pa_stream_cork(m_stream, 1, on_success, &m_corked))
                m_api.pa_operation_unref(op);
            const auto deadline = Clock::now() + kDrainLimit;
            // Each turn gets only the time that remains, and a stream that fails meanwhile ends
            // the wait early.
            while (!m_corked && Clock::now() < deadline && m_api.pa_stream_get_state(m_stream) == PA_STREAM_READY)
                iterate(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        }
        recognise_blocks();
        // What remains is shorter than a block: of 5,000 queued samples, two blocks take 4,096 and
        // the last 904 go in here.
        if (!m_pending.empty()) recognise(m_pending.data(), m_pending.size());
        m_pending.clear();
        m_api.ps_end_utt(m_decoder);
        // Speech still going on when capture stopped has not given its phrase yet. Had it ended,
        // recognise() would have taken the phrase and cleared the flag.
        if (m_in_utterance) take_hypothesis();
        return std::move(m_phrases);
    }
    void abort() override {
        m_pending.clear();
        m_phrases.clear();
    }

private:
    explicit SphinxRecognition(const Api& functions) : m_api(functions) {}

    std::expected<void, std::string> open_microphone() {
        auto refuse = [](const char* code) { return std::unexpected(std::string(code)); };
        m_loop = m_api.pa_mainloop_new();
        if (!m_loop) return refuse(speech::kUnavailable);
        m_context = m_api.pa_context_new(m_api.pa_mainloop_get_api(m_loop), "Quillora");
        if (!m_context) return refuse(speech::kUnavailable);
        // Never start a sound server of our own: without one there is no dictation.
        if (m_api.pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return refuse(speech::kUnavailable);
        const auto deadline = Clock::now() + kConnectLimit;
        // No state callback is set, so the state is looked at after each turn of the loop, at
        // least about every 100 ms.
        for (;;) {
            pa_context_state_t state = m_api.pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state) || Clock::now() >= deadline) return refuse(speech::kUnavailable);
            iterate(std::chrono::milliseconds(100));
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kSampleRate, 1};
        m_stream = m_api.pa_stream_new(m_context, "Dictation", &spec, nullptr);
        if (!m_stream) return refuse(speech::kUnavailable);
        // Set before connecting, so that the first fragment already finds its reader. `this` stays
        // valid because the object lives on the heap and its destructor disconnects the stream.
        m_api.pa_stream_set_read_callback(m_stream, on_read, this);
        pa_buffer_attr attr{};
        // The largest value leaves the buffer's maximum length to the server. The fragment size is
        // in bytes: 16,000 samples of 2 bytes, divided by 10, make 3,200.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = kSampleRate * 2 / 10;  // 100 ms
        if (m_api.pa_stream_connect_record(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            return refuse(microphone_error(m_api.pa_context_errno(m_context)));
        // The call above only sends the request; a refusal by the server shows up here as a failed
        // state.
        for (;;) {
            pa_stream_state_t state = m_api.pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY) return {};
            if (!PA_STREAM_IS_GOOD(state)) return refuse(microphone_error(m_api.pa_context_errno(m_context)));
            if (Clock::now() >= deadline) return refuse(speech::kUnavailable);
            iterate(std::chrono::milliseconds(100));
        }
    }

    // Having no source to record from is reported like refused access; other errors do not point
    // at the microphone.
    static const char* microphone_error(int error) {
        return (error == PA_ERR_NOENTITY || error == PA_ERR_ACCESS) ? speech::kMicrophone : speech::kUnavailable;
    }

    void iterate(std::chrono::milliseconds limit) {
        // PulseAudio takes microseconds, so 100 ms become 100,000. Negative limits are raised to
        // 0, because a negative timeout would mean waiting without end. The product has to fit an
        // int, which allows limits up to 2,147,483 ms.
        if (m_api.pa_mainloop_prepare(m_loop, static_cast<int>(std::max<long>(0, limit.count())) * 1000) < 0) return;
        if (m_api.pa_mainloop_poll(m_loop) < 0) return;  // the loop is back at rest: the next prepare works
        // Callbacks run from here, on the calling thread, so m_pending and m_corked need no lock.
        m_api.pa_mainloop_dispatch(m_loop);
    }

    static void on_success(pa_stream*, int, void* flag) { *static_cast<bool*>(flag) = true; }

    static void on_read(pa_stream* stream, std::size_t, void* user) {
        auto* self = static_cast<SphinxRecognition*>(user);
        while (self->m_api.pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            // Zero bytes mean that the buffer is empty, and then there is no fragment to drop.
            if (self->m_api.pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            // A null pointer with a length is a hole in the recording: it adds no samples but
            // still has to be dropped to reach what follows.
            if (data) {
                const auto* samples = static_cast<const std::int16_t*>(data);
                // Copied now because the fragment's memory is valid only until the drop below;
                // 3,200 bytes give 1,600 samples.
                self->m_pending.insert(self->m_pending.end(), samples, samples + bytes / 2);
            }
            self->m_api.pa_stream_drop(stream);
        }
    }

    void recognise_blocks() {
        std::size_t done = 0;
        while (m_pending.size() - done >= kBlock) {
            recognise(m_pending.data() + done, kBlock);
            done += kBlock;
        }
        // Erased once after the loop, so the remainder moves down a single time. It is shorter
        // than a block and waits for more audio.
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(done));
    }

    void recognise(const std::int16_t* samples, std::size_t count) {
        // The two FALSE arguments ask for the search to run now and say that the utterance may go
        // on in later calls.
        m_api.ps_process_raw(m_decoder, samples, count, FALSE, FALSE);
        const bool in_speech = m_api.ps_get_in_speech(m_decoder);
        if (in_speech && !m_in_utterance) m_in_utterance = true;
        // Speech followed by silence ends a phrase: blocks heard as silence, speech, speech,
        // silence give one, at the fourth. The hypothesis is taken between end and start, because
        // a new utterance discards the old result.
        if (!in_speech && m_in_utterance) {
            m_api.ps_end_utt(m_decoder);
            take_hypothesis();
            m_api.ps_start_utt(m_decoder);
            m_in_utterance = false;
        }
    }

    void take_hypothesis() {
        const char* text = m_api.ps_get_hyp(m_decoder, nullptr);
        // There may be no hypothesis at all, or one without words; neither becomes a phrase.
        if (text && !blank(text)) m_phrases.emplace_back(text);
    }

    const Api& m_api;
    cmd_ln_t* m_config = nullptr;
    ps_decoder_t* m_decoder = nullptr;
    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    // Atomic because wake() sets it from other threads while the worker reads it.
    std::atomic<bool> m_woken{false};
    // Samples captured but not yet decoded, in order of arrival.
    std::vector<std::int16_t> m_pending;
    bool m_in_utterance = false;
    bool m_corked = false;  // the server's answer to the cork of finish()
    Phrases m_phrases;
};

class SphinxBackend final : public RecognizerBackend {
public:
    explicit SphinxBackend(std::filesystem::path dir) : m_dir(std::move(dir)) {}
    std::expected<std::unique_ptr<Recognition>, std::string> create(const std::string& language_id) override {
        // The model is checked before the libraries are opened, so an unsupported language costs
        // no loading.
        auto model = model_for(m_dir, language_id);
        if (!model) return std::unexpected(std::string(speech::kLanguage));
        const Api* functions = api();
        if (!functions) return std::unexpected(std::string(speech::kUnavailable));
        return SphinxRecognition::create(*functions, *model);
    }

private:
    std::filesystem::path m_dir;
};

}  // namespace

std::shared_ptr<RecognizerBackend> sphinx_backend(std::filesystem::path model_dir) {
    return std::make_shared<SphinxBackend>(std::move(model_dir));
}

std::filesystem::path system_model_dir() { return QUILLORA_SPHINX_MODEL_DIR; }

}  // namespace quillora::speech_offline
