// The program's main page opened for a benchmark, and a script body run in
// it until its answer, for the benchmarks that time commands from a real page.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/app_context.hpp"
#include "framework/gtk_backend.hpp"
#include "lib/lib.hpp"
#include "support/page_script.hpp"

namespace quillora::bench {

// The body's result as JSON text, or "error: <message>".
inline std::string run_page_script(WebKitWebView* view, const std::string& body) {
    const auto result = test_support::run_page_script(view, body);
    if (!result.done) return "error: no answer within 60 s";
    return result.ok ? result.text : "error: " + result.text;
}

// The temporary folder of the benchmark's page, removed when the benchmark
// ends, whichever way it ends.
inline std::string& bench_home() {
    static std::string* home = new std::string();
    return *home;
}
inline void remove_bench_home() {
    if (bench_home().empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(bench_home(), ignored);
    bench_home().clear();
}

// Ends the benchmark: its folder removed, then the program's own exit.
[[noreturn]] inline void finish(int code) {
    remove_bench_home();
    framework::App::exit(code);
}

struct BenchPage {
    std::string home;  // the program's runtime, data and config folder
    std::shared_ptr<framework::Window> window;
    WebKitWebView* view = nullptr;
};

// Main's page in a window of the program as built for `name`, loaded, with the
// program's folders in a fresh temporary one; `customise` may change the
// builder (a timed command handler) before it is built.
inline BenchPage open_main_page(const std::string& name,
                                const std::function<void(framework::Builder&)>& customise = {}) {
    std::string tmpl = "/tmp/quillora-" + name + "-XXXXXX";
    BenchPage page{mkdtemp(tmpl.data()), nullptr, nullptr};
    bench_home() = page.home;
    std::atexit(remove_bench_home);
    for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        setenv(folder, page.home.c_str(), 1);
    framework::AppContext ctx = config::build_app_context(config::embedded_assets(), lib::command_names());
    ctx.config.windows.clear();
    framework::Builder builder = lib::make_builder({name});
    if (customise) customise(builder);
    framework::App* app = *builder.build(std::move(ctx));
    page.window = *app->create_window(config::main_window_config());
    page.view = framework::web_view_of(*page.window);
    while (webkit_web_view_is_loading(page.view)) g_main_context_iteration(nullptr, TRUE);
    return page;
}

}  // namespace quillora::bench
