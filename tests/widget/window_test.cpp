// The widget in real windows: an X server (Xvfb in CI), openbox as the window
// manager (started here when none runs), a session bus for the tray, and the
// program assembled as it starts (plugins, states, setup). Test pages are
// blank; the tests drive them through the page-side host object.

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <regex>
#include <sys/wait.h>
#include <thread>

#include "framework/gtk_backend.hpp"
#include "config/app_context.hpp"
#include "lib/lib.hpp"
#include "lib/states.hpp"
#include "system/tray.hpp"
#include "support/temp_home.hpp"
#include "support/page_script.hpp"
#include "widget/settings.hpp"
#include "widget/widget.hpp"

namespace quillora::widget {
namespace {

using namespace std::chrono_literals;
using test::file_text;

// Stays null without a display or when tests are merely listed, and SetUp then skips. main sets it
// once setup has succeeded, and the application is shared by the tests here.
framework::App* g_app = nullptr;
// Created in main before the application is built and deleted there by hand, because the process
// ends without running destructors.
test::TempHome* g_home = nullptr;

// Packs the same blank page under both keys into one compressed blob. The blob and the records are
// static so that the bytes the table points at outlive the call. Call it once: a second call would
// append the pages again.
framework::AssetTable blank_pages() {
    static std::string blob;
    static std::vector<framework::AssetRecord> records;
    static const char* keys[] = {"/index.html", "/widget.html"};
    const std::string page =
        "<!doctype html><html><head><meta charset=\"UTF-8\"><title>Quillora</title></head>"
        "<body style=\"margin:0\"><div style=\"height:100px\">widget test</div></body></html>";
    for (const char* key : keys) {
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(page.size()));
        // Passed in as the room available and changed by the encoder to the length it wrote.
        std::size_t size = out.size();
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                              reinterpret_cast<const std::uint8_t*>(page.data()), &size, out.data());
        // The blob's size before the append is this page's offset, so the record has to be made
        // first. The two sizes after it are the compressed and the plain length.
        records.push_back({key, blob.size(), size, page.size()});
        blob.append(reinterpret_cast<const char*>(out.data()), size);
    }
    // The address is taken after the loop, since appending may have moved the blob.
    return framework::AssetTable(reinterpret_cast<const unsigned char*>(blob.data()), records, {}, {});
}

// Waits for a condition while keeping GTK alive: the tests run on the main loop's own thread, so
// window and page events advance when it is iterated here. The condition is tried before the
// deadline, so one that came true in the last pass still counts. The limit is checked between
// passes and does not interrupt a slow condition.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Handles whatever is ready without blocking, so the condition is looked at again even
        // when no event comes.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    // The extra second keeps pump_until's own limit from ending the wait before the asked time is
    // over.
    pump_until([&] { return std::chrono::steady_clock::now() >= end; }, duration + 1s);
}

// Runs a program without a shell and returns its standard output. The main loop stands still
// meanwhile, so effects on our own windows need pumping afterwards. A program that cannot be
// started gives an empty text, and the exit status is ignored.
std::string run(const std::string& command) {
    gchar* out = nullptr;
    g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

// Runs an async function body in a page and answers its JSON result.
Json call_js(WebKitWebView* view, const std::string& body) {
    const auto result = test_support::run_page_script(view, body, 20);
    // Failures come back as an object with scriptError, so a comparison in a test fails and prints
    // the reason.
    if (!result.done) return Json{{"scriptError", "timeout"}};
    if (!result.ok) return Json{{"scriptError", result.text}};
    // Parsing is told not to throw; text that is no JSON is returned as a JSON string.
    auto parsed = Json::parse(result.text, nullptr, false);
    return parsed.is_discarded() ? Json(result.text) : parsed;
}

// {"ok": value} or {"err": value}, as the page sees the answer.
Json invoke(WebKitWebView* view, const std::string& command, const std::string& args_js) {
    // The command is quoted as a string literal, but args_js is pasted in as source, so tests can
    // pass any JavaScript expression. An undefined answer becomes null because JSON would drop the
    // ok key altogether.
    return call_js(view, "return await window.__QUILLORA_HOST__.invoke(" + Json(command).dump() + ", " + args_js +
                             ").then(v => ({ok: v === undefined ? null : v}), e => ({err: e}));");
}

WebKitWebView* view_of(const char* label) {
    auto window = g_app->window(label);
    // Null while the window does not exist, which callers such as page_ready have to check.
    return window ? framework::web_view_of(*window) : nullptr;
}

bool page_ready(const char* label) {
    WebKitWebView* view = view_of(label);
    // The checks run from cheap to costly, and a script is sent only to a view that exists and has
    // finished loading.
    return view && !webkit_web_view_is_loading(view) &&
           call_js(view, "return typeof window.__QUILLORA_HOST__;") == Json("object");
}

// Answers 0 while the window is missing or has no X window yet, so it can be polled right after
// opening.
unsigned long widget_xid() {
    auto window = g_app->window(kWidgetLabel);
    GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(framework::gtk_window_of(*window))) : nullptr;
    return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

// Unlike widget_xid, this has no fallback: the main window must exist and be realised.
unsigned long main_xid() {
    auto window = g_app->window(kMainLabel);
    return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(framework::gtk_window_of(*window))));
}

std::string hex(unsigned long xid) {
    char buffer[32];
    // Lower-case hex without leading zeros is the form xprop prints, so the result can be searched
    // for in its output.
    std::snprintf(buffer, sizeof buffer, "0x%lx", xid);
    return buffer;
}

std::string wm_state(unsigned long xid) { return run("xprop -id " + hex(xid) + " _NET_WM_STATE"); }

bool has_state(unsigned long xid, const std::string& atom) {
    // An underscore counts as part of a word, so the boundaries demand the whole atom: the
    // property's own name, _NET_WM_STATE, does not match a search for _NET_WM_STATE_BELOW.
    return std::regex_search(wm_state(xid), std::regex("\\b" + atom + "\\b"));
}

// The window manager lists its windows from bottom to top, and the result keeps that order.
std::vector<unsigned long> stacking() {
    const std::string text = run("xprop -root _NET_CLIENT_LIST_STACKING");
    std::vector<unsigned long> out;
    static const std::regex id("0x[0-9a-f]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoul(it->str(), nullptr, 16));
    return out;
}

bool below(unsigned long lower, unsigned long upper) {
    const auto order = stacking();
    const auto a = std::find(order.begin(), order.end(), lower), b = std::find(order.begin(), order.end(), upper);
    // A window missing from the list gives false, so a window that is not managed yet does not
    // pass as lying below.
    return a != order.end() && b != order.end() && a < b;
}

WidgetState& state() { return g_app->state<WidgetState>(); }
std::filesystem::path settings_file() { return *g_app->app_data_dir() / kSettingsFileName; }

// The tests share one running application, so SetUp brings it back to a known start: widget off,
// no remembered position, no recorded events. The helpers build on that and expect a test to begin
// there.
class WidgetWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_app) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(pump_until([] { return page_ready(kMainLabel); }));
        WebKitWebView* main = view_of(kMainLabel);
        // The main page outlives a single test. The array marks that its listeners are in place;
        // adding them again would record each event twice.
        if (call_js(main, "return Array.isArray(window.__events);") != Json(true)) {
            call_js(main,
                    "window.__events = [];"
                    "for (const name of ['desktop-widget-changed', 'desktop-widget-action'])"
                    "  await window.__QUILLORA_HOST__.listen(name, e => window.__events.push([e.event, e.payload]));"
                    "return null;");
        }
        ASSERT_EQ(invoke(main, "set_desktop_widget", "{enabled: false}"), (Json{{"ok", nullptr}}));
        // The position is cleared once the window is gone, when a late move can no longer set it
        // again.
        ASSERT_TRUE(pump_until([] { return !g_app->window(kWidgetLabel); }));
        (*state().data.lock())->position.reset();
        // Leaves time for the event from switching off to reach the page, so that emptying the
        // list below removes it too.
        pump_for(100ms);
        call_js(main, "window.__events.length = 0; return null;");
    }

    static Json main_events() { return call_js(view_of(kMainLabel), "return window.__events;"); }

    // Returns once the page answers and the window manager has applied the below state, so tests
    // can read window properties straight away. A failed assertion in here leaves this helper but
    // not the calling test.
    void switch_on() {
        ASSERT_EQ(invoke(view_of(kMainLabel), "set_desktop_widget", "{enabled: true}"), (Json{{"ok", nullptr}}));
        ASSERT_TRUE(g_app->window(kWidgetLabel));
        ASSERT_TRUE(pump_until([] { return page_ready(kWidgetLabel) && widget_xid() != 0; }));
        ASSERT_TRUE(pump_until([] { return has_state(widget_xid(), "_NET_WM_STATE_BELOW"); }));
    }

    // The widget is off everywhere: no window, stored off, tray unchecked, and
    // main told so, without any action event.
    void expect_switched_off() {
        EXPECT_TRUE(pump_until([] { return !g_app->window(kWidgetLabel); }));
        // Two events are expected, one from a single switch_on and one from switching off. A test
        // that switches on twice before this call would not match.
        EXPECT_TRUE(pump_until([] { return main_events().size() >= 2; }));
        EXPECT_EQ(main_events(), Json::parse(R"([["desktop-widget-changed",true],["desktop-widget-changed",false]])"));
        EXPECT_TRUE(pump_until([] { return system::tray_item_checked(*g_app, "widget") == false; }));
        EXPECT_FALSE(widget_enabled(state()));
        auto stored = parse_settings(file_text(settings_file()));
        ASSERT_TRUE(stored);
        EXPECT_FALSE(stored->enabled);
    }
};

TEST_F(WidgetWindow, OpensPinnedBelowWithoutTaskbarEntryOrFocusAtTopRight) {
    switch_on();
    const unsigned long xid = widget_xid();
    const std::string states = wm_state(xid);
    EXPECT_TRUE(has_state(xid, "_NET_WM_STATE_BELOW")) << states;
    EXPECT_TRUE(has_state(xid, "_NET_WM_STATE_SKIP_TASKBAR")) << states;
    EXPECT_TRUE(has_state(xid, "_NET_WM_STATE_SKIP_PAGER")) << states;
    EXPECT_FALSE(has_state(xid, "_NET_WM_STATE_ABOVE")) << states;
    // A utility window would float above ordinary ones under some window managers.
    EXPECT_NE(run("xprop -id " + hex(xid) + " _NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos);
    // The active window is some other one, so opening did not take the focus.
    EXPECT_EQ(run("xprop -root _NET_ACTIVE_WINDOW").find(hex(xid)), std::string::npos);
    EXPECT_TRUE(below(xid, main_xid()));

    // Top right of the primary monitor's work area (Xvfb: scale 1).
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may have no primary monitor; the first one is then used.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int x = 0, y = 0;
    EXPECT_TRUE(pump_until([&] {
        gtk_window_get_position(framework::gtk_window_of(*g_app->window(kWidgetLabel)), &x, &y);
        // With a work area 1280 wide starting at 0,0 this asks for 956,24. A window 300 wide then
        // ends at 1256, leaving 24 at the right as at the top.
        return x == area.x + area.width - 324 && y == area.y + 24;
    })) << x << "," << y;

    EXPECT_TRUE(pump_until([] { return main_events().size() == 1; }));
    EXPECT_EQ(main_events(), Json::parse(R"([["desktop-widget-changed",true]])"));
    EXPECT_TRUE(pump_until([] { return system::tray_item_checked(*g_app, "widget") == true; }));
    EXPECT_EQ(invoke(view_of(kMainLabel), "get_desktop_widget", "{}"), (Json{{"ok", true}}));

    // Xvfb has no compositor: the page's transparent corners get an opaque background.
    if (!gdk_screen_is_composited(gdk_screen_get_default())) {
        GdkRGBA color;
        webkit_web_view_get_background_color(view_of(kWidgetLabel), &color);
        EXPECT_EQ(color.alpha, 1.0);
    }
}

TEST_F(WidgetWindow, StaysBelowAfterActivationAndTakesBackWhatTheWindowManagerDrops) {
    switch_on();
    const unsigned long xid = widget_xid();
    run("xdotool windowactivate " + hex(xid));
    // A fixed wait, because the order is already right before the activation: polling would
    // succeed before the manager had reacted.
    pump_for(300ms);
    EXPECT_TRUE(below(xid, main_xid()));
    run("xdotool windowactivate " + hex(main_xid()));
    pump_for(300ms);
    EXPECT_TRUE(below(xid, main_xid()));

    // Takes the state away from outside. The test sends nothing to restore it, so the program
    // itself has to put it back.
    run("wmctrl -i -r " + hex(xid) + " -b remove,below");
    EXPECT_TRUE(pump_until([&] { return has_state(xid, "_NET_WM_STATE_BELOW"); })) << wm_state(xid);
    run("wmctrl -i -r " + hex(xid) + " -b add,above");
    // Both conditions must hold in the same look: below is back and above is gone.
    EXPECT_TRUE(pump_until([&] {
        return has_state(xid, "_NET_WM_STATE_BELOW") && !has_state(xid, "_NET_WM_STATE_ABOVE");
    })) << wm_state(xid);
    run("wmctrl -i -r " + hex(xid) + " -b remove,skip_taskbar");
    EXPECT_TRUE(pump_until([&] { return has_state(xid, "_NET_WM_STATE_SKIP_TASKBAR"); })) << wm_state(xid);
    EXPECT_TRUE(pump_until([&] { return below(xid, main_xid()); }));
}

// The script is started without a callback instead of through invoke, which would wait for an
// answer from a page that is being destroyed.
TEST_F(WidgetWindow, HideFromTheWidgetsOwnPageSwitchesItOffWhileItsCallIsOpen) {
    switch_on();
    // The call destroys the very page that made it; its answer has nowhere to go.
    webkit_web_view_evaluate_javascript(
        view_of(kWidgetLabel),
        "window.__QUILLORA_HOST__.invoke('desktop_widget_action', {action: {kind: 'hide'}})", -1, nullptr, nullptr,
        nullptr, nullptr, nullptr);
    expect_switched_off();
    // Lets work left over from the open call run after its window has gone, which is when trouble
    // with the destroyed page would show.
    pump_for(500ms);

    // The program carries on: the widget opens again and answers its page.
    switch_on();
    // Only the presence of ok is checked, because the summary is kept between tests and may hold
    // what another one published.
    EXPECT_EQ(invoke(view_of(kWidgetLabel), "read_desktop_widget", "{}").count("ok"), 1u);
}

TEST_F(WidgetWindow, CloseRequestFromTheWindowManagerSwitchesItOff) {
    switch_on();
    // This asks the manager to close the window politely, so the program gets a request it can
    // turn into switching off.
    run("wmctrl -i -c " + hex(widget_xid()));
    expect_switched_off();
}

TEST_F(WidgetWindow, ActionsAreCheckedAndHandedToMain) {
    switch_on();
    WebKitWebView* widget = view_of(kWidgetLabel);
    // Month 13 and day 45 are accepted and reach main unchanged below, so the date is not checked
    // against the calendar.
    EXPECT_EQ(invoke(widget, "desktop_widget_action", "{action: {kind: 'toggle', taskId: 't1', date: '2025-13-45'}}"),
              (Json{{"ok", nullptr}}));
    // The action may also be an array holding kind, task and date in that order.
    EXPECT_EQ(invoke(widget, "desktop_widget_action", "{action: ['open', null, null]}"), (Json{{"ok", nullptr}}));
    // Refused in turn: a toggle without a task, a kind in the wrong case, a new with a date, and a
    // task id containing a tab, which the doubled backslash leaves for JavaScript to form.
    for (const char* bad : {"{kind: 'toggle'}", "{kind: 'Open'}", "{kind: 'new', date: '2025-01-01'}",
                            "{kind: 'toggle', taskId: 'a\\tb'}"}) {
        EXPECT_EQ(invoke(widget, "desktop_widget_action", std::string("{action: ") + bad + "}"),
                  (Json{{"err", "Unknown widget action."}}))
            << bad;
    }
    const Json wrong_type = invoke(widget, "desktop_widget_action", "{action: {kind: 5}}");
    // A kind of the wrong type fails while the arguments are read, with a different message from
    // an unknown action. Only the beginning is compared; rfind with position 0 tests for a prefix.
    EXPECT_EQ(wrong_type.value("err", "").rfind("invalid args", 0), 0u) << wrong_type;
    // One event from switching on and two from the accepted actions; the five refused calls add
    // nothing.
    EXPECT_TRUE(pump_until([] { return main_events().size() == 3; }));
    EXPECT_EQ(main_events(), Json::parse(R"([["desktop-widget-changed",true],
        ["desktop-widget-action",{"kind":"toggle","taskId":"t1","date":"2025-13-45"}],
        ["desktop-widget-action",{"kind":"open","taskId":null,"date":null}]])"));

    // Each window reaches only its own commands.
    EXPECT_EQ(invoke(widget, "set_desktop_widget", "{enabled: false}"),
              (Json{{"err", "Command set_desktop_widget not allowed by ACL"}}));
    EXPECT_EQ(invoke(view_of(kMainLabel), "desktop_widget_action", "{action: {kind: 'new'}}"),
              (Json{{"err", "Command desktop_widget_action not allowed by ACL"}}));
}

TEST_F(WidgetWindow, PublishedSummaryReachesTheWidgetNowOrWhenItOpens) {
    WebKitWebView* main = view_of(kMainLabel);
    // The widget is still off, so this summary is stored and read back after it opens.
    EXPECT_EQ(invoke(main, "publish_desktop_widget", "{state: {tasks: ['a'], n: 1}}"), (Json{{"ok", nullptr}}));
    // The refused list must not replace the stored object, which the read further down confirms.
    EXPECT_EQ(invoke(main, "publish_desktop_widget", "{state: [1, 2]}"),
              (Json{{"err", "The widget summary is invalid or too large."}}));
    switch_on();
    WebKitWebView* widget = view_of(kWidgetLabel);
    EXPECT_EQ(invoke(widget, "read_desktop_widget", "{}"), Json::parse(R"({"ok":{"tasks":["a"],"n":1}})"));

    // Awaiting listen before the next publish makes sure the event does not pass before anyone is
    // listening.
    call_js(widget,
            "window.__states = [];"
            "await window.__QUILLORA_HOST__.listen('desktop-widget-state', e => window.__states.push(e.payload));"
            "return null;");
    EXPECT_EQ(invoke(main, "publish_desktop_widget", "{state: {tasks: []}}"), (Json{{"ok", nullptr}}));
    EXPECT_TRUE(pump_until([&] { return call_js(widget, "return window.__states;").size() == 1; }));
    EXPECT_EQ(call_js(widget, "return window.__states;"), Json::parse(R"([{"tasks":[]}])"));
}

// The page fits the window to its content: a window the user cannot resize
// still takes each height the page sets, smaller or larger.
TEST_F(WidgetWindow, PageSetsTheWindowToItsContentsHeight) {
    switch_on();
    WebKitWebView* widget = view_of(kWidgetLabel);
    GtkWindow* window = framework::gtk_window_of(*g_app->window(kWidgetLabel));
    EXPECT_FALSE(gtk_window_get_resizable(window));
    for (int height : {90, 260}) {
        EXPECT_EQ(invoke(widget, "plugin:window|set_size", "{width: 300, height: " + std::to_string(height) + "}"),
                  (Json{{"ok", nullptr}}));
        int width = 0, now = 0;
        EXPECT_TRUE(pump_until([&] {
            gtk_window_get_size(window, &width, &now);
            // The GTK size and the page's own height are updated separately, so both have to
            // arrive.
            return now == height && call_js(widget, "return window.innerHeight;") == Json(height);
        })) << "asked " << height << ", has " << width << "x" << now;
        EXPECT_EQ(width, 300);
    }
}

// The window manager's first placement at the default place is no move of
// the user's: a setting without a position stays without one.
TEST_F(WidgetWindow, FirstPlacementAtTheDefaultPlaceIsNotSavedAsAMove) {
    switch_on();
    // Waits more than two debounce periods, so that a save wrongly started by the first placement
    // would be in the file by now.
    pump_for(2 * kSaveDebounce + 500ms);
    EXPECT_FALSE((*state().data.lock())->position);
    auto stored = parse_settings(file_text(settings_file()));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->enabled);
    EXPECT_FALSE(stored->x || stored->y) << file_text(settings_file());
}

TEST_F(WidgetWindow, MovedWidgetIsSavedAndReopensWhereItWas) {
    switch_on();
    const unsigned long xid = widget_xid();
    run("xdotool windowmove " + hex(xid) + " 200 300");
    run("xdotool windowmove " + hex(xid) + " 210 310");
    std::optional<Position> moved;
    ASSERT_TRUE(pump_until([&] {
        moved = (*state().data.lock())->position;
        // The manager may put the window a little off the asked spot, so anything within 40 pixels
        // will do. The position found here is then the exact one that the file and the reopened
        // window must match.
        return moved && moved->x != 0 && std::abs(moved->x - 210) < 40 && std::abs(moved->y - 310) < 40;
    }));
    // The file follows the state by at least the debounce period, hence a second wait.
    ASSERT_TRUE(pump_until([&] {
        auto stored = parse_settings(file_text(settings_file()));
        return stored && stored->x == moved->x && stored->y == moved->y;
    }));

    ASSERT_EQ(invoke(view_of(kMainLabel), "set_desktop_widget", "{enabled: false}"), (Json{{"ok", nullptr}}));
    ASSERT_TRUE(pump_until([] { return !g_app->window(kWidgetLabel); }));
    // The page and the window are new here, so the place can come only from what was remembered.
    switch_on();
    int x = 0, y = 0;
    EXPECT_TRUE(pump_until([&] {
        gtk_window_get_position(framework::gtk_window_of(*g_app->window(kWidgetLabel)), &x, &y);
        return x == moved->x && y == moved->y;
    })) << x << "," << y;
}

// Window main has no frame of its own: its outermost pixels resize it, as a frame's edges would,
// while a press inside stays the page's.
TEST_F(WidgetWindow, MainWindowIsResizedFromItsEdges) {
    GtkWindow* main = framework::gtk_window_of(*g_app->window(kMainLabel));
    // Without this the manager's frame would handle the edges and the test would prove nothing.
    ASSERT_FALSE(gtk_window_get_decorated(main));
    run("xdotool windowactivate --sync " + hex(main_xid()));
    pump_for(200ms);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(main, &x, &y);
    gtk_window_get_size(main, &width, &height);
    // Listening in the capture phase counts a press before a handler further down the page could
    // stop it.
    call_js(view_of(kMainLabel),
            "window.__presses = 0; document.addEventListener('mousedown', () => window.__presses++, true); return null;");
    // Drags in small steps with pauses that run the main loop, so the press is handled before the
    // pointer moves on and the resize can follow the motion.
    const auto drag = [](int from_x, int from_y, int by_x, int by_y) {
        run("xdotool mousemove " + std::to_string(from_x) + " " + std::to_string(from_y));
        pump_for(100ms);
        run("xdotool mousedown 1");
        pump_for(200ms);
        for (int step = 1; step <= 5; ++step) {
            // Multiplying before dividing keeps the steps even and the last one exact: 120 gives
            // 24, 48, 72, 96 and 120.
            run("xdotool mousemove " + std::to_string(from_x + by_x * step / 5) + " " +
                std::to_string(from_y + by_y * step / 5));
            pump_for(50ms);
        }
        run("xdotool mouseup 1");
    };

    // The right edge, one pixel inside the window.
    drag(x + width - 2, y + height / 2, 120, 0);
    int now_width = 0, now_height = 0;
    EXPECT_TRUE(pump_until([&] {
        gtk_window_get_size(main, &now_width, &now_height);
        return now_width >= width + 100;  // the manager may start the resize a few pixels in
    })) << width << " -> " << now_width;
    pump_for(200ms);
    gtk_window_get_size(main, &now_width, &now_height);
    // Read again after a pause, so a resize that overshoots the 120 pixels of the drag is noticed.
    // The height must not change, as only the right edge was pulled.
    EXPECT_LE(now_width, width + 120);
    EXPECT_EQ(now_height, height);
    // The press on the edge was used for resizing and did not reach the page.
    EXPECT_EQ(call_js(view_of(kMainLabel), "return window.__presses;"), Json(0));

    // Inside, the press is the page's and the window keeps its size.
    drag(x + now_width / 2, y + height / 2, 60, 40);
    pump_for(300ms);
    int after_width = 0, after_height = 0;
    gtk_window_get_size(main, &after_width, &after_height);
    EXPECT_EQ(after_width, now_width);
    EXPECT_EQ(after_height, height);
    // One press in total: the inner drag arrived, the edge drag did not.
    EXPECT_EQ(call_js(view_of(kMainLabel), "return window.__presses;"), Json(1));

    // The main window is shared with the other tests, so its size is put back. The wait's result
    // is ignored, as this is tidying up and not a check.
    gtk_window_resize(main, width, height);
    pump_until([&] {
        gtk_window_get_size(main, &now_width, &now_height);
        return now_width == width && now_height == height;
    });
}

// A window manager that is up: the root's check window exists and names
// itself (a manager that has ended may leave the root property behind), and
// the manager has announced what it supports.
bool window_manager_running() {
    static const std::regex id("0x[0-9a-f]+");
    std::smatch found;
    const std::string root = run("xprop -root _NET_SUPPORTING_WM_CHECK");
    if (!std::regex_search(root, found, id)) return false;
    // run returns standard output alone, so an error about a window that no longer exists leaves
    // no id to match.
    const std::string check = run("xprop -id " + found.str() + " _NET_SUPPORTING_WM_CHECK");
    return check.find(found.str()) != std::string::npos &&
           run("xprop -root _NET_SUPPORTED").find("_NET_ACTIVE_WINDOW") != std::string::npos;
}

}  // namespace
}  // namespace quillora::widget

// Starts the application once for the whole run, in a fixed order: environment, window manager,
// application, main window, setup, and then the tests. With no display, or when tests are only
// listed, this is left out and g_app stays null.
int main(int argc, char** argv) {
    using namespace quillora;
    ::testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    GPid window_manager = 0;
    if (display && *display && !GTEST_FLAG_GET(list_tests)) {
        // The home folder and the variables are set before the application is built, because GTK
        // reads its backend choice when it opens the display and child processes inherit the
        // environment.
        widget::g_home = new test::TempHome({.runtime = true}, "quillora-widget");
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
        ::unsetenv("QUILLORA_TEST_HOOKS");

        // window_manager stays 0 when a manager is already running, so the end of main does not
        // stop one it did not start.
        if (!widget::window_manager_running()) {
            gchar* wm_argv[] = {const_cast<gchar*>("openbox"), const_cast<gchar*>("--sm-disable"), nullptr};
            // Without DO_NOT_REAP_CHILD GLib would reap the process itself, and the waitpid at the
            // end would have no child to wait for.
            g_spawn_async(nullptr, wm_argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                          nullptr, nullptr, &window_manager, nullptr);
        }
        // Makes this thread the owner of the default context, the one pump_until iterates.
        g_main_context_acquire(g_main_context_default());
        framework::Builder builder = lib::make_builder({"quillora"});
        auto app = builder.build(config::build_app_context(widget::blank_pages(), lib::command_names()));
        if (!app) {
            std::fprintf(stderr, "cannot build the application: %s\n", app.error().c_str());
            return 1;
        }
        // The main window is created after this wait, so a running manager handles it from the
        // start.
        widget::pump_until(widget::window_manager_running, std::chrono::seconds(20));
        if (auto main = (*app)->create_window(config::main_window_config()); !main) return 1;
        if (auto setup = lib::setup_app(**app); !setup) {
            std::fprintf(stderr, "setup failed: %s\n", setup.error().c_str());
            return 1;
        }
        // Set last, so tests do not see an application whose setup has failed.
        widget::g_app = *app;
    }
    const int result = RUN_ALL_TESTS();
    if (window_manager) {
        ::kill(window_manager, SIGTERM);
        ::waitpid(window_manager, nullptr, 0);
    }
    // _Exit runs no destructors and flushes no streams, so the home folder is deleted and the
    // output flushed by hand before it.
    delete widget::g_home;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);  // the application and its web processes live until the process ends
}
