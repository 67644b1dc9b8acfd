// The walkthrough clips in the real program's view: the asset server answers
// byte ranges, and a clip decodes and seeks in the view's player. WebKitGTK
// 2.50 hands its media player only blob, data, file and http(s) addresses,
// so the player is given the served clip as a blob.

#include "program_fixture.hpp"

// Fetches one clip with several Range headers, then plays the same clip from a blob and seeks to
// its middle. Each player step registers its listener before triggering the event, so a fast event
// is not missed.
class Media : public Program {};

TEST_F(Media, AClipAnswersRangesAndSeeks) {
    // event() resolves to the event's name, to an error code, or to "no" and the name after 20
    // seconds. Two such waits fit within the 60 seconds or so that run_in_main allows.
    const Json r = run_in_main(*this, R"JS(
        const clip = '/tutorials/desktop-mac-calendar.mp4';
        const part = async (range) => {
          const answer = await fetch(clip, { headers: { Range: range } });
          const body = await answer.arrayBuffer();
          return { status: answer.status, range: answer.headers.get('Content-Range'), length: body.byteLength };
        };
        const whole = await fetch(clip);
        const size = (await whole.arrayBuffer()).byteLength;
        const r = { size, accepts: whole.headers.get('Accept-Ranges'), first: await part('bytes=0-99'),
                    tail: await part('bytes=-10'), past: await part('bytes=' + size + '-') };

        // The player itself: metadata, then a seek to the middle.
        const video = document.createElement('video');
        video.muted = true;
        video.preload = 'auto';
        const event = (name) => new Promise((ok) => {
          video.addEventListener(name, () => ok(name), { once: true });
          video.addEventListener('error', () => ok('error ' + (video.error && video.error.code)), { once: true });
          setTimeout(() => ok('no ' + name), 20000);
        });
        const metadata = event('loadedmetadata');
        video.src = URL.createObjectURL(await (await fetch(clip)).blob());
        document.body.appendChild(video);
        r.metadata = await metadata;
        r.duration = video.duration;
        const seeked = event('seeked');
        video.currentTime = video.duration / 2;
        r.seeked = await seeked;
        r.position = video.currentTime;
        r.seekable = video.seekable.length > 0 ? [video.seekable.start(0), video.seekable.end(0)] : [];
        return r;
    )JS");
    const long size = r.value("size", 0L);
    ASSERT_GT(size, 1000) << r.dump();
    EXPECT_EQ(r["accepts"], "bytes");
    EXPECT_EQ(r["first"], (Json{{"status", 206}, {"range", "bytes 0-99/" + std::to_string(size)}, {"length", 100}}));
    // A suffix range counts from the end: for a size of 5000, the last 10 bytes are
    // 4990-4999/5000.
    EXPECT_EQ(r["tail"], (Json{{"status", 206},
                               {"range", "bytes " + std::to_string(size - 10) + "-" + std::to_string(size - 1) + "/" +
                                             std::to_string(size)},
                               {"length", 10}}));
    // The range starts at the size itself, one past the last valid index, so nothing can be
    // served.
    EXPECT_EQ(r["past"], (Json{{"status", 416}, {"range", "bytes */" + std::to_string(size)}, {"length", 0}}));
    EXPECT_EQ(r["metadata"], "loadedmetadata") << r.dump();
    EXPECT_EQ(r["seeked"], "seeked") << r.dump();
    // A duration above 1 second puts the middle beyond 0.5, so a player stuck at 0 cannot pass the
    // tolerance below.
    EXPECT_GT(r.value("duration", 0.0), 1.0) << r.dump();
    EXPECT_NEAR(r.value("position", 0.0), r.value("duration", 0.0) / 2, 0.5) << r.dump();
}
