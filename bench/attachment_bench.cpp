// A 20 MB attachment saved and read back through the command channel from a
// real page; prints each call's time as the page sees it (target: each under
// 1 s) and the host process's peak resident memory before and after.
// Needs a display: xvfb-run -a env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 bench/attachment_bench

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/gtk_backend.hpp"
#include "config/app_context.hpp"
#include "lib/lib.hpp"
#include "page_script.hpp"

using namespace quillora;

namespace {

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

std::string run(WebKitWebView* view, const std::string& body) { return bench::run_page_script(view, body); }

}  // namespace

int main() {
    const bench::BenchPage page = bench::open_main_page("attachment_bench");
    WebKitWebView* view = page.view;

    run(view, R"JS(
        const n = 20 * 1024 * 1024;
        window.__bytes = new Array(n);
        for (let i = 0; i < n; i++) window.__bytes[i] = (i * 31 + (i >> 13)) & 255;
        return null;)JS");
    const long loaded = status_kib("VmHWM:");
    const std::string save = run(view, R"JS(
        const t = performance.now();
        await window.__QUILLORA_HOST__.invoke('save_attachment',
          { ownerId: 'local', taskId: 't', id: 'a', mimeType: 'image/png', bytes: window.__bytes });
        return performance.now() - t;)JS");
    const std::string save_bytes = run(view, R"JS(
        const bytes = Uint8Array.from(window.__bytes);
        const t = performance.now();
        await window.__QUILLORA_HOST__.invoke('save_attachment',
          { ownerId: 'local', taskId: 't', id: 'b', mimeType: 'image/png', bytes });
        return Math.round(performance.now() - t);)JS");
    const long saved = status_kib("VmHWM:");
    const std::string read = run(view, R"JS(
        const t = performance.now();
        const got = await window.__QUILLORA_HOST__.invoke('read_attachment', { ownerId: 'local', taskId: 't', id: 'a' });
        const ms = performance.now() - t;
        return got.bytes.length === window.__bytes.length ? ms : 'length mismatch';)JS");
    const long after = status_kib("VmHWM:");
    std::printf("20 MB save_attachment from the page, bytes as a list of numbers: %s ms (target < 1000)\n", save.c_str());
    std::printf("20 MB save_attachment from the page, bytes as a Uint8Array: %s ms (target < 1000)\n", save_bytes.c_str());
    std::printf("20 MB read_attachment from the page (answered as a Uint8Array): %s ms (target < 1000)\n", read.c_str());
    std::printf("host peak resident memory: %ld KiB after load, %ld KiB after the save, %ld KiB after the read\n",
                loaded, saved, after);
    std::error_code ignored;
    std::filesystem::remove_all(page.home, ignored);
    framework::App::exit(0);
}
