// One start of the program's main page over a given workspace, then ticks of
// the first task's complete box on the today page, each clicked in the page
// as a user's click arrives (a discrete event, in a task of its own). Prints
// one JSON line of figures, all in ms on one clock (the page's and the host's
// wall clocks are the machine's):
//   paint    click -> the frame that shows the change has been painted
//   change   click -> the list's DOM changed (the page's own work before layout)
//   leaves   click -> the save's write_workspace request reached the host
//   answer   the request's arrival -> the host's answer
//   frame    a bare change of the same page (one text node) -> its frame painted,
//            measured just before each click: the frame granularity of that moment
// The first tick is the session's first save; the others follow it. With
// --keep, the workspace as the program last saved it is copied to that file
// (a user's own file is the program's text, which a fixture's is not).
// bench/tick.sh starts it for each size and prints the table. Needs a display:
//   xvfb-run -a env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 bench/tick_bench <workspace-v2.json>
//     [ticks] [--keep <file>]

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/responder_state.hpp"
#include "lib/lib.hpp"
#include "page_script.hpp"

using namespace quillora;

namespace {

double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Each write_workspace call as the host saw it: when it arrived (its body read,
// its arguments parsed) and when it was answered.
struct WriteMarks {
    double arrived = 0;
    double answered = 0;
};
std::vector<WriteMarks> g_writes;

bool timed_dispatch(framework::App& app, framework::CommandCall& call) {
    if (call.name == "write_workspace") {
        g_writes.push_back({epoch_ms(), 0});
        const std::size_t at = g_writes.size() - 1;
        const framework::Responder page = call.responder;
        auto state = std::make_shared<framework::Responder::State>();
        state->sink = [page, at](bool ok, Json value) {
            g_writes[at].answered = epoch_ms();
            ok ? page.resolve(std::move(value)) : page.reject(std::move(value));
        };
        state->text_sink = [page, at](std::string text) {
            g_writes[at].answered = epoch_ms();
            page.resolve_text(std::move(text));
        };
        call.responder = framework::Responder(std::move(state));
    }
    return lib::dispatch_command(app, call);
}

Json run(WebKitWebView* view, const std::string& body) {
    const std::string out = bench::run_page_script(view, body);
    if (out.starts_with("error:")) {
        std::printf("{\"error\": %s}\n", Json(out).dump().c_str());
        bench::finish(1);
    }
    return Json::parse(out);
}

// Lets the host answer whatever the page sends for a while (its start-up work, the last save).
void idle_for(double ms) {
    const double end = epoch_ms() + ms;
    while (epoch_ms() < end) {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: tick_bench <workspace-v2.json> [ticks] [--keep <file>]\n");
        return 2;
    }
    const std::filesystem::path fixture = std::filesystem::absolute(argv[1]);
    const int ticks = argc > 2 ? std::stoi(argv[2]) : 6;
    const std::string keep = argc == 5 && std::string_view(argv[3]) == "--keep" ? argv[4] : "";
    const bench::BenchPage page = bench::open_main_page("tick_bench", [&](framework::Builder& builder) {
        // The program's folders exist by now: the workspace goes where the program reads it.
        const std::filesystem::path data = std::filesystem::path(bench::bench_home()) / "com.quillora.desktop";
        std::filesystem::create_directories(data);
        std::filesystem::permissions(data, std::filesystem::perms::owner_all);
        std::filesystem::copy_file(fixture, data / "workspace-v2.json");
        builder.invoke_handler(timed_dispatch);
    });
    WebKitWebView* view = page.view;

    const Json shown = run(view, R"JS(
        const box = () => document.querySelector('.tw-workspace .tw-task-row [role="checkbox"].tw-complete');
        for (let i = 0; i < 12000 && !box(); i++) await new Promise((ok) => setTimeout(ok, 5));
        return { rows: document.querySelectorAll('.tw-workspace .tw-task-row').length };)JS");
    if (shown["rows"].get<int>() == 0) {
        std::printf("{\"error\": \"the today page showed no task\"}\n");
        bench::finish(1);
    }
    // The start's own work (the cloud client, the attachment sweep, the host's feeds) ends first.
    idle_for(3000);

    Json out = {{"ticks", Json::array()}};
    for (int tick = 0; tick < ticks; ++tick) {
        const std::size_t writes_before = g_writes.size();
        const Json page_marks = run(view, R"JS(
            const now = () => performance.timeOrigin + performance.now();
            const afterPaint = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(() => ok(now()), 0)));
            // A bare change of the page, as a reference: one text node, then its frame.
            const probe = document.body.appendChild(document.createElement('span'));
            await new Promise((ok) => setTimeout(ok, 0));
            const probeAt = now();
            probe.textContent = String(probeAt);
            const frame = (await afterPaint()) - probeAt;
            probe.remove();
            await afterPaint();
            await new Promise((ok) => setTimeout(ok, 0));
            const box = document.querySelector('.tw-workspace .tw-task-row [role="checkbox"].tw-complete');
            const label = box.getAttribute('aria-label');
            const list = document.querySelector('.tw-workspace');
            let changed = 0;
            const observer = new MutationObserver(() => {
              if (!changed) changed = now();
            });
            observer.observe(list, { subtree: true, childList: true, attributes: true, characterData: true });
            const clickAt = now();
            box.click();
            const painted = await afterPaint();
            observer.disconnect();
            const after = document.querySelector('.tw-workspace .tw-task-row [role="checkbox"].tw-complete');
            return { clickAt, frame, paint: painted - clickAt, change: changed ? changed - clickAt : -1,
                     label, labelAfter: after ? after.getAttribute('aria-label') : null };)JS");
        // The save's request and its answer, as the host saw them.
        const double give_up = epoch_ms() + 30000;
        while (epoch_ms() < give_up && (g_writes.size() == writes_before || g_writes.back().answered == 0))
            g_main_context_iteration(nullptr, TRUE);
        if (g_writes.size() == writes_before || g_writes.back().answered == 0) {
            std::printf("{\"error\": \"no save within 30 s of the click\"}\n");
            bench::finish(1);
        }
        const WriteMarks& write = g_writes[writes_before];
        const double click_at = page_marks["clickAt"].get<double>();
        out["ticks"].push_back({{"paint", page_marks["paint"]},
                                {"change", page_marks["change"]},
                                {"frame", page_marks["frame"]},
                                {"leaves", write.arrived - click_at},
                                {"answer", write.answered - write.arrived},
                                {"saves", g_writes.size() - writes_before},
                                {"changed", page_marks["label"] != page_marks["labelAfter"]}});
        // The reminders and the widget's summary follow the save; the next tick starts after them.
        idle_for(400);
    }
    out["rows"] = shown["rows"];
    if (!keep.empty()) {
        const std::filesystem::path saved =
            std::filesystem::path(bench::bench_home()) / "com.quillora.desktop" / "workspace-v2.json";
        std::filesystem::copy_file(saved, keep, std::filesystem::copy_options::overwrite_existing);
    }
    std::printf("%s\n", out.dump().c_str());
    std::fflush(stdout);
    bench::finish(0);
}
