// Command round trip from a real page: 1,000 invokes of set_window_buttons,
// each timed in the page; prints the median (target: at most 0.5 ms).
// Needs a display: xvfb-run -a env GDK_BACKEND=x11 bench/roundtrip_bench

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_context.hpp"
#include "lib/lib.hpp"

using namespace quillora;

namespace {

std::shared_ptr<framework::Window> main_window() {
    static std::shared_ptr<framework::Window> window = [] {
        char tmpl[] = "/tmp/quillora-bench-XXXXXX";
        setenv("XDG_RUNTIME_DIR", mkdtemp(tmpl), 1);
        framework::AppContext ctx = config::build_app_context(config::embedded_assets());
        ctx.config.windows.clear();
        framework::Builder builder = lib::make_builder({"roundtrip_bench"});
        framework::App* app = *builder.build(std::move(ctx));
        auto w = *app->create_window(config::main_window_config());
        while (webkit_web_view_is_loading(w->web_view())) g_main_context_iteration(nullptr, TRUE);
        return w;
    }();
    return window;
}

std::pair<double, double> median_ms(const std::shared_ptr<framework::Window>& w, int calls) {
    const std::string body = R"JS(
        const h = window.__QUILLORA_HOST__, times = [], begin = performance.now();
        for (let i = 0; i < )JS" + std::to_string(calls) + R"JS(; i++) {
          const t = performance.now();
          await h.invoke('set_window_buttons', { visible: true });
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
        w->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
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
    for (auto _ : state) figures = median_ms(w, 1000);
    state.counters["median_ms"] = figures.first;
    state.counters["mean_ms"] = figures.second;
}
BENCHMARK(BM_CommandRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
