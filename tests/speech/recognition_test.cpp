#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "sound_server.hpp"
#include "speech/sessions.hpp"
#include "speech_offline/session.hpp"
#include "speech_offline/sphinx.hpp"
#include "support/temp_home.hpp"

using namespace quillora;
using namespace quillora::speech;

namespace {

std::expected<std::unique_ptr<Engine>, std::string> start_engine(EngineKind kind, const std::string& locale) {
    if (kind == EngineKind::Online) return start_online_session(locale);
    // Recognition is real work for the processor: a loaded machine can take far
    // longer than a person would wait, so the test waits for the answer itself
    // instead of the program's limits.
    static const speech_offline::OfflineDeps deps{
        speech_offline::sphinx_backend(speech_offline::system_model_dir()),
        std::make_shared<speech_offline::SteadyClock>(),
        speech_offline::OfflineTimes{.ready = std::chrono::minutes(5), .stop = std::chrono::minutes(5)}};
    return speech_offline::start_offline_session(locale, deps);
}

struct Dictation {
    SpeechParts parts{std::make_shared<SessionSlot>(), std::make_shared<std::atomic<std::uint64_t>>(0),
                      std::make_shared<std::atomic<std::uint64_t>>(0)};
    BlockingPoster pool = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };

    std::expected<std::uint64_t, std::string> start(const std::string& locale, const char* mode) {
        return speech_start(parts, locale, mode ? std::optional<std::string>(mode) : std::nullopt, start_engine, pool);
    }
    std::expected<Phrases, std::string> stop(std::uint64_t id) { return speech_stop(parts, id, pool); }
};

// A phrase spoken by espeak-ng, as 16 kHz mono 16-bit samples with half a
// second of silence before and one and a half after.
std::string record_phrase(const std::filesystem::path& dir, const std::string& text) {
    const auto wav = dir / "phrase.wav";
    const auto raw = dir / "phrase.raw";
    std::string command = "espeak-ng -v en-us -s 120 -w '" + wav.string() + "' '" + text + "' && sox '" + wav.string() +
                          "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" + raw.string() + "' pad 0.5 1.5";
    if (std::system(command.c_str()) != 0) return {};
    return test::file_text(raw);
}

// What PocketSphinx's own continuous recogniser reports for a file.
Phrases reference_phrases(const std::filesystem::path& raw) {
    const auto models = speech_offline::system_model_dir() / "en-us";
    std::string out = test::run_command("pocketsphinx_continuous -infile '" + raw.string() + "' -hmm '" +
                                        (models / "en-us").string() + "' -lm '" + (models / "en-us.lm.bin").string() +
                                        "' -dict '" + (models / "cmudict-en-us.dict").string() + "' 2>/dev/null");
    Phrases phrases;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos) phrases.push_back(line);
    return phrases;
}

std::string silence(int milliseconds) { return std::string(static_cast<std::size_t>(milliseconds) * 32, '\0'); }

}  // namespace

TEST(OfflineRecognition, HearsWhatPocketSphinxHearsInTheSameRecording) {
    for (const char* text : {"one two three four five", "go forward ten meters"}) {
        // A microphone of its own for each phrase: the silence the last phrase
        // left in a shared microphone's pipe would reach the next dictation
        // first, as much of it as the timing left, and PocketSphinx hears the
        // same words differently after a second more of silence.
        test::SoundServer server;
        ASSERT_TRUE(server.running());
        Dictation dictation;
        std::string samples = record_phrase(server.folder(), text);
        ASSERT_FALSE(samples.empty()) << text;
        Phrases expected = reference_phrases(server.folder() / "phrase.raw");
        ASSERT_FALSE(expected.empty()) << text;

        auto id = dictation.start("en-US", "offline");
        ASSERT_TRUE(id) << id.error();
        // The microphone's pipe holds about two seconds of sound; trailing silence
        // longer than that means the whole phrase has been captured when speak()
        // returns, however slowly a loaded machine runs the server.
        server.speak(samples + silence(3000));
        EXPECT_EQ(dictation.stop(*id), expected) << text;
    }
}

TEST(OfflineRecognition, SilenceGivesNoPhrases) {
    test::SoundServer server;
    ASSERT_TRUE(server.running());
    Dictation dictation;
    auto id = dictation.start("en-US", "offline");
    ASSERT_TRUE(id) << id.error();
    server.speak(silence(2000));
    EXPECT_EQ(dictation.stop(*id), Phrases{});

    // A stop right after the start, with nothing said at all.
    id = dictation.start("en-us", "offline");
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(dictation.stop(*id), Phrases{});
}

TEST(OfflineRecognition, AServerWithoutAnyMicrophoneIsReported) {
    test::SoundServer server(test::SoundServer::Microphone::Missing);
    ASSERT_TRUE(server.running());
    Dictation dictation;
    auto answer = dictation.start("en-US", "offline");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kMicrophone);
}

TEST(OfflineRecognition, RefusalsWithoutAModelOrSoundServer) {
    test::TempDir nowhere("quillora-no-sound");
    ::setenv("PULSE_SERVER", ("unix:" + (nowhere.path() / "none").string()).c_str(), 1);
    Dictation dictation;
    struct Case {
        const char* locale;
        const char* mode;
        const char* code;
    } table[] = {
        {"en-US", "offline", kUnavailable},  // no sound server
        {"de-DE", "offline", kLanguage},     // no model installed
        {"en-GB", "offline", kLanguage},
        {"zh-HK", "offline", kLanguage},
        {"eng", "offline", kLanguage},
        {"en-US", "online", kUnavailable},
        {"en-US", nullptr, kUnavailable},
    };
    for (const auto& c : table) {
        auto answer = dictation.start(c.locale, c.mode);
        ASSERT_FALSE(answer) << c.locale;
        EXPECT_EQ(answer.error(), c.code) << c.locale << " " << (c.mode ? c.mode : "(none)");
    }
    ::unsetenv("PULSE_SERVER");
}
