// The workspace saved (write_workspace) and read back (read_workspace) from a
// real page, as the interface calls them, for documents of 1, 5 and 20 MB,
// next to a plain write + fsync + rename of the same bytes on the same disk.
// Prints min / median / max of several runs beside their references measured
// in the same run (targets for 5 MB: save at most 250 ms and at most 5 times
// the plain write, read at most 1.5 times the page's own decode + parse), then where the time
// of a save and a read goes: the page's own work, the trip to the host, the
// host's work (and its steps, timed again on the same bytes), the way back.
// Needs a display:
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
#include "framework/responder_state.hpp"
#include "lib/lib.hpp"
#include "page_script.hpp"
#include "storage/workspace.hpp"

using namespace quillora;

namespace {

std::string run(WebKitWebView* view, const std::string& body) {
    std::string out = bench::run_page_script(view, body);
    if (out.starts_with("error: ")) {
        std::printf("a page script failed: %s\n", out.c_str());
        bench::finish(1);
    }
    return out;
}

double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// When the last workspace call reached the command handler (its request body
// read and its arguments parsed) and when its answer was given, on the same
// clock as the page's Date.now().
struct HostMarks {
    double arrived = 0;
    double answered = 0;
};
HostMarks g_marks;

bool timed_dispatch(framework::App& app, framework::CommandCall& call) {
    if (call.name == "write_workspace" || call.name == "read_workspace") {
        g_marks = {epoch_ms(), 0};
        const framework::Responder page = call.responder;
        auto state = std::make_shared<framework::Responder::State>();
        state->sink = [page](bool ok, Json value) {
            g_marks.answered = epoch_ms();
            ok ? page.resolve(std::move(value)) : page.reject(std::move(value));
        };
        state->text_sink = [page](std::string text) {
            g_marks.answered = epoch_ms();
            page.resolve_text(std::move(text));
        };
        call.responder = framework::Responder(std::move(state));
    }
    return lib::dispatch_command(app, call);
}

template <typename F>
double time_ms(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string spread_text(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    char out[64];
    std::snprintf(out, sizeof out, "%.1f/%.1f/%.1f", values.front(), values[values.size() / 2], values.back());
    return out;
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

int main(int argc, char** argv) {
    // --varied: tasks that differ from one another (ids, words, dates), which
    // compress about as a person's own would; by default, much alike.
    const bool varied = argc > 1 && std::string_view(argv[1]) == "--varied";
    const bench::BenchPage page =
        bench::open_main_page("workspace_bench", [](framework::Builder& builder) { builder.invoke_handler(timed_dispatch); });
    const std::string& home = page.home;
    WebKitWebView* view = page.view;
    const std::filesystem::path dir = std::filesystem::path(home) / "com.quillora.desktop";

    constexpr int kRuns = 5;
    // Where the time of a save goes, per size (medians; the page's clock
    // ticks in whole milliseconds, so small parts read as 0 or 1).
    struct Breakdown {
        double stringify, to_host, host, back;        // a save, as the page and the handler saw it
        double normalise, stored_check, write;                // the host's steps, timed again on the same bytes
        double read_to_host, read_host, read_back, read_parse;  // a read
    };
    std::vector<std::pair<int, Breakdown>> breakdowns;
    struct DeltaRow {
        std::string spread, whole_spread, plain_spread;
        double save, whole, plain, to_host, host, back, fresh;
    };
    std::vector<std::pair<int, DeltaRow>> delta_rows;
    std::vector<std::pair<int, DeltaRow>> first_rows;
    std::vector<std::pair<int, std::string>> unnamed_rows;
    std::printf("min / median / max of %d runs, ms; each beside its reference measured in the same run\n", kRuns);
    std::printf("%-6s %20s %20s %10s | %20s %20s %9s\n", "size", "whole save", "plain write+fsync+mv", "save/plain",
                "read", "page decode+parse", "read/parse");
    std::vector<std::pair<double, double>> per_mb;
    for (const int mb : {1, 5, 20}) {
        // Tasks of about 500 bytes of JSON each, with text outside ASCII, until the size is reached.
        run(view, "const VARIED = " + std::string(varied ? "true" : "false") + "; const target = " + std::to_string(mb) + R"JS( * 1000 * 1000;
            const tasks = [];
            let size = 0;
            let seed = 12345;
            const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
            const words = ['buy', 'milk', 'call', 'mum', 'report', 'draft', 'review', 'garden', 'meeting', 'dentist',
              'pay', 'rent', 'book', 'flight', '買牛奶', '会議', 'Übung', 'café', 'renew', 'passport', 'plan', 'trip',
              'email', 'Anna', 'taxes', 'fix', 'bike'];
            const phrase = (n) => Array.from({ length: n }, () => words[rnd(words.length)]).join(' ');
            const hex = (n) => Array.from({ length: n }, () => '0123456789abcdef'[rnd(16)]).join('');
            const pad = (n, w) => String(n).padStart(w, '0');
            const date = () => `2025-${pad(1 + rnd(12), 2)}-${pad(1 + rnd(28), 2)}`;
            const time = () => `${date()}T${pad(rnd(24), 2)}:${pad(rnd(60), 2)}`;
            for (let i = 0; size < target; i++) {
              const task = VARIED ? { id: `${hex(8)}-${hex(4)}-${hex(4)}-${hex(4)}-${hex(12)}`, title: phrase(2 + rnd(5)),
                note: rnd(3) ? '' : phrase(5 + rnd(30)), createdAt: `${time()}:${pad(rnd(60), 2)}.${pad(rnd(1000), 3)}Z`,
                updatedAt: time() + ':00.000Z', isCompleted: rnd(3) === 0, priority: rnd(100), estimatedMinutes: 5 * rnd(24),
                completedDates: Array.from({ length: rnd(4) }, date), taskType: rnd(2) ? 'schedule' : 'todo',
                startTime: time(), endTime: time(), category: rnd(2) ? words[rnd(words.length)] : '' } : { id: 'task-' + i, title: 'Task ' + i + ' — 買牛奶 ✓', note: 'A note about the task. '.repeat(6),
                createdAt: '2025-01-01T08:00:00.000Z', updatedAt: '2025-01-02T08:00:00.000Z', isCompleted: i % 3 === 0,
                priority: i % 100, estimatedMinutes: 25, completedDates: ['2025-03-01'], taskType: 'schedule',
                startTime: '2025-03-01T09:00', endTime: '2025-03-01T10:00', category: '' };
              tasks.push(task);
              size += JSON.stringify(task).length + 1;
            }
            window.__doc = { version: 2, owner: 'guest', accounts: { guest: { tasks } }, timer: null, settings: { locale: 'en' } };
            return null;)JS");
        std::vector<double> saves, reads, plains;
        std::vector<double> stringify, to_host, host, back, normalise, stored_check, write;
        std::vector<double> read_to_host, read_host, read_back, read_parse, unnamed_reads, plain_named_reads;
        std::vector<Json> plain_named;
        for (int i = 0; i < kRuns; ++i) {
            const Json save = Json::parse(run(view, R"JS(
                window.__doc.settings.locale = window.__doc.settings.locale === 'en' ? 'ja' : 'en';
                const start = Date.now();
                const t = performance.now();
                // Named, so that the host keeps the text for the saves that send what changed.
                await window.__QUILLORA_HOST__.invoke('write_workspace', { value: window.__doc, delta: { save: 'whole' } });
                const ms = performance.now() - t;
                return { ms, start, end: Date.now() };)JS"));
            const HostMarks saved = g_marks;
            saves.push_back(save["ms"].get<double>());
            // The page's own part of a save, done again apart as the host object
            // does it: the document stringified (the engine encodes the text
            // as UTF-8 on its way to the host, counted in the trip).
            const Json prep = Json::parse(run(view, R"JS(
                const t0 = performance.now();
                const json = JSON.stringify(window.__doc);
                return { stringify: performance.now() - t0, length: json.length };)JS"));
            stringify.push_back(prep["stringify"].get<double>());
            const double page_part = stringify.back();
            to_host.push_back(saved.arrived - save["start"].get<double>() - page_part);
            host.push_back(saved.answered - saved.arrived);
            back.push_back(save["end"].get<double>() - saved.answered);

            // The named read with its answer not compressed (as when the page has no
            // DecompressionStream), in the same run, before or after the other in turn.
            const std::string plain_read = R"JS(
                const inflate = window.DecompressionStream;
                window.DecompressionStream = undefined;
                try {
                  const t = performance.now();
                  const got = await window.__QUILLORA_HOST__.invoke('read_workspace', { delta: { save: 'read' } });
                  const doc = JSON.parse(new TextDecoder().decode(got));
                  const ms = performance.now() - t;
                  return doc.accounts.guest.tasks.length === window.__doc.accounts.guest.tasks.length ? ms : 'mismatch';
                } finally {
                  window.DecompressionStream = inflate;
                })JS";
            if (i % 2 == 1) plain_named.push_back(Json::parse(run(view, plain_read)));
            const Json read = Json::parse(run(view, R"JS(
                const start = Date.now();
                const t = performance.now();
                // Named, as the page reads it: the answer's text comes as bytes, decoded and parsed here,
                // and the host keeps it as the base of the first save.
                const got = await window.__QUILLORA_HOST__.invoke('read_workspace', { delta: { save: 'read' } });
                const doc = got instanceof Uint8Array ? JSON.parse(new TextDecoder().decode(got)) : got;
                const ms = performance.now() - t;
                const end = Date.now();
                if (doc.accounts.guest.tasks.length !== window.__doc.accounts.guest.tasks.length) return 'mismatch';
                const bytes = new TextEncoder().encode(JSON.stringify(doc));
                const p = performance.now();
                JSON.parse(new TextDecoder().decode(bytes));
                return { ms, start, end, parse: performance.now() - p };)JS"));
            const HostMarks got = g_marks;
            if (i % 2 == 0) plain_named.push_back(Json::parse(run(view, plain_read)));
            // The read as it went before, unnamed (the host object parses the answer), in the same run.
            const Json unnamed = Json::parse(run(view, R"JS(
                const t = performance.now();
                const doc = await window.__QUILLORA_HOST__.invoke('read_workspace');
                const ms = performance.now() - t;
                return doc.accounts.guest.tasks.length === window.__doc.accounts.guest.tasks.length ? ms : 'mismatch';)JS"));
            if (!unnamed.is_number()) {
                std::printf("read back a different document\n");
                bench::finish(1);
            }
            unnamed_reads.push_back(unnamed.get<double>());
            if (!plain_named.back().is_number()) {
                std::printf("read back a different document\n");
                bench::finish(1);
            }
            plain_named_reads.push_back(plain_named.back().get<double>());
            if (!read.is_object()) {
                std::printf("read back a different document\n");
                bench::finish(1);
            }
            reads.push_back(read["ms"].get<double>());
            read_to_host.push_back(got.arrived - read["start"].get<double>());
            read_host.push_back(got.answered - got.arrived);
            read_back.push_back(read["end"].get<double>() - got.answered);
            read_parse.push_back(read["parse"].get<double>());

            std::ifstream in(dir / "workspace-v2.json", std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            plains.push_back(plain_write_ms(dir, bytes.str()));
        }
        // The first save of a session: one task changed since the page read the
        // document, only what changed since that read sent (the page comparing
        // the whole text with the read's, the host rebuilding from the text it
        // answered the read with), beside the same first save sent whole as
        // before; both from the text's bytes, as the page's writer hands them
        // over, and in turn. The bench page has no module of the interface, so
        // the search for the changed bytes below is a copy of `deltaFromRead`
        // (web/model/localAttachments.ts): change both together.
        std::vector<double> firsts, first_wholes, first_plains, first_finds, first_sizes;
        // The page's document is the one it read (its members in the stored order), one task changed.
        const std::string read_and_change = R"JS(
            const got = await window.__QUILLORA_HOST__.invoke('read_workspace', { delta: { save: 'first-read' } });
            if (!(got instanceof Uint8Array)) throw new Error('the read was not named');
            const doc = JSON.parse(new TextDecoder().decode(got));
            const tasks = doc.accounts.guest.tasks;
            const at = (k * 6007 + 29) % tasks.length;
            tasks[at] = { ...tasks[at], title: tasks[at].title + ' ✎', updatedAt: new Date(k).toISOString() };
            const text = new TextEncoder().encode(JSON.stringify(doc));)JS";
        for (int i = 0; i < kRuns; ++i) {
            const std::string k = "const k = " + std::to_string(i) + ";";
            const auto first_whole = [&] {
                const Json whole = Json::parse(run(view, k + read_and_change + R"JS(
                    const t = performance.now();
                    await window.__QUILLORA_HOST__.invoke('write_workspace', { value: text, delta: { save: 'first-whole-' + k } });
                    return performance.now() - t;)JS"));
                first_wholes.push_back(whole.get<double>());
            };
            if (i % 2 == 0) first_whole();
            const Json save = Json::parse(run(view, k + read_and_change + R"JS(
                const base = got;
                const t = performance.now();
                const most = Math.min(text.length, base.length);
                let head = 0;
                while (head < most && text[head] === base[head]) head += 1;
                let tail = 0;
                const tailMost = most - head;
                while (tail < tailMost && text[text.length - 1 - tail] === base[base.length - 1 - tail]) tail += 1;
                const middle = text.length - head - tail;
                const runs = head > 0 ? [0, 0, head, middle] : [middle];
                if (tail > 0) runs.push(base.length - tail, tail, 0);
                const fresh = text.slice(head, text.length - tail);
                const found = performance.now() - t;
                await window.__QUILLORA_HOST__.invoke('write_workspace',
                    { value: fresh, delta: { save: 'first-' + k, base: 'first-read', runs } });
                return { ms: performance.now() - t, found, fresh: fresh.length };)JS"));
            if (i % 2 == 1) first_whole();
            firsts.push_back(save["ms"].get<double>());
            first_finds.push_back(save["found"].get<double>());
            first_sizes.push_back(save["fresh"].get<double>());
            std::ifstream in(dir / "workspace-v2.json", std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            first_plains.push_back(plain_write_ms(dir, bytes.str()));
        }
        first_rows.emplace_back(mb, DeltaRow{spread_text(firsts), spread_text(first_wholes), spread_text(first_plains),
                                             median(firsts), median(first_wholes), median(first_plains),
                                             median(first_finds), 0, 0, median(first_sizes)});

        // The saves after the first: one task changed, only what changed sent
        // (the runs found here apart, untimed, as the page's writer knows them).
        run(view, R"JS(
            window.__sent = new TextEncoder().encode(JSON.stringify(window.__doc));
            await window.__QUILLORA_HOST__.invoke('write_workspace', { value: window.__sent, delta: { save: 'whole' } });
            window.__base = 'whole';
            return null;)JS");
        std::vector<double> deltas, delta_to_host, delta_host, delta_back, delta_sizes, delta_plains, wholes;
        for (int i = 0; i < kRuns; ++i) {
            // The same document sent whole, as every save was sent before, in turn before and after.
            const auto whole_save = [&] {
                const Json whole = Json::parse(run(view, R"JS(
                    const t = performance.now();
                    await window.__QUILLORA_HOST__.invoke('write_workspace', { value: window.__doc });
                    return performance.now() - t;)JS"));
                wholes.push_back(whole.get<double>());
            };
            run(view, "const k = " + std::to_string(i) + R"JS(;
                const tasks = window.__doc.accounts.guest.tasks;
                const at = (k * 7919 + 17) % tasks.length;
                tasks[at] = { ...tasks[at], title: tasks[at].title + ' ✎', updatedAt: new Date(k).toISOString() };
                return null;)JS");
            if (i % 2 == 0) whole_save();
            const Json save = Json::parse(run(view, "const k = " + std::to_string(i) + R"JS(;
                const next = new TextEncoder().encode(JSON.stringify(window.__doc));
                const prev = window.__sent;
                const n = Math.min(prev.length, next.length);
                let a = 0;
                while (a < n && prev[a] === next[a]) a++;
                let b = 0;
                while (b < n - a && prev[prev.length - 1 - b] === next[next.length - 1 - b]) b++;
                const fresh = next.slice(a, next.length - b);
                const runs = [0, 0, a, fresh.length, prev.length - b, b, 0];
                const id = 'delta-' + k;
                const start = Date.now();
                const t = performance.now();
                await window.__QUILLORA_HOST__.invoke('write_workspace',
                    { value: fresh, delta: { save: id, base: window.__base, runs } });
                const ms = performance.now() - t;
                window.__sent = next;
                window.__base = id;
                return { ms, start, end: Date.now(), fresh: fresh.length };)JS"));
            if (!save.is_object()) {
                std::printf("a save of what changed failed: %s\n", save.dump().c_str());
                bench::finish(1);
            }
            const HostMarks saved = g_marks;
            // The last run ends with a save of what changed, whose file is checked below.
            if (i % 2 == 1) whole_save();
            deltas.push_back(save["ms"].get<double>());
            delta_to_host.push_back(saved.arrived - save["start"].get<double>());
            delta_host.push_back(saved.answered - saved.arrived);
            delta_back.push_back(save["end"].get<double>() - saved.answered);
            delta_sizes.push_back(save["fresh"].get<double>());
            std::ifstream in(dir / "workspace-v2.json", std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            delta_plains.push_back(plain_write_ms(dir, bytes.str()));
        }
        delta_rows.emplace_back(mb, DeltaRow{spread_text(deltas), spread_text(wholes), spread_text(delta_plains),
                                             median(deltas), median(wholes), median(delta_plains),
                                             median(delta_to_host), median(delta_host), median(delta_back),
                                             median(delta_sizes)});

        // The host's steps on the page's own text, one at a time.
        const std::string text = Json::parse(run(view, "return JSON.stringify(window.__doc);")).get<std::string>();
        const auto stored = dir / storage::kWorkspaceFileName;
        const auto copy = dir / "bench-copy.json";
        {
            // The last save stored exactly the stored form of the page's text.
            std::ifstream in(stored, std::ios::binary);
            std::stringstream file;
            file << in.rdbuf();
            if (file.str() != storage::fast_canonical_version_two(text)) {
                std::printf("the stored file is not the stored form of the page's document\n");
                bench::finish(1);
            }
        }
        for (int i = 0; i < kRuns; ++i) {
            std::optional<std::string> canonical;
            normalise.push_back(time_ms([&] { canonical = storage::fast_canonical_version_two(text); }));
            if (!canonical) {
                std::printf("the page's text was not taken by the fast path\n");
                bench::finish(1);
            }
            stored_check.push_back(time_ms([&] {
                auto file = storage::read_bounded(stored, storage::kWorkspaceLimit);
                const auto& raw = **file;
                storage::fast_version_two(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
            }));
            write.push_back(time_ms([&] {
                (void)storage::atomic_write(
                    copy, std::span(reinterpret_cast<const std::uint8_t*>(canonical->data()), canonical->size()));
            }));
        }
        breakdowns.emplace_back(mb, Breakdown{median(stringify), median(to_host), median(host),
                                              median(back), median(normalise), median(stored_check), median(write),
                                              median(read_to_host), median(read_host), median(read_back),
                                              median(read_parse)});
        const double save = median(saves), read = median(reads), plain = median(plains);
        per_mb.emplace_back(save / mb, read / mb);
        const double parse = median(read_parse);
        unnamed_rows.emplace_back(mb, spread_text(unnamed_reads) + "  " + spread_text(plain_named_reads) + "  " +
                                          spread_text(reads) + "  " + spread_text(read_parse) + "  " +
                                          std::to_string(median(plain_named_reads) / median(read_parse)).substr(0, 4) +
                                          "  " + std::to_string(median(reads) / median(read_parse)).substr(0, 4) +
                                          "  " + std::to_string(median(reads) / median(plain_named_reads)).substr(0, 4));
        std::printf("%3d MB %20s %20s %10.2f | %20s %20s %9.2f\n", mb, spread_text(saves).c_str(),
                    spread_text(plains).c_str(), save / plain, spread_text(reads).c_str(),
                    spread_text(read_parse).c_str(), parse > 0 ? read / parse : 0.0);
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
    std::printf("\nthe saves after the first, one task changed: only what changed sent (the host rebuilding the\n"
                "whole text from the one it kept), beside the same document sent whole (as every save was\n"
                "before) and a plain write + fsync + rename of the stored file, in turn in the same run\n"
                "(min/median/max of %d runs, ms); then the changed save's parts and its new bytes\n", kRuns);
    std::printf("%-6s %20s %20s %20s %10s %10s | %8s %7s %6s %9s\n", "size", "what changed", "whole",
                "plain write+fsync+mv", "save/plain", "save/whole", "to host", "host", "back", "new bytes");
    for (const auto& [mb, d] : delta_rows)
        std::printf("%3d MB %20s %20s %20s %10.2f %10.2f | %8.1f %7.1f %6.1f %9.0f\n", mb, d.spread.c_str(),
                    d.whole_spread.c_str(), d.plain_spread.c_str(), d.save / d.plain, d.save / d.whole, d.to_host,
                    d.host, d.back, d.fresh);
    std::printf("\nthe read unnamed (the host object parses the answer) beside the read named (the page parses the\n"
                "answer's text, the host keeps it) sent as it is (as when the page cannot inflate) and compressed (as\n"
                "the page reads it), and the page's decode + parse, in the same run (min/median/max, ms); then the\n"
                "medians' ratios: named as it is / parse, compressed / parse, compressed / as it is\n");
    for (const auto& [mb, row] : unnamed_rows) std::printf("%3d MB  %s\n", mb, row.c_str());
    std::printf("\nthe first save of a session, one task changed since the read at start: only what changed\n"
                "since the read sent (the host rebuilding from the text it answered the read with), beside the\n"
                "same first save sent whole (as before) and a plain write + fsync + rename of the stored file,\n"
                "in turn in the same run (min/median/max of %d runs, ms); then the page's search for the\n"
                "changed bytes (inside the save's time) and the new bytes sent\n", kRuns);
    std::printf("%-6s %20s %20s %20s %10s %10s | %8s %9s\n", "size", "what changed", "whole",
                "plain write+fsync+mv", "save/plain", "save/whole", "search", "new bytes");
    for (const auto& [mb, d] : first_rows)
        std::printf("%3d MB %20s %20s %20s %10.2f %10.2f | %8.1f %9.0f\n", mb, d.spread.c_str(),
                    d.whole_spread.c_str(), d.plain_spread.c_str(), d.save / d.plain, d.save / d.whole, d.to_host,
                    d.fresh);
    std::printf("\nsave, by part (ms): the page's stringify, the trip until the handler has the arguments\n"
                "(the engine's UTF-8 encoding of the text included), the handler to its answer, the answer back\n"
                "to the page; then the host's steps alone: check + stored form, reading and checking the file\n"
                "it replaces, write + fsync + rename\n");
    std::printf("%-6s %9s %8s %7s %6s | %9s %7s %7s\n", "size", "stringify", "to host", "host", "back",
                "normalise", "stored", "write");
    for (const auto& [mb, b] : breakdowns)
        std::printf("%3d MB %9.1f %8.1f %7.1f %6.1f | %9.1f %7.1f %7.1f\n", mb, b.stringify, b.to_host,
                    b.host, b.back, b.normalise, b.stored_check, b.write);
    std::printf("\nread, by part (ms): the call until the handler has it, the handler to its answer, the answer\n"
                "back and parsed in the page; the page's decode + parse of the same text alone\n");
    std::printf("%-6s %8s %7s %6s %7s\n", "size", "to host", "host", "back", "parse");
    for (const auto& [mb, b] : breakdowns)
        std::printf("%3d MB %8.1f %7.1f %6.1f %7.1f\n", mb, b.read_to_host, b.read_host, b.read_back, b.read_parse);
    bench::finish(0);
}
