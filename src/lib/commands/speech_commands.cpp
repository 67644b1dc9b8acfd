/*
 * Connects the dictation commands to the speech module, which gets the shared session state, a way
 * to post blocking work and, for a start, the engine factory. start_engine picks the online or the
 * offline engine, and to_answer turns each outcome into a JSON value or an error sentence.
 */
#include "lib/commands/speech_commands.hpp"

#include "speech/sessions.hpp"
#include "speech_offline/session.hpp"
#include "speech_offline/sphinx.hpp"

namespace quillora::lib {

namespace {

speech::SpeechParts parts(SpeechState& state) { return {state.active, state.next_session, state.cancelled_through}; }

speech::BlockingPoster blocking_pool(App& app) {
    return [&app](std::function<void()> task) { app.spawn_blocking(std::move(task)); };
}

std::expected<std::unique_ptr<speech::Engine>, std::string> start_engine(speech::EngineKind kind,
                                                                         const std::string& locale) {
    if (kind == speech::EngineKind::Online) return speech::start_online_session(locale);
    // Built at the first offline start and kept until the program ends: the model folder is looked
    // up once, and online starts never reach it.
    static const speech_offline::OfflineDeps offline{
        speech_offline::sphinx_backend(speech_offline::system_model_dir())};
    return speech_offline::start_offline_session(locale, offline);
}

template <typename T>
Answer to_answer(std::expected<T, std::string> outcome) {
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // An expected<void> has no value to convert, so the branch is chosen at compile time: void
    // answers null, another T becomes its JSON value.
    if constexpr (std::is_void_v<T>) return Json(nullptr);
    else return Json(std::move(*outcome));
}

}  // namespace

Answer speech_start(App& app, SpeechState& speech, std::string locale, std::optional<std::string> mode) {
    return to_answer(speech::speech_start(parts(speech), locale, mode, start_engine, blocking_pool(app)));
}
Answer speech_stop(App& app, SpeechState& speech, std::uint64_t session) {
    return to_answer(speech::speech_stop(parts(speech), session, blocking_pool(app)));
}
Answer speech_cancel(App& app, SpeechState& speech, std::uint64_t session) {
    return to_answer(speech::speech_cancel(parts(speech), session, blocking_pool(app)));
}
// The system's speech settings pages have no counterpart on this platform:
// nothing can open them.
Answer open_speech_settings(App&, std::string page) {
    return to_answer(speech::open_speech_settings(page, [](const std::string&) { return false; }));
}

}  // namespace quillora::lib
