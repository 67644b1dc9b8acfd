/*
 * Starts a detached worker thread that builds and drives a recogniser, and hands the caller an
 * engine that steers it through a control channel and collects one answer from a result channel.
 * Starting blocks until the worker reports that it is ready, reports an error code or runs out of
 * time. From then on the worker alternates between listening and looking for a control message,
 * until it is told to stop or cancel or the engine is destroyed.
 */
#include "speech_offline/session.hpp"

#include <pthread.h>

#include <thread>
#include <variant>

#include "speech_offline/channel.hpp"

namespace quillora::speech_offline {
namespace {

using speech::Phrases;

enum class OfflineControl { Stop, Cancel };
struct Ready {};
using ReadyMessage = std::variant<Ready, std::string>;
using Answer = std::expected<Phrases, std::string>;

std::unexpected<std::string> fail(const char* code) { return std::unexpected(std::string(code)); }

// Control is looked at after each listen(). `disconnected` is set only when the queue is empty, so
// a Stop sent just before the engine went away is still honoured.
Answer run_offline_recognition(Recognition& recognition, Receiver<OfflineControl>& control, milliseconds poll) {
    for (;;) {
        recognition.listen(poll);
        bool disconnected = false;
        auto message = control.try_receive(disconnected);
        // An empty `message` equals neither value, so without a disconnection the loop goes on.
        if (message == OfflineControl::Stop) return recognition.finish();
        if (message == OfflineControl::Cancel || disconnected) {
            recognition.abort();
            return fail(speech::kCancelled);
        }
    }
}

// The channel ends are held by value: when the thread ends they are destroyed, and a receiver
// still waiting learns at once that nothing more will come.
void offline_speech_thread(std::shared_ptr<RecognizerBackend> backend, std::string language_id,
                           Sender<ReadyMessage> ready, Receiver<OfflineControl> control, Sender<Answer> results,
                           milliseconds poll) {
    // Naming is a help for debugging only; a failure changes nothing.
    pthread_setname_np(pthread_self(), kWorkerThreadName);
    auto recognition = backend->create(language_id);
    if (!recognition) {
        ready.send(recognition.error());
        results.send(std::unexpected(recognition.error()));
        return;
    }
    Recognition& live = **recognition;
    // Set before Ready goes out, so the first control message already interrupts listen(). If the
    // session has given up by now, set_waker() calls the waker at once.
    control.set_waker([&live] { live.wake(); });
    ready.send(Ready{});
    Answer answer = run_offline_recognition(live, control, poll);
    // The waker refers to `live`, which dies with this function, while the engine may still send
    // or be destroyed later and would call it. Clearing takes the channel's lock, so no wake() is
    // running afterwards.
    control.set_waker(nullptr);
    results.send(std::move(answer));
}

class OfflineSession final : public speech::Engine {
public:
    OfflineSession(Sender<OfflineControl> control, Receiver<Answer> results, std::shared_ptr<Clock> clock,
                   OfflineTimes times)
        : m_control(std::move(control)), m_results(std::move(results)), m_clock(std::move(clock)), m_times(times) {}

    // No answer means that the limit passed or that the worker ended with nothing left to take;
    // both become kUnavailable.
    Answer stop() override {
        m_control.send(OfflineControl::Stop);
        auto answer = m_results.receive_for(*m_clock, m_times.stop);
        if (!answer) return fail(speech::kUnavailable);
        return std::move(*answer);
    }
    // The worker answers a Cancel after abort(), so waiting lets the recogniser drop its work
    // first; the answer itself is ignored, and after the limit the call returns anyway.
    void cancel() override {
        m_control.send(OfflineControl::Cancel);
        m_results.receive_for(*m_clock, m_times.cancel);
    }

private:
    Sender<OfflineControl> m_control;
    Receiver<Answer> m_results;
    std::shared_ptr<Clock> m_clock;
    OfflineTimes m_times;
};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

// Whole tags are tried before the primary language: "en-GB" gives "809", while "en-US" falls
// through to "en" and gives "409". Chinese has no such fallback, so plain "zh" gives nothing.
std::optional<std::string> offline_language_id(std::string_view tag) {
    std::string lower;
    for (char c : tag) lower += ascii_lower(c);
    if (lower == "zh-hant" || lower == "zh-tw") return "404";
    if (lower == "zh-hans" || lower == "zh-cn" || lower == "zh-sg") return "804";
    if (lower == "en-gb" || lower == "en-ie" || lower == "en-au" || lower == "en-nz") return "809";
    std::string primary = lower.substr(0, lower.find('-'));
    if (primary.size() != 2) return std::nullopt;
    if (primary == "en") return "409";
    if (primary == "ja") return "411";
    if (primary == "de") return "407";
    if (primary == "fr") return "40C";
    if (primary == "es") return "C0A";
    return std::nullopt;
}

std::expected<std::unique_ptr<speech::Engine>, std::string> start_offline_session(const std::string& locale,
                                                                                  const OfflineDeps& deps) {
    auto language_id = offline_language_id(locale);
    if (!language_id) return fail(speech::kLanguage);

    auto [ready_tx, ready_rx] = make_channel<ReadyMessage>();
    auto [control_tx, control_rx] = make_channel<OfflineControl>();
    auto [result_tx, result_rx] = make_channel<Answer>();
    try {
        std::thread(offline_speech_thread, deps.backend, *language_id, std::move(ready_tx), std::move(control_rx),
                    std::move(result_tx), deps.times.poll)
            .detach();
    } catch (const std::system_error&) {
        return fail(speech::kUnavailable);
    }
    // On every failure below the session's ends are dropped: a worker that
    // becomes ready later finds its control channel gone and winds down.
    auto ready = ready_rx.receive_for(*deps.clock, deps.times.ready);
    if (!ready) return fail(speech::kUnavailable);
    if (auto* code = std::get_if<std::string>(&*ready)) return std::unexpected(*code);
    return std::make_unique<OfflineSession>(std::move(control_tx), std::move(result_rx), deps.clock, deps.times);
}

}  // namespace quillora::speech_offline
