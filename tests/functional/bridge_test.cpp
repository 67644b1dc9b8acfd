// The page-side host object in the real program's window, used the way the
// interface's bridge uses it: invoke and get values, refusals as the host's
// plain strings, listen and unlisten to host events, and close requests as
// cancellable events answered with finish_close. The window shows the test
// hooks' empty page, so the script's close handler is the page's only one.

#include "program_fixture.hpp"

// Runs one long script against the page's host object and checks its collected results once the
// script has returned. The script moves from plain calls and refusals to events and then to
// closing, because the last step ends the program. Its final quit is delayed by 500 ms so that the
// result can be written first; the test then waits for the process to exit.
class Bridge : public Program {};

TEST_F(Bridge, PageInvokesListensAndAnswersCloseRequests) {
    // until polls for about 30 seconds and then returns the last state, so a missing event becomes
    // a false in the result. The second unlisten with the same ID is deliberate: it is not caught,
    // so a rejection there would end the script.
    std::ofstream(hooks() / "main.js") << R"JS(
        const h = window.__QUILLORA_HOST__;
        const until = async (done) => {
          for (let i = 0; i < 600 && !done(); i++) await new Promise((ok) => setTimeout(ok, 50));
          return done();
        };
        const fails = async (cmd, args) => {
          try { await h.invoke(cmd, args); return { resolved: true }; }
          catch (e) { return { type: typeof e, value: e }; }
        };
        const r = { platform: h.platform, label: h.windowLabel };

        r.size = await h.invoke('plugin:window|inner_size', {});
        r.widgetBefore = await h.invoke('get_desktop_widget');
        r.refusals = {
          url: await fails('open_external', { url: 'https://elsewhere.example/' }),
          acl: await fails('read_desktop_widget', {}),
          args: await fails('finish_close', {}),
          unknown: await fails('no_such_command', {}),
        };

        // Events: a listener gets the host's event; after unlisten it gets no more.
        const first = [], second = [];
        const id = await h.listen('desktop-widget-changed', (e) => first.push({ payload: e.payload, id: e.id }));
        r.listenId = typeof id;
        await h.invoke('set_desktop_widget', { enabled: true });
        r.firstArrived = await until(() => first.length === 1);
        r.firstEvent = first[0] && { payload: first[0].payload, ownId: first[0].id === id };
        await h.unlisten('desktop-widget-changed', id);
        await h.unlisten('desktop-widget-changed', id);
        const id2 = await h.listen('desktop-widget-changed', (e) => second.push(e.payload));
        await h.invoke('set_desktop_widget', { enabled: false });
        r.secondArrived = await until(() => second.length === 1);
        r.afterUnlisten = { first: first.length, second };
        await h.unlisten('desktop-widget-changed', id2);

        // A close request reaches the page as a cancellable event; the window
        // stays until the page answers with finish_close.
        const closes = [];
        const remove = h.onCloseRequested(async (e) => {
          closes.push(e.defaultPrevented);
          e.preventDefault();
          closes.push(e.defaultPrevented);
        });
        await h.invoke('plugin:window|close', {});
        r.closeArrived = await until(() => closes.length === 2);
        r.closes = closes;
        r.stillThere = await h.invoke('plugin:window|scale_factor', {});
        remove();
        r.finish = await h.invoke('finish_close', { quit: false });
        // Quitting ends the program; it comes after this result is written.
        setTimeout(() => { h.invoke('finish_close', { quit: true }); }, 500);
        return r;
    )JS";
    // Opening the stream is enough to create the empty file. Like main.js, it is written before
    // the start so that it is in place when the page loads.
    std::ofstream(hooks() / "main.blank").flush();
    const pid_t pid = start();
    const fs::path result = hooks() / "main.result.json";
    ASSERT_TRUE(eventually([&] { return fs::exists(result); }));
    const Json r = Json::parse(read_file(result));
    EXPECT_EQ(r["platform"], "linux");
    EXPECT_EQ(r["label"], "main");
    EXPECT_EQ(r["size"], (Json{{"width", 1180}, {"height", 780}}));
    // The widget has to start disabled, so that enabling and then disabling it are two real
    // changes, one for each listener.
    EXPECT_EQ(r["widgetBefore"], false);
    // Checking the type as well rules out an Error object carrying the same text; a call that
    // resolved has neither field and fails too.
    auto refused = [](const char* text) { return Json{{"type", "string"}, {"value", text}}; };
    EXPECT_EQ(r["refusals"]["url"], refused("This external URL is not permitted."));
    EXPECT_EQ(r["refusals"]["acl"], refused("Command read_desktop_widget not allowed by ACL"));
    EXPECT_EQ(r["refusals"]["args"],
              refused("invalid args `quit` for command `finish_close`: command finish_close missing required key quit"));
    // An unknown command gets the same refusal as a forbidden one, so the answer does not tell the
    // page whether the command exists.
    EXPECT_EQ(r["refusals"]["unknown"], refused("Command no_such_command not allowed by ACL"));
    EXPECT_EQ(r["listenId"], "number");
    EXPECT_EQ(r["firstArrived"], true);
    EXPECT_EQ(r["firstEvent"], (Json{{"payload", true}, {"ownId", true}}));
    EXPECT_EQ(r["secondArrived"], true);
    // The script waits for the second listener to get its event before counting, so the first list
    // had its chance to grow and still holds one entry.
    EXPECT_EQ(r["afterUnlisten"], (Json{{"first", 1}, {"second", {false}}}));
    EXPECT_EQ(r["closeArrived"], true);
    EXPECT_EQ(r["closes"], (Json{false, true}));
    // Any answer here shows that the window survived the prevented close; the value is the
    // display's scale.
    EXPECT_EQ(r["stillThere"], 1.0);
    EXPECT_EQ(r["finish"], nullptr);
    // finish_close {quit: false} hid the window; {quit: true} ends the program.
    EXPECT_EQ(exit_code(pid), 0);
    // exit_code has already collected the process, and its number may be reused. Left in the list,
    // TearDown would send SIGKILL to whatever holds it by then.
    pids.clear();
}
