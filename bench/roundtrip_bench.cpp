// Command round trip from a real page: 1,000 invokes of set_window_buttons,
// each timed in the page; prints the median (target: at most 0.5 ms). Beside
// it, the same loop over a bare WebKitGTK reply handler that answers at once:
// the floor that WebKit's own message passing sets on this machine.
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

std::pair<double, double> median_ms(WebKitWebView* view, int calls, bool bare) {
    const std::string call = bare ? "JSON.parse(await b.postMessage(JSON.stringify('set_window_buttons') + "
                                    "JSON.stringify({ visible: true })))"
                                  : "await h.invoke('set_window_buttons', { visible: true })";
    const std::string body = R"JS(
        const h = window.__QUILLORA_HOST__, b = window.webkit.messageHandlers.bare, times = [], begin = performance.now();
        for (let i = 0; i < )JS" + std::to_string(calls) + R"JS(; i++) {
          const t = performance.now();
          )JS" + call + R"JS(;
          times.push(performance.now() - t);
        }
        const total = performance.now() - begin;
        times.sort((a, b) => a - b);
        // The page's clock is coarse (about 1 ms), so the mean is printed beside the median.
        return [times[times.length >> 1], total / times.length];)JS";
    std::pair<double, double> result{-1, -1};
    bool done = false;
    struct Out { std::pair<double, double>* r; bool* d; } out{&result, &done};
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* o = static_cast<Out*>(data);
            if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
                JSCValue* a = jsc_value_object_get_property_at_index(v, 0);
                JSCValue* b = jsc_value_object_get_property_at_index(v, 1);
                *o->r = {jsc_value_to_double(a), jsc_value_to_double(b)};
                g_object_unref(a);
                g_object_unref(b);
                g_object_unref(v);
            }
            *o->d = true;
        },
        &out);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    return result;
}

void BM_CommandRoundTrip(benchmark::State& state) {
    auto w = main_window();
    std::pair<double, double> figures;
    for (auto _ : state) figures = median_ms(framework::web_view_of(*w), 1000, false);
    state.counters["median_ms"] = figures.first;
    state.counters["mean_ms"] = figures.second;
}
BENCHMARK(BM_CommandRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareWebKitReply(benchmark::State& state) {
    main_window();  // GTK and WebKit set up as for the program
    WebKitWebView* view = bare_channel_view();
    std::pair<double, double> figures;
    for (auto _ : state) figures = median_ms(view, 1000, true);
    state.counters["median_ms"] = figures.first;
    state.counters["mean_ms"] = figures.second;
}
BENCHMARK(BM_BareWebKitReply)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
