// One start of the program's main page over a given workspace, then one kind
// of change made several times on the today page, each click arriving in the
// page as a user's does (a discrete event, in a task of its own):
//   tick    the first task's complete box
//   title   the first task opened in the details, its title replaced, Save task
//   add     New task, a title typed, Save task
//   delete  the first task opened in the details, Delete task
// Prints one JSON line of figures, all in ms on one clock (the page's and the
// host's wall clocks are the machine's):
//   paint    click -> the first frame painted with the change in it
//   change   click -> the list's DOM shows the change (the page's own work before layout)
//   leaves   click -> the save's write_workspace request reached the host
//   answer   the request's arrival -> the host's answer
//   frame    a bare change of the same page (one text node) -> its frame painted,
//            measured just before each click: the frame granularity of that moment
// The first change is the session's first save; the others follow it. With
// --keep, the workspace as the program last saved it is copied to that file
// (a user's own file is the program's text, which a fixture's is not).
// bench/tick.sh starts it for each size and prints the table. Needs a display:
//   xvfb-run -a env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 bench/tick_bench <workspace-v2.json>
//     [changes] [--action tick|title|add|delete] [--keep <file>]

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
    const auto usage = [] {
        std::fprintf(stderr, "usage: tick_bench <workspace-v2.json> [ticks] [--action tick|title|add|delete] [--keep <file>]\n");
        return 2;
    };
    if (argc < 2) return usage();
    const std::filesystem::path fixture = std::filesystem::absolute(argv[1]);
    int ticks = 6;
    std::string action = "tick";
    std::string keep;
    for (int at = 2; at < argc; ++at) {
        const std::string_view arg = argv[at];
        if (arg == "--keep" && at + 1 < argc) {
            keep = argv[++at];
        } else if (arg == "--action" && at + 1 < argc) {
            action = argv[++at];
            if (action != "tick" && action != "title" && action != "add" && action != "delete") return usage();
        } else if (at == 2 && !arg.starts_with("--")) {
            ticks = std::stoi(argv[at]);
        } else {
            return usage();
        }
    }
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
        const Json page_marks = run(view, "const action = '" + action + "', round = " + std::to_string(tick) + ";" +
                                              R"JS(
            const now = () => performance.timeOrigin + performance.now();
            const afterPaint = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(() => ok(now()), 0)));
            const until = async (find) => {
              for (let i = 0; i < 2000 && !find(); i++) await new Promise((ok) => setTimeout(ok, 5));
              if (!find()) throw new Error(`${action}: the page never showed what the step needs`);
              return find();
            };
            // Types into a field the way the page's own handlers read it.
            const type = (field, text) => {
              Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, text);
              field.dispatchEvent(new Event('input', { bubbles: true }));
            };
            // A bare change of the page, as a reference: one text node, then its frame. It stands in
            // a corner over the page, out of its flow: at the end of the body it made the document a
            // line taller than the window, so a scroll bar came and the whole page was laid out again.
            const probe = document.body.appendChild(document.createElement('span'));
            probe.style.cssText = 'position: fixed; right: 0; bottom: 0;';
            await new Promise((ok) => setTimeout(ok, 0));
            const probeAt = now();
            probe.textContent = String(probeAt);
            const frame = (await afterPaint()) - probeAt;
            probe.remove();
            const list = document.querySelector('.tw-workspace');
            const firstRow = () => list.querySelector('.tw-task-row');
            const rowTitles = () =>
              [...list.querySelectorAll('.tw-task-row [role="checkbox"].tw-complete')].map((box) => box.getAttribute('aria-label'));
            const shows = (title) => rowTitles().some((label) => label.endsWith(`: ${title}`));
            const editor = () => document.querySelector('[data-testid="task-editor"]');
            // Each action: what it readies, the button the timed click presses, and when the change shows.
            // A task opens in the details beside the list in a wide window, over it in a narrow one.
            let button, done;
            if (action === 'tick') {
              const box = firstRow().querySelector('[role="checkbox"].tw-complete');
              const label = box.getAttribute('aria-label');
              button = box;
              done = () => rowTitles()[0] !== label;
            } else if (action === 'add') {
              list.querySelector('.tw-heading-actions > button.tw-primary').click();
              type(await until(() => editor()?.querySelector('textarea')), `Added ${round}`);
              button = editor().querySelector('button[type="submit"].tw-primary');
              // A task without a day is not on the today page: the dialog closing and the count shows it.
              done = () => !editor();
            } else {
              firstRow().querySelector('.tw-task-main').click();
              const field = await until(() => editor()?.querySelector('textarea'));
              if (action === 'title') {
                const title = `Renamed ${round}`;
                type(field, title);
                button = editor().querySelector('button[type="submit"].tw-primary');
                done = () => shows(title);
              } else {
                const label = rowTitles()[0];
                button = editor().querySelector('.tw-editor-footer .tw-danger-button');
                done = () => !rowTitles().includes(label);
              }
            }
            await afterPaint();
            await new Promise((ok) => setTimeout(ok, 0));
            let changed = 0;
            const observer = new MutationObserver(() => {
              if (!changed && done()) changed = now();
            });
            observer.observe(list, { subtree: true, childList: true, attributes: true, characterData: true });
            const clickAt = now();
            button.click();
            // The first frame painted with the change in it.
            let painted = await afterPaint();
            for (let i = 0; i < 600 && !done(); i++) painted = await afterPaint();
            observer.disconnect();
            return { clickAt, frame, paint: painted - clickAt, change: changed ? changed - clickAt : -1, shown: done() };)JS");
        // The save's request and its answer, as the host saw them: the first write that arrived after
        // the click (a new task's draft is written while its title is typed, before it).
        const double click_at = page_marks["clickAt"].get<double>();
        const auto saved = [&]() -> const WriteMarks* {
            for (std::size_t at = writes_before; at < g_writes.size(); ++at)
                if (g_writes[at].arrived >= click_at) return g_writes[at].answered > 0 ? &g_writes[at] : nullptr;
            return nullptr;
        };
        const double give_up = epoch_ms() + 30000;
        while (epoch_ms() < give_up && !saved()) g_main_context_iteration(nullptr, TRUE);
        if (!saved()) {
            std::printf("{\"error\": \"no save within 30 s of the click\"}\n");
            bench::finish(1);
        }
        const WriteMarks& write = *saved();
        out["ticks"].push_back({{"paint", page_marks["paint"]},
                                {"change", page_marks["change"]},
                                {"frame", page_marks["frame"]},
                                {"leaves", write.arrived - click_at},
                                {"answer", write.answered - write.arrived},
                                {"saves", g_writes.size() - writes_before},
                                {"changed", page_marks["shown"]}});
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
