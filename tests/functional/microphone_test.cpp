// The microphone in the real program: the main window's own page may record
// sound (voice memos, in-page dictation), and is refused the camera.

#include "program_fixture.hpp"
#include "speech/sound_server.hpp"

class Microphone : public Program {
protected:
    // A private sound server with a microphone; the program inherits its address.
    quillora::test::SoundServer sound;
};

TEST_F(Microphone, TheMainPageMayRecordSoundButNotVideo) {
    ASSERT_TRUE(sound.running());
    const Json r = run_in_main(*this, R"JS(
        const outcome = async (constraints) => {
          try {
            const stream = await navigator.mediaDevices.getUserMedia(constraints);
            const tracks = stream.getTracks().map((track) => track.kind);
            stream.getTracks().forEach((track) => track.stop());
            return 'granted ' + tracks.join(',');
          } catch (error) {
            return 'refused ' + error.name;
          }
        };
        return { audio: await outcome({ audio: true }), video: await outcome({ video: true }),
                 both: await outcome({ audio: true, video: true }) };
    )JS");
    EXPECT_EQ(r.value("audio", ""), "granted audio") << r.dump();
    EXPECT_TRUE(r.value("video", "").starts_with("refused")) << r.dump();
    EXPECT_TRUE(r.value("both", "").starts_with("refused")) << r.dump();
}
