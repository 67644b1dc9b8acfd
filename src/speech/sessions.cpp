/*
 * Passes one live dictation session through a locked slot, while two atomic counters decide which
 * of several overlapping requests wins. A start takes its id on the caller's thread, then works in
 * a posted task that compares the id with both counters before emptying the slot and again before
 * publishing its engine. Stop and cancel move the session out under the lock and call its engine
 * after releasing it. Callers wait for the task, and one that does not complete is reported as
 * unavailable.
 */
#include "speech/sessions.hpp"

#include <algorithm>

namespace quillora::speech {
namespace {

std::unexpected<std::string> fail(const char* code) { return std::unexpected(std::string(code)); }

// No later start was accepted and no cancel covers `id`.
bool still_newest(const SpeechParts& parts, std::uint64_t id) {
    // A newer start wins as soon as it has its id, even if its engine then fails: once id 4 is
    // issued, start 3 has lost.
    return parts.next_id->load() == id && parts.cancelled_through->load() < id;
}

std::expected<std::uint64_t, std::string> speech_start_task(const SpeechParts& parts, const std::string& locale,
                                                            EngineKind kind, std::uint64_t id,
                                                            const EngineStarter& start_engine) {
    std::shared_ptr<DictationSession> previous;
    {
        auto slot = parts.active->lock();
        if (!slot) return fail(kUnavailable);
        // A start whose work begins after a newer start (or a cancel) has
        // already lost: it must not end the newer start's live session.
        if (!still_newest(parts, id)) return fail(kCancelled);
        previous = std::move(**slot);
        **slot = nullptr;
    }
    // The previous session releases the microphone before the new engine starts.
    if (previous) previous->engine->cancel();

    auto engine = start_engine(kind, locale);
    if (!engine) return std::unexpected(std::move(engine.error()));

    {
        // The lock was free while the engine started, so a newer start or a cancel may have come
        // in; the check is repeated under the lock that guards publishing.
        auto slot = parts.active->lock();
        if (!slot) return fail(kUnavailable);  // the new engine is discarded
        if (still_newest(parts, id)) {
            if (**slot) (**slot)->engine->cancel();
            **slot = std::make_shared<DictationSession>(DictationSession{id, std::move(*engine)});
            return id;
        }
    }
    (*engine)->cancel();
    return fail(kCancelled);
}

}  // namespace

std::expected<std::uint64_t, std::string> speech_start(const SpeechParts& parts, std::string_view locale,
                                                       const std::optional<std::string>& mode,
                                                       const EngineStarter& start_engine, const BlockingPoster& post) {
    if (locale.empty() || locale.size() > 35) return fail(kUnavailable);
    EngineKind kind;
    if (!mode || *mode == "online") kind = EngineKind::Online;
    else if (*mode == "offline") kind = EngineKind::Offline;
    else return fail(kUnavailable);

    // Taken before posting, so the order of calls decides the winner, not the order in which the
    // pool runs the tasks. Rejected arguments return earlier and so do not supersede a running
    // start.
    const std::uint64_t id = ++*parts.next_id;
    auto outcome = await_blocking(post, [parts, locale = std::string(locale), kind, id, start_engine] {
        return speech_start_task(parts, locale, kind, id, start_engine);
    });
    if (!outcome) return fail(kUnavailable);
    return std::move(*outcome);
}

std::expected<Phrases, std::string> speech_stop(const SpeechParts& parts, std::optional<std::uint64_t> session,
                                                const BlockingPoster& post) {
    auto outcome = await_blocking(post, [parts, session]() -> std::expected<Phrases, std::string> {
        std::shared_ptr<DictationSession> taken;
        {
            auto slot = parts.active->lock();
            // A start still in progress has not filled the slot yet, so a stop at that point
            // answers unavailable and leaves the start running.
            if (!slot || !**slot) return fail(kUnavailable);
            if (session && (**slot)->id != *session) return fail(kUnavailable);
            taken = std::move(**slot);
            **slot = nullptr;
        }
        return taken->engine->stop();
    });
    if (!outcome) return fail(kUnavailable);
    return std::move(*outcome);
}

std::expected<void, std::string> speech_cancel(const SpeechParts& parts, std::optional<std::uint64_t> session,
                                               const BlockingPoster& post) {
    const std::uint64_t issued = parts.next_id->load();
    // With 5 ids issued, a request for 9 is cut to 5, so the future start 6 is not cancelled in
    // advance.
    const std::uint64_t bound = session ? std::min(*session, issued) : issued;
    // Raised here, before any blocking work, so a start still running sees it.
    std::uint64_t seen = parts.cancelled_through->load();
    // A failed exchange reloads `seen`, and the loop ends once the mark is at or above `bound`;
    // with 4 stored and a bound of 3 nothing is written.
    while (seen < bound && !parts.cancelled_through->compare_exchange_weak(seen, bound)) {
    }
    auto outcome = await_blocking(post, [parts, bound]() -> std::expected<void, std::string> {
        std::shared_ptr<DictationSession> taken;
        {
            auto slot = parts.active->lock();
            if (!slot) return fail(kUnavailable);
            // Older sessions are covered too, while one with a higher id stays live: bound 3
            // leaves session 4 alone.
            if (**slot && (**slot)->id <= bound) {
                taken = std::move(**slot);
                **slot = nullptr;
            }
        }
        if (taken) taken->engine->cancel();
        return {};
    });
    if (!outcome) return fail(kUnavailable);
    return *outcome;
}

std::expected<void, std::string> open_speech_settings(std::string_view page,
                                                      const std::function<bool(const std::string& uri)>& open_uri) {
    std::string uri;
    if (page == "privacy") uri = "ms-settings:privacy-speech";
    else if (page == "language") uri = "ms-settings:regionlanguage";
    else return fail(kUnavailable);
    if (!open_uri || !open_uri(uri)) return fail(kUnavailable);
    return {};
}

std::expected<std::unique_ptr<Engine>, std::string> start_online_session(const std::string&) {
    return fail(kUnavailable);
}

}  // namespace quillora::speech
