// A 20 MB attachment saved and read back through the command channel from a
// real page, five times; prints min / median / max of each call's time as the
// page sees it (target: each way under 1 s) beside a plain write + fsync +
// rename and a plain read of the same bytes, and the host process's peak
// resident memory before and after (target: growth at most the file's size)
// beside the growth of a bare WebKitGTK window carrying the same bytes the same
// way (bench/bare_attachment, run before and after the host's runs).
// QUILLORA_BENCH_MEMORY=1 also prints, for every save and read, how far the
// resident memory rose above where the call started and what it was made of:
// anonymous, file-backed and shared pages, and glibc's heap (in use / free).
// Needs a display: xvfb-run -a env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 bench/attachment_bench

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "framework/gtk_backend.hpp"
#include "config/app_context.hpp"
#include "lib/lib.hpp"
#include "page_script.hpp"
#include "proc_status.hpp"

using namespace quillora;

namespace {

using quillora::bench::status_kib;

// The process's resident memory by kind, and glibc's heap, in KiB.
struct Memory {
    long rss = 0, anon = 0, file = 0, shmem = 0;
    long heap_used = 0, heap_free = 0;
};

Memory memory_now() {
    const struct mallinfo2 heap = mallinfo2();
    return {status_kib("VmRSS:"),
            status_kib("RssAnon:"),
            status_kib("RssFile:"),
            status_kib("RssShmem:"),
            static_cast<long>(heap.uordblks / 1024),
            static_cast<long>(heap.fordblks / 1024)};
}

// Samples the resident memory every half millisecond while a call runs and
// keeps the highest sample: the peak within one save or read, which the
// process's own high-water mark cannot tell apart.
class PeakWatch {
public:
    PeakWatch() : m_thread([this] { loop(); }) {}
    ~PeakWatch() {
        m_stop = true;
        m_thread.join();
    }
    void begin() {
        std::lock_guard lock(m_mutex);
        m_start = m_peak = memory_now();
        m_on = true;
    }
    // Prints the peak over the start and what stayed once the call ended.
    void end(const char* what, int run) {
        m_on = false;
        std::lock_guard lock(m_mutex);
        const Memory now = memory_now();
        std::printf("run %d %-4s peak +%ld KiB over its start (anonymous +%ld, file +%ld, shared +%ld; "
                    "glibc heap in use %+ld, free %+ld), %+ld KiB left after it\n",
                    run, what, m_peak.rss - m_start.rss, m_peak.anon - m_start.anon, m_peak.file - m_start.file,
                    m_peak.shmem - m_start.shmem, m_peak.heap_used - m_start.heap_used,
                    m_peak.heap_free - m_start.heap_free, now.rss - m_start.rss);
    }

private:
    void loop() {
        while (!m_stop) {
            if (m_on) {
                const Memory sample = memory_now();
                std::lock_guard lock(m_mutex);
                if (m_on && sample.rss > m_peak.rss) m_peak = sample;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    std::mutex m_mutex;
    Memory m_start, m_peak;
    std::atomic<bool> m_on{false}, m_stop{false};
    std::thread m_thread;
};

// The bare WebKitGTK window's growth for the same traffic, from the program
// beside this one; -1 when it could not run.
long bare_growth_kib() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string bare = std::filesystem::path(self).parent_path() / "bare_attachment";
    gchar* argv[] = {const_cast<gchar*>(bare.c_str()), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    long growth = -1;
    if (g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr, &status,
                     nullptr) &&
        g_spawn_check_wait_status(status, nullptr)) {
        const char* line = out ? std::strstr(out, "bare growth ") : nullptr;
        if (line) growth = std::strtol(line + std::strlen("bare growth "), nullptr, 10);
    }
    g_free(out);
    return growth;
}

std::string run(WebKitWebView* view, const std::string& body) { return bench::run_page_script(view, body); }


double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string spread_text(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char out[64];
    std::snprintf(out, sizeof out, "%.1f/%.1f/%.1f", v.front(), v[v.size() / 2], v.back());
    return out;
}

double since_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The same bytes the plain way: a new file, fsync, rename; then read back
// whole into `back`, made before the memory is first measured, so that the
// reference's own buffer does not count as the program's growth.
std::pair<double, double> plain_ms(const std::filesystem::path& dir, const std::vector<char>& bytes,
                                   std::vector<char>& back) {
    const auto tmp = dir / "plain.tmp", target = dir / "plain.bin";
    auto start = std::chrono::steady_clock::now();
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    std::filesystem::rename(tmp, target);
    const double write = since_ms(start);
    start = std::chrono::steady_clock::now();
    const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    done = 0;
    while (done < back.size()) {
        const ssize_t n = ::read(in, back.data() + done, back.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(in);
    return {write, since_ms(start)};
}

}  // namespace

int main() {
    const bench::BenchPage page = bench::open_main_page("attachment_bench");
    WebKitWebView* view = page.view;
    const std::filesystem::path dir = std::filesystem::path(page.home) / "com.quillora.desktop";
    std::filesystem::create_directories(dir);
    constexpr int kRuns = 5;
    constexpr std::size_t kSize = 20 * 1024 * 1024;

    run(view, R"JS(
        const n = 20 * 1024 * 1024;
        window.__bytes = new Uint8Array(n);
        for (let i = 0; i < n; i++) window.__bytes[i] = (i * 31 + (i >> 13)) & 255;
        return null;)JS");
    std::vector<char> same(kSize);
    for (std::size_t i = 0; i < kSize; ++i) same[i] = static_cast<char>((i * 31 + (i >> 13)) & 255);
    std::vector<char> back(kSize, 1);
    // The page reads the workspace some time after its own load, then draws
    // its shell: the growth is counted from once the shell's task page is in
    // and two more frames are drawn, so that the start's own growth (the
    // workspace read, the shell drawn) is not counted as the attachments'. The
    // growth from the page's load is printed too, as earlier figures counted it.
    const long at_load = status_kib("VmHWM:");
    const std::string started = run(view, R"JS(
        const shown = () => !!document.querySelector('[data-testid="app-root"] .tw-workspace');
        for (let i = 0; i < 6000 && !shown(); i++) await new Promise((ok) => setTimeout(ok, 5));
        await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
        return shown();)JS");
    if (started != "true") std::printf("note: the shell's task page did not show (%s)\n", started.c_str());
    const long bare_before = bare_growth_kib();
    const bool report_memory = std::getenv("QUILLORA_BENCH_MEMORY") != nullptr;
    std::optional<PeakWatch> watch;
    if (report_memory) watch.emplace();
    const long before = status_kib("VmHWM:");
    std::vector<double> saves, reads, plain_writes, plain_reads;
    for (int i = 0; i < kRuns; ++i) {
        const std::string id = "'a" + std::to_string(i) + "'";
        if (watch) watch->begin();
        const std::string save = run(view, R"JS(
            const t = performance.now();
            await window.__QUILLORA_HOST__.invoke('save_attachment',
              { ownerId: 'local', taskId: 't', id: )JS" + id + R"JS(, mimeType: 'image/png', bytes: window.__bytes });
            return performance.now() - t;)JS");
        const long after_save = status_kib("VmRSS:");
        if (watch) {
            watch->end("save", i);
            watch->begin();
        }
        const std::string read = run(view, R"JS(
            const t = performance.now();
            const got = await window.__QUILLORA_HOST__.invoke('read_attachment', { ownerId: 'local', taskId: 't', id: )JS" +
                                         id + R"JS( });
            const ms = performance.now() - t;
            const b = window.__bytes;
            if (got.bytes.length !== b.length) return 'length mismatch';
            for (let k = 0; k < b.length; k += 4099) if (got.bytes[k] !== b[k]) return 'content mismatch';
            return ms;)JS");
        if (watch) watch->end("read", i);
        if (save.starts_with("error") || read.find("mismatch") != std::string::npos || read.starts_with("error")) {
            std::printf("run %d failed: save %s, read %s\n", i, save.c_str(), read.c_str());
            bench::finish(1);
        }
        if (report_memory)
            std::printf("run %d: after the save %ld KiB, after the read %ld KiB resident (peak %ld KiB)\n", i,
                        after_save, status_kib("VmRSS:"), status_kib("VmHWM:"));
        saves.push_back(std::stod(save));
        reads.push_back(std::stod(read));
        const auto [w, r] = plain_ms(dir, same, back);
        plain_writes.push_back(w);
        plain_reads.push_back(r);
    }
    const long after = status_kib("VmHWM:");
    watch.reset();
    const long bare_after = bare_growth_kib();
    std::printf("20 MB attachment, min/median/max of %d runs (ms), each beside its reference in the same run\n", kRuns);
    std::printf("%-32s %22s %26s %8s\n", "", "from the page", "plain (write+fsync+mv/read)", "ratio");
    std::printf("%-32s %22s %26s %8.2f\n", "save_attachment (Uint8Array)", spread_text(saves).c_str(),
                spread_text(plain_writes).c_str(), median_of(saves) / median_of(plain_writes));
    std::printf("%-32s %22s %26s %8.2f\n", "read_attachment (as Uint8Array)", spread_text(reads).c_str(),
                spread_text(plain_reads).c_str(), median_of(reads) / median_of(plain_reads));
    std::printf("host peak resident memory: %ld KiB before the saves, %ld KiB after %d saves and reads: "
                "growth %ld KiB, file %zu KiB (target: growth <= file); %ld KiB counted from the page's load\n",
                before, after, kRuns, after - before, kSize / 1024, after - at_load);
    std::printf("a bare WebKitGTK window carrying the same bytes the same way (in 2 MB pieces each way): "
                "growth %ld KiB before and %ld KiB after the host's runs\n",
                bare_before, bare_after);
    bench::finish(0);
}
