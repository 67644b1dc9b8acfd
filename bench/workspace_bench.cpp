// The workspace saved (write_workspace) and read back (read_workspace) from a
// real page, as the interface calls them, for documents of 1, 5 and 20 MB,
// next to a plain write + fsync + rename of the same bytes on the same disk.
// Prints medians of several runs (targets for 5 MB: save at most 250 ms and
// at most 3 times the plain write, read at most 150 ms). Needs a display:
//   xvfb-run -a env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 bench/workspace_bench

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "framework/gtk_backend.hpp"
#include "lib/lib.hpp"
#include "page_script.hpp"

using namespace quillora;

namespace {

std::string run(WebKitWebView* view, const std::string& body) { return bench::run_page_script(view, body); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The same bytes written the plain way: a new file, fsync, rename over the old.
double plain_write_ms(const std::filesystem::path& dir, const std::string& bytes) {
    const auto start = std::chrono::steady_clock::now();
    const auto tmp = dir / "plain.tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    std::filesystem::rename(tmp, dir / "plain.json");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/quillora-workspace-bench-XXXXXX";
    const std::string home = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    framework::AppContext ctx = config::build_app_context(config::embedded_assets(), lib::command_names());
    ctx.config.windows.clear();
    framework::Builder builder = lib::make_builder({"workspace_bench"});
    framework::App* app = *builder.build(std::move(ctx));
    auto w = *app->create_window(config::main_window_config());
    WebKitWebView* view = framework::web_view_of(*w);
    while (webkit_web_view_is_loading(view)) g_main_context_iteration(nullptr, TRUE);
    const std::filesystem::path dir = std::filesystem::path(home) / "com.quillora.desktop";

    constexpr int kRuns = 5;
    std::printf("%-6s %12s %12s %12s %10s\n", "size", "save (ms)", "read (ms)", "plain (ms)", "save/plain");
    std::vector<std::pair<double, double>> per_mb;
    for (const int mb : {1, 5, 20}) {
        // Tasks of about 500 bytes of JSON each, with text outside ASCII, until the size is reached.
        run(view, "const target = " + std::to_string(mb) + R"JS( * 1000 * 1000;
            const tasks = [];
            let size = 0;
            for (let i = 0; size < target; i++) {
              const task = { id: 'task-' + i, title: 'Task ' + i + ' — 買牛奶 ✓', note: 'A note about the task. '.repeat(6),
                createdAt: '2025-01-01T08:00:00.000Z', updatedAt: '2025-01-02T08:00:00.000Z', isCompleted: i % 3 === 0,
                priority: i % 100, estimatedMinutes: 25, completedDates: ['2025-03-01'], taskType: 'schedule',
                startTime: '2025-03-01T09:00', endTime: '2025-03-01T10:00', category: '' };
              tasks.push(task);
              size += JSON.stringify(task).length + 1;
            }
            window.__doc = { version: 2, owner: 'guest', accounts: { guest: { tasks } }, timer: null, settings: { locale: 'en' } };
            return null;)JS");
        std::vector<double> saves, reads, plains;
        for (int i = 0; i < kRuns; ++i) {
            saves.push_back(std::stod(run(view, R"JS(
                window.__doc.settings.locale = window.__doc.settings.locale === 'en' ? 'ja' : 'en';
                const t = performance.now();
                await window.__QUILLORA_HOST__.invoke('write_workspace', { value: window.__doc });
                return performance.now() - t;)JS")));
            const std::string read = run(view, R"JS(
                const t = performance.now();
                const doc = await window.__QUILLORA_HOST__.invoke('read_workspace');
                const ms = performance.now() - t;
                return doc.accounts.guest.tasks.length === window.__doc.accounts.guest.tasks.length ? ms : 'mismatch';)JS");
            reads.push_back(read == "\"mismatch\"" ? -1 : std::stod(read));
            std::ifstream in(dir / "workspace-v2.json", std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            plains.push_back(plain_write_ms(dir, bytes.str()));
        }
        const double save = median(saves), read = median(reads), plain = median(plains);
        per_mb.emplace_back(save / mb, read / mb);
        std::printf("%3d MB %12.1f %12.1f %12.1f %10.2f\n", mb, save, read, plain, save / plain);
    }
    const auto spread = [&](bool save) {
        double lo = 1e300, hi = 0;
        for (const auto& [s, r] : per_mb) {
            const double v = save ? s : r;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        return hi / lo;
    };
    std::printf("per MB from 1 to 20 MB: save varies %.2fx, read %.2fx (%s)\n", spread(true), spread(false),
                spread(true) < 1.5 && spread(false) < 1.5 ? "linear" : "not linear");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    framework::App::exit(0);
}
