// Command round trip from a real page: 1,000 invokes of set_window_buttons in
// blocks of 50, each block timed in the page; prints the min, median and max
// of the blocks' time per call (target: median at most 0.5 ms). The page's
// clock is coarse, so a single call cannot be timed on it, a block can.
// Beside it, the same loop over a bare WebKitGTK reply handler that answers
// at once: the floor that WebKit's own message passing sets on this machine.
// Needs a display: xvfb-run -a env GDK_BACKEND=x11 bench/roundtrip_bench

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/gtk_backend.hpp"
#include "config/app_context.hpp"
#include "lib/lib.hpp"
#include "page_script.hpp"

using namespace quillora;

namespace {

std::shared_ptr<framework::Window> main_window() {
    static std::shared_ptr<framework::Window> window = bench::open_main_page("roundtrip_bench").window;
    return window;
}

// A view of its own with a reply handler that answers every message at once.
WebKitWebView* bare_channel_view() {
    static WebKitWebView* view = [] {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::bare",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer) -> gboolean {
                             JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":null}");
                             webkit_script_message_reply_return_value(reply, answer);
                             g_object_unref(answer);
                             return TRUE;
                         }),
                         nullptr);
        auto* v = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
        g_object_unref(content);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(v));
        gtk_widget_show_all(window);
        webkit_web_view_load_html(v, "<!doctype html><html><body>bare</body></html>", "about:blank");
        while (webkit_web_view_is_loading(v)) g_main_context_iteration(nullptr, TRUE);
        return v;
    }();
    return view;
}

struct BlockFigures {
    double min = -1, median = -1, max = -1;
};

constexpr int kBlocks = 20;
constexpr int kBlockCalls = 50;

BlockFigures block_ms(WebKitWebView* view, bool bare) {
    const std::string call = bare ? "JSON.parse(await b.postMessage(JSON.stringify('set_window_buttons') + "
                                    "JSON.stringify({ visible: true })))"
                                  : "await h.invoke('set_window_buttons', { visible: true })";
    const std::string body = R"JS(
        const h = window.__QUILLORA_HOST__, b = window.webkit.messageHandlers.bare, blocks = [];
        for (let k = 0; k < )JS" + std::to_string(kBlocks) + R"JS(; k++) {
          const t = performance.now();
          for (let i = 0; i < )JS" + std::to_string(kBlockCalls) + R"JS(; i++) )JS" + call + R"JS(;
          blocks.push((performance.now() - t) / )JS" + std::to_string(kBlockCalls) + R"JS();
        }
        blocks.sort((x, y) => x - y);
        return [blocks[0], blocks[blocks.length >> 1], blocks[blocks.length - 1]];)JS";
    BlockFigures result;
    bool done = false;
    struct Out { BlockFigures* r; bool* d; } out{&result, &done};
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* o = static_cast<Out*>(data);
            if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
                double figures[3];
                for (int i = 0; i < 3; ++i) {
                    JSCValue* item = jsc_value_object_get_property_at_index(v, i);
                    figures[i] = jsc_value_to_double(item);
                    g_object_unref(item);
                }
                *o->r = {figures[0], figures[1], figures[2]};
                g_object_unref(v);
            }
            *o->d = true;
        },
        &out);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    return result;
}

void report(benchmark::State& state, const BlockFigures& f) {
    state.counters["min_ms"] = f.min;
    state.counters["median_ms"] = f.median;
    state.counters["max_ms"] = f.max;
}

void BM_CommandRoundTrip(benchmark::State& state) {
    auto w = main_window();
    BlockFigures figures;
    for (auto _ : state) figures = block_ms(framework::web_view_of(*w), false);
    report(state, figures);
}
BENCHMARK(BM_CommandRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareWebKitReply(benchmark::State& state) {
    main_window();  // GTK and WebKit set up as for the program
    WebKitWebView* view = bare_channel_view();
    BlockFigures figures;
    for (auto _ : state) figures = block_ms(view, true);
    report(state, figures);
}
BENCHMARK(BM_BareWebKitReply)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
