// The framework in real windows (display needed): pages of the app's origin
// reach granted commands only, other origins reach nothing, the policy keeps
// unhashed inline scripts out, events and close requests reach the page.

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <optional>

#include "config/app_context.hpp"
#include "framework/gtk_backend.hpp"
#include "lib/command_table.hpp"
#include "lib/lib.hpp"
#include "lib/states.hpp"
#include "support/page_script.hpp"

using namespace quillora;
using namespace quillora::framework;

namespace {

std::string compress(const std::string& data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
    std::string out(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

const char* kHashedInline = "window.__hashedRan = true;";

AssetTable test_assets() {
    static std::string blob;
    static std::vector<std::string> keys;
    static std::vector<AssetRecord> records;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"/index.html",
         std::string("<!doctype html><html><head><script src=\"/assets/ok.js\"></script>"
                     "<script>window.__inlineRan = true;</script><script>") + kHashedInline +
             "</script></head><body>page</body></html>"},
        {"/widget.html", "<!doctype html><html><body>widget</body></html>"},
        {"/assets/ok.js", "window.__externalRan = true;"},
    };
    for (auto& [key, data] : files) {
        const std::string packed = compress(data);
        keys.push_back(key);
        records.push_back({nullptr, blob.size(), packed.size(), data.size()});
        blob += packed;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) records[i].key = keys[i].c_str();
    // The hash of the second inline script, as the generator would list it for the page.
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(kHashedInline), strlen(kHashedInline));
    guint8 digest[32];
    gsize len = sizeof digest;
    g_checksum_get_digest(sum, digest, &len);
    g_checksum_free(sum);
    gchar* b64 = g_base64_encode(digest, len);
    const std::string hash = std::string("'sha256-") + b64 + "'";
    g_free(b64);
    return AssetTable(reinterpret_cast<const unsigned char*>(blob.data()), records, {},
                      {{"/index.html", {{hash}, {}}}, {"/widget.html", {{}, {}}}});
}

// While set, a few granted commands are replaced by bodies that throw, one
// per way a call reaches the host: inline on the UI thread, async on the
// worker pool (message channel), async behind a binary ipc:// request.
std::atomic<bool> g_bodies_throw{false};

lib::DecodedCommand throwing_body(App&, const CallArgs&, const char*) {
    return lib::CommandRun([]() -> Answer { throw std::runtime_error("body failed on purpose"); });
}

// While set, the workspace read answers this text, or refuses with it when
// g_read_refuses is set, instead of reading the stored file.
std::optional<std::string> g_read_text;
bool g_read_refuses = false;

lib::DecodedCommand text_body(App&, const CallArgs&, const char*) {
    return lib::CommandRun::responding([](const Responder& responder) {
        if (g_read_refuses) return responder.reject(Json(*g_read_text));
        responder.resolve_text(*g_read_text);
    });
}

bool dispatch_for_test(App& app, CommandCall& call) {
    static constexpr lib::CommandSpec texts[] = {{"read_workspace", lib::CommandThread::Async, text_body}};
    static const CommandHandler answering = lib::make_dispatcher(texts);
    if (g_read_text && answering(app, call)) return true;
    static constexpr lib::CommandSpec throwing[] = {
        {"notify", lib::CommandThread::Inline, throwing_body},
        {"read_workspace", lib::CommandThread::Async, throwing_body},
        {"save_attachment", lib::CommandThread::Async, throwing_body},
    };
    static const CommandHandler failing = lib::make_dispatcher(throwing);
    if (g_bodies_throw && failing(app, call)) return true;
    return lib::dispatch_command(app, call);
}

std::atomic<int> g_other_requests{0};
std::vector<WindowEvent::Kind> g_events;
bool g_keep_on_close = false;

App& app() {
    static App* instance = [] {
        AppContext ctx = config::build_app_context(test_assets(), lib::command_names());
        ctx.config.windows.clear();
        // The program's own plugins, states and dispatcher, with a private runtime folder.
        static std::string runtime = [] {
            char tmpl[] = "/tmp/quillora-win-XXXXXX";
            return std::string(mkdtemp(tmpl));
        }();
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        Builder builder = lib::make_builder({"framework_window_tests"});
        builder.invoke_handler(dispatch_for_test);
        builder.on_window_event([](App&, WindowEvent& e) {
            g_events.push_back(e.kind);
            if (e.kind == WindowEvent::Kind::CloseRequested) e.prevent_close = g_keep_on_close;
        });
        auto built = builder.build(std::move(ctx));
        EXPECT_TRUE(built) << (built ? "" : built.error());
        App* a = *built;
        // Another origin for pages the app does not own.
        auto w = a->create_window(WindowConfig{.label = "probe", .url = "index.html", .visible = false});
        webkit_web_context_register_uri_scheme(
            webkit_web_view_get_context(framework::web_view_of(**w)), "other",
            [](WebKitURISchemeRequest* request, gpointer) {
                ++g_other_requests;
                const char* html = "<!doctype html><html><body>other</body></html>";
                GInputStream* s = g_memory_input_stream_new_from_data(html, -1, nullptr);
                webkit_uri_scheme_request_finish(request, s, -1, "text/html");
                g_object_unref(s);
            },
            nullptr, nullptr);
        return a;
    }();
    return *instance;
}

template <typename F>
bool pump_until(F done) {
    const gint64 limit = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > limit) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

std::shared_ptr<Window> open(const std::string& label, const std::string& url = "index.html") {
    WindowConfig config;
    config.label = label;
    config.url = url;
    config.title = label;
    auto w = app().create_window(config);
    EXPECT_TRUE(w);
    WebKitWebView* view = framework::web_view_of(**w);
    EXPECT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(view); }));
    return *w;
}

// Runs an async function body in the page and answers its JSON result.
Json run(const std::shared_ptr<Window>& w, const std::string& body) {
    const auto result = test_support::run_page_script(framework::web_view_of(*w), body);
    EXPECT_TRUE(result.done);
    if (!result.ok) return Json{{"jsError", result.text}};
    return Json::parse(result.text);
}

const char* kCalls = R"JS(
    const h = window.__QUILLORA_HOST__;
    const r = {};
    const t = async (name, cmd, args) => { try { r[name] = { ok: await h.invoke(cmd, args) }; } catch (e) { r[name] = { err: e }; } };
    await t('buttons', 'set_window_buttons', { visible: true });
    await t('publish', 'publish_desktop_widget', { state: {} });
    await t('readWidget', 'read_desktop_widget', {});
    await t('setSize', 'plugin:window|set_size', { width: 300, height: 200 });
    await t('setPosition', 'plugin:window|set_position', { x: 1, y: 1 });
    await t('hide', 'plugin:window|hide', {});
    if (h.windowLabel !== 'main') {  // these would end or close window main
      await t('finish', 'finish_close', { quit: false });
      await t('close', 'plugin:window|close', {});
      await t('minimize', 'plugin:window|minimize', {});
      await t('fetch', 'plugin:http|fetch', { clientConfig: {} });
    }
    return r;
)JS";

}  // namespace

TEST(Windows, MainReachesItsGrantsOnly) {
    auto w = open("main");
    Json r = run(w, kCalls);
    EXPECT_EQ(r["buttons"], (Json{{"ok", nullptr}}));
    EXPECT_FALSE(r["publish"].contains("err") &&
                 r["publish"]["err"].get<std::string>().find("not allowed") != std::string::npos);
    EXPECT_EQ(r["readWidget"]["err"], "Command read_desktop_widget not allowed by ACL");
    EXPECT_EQ(r["setSize"], (Json{{"ok", nullptr}}));
    EXPECT_EQ(r["setPosition"], (Json{{"ok", nullptr}}));
    EXPECT_EQ(r["hide"]["err"], "Command plugin:window|hide not allowed by ACL");
}

TEST(Windows, WidgetWindowIsRefusedWhatIsNotGrantedToIt) {
    auto w = open("widget", "widget.html");
    Json r = run(w, kCalls);
    const std::pair<const char*, const char*> refused[] = {
        {"buttons", "set_window_buttons"},        {"publish", "publish_desktop_widget"},
        {"finish", "finish_close"},               {"close", "plugin:window|close"},
        {"minimize", "plugin:window|minimize"},   {"setPosition", "plugin:window|set_position"},
        {"fetch", "plugin:http|fetch"},           {"hide", "plugin:window|hide"}};
    for (auto [name, command] : refused)
        EXPECT_EQ(r[name]["err"], "Command " + std::string(command) + " not allowed by ACL") << name;
    // Granted: it reaches the command, whatever the command answers.
    EXPECT_FALSE(r["readWidget"].contains("err") &&
                 r["readWidget"]["err"].get<std::string>().ends_with("not allowed by ACL"));
    EXPECT_EQ(r["setSize"], (Json{{"ok", nullptr}}));
    EXPECT_EQ(run(w, "return window.__QUILLORA_HOST__.windowLabel;"), "widget");
}

TEST(Windows, LabelThatOnlyBeginsLikeAGrantedOneGetsNothing) {
    for (const char* label : {"main2", "widget-1"}) {
        auto w = open(label);
        Json r = run(w, kCalls);
        for (auto& [name, value] : r.items())
            EXPECT_TRUE(value.contains("err") && value["err"].get<std::string>().ends_with("not allowed by ACL"))
                << label << " " << name;
    }
}

TEST(Windows, PageOfAnotherOriginReachesNothing) {
    auto w = open("main", "other://elsewhere/page.html");
    Json r = run(w, R"JS(
        const r = { shim: typeof window.__QUILLORA_HOST__ };
        const ch = window.webkit.messageHandlers.quillora;
        try { r.direct = { ok: await ch.postMessage(JSON.stringify({ cmd: 'set_window_buttons', args: '{"visible":true}' })) }; }
        catch (e) { r.direct = { err: String(e) }; }
        return r;
    )JS");
    EXPECT_EQ(r["shim"], "undefined");
    EXPECT_EQ(Json::parse(r["direct"]["ok"].get<std::string>()),
              (Json{{"err", "Command set_window_buttons not allowed by ACL"}}));
}

TEST(Windows, NavigationToAnotherOriginIsRefused) {
    auto w = open("main");
    const int before = g_other_requests.load();
    run(w, "location.href = 'other://elsewhere/x.html'; return null;");
    // A later navigation to an own page goes through; the refused one never loaded.
    run(w, "location.href = 'app://localhost/widget.html'; return null;");
    ASSERT_TRUE(pump_until([&] {
        const char* uri = webkit_web_view_get_uri(framework::web_view_of(*w));
        return uri && std::string(uri) == "app://localhost/widget.html" && !webkit_web_view_is_loading(framework::web_view_of(*w));
    }));
    EXPECT_EQ(g_other_requests.load(), before);
}

TEST(Windows, PolicyRunsFilesAndHashedInlineScriptsOnly) {
    auto w = open("main");
    Json r = run(w, "return [window.__externalRan === true, window.__inlineRan === true, window.__hashedRan === true];");
    EXPECT_EQ(r, Json::array({true, false, true}));
}

TEST(Windows, EventsReachListeningWindowsByLabel) {
    auto main = open("main");
    auto widget = open("widget", "widget.html");
    const char* listen = R"JS(
        window.__got = [];
        await window.__QUILLORA_HOST__.listen('desktop-test', (e) => window.__got.push(e.payload));
        return null;
    )JS";
    run(main, listen);
    run(widget, listen);
    app().emit("desktop-test", Json{{"n", 1}});
    app().emit_to("widget", "desktop-test", Json("only widget"));
    ASSERT_TRUE(pump_until([&] { return run(widget, "return window.__got.length;") == 2; }));
    EXPECT_EQ(run(widget, "return window.__got;"), Json::parse(R"([{"n":1},"only widget"])"));
    EXPECT_EQ(run(main, "return window.__got;"), Json::parse(R"([{"n":1}])"));
    // After unlisten nothing more arrives.
    run(main, "const id = 1; await window.__QUILLORA_HOST__.unlisten('desktop-test', id); return null;");
    app().emit("desktop-test", Json(2));
    ASSERT_TRUE(pump_until([&] { return run(widget, "return window.__got.length;") == 3; }));
    EXPECT_EQ(run(main, "return window.__got.length;"), 1);
}

TEST(Windows, CloseRequestIsCancellableByPageAndHost) {
    auto w = open("main");
    run(w, "window.__off = window.__QUILLORA_HOST__.onCloseRequested((e) => { window.__asked = (window.__asked||0) + 1; e.preventDefault(); }); return null;");
    w->request_close();
    ASSERT_TRUE(pump_until([&] { return run(w, "return window.__asked || 0;") == 1; }));
    EXPECT_TRUE(w->is_alive());
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), WindowEvent::Kind::CloseRequested), 1);

    // The host keeps the window although the page does not prevent.
    run(w, "window.__off(); window.__QUILLORA_HOST__.onCloseRequested(() => { window.__asked += 1; }); return null;");
    g_keep_on_close = true;
    w->request_close();
    ASSERT_TRUE(pump_until([&] { return run(w, "return window.__asked;") == 2; }));
    EXPECT_TRUE(w->is_alive());

    g_keep_on_close = false;
    w->request_close();
    ASSERT_TRUE(pump_until([&] { return !w->is_alive(); }));
    EXPECT_EQ(g_events.back(), WindowEvent::Kind::Destroyed);
}

TEST(Windows, AnswerForADestroyedViewIsDropped) {
    auto w = open("main");
    // An async command answers from a worker after the view is gone.
    run(w, "window.__QUILLORA_HOST__.invoke('read_workspace', {}).then(() => {}, () => {}); return null;");
    w->destroy();
    EXPECT_FALSE(w->is_alive());
    std::atomic<bool> later{false};
    app().spawn([&] { app().run_on_ui([&] { later = true; }); });
    EXPECT_TRUE(pump_until([&] { return later.load(); }));
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(Windows, CommandsThatThrowAreAnsweredOnEveryChannel) {
    auto w = open("main");
    g_bodies_throw = true;
    Json r = run(w, R"JS(
        const h = window.__QUILLORA_HOST__;
        const r = {};
        const t = async (name, cmd, args) => { try { r[name] = { ok: await h.invoke(cmd, args) }; } catch (e) { r[name] = { err: e }; } };
        await t('inline', 'notify', { title: 't', body: 'b' });
        await t('worker', 'read_workspace', {});
        await t('binary', 'save_attachment', { ownerId: 'o', taskId: 't', id: 'i', mimeType: 'image/png', bytes: [1, 2] });
        return r;
    )JS");
    g_bodies_throw = false;
    for (const char* channel : {"inline", "worker", "binary"})
        EXPECT_EQ(r[channel], (Json{{"err", kCommandFailed}})) << channel;
}

// A read that names its answer comes compressed (the page can inflate) and
// inflates to exactly the text's bytes, large ones compressed on several
// threads in parts included, with its inflated size readable by the page
// (which takes it into one buffer of that size); a refusal comes as it is,
// with its sentence.
TEST(Windows, NamedReadComesCompressedAsExactlyTheTextsBytes) {
    auto w = open("main");
    std::string large = "{\"version\":2,\"tasks\":[";
    for (int i = 0; large.size() < 4'500'000; ++i)
        large += "{\"id\":\"t" + std::to_string(i * 7919 % 100003) + "\",\"title\":\"買牛奶 ✓ \xF0\x9F\x90\xA7\",\"n\":\"\\ud800\"},";
    large.back() = ']';
    large += "}";
    for (const std::string& text : {std::string("null"), std::string("{\"a\":\"é\"}"), large}) {
        g_read_text = text;
        const Json r = run(w, R"JS(
            const real = window.fetch;
            let type = null, size = 0, inflated = null;
            window.fetch = async (...a) => {
              const response = await real(...a);
              type = response.headers.get('Content-Type');
              inflated = response.headers.get('X-Inflated-Length');
              const wire = new Uint8Array(await response.clone().arrayBuffer());
              size = wire.length;
              return response;
            };
            try {
              const got = await window.__QUILLORA_HOST__.invoke('read_workspace', { delta: { save: 'read-1' } });
              let sum = 2166136261;
              for (let i = 0; i < got.length; i++) sum = Math.imul(sum ^ got[i], 16777619) >>> 0;
              return { bytes: got instanceof Uint8Array, length: got.length, sum, type, size, inflated };
            } finally {
              window.fetch = real;
            })JS");
        std::uint32_t sum = 2166136261u;
        for (const unsigned char c : text) sum = (sum ^ c) * 16777619u;
        EXPECT_EQ(r["bytes"], true) << r.dump();
        EXPECT_EQ(r["length"], text.size());
        EXPECT_EQ(r["sum"], sum) << text.size() << " bytes";
        EXPECT_EQ(r["type"], "application/zlib");
        EXPECT_EQ(r["inflated"], std::to_string(text.size() + 8));  // {"ok": and }\n around the text
        if (text.size() > 1'000'000) EXPECT_LT(r["size"].get<std::size_t>(), text.size() / 3);
    }
    g_read_text = "the stored file could not be read";
    g_read_refuses = true;
    const Json refused = run(w, R"JS(
        try { await window.__QUILLORA_HOST__.invoke('read_workspace', { delta: { save: 'read-2' } }); return 'answered'; }
        catch (e) { return { err: e }; })JS");
    g_read_refuses = false;
    g_read_text.reset();
    EXPECT_EQ(refused, (Json{{"err", "the stored file could not be read"}}));
}

// Only the top frame's host object holds the window's call secret: a frame
// of the app's own page that posts to the handler itself, or fetches the
// binary path, gets refusals, though the view's address is the app's own.
TEST(Windows, CallsWithoutTheHostObjectsSecretAreRefused) {
    auto w = open("main");
    Json r = run(w, R"JS(
        const r = {};
        const post = async (ch, message) => { try { return JSON.parse(await ch.postMessage(message)); } catch (e) { return { thrown: String(e) }; } };
        r.plain = await post(window.webkit.messageHandlers.quillora, '"set_window_buttons"{"visible":true}');
        r.envelope = await post(window.webkit.messageHandlers.quillora, JSON.stringify({ cmd: 'set_window_buttons', args: { visible: true } }));
        r.guessed = await post(window.webkit.messageHandlers.quillora, '0123456789abcdef0123456789abcdef"set_window_buttons"{"visible":true}');
        const frame = document.createElement('iframe');
        frame.src = 'app://localhost/widget.html';
        await new Promise((done) => { frame.onload = done; document.body.appendChild(frame); });
        r.frameHasHostObject = frame.contentWindow.__QUILLORA_HOST__ !== undefined;
        const inFrame = frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers.quillora;
        r.frame = inFrame ? await post(inFrame, '"set_window_buttons"{"visible":true}') : 'no handler';
        try { await fetch('ipc://localhost/set_window_buttons', { method: 'POST', body: '{"visible":true}\n' }); r.ipc = 'answered'; }
        catch (e) { r.ipc = 'refused'; }
        r.hostObject = await window.__QUILLORA_HOST__.invoke('set_window_buttons', { visible: true });
        return r;
    )JS");
    const Json refused = {{"err", "Command set_window_buttons not allowed by ACL"}};
    EXPECT_EQ(r["plain"], refused);
    EXPECT_EQ(r["envelope"], refused);
    EXPECT_TRUE(r["guessed"].contains("err") && !r["guessed"].contains("ok")) << r["guessed"];
    EXPECT_EQ(r["frameHasHostObject"], false);
    if (r["frame"] != "no handler") EXPECT_EQ(r["frame"], refused);
    EXPECT_EQ(r["ipc"], "refused");
    EXPECT_EQ(r["hostObject"], nullptr);
}

namespace {

// The file chooser a page opened, once it shows.
GtkFileChooser* shown_file_chooser() {
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooser* found = nullptr;
    for (GList* item = windows; item && !found; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_FILE_CHOOSER(item->data);
    g_list_free(windows);
    return found;
}

std::vector<std::string> filter_names(GtkFileChooser* chooser) {
    std::vector<std::string> names;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* item = filters; item; item = item->next)
        names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(item->data)));
    g_slist_free(filters);
    return names;
}

}  // namespace

// A file field that takes file extensions (the engine passes on only media
// types) opens a chooser showing those types, beside all files; what the
// user picks there reaches the field.
TEST(Windows, FileFieldOpensAChooserFilteredByItsTypes) {
    auto w = open("main");
    run(w, R"JS(
        const input = document.createElement('input');
        input.type = 'file';
        input.accept = '.json,.csv,.ics';
        document.body.append(input);
        window.__picked = new Promise((done) => input.addEventListener('change', () => done(input.files[0].name)));
        input.click();
        return null;
    )JS");
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(pump_until([&] { return (chooser = shown_file_chooser()) != nullptr; }));
    EXPECT_EQ(filter_names(chooser), (std::vector<std::string>{"*.json, *.csv, *.ics", "All files"}));
    ASSERT_NE(gtk_file_chooser_get_filter(chooser), nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(gtk_file_chooser_get_filter(chooser)), "*.json, *.csv, *.ics");
    // The chosen filter takes a file of those types in any letter case, and no other.
    const auto shows = [&](const char* name) {
        GtkFileFilterInfo info{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, name, nullptr};
        return gtk_file_filter_filter(gtk_file_chooser_get_filter(chooser), &info) != FALSE;
    };
    EXPECT_TRUE(shows("plans.ics"));
    EXPECT_TRUE(shows("TASKS.JSON"));
    EXPECT_TRUE(shows("tasks.csv"));
    EXPECT_FALSE(shows("notes.txt"));

    char folder_template[] = "/tmp/quillora-chooser-XXXXXX";
    const std::string file = std::string(mkdtemp(folder_template)) + "/plans.ics";
    g_file_set_contents(file.c_str(), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", -1, nullptr);
    ASSERT_TRUE(pump_until([&] {
        gtk_file_chooser_select_filename(chooser, file.c_str());
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        const bool there = chosen && file == chosen;
        g_free(chosen);
        return there;
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(run(w, "return await window.__picked;"), "plans.ics");
}
