// The program's grant matrix on the headless backend: every command the
// program or its framework defines, called from each window label, from a
// page of the app and from a foreign one. No display is needed.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "config/app_context.hpp"
#include "framework/headless.hpp"
#include "lib/lib.hpp"
#include "support/temp_home.hpp"

using namespace quillora;
using namespace quillora::framework;

namespace {

// Five of these, destroy, hide, set_focus, show and unminimize, are in no window's grants below,
// so the matrix also checks that framework commands can be refused.
const std::vector<std::string> kWindowOps = {
    "close", "current_monitor", "destroy", "hide", "inner_size", "is_maximized", "maximize", "minimize",
    "outer_position", "outer_size", "scale_factor", "set_always_on_top", "set_focus", "set_min_size",
    "set_position", "set_size", "show", "start_dragging", "toggle_maximize", "unmaximize", "unminimize"};

// Every name a page could send: the program's table, the framework's event
// and window commands, the http plugin's, and names that are none of these.
std::vector<std::string> every_command() {
    std::vector<std::string> all = lib::command_names();
    // No window is granted emit or emit_to. Pages may listen for events, but a call to send one
    // must be refused.
    for (const char* op : {"emit", "emit_to", "listen", "unlisten"}) all.push_back(std::string("plugin:event|") + op);
    for (const std::string& op : kWindowOps) all.push_back("plugin:window|" + op);
    for (const char* op : {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"})
        all.push_back(std::string("plugin:http|") + op);
    // The first two are near misses of "notify", which main may call. A check that folded case or
    // trimmed spaces would let them through and fail the matrix.
    for (const char* other : {"Notify", "notify ", "no_such_command", "plugin:autostart|enable", "plugin:window"})
        all.push_back(other);
    return all;
}

// What each window may call.
std::set<std::string> granted_to(const std::string& label) {
    // The expected set is kept apart from the rules the app applies, so a changed grant has to be
    // changed here too.
    std::set<std::string> out;
    if (label == "main") {
        // Main's part follows the program's table: a new command is expected to be granted to main
        // unless is_widget_command claims it.
        for (const std::string& c : lib::command_names())
            if (!config::is_widget_command(c)) out.insert(c);
        for (const char* op : {"close", "current_monitor", "inner_size", "is_maximized", "maximize", "minimize",
                               "outer_position", "outer_size", "scale_factor", "set_always_on_top", "set_min_size",
                               "set_position", "set_size", "start_dragging", "toggle_maximize", "unmaximize"})
            out.insert(std::string("plugin:window|") + op);
        for (const char* op : {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"})
            out.insert(std::string("plugin:http|") + op);
    } else if (label == "widget") {
        // The widget's commands are written out rather than asked of is_widget_command, so a wider
        // grant for the widget fails the test until it is listed here.
        out = {"read_desktop_widget", "desktop_widget_action", "plugin:window|set_size",
               "plugin:window|start_dragging"};
    } else {
        // An unknown label leaves before the event commands are added, so it is expected to reach
        // nothing at all, not even listen.
        return out;
    }
    out.insert("plugin:event|listen");
    out.insert("plugin:event|unlisten");
    return out;
}

// Built on the first call and shared by all tests in the process, so what one test leaves in the
// app can still be there for the next.
HeadlessApp& app() {
    static HeadlessApp* instance = [] {
        // The temporary home is set up before the builder and the context, and is static so that
        // it outlasts this lambda and stays for as long as the app is used.
        static test::TempHome home({.runtime = true}, "quillora-grants");
        Builder builder = lib::make_builder({"quillora"});
        // The bodies are not what this test is about: every command the
        // dispatcher would take answers "reached", and windows stay.
        builder.invoke_handler([](App&, CommandCall& call) {
            call.responder.resolve(Json("reached"));
            return true;
        });
        // The matrix calls close on main before most other names. Without this the window could be
        // gone for the calls that follow.
        builder.on_window_event([](App&, WindowEvent& event) { event.prevent_close = true; });
        auto built = HeadlessApp::build(builder, config::build_app_context({}, lib::command_names()));
        EXPECT_TRUE(built) << (built ? "" : built.error());
        return *built;
    }();
    return *instance;
}

// A call that got no answer stays apart from one that was rejected: answered is false for the
// first, ok for both. On a rejection, value holds the error.
struct Outcome {
    bool answered = false;
    bool ok = false;
    Json value;
};

// The responder writes into a local, so the answer has to come before handle_call returns. The
// args must be valid JSON, as the parsed result is used without a check.
Outcome call(const std::string& label, bool local, const std::string& name, const std::string& args = "{}") {
    Outcome out;
    app().handle_call(label, local, name, *CallArgs::parse(args), Responder::from_function([&](bool ok, const Json& v) {
                          out.answered = true;
                          out.ok = ok;
                          out.value = v;
                      }));
    return out;
}

// The whole message is compared, so a granted command that rejects its arguments does not count as
// refused. The matrix can therefore call everything with "{}".
bool refused_by_acl(const Outcome& o, const std::string& name) {
    return o.answered && !o.ok && o.value == Json("Command " + name + " not allowed by ACL");
}

}  // namespace

TEST(Grants, EachWindowReachesExactlyItsGrantsFromItsOwnPage) {
    // "main2" and "widget-1" begin like granted labels but must get nothing, which shows that
    // labels are matched whole and not by prefix.
    for (const char* label : {"main", "widget", "main2", "widget-1", "other"}) {
        WindowConfig config;
        config.label = label;
        ASSERT_TRUE(app().create_window(config));
    }
    for (const char* label : {"main", "widget", "main2", "widget-1", "other"}) {
        const std::set<std::string> granted = granted_to(label);
        for (const std::string& name : every_command()) {
            const Outcome o = call(label, true, name);
            EXPECT_TRUE(o.answered) << label << " " << name;
            // The comparison works both ways, so a missing grant fails as well as an extra one.
            // For main, "plugin:window|hide" is not in the set and must be refused, while
            // "plugin:window|close" is and must not be.
            EXPECT_EQ(refused_by_acl(o, name), !granted.contains(name)) << label << " " << name << " " << o.value;
        }
    }
    // The table's own commands reach the dispatcher; nothing else does.
    EXPECT_EQ(call("main", true, "notify").value, Json("reached"));
    EXPECT_EQ(call("widget", true, "desktop_widget_action").value, Json("reached"));
}

TEST(Grants, AForeignPageReachesNothing) {
    WindowConfig config;
    config.label = "main";
    ASSERT_TRUE(app().create_window(config));
    // The label is main, the one with the most grants, so the foreign origin alone must cause each
    // refusal.
    for (const std::string& name : every_command()) EXPECT_TRUE(refused_by_acl(call("main", false, name), name)) << name;
}

TEST(Grants, WindowCommandsActOnTheCallingWindowOnly) {
    for (const char* label : {"main", "widget"}) {
        WindowConfig config;
        config.label = label;
        ASSERT_TRUE(app().create_window(config));
    }
    auto main = app().headless_window("main");
    auto widget = app().headless_window("widget");
    EXPECT_TRUE(call("widget", true, "plugin:window|set_size", R"({"width":300.4,"height":200.6})").ok);
    // Sizes are rounded to the nearest whole number: 300.4 gives 300 and 200.6 gives 201, where
    // cutting off the fraction would give 200.
    EXPECT_EQ(widget->size, (std::pair{300, 201}));
    EXPECT_TRUE(call("main", true, "plugin:window|set_position", R"({"x":10,"y":20})").ok);
    EXPECT_EQ(main->position, (std::pair{10, 20}));
    // Main's set_position must not show up here, nor a second entry for the widget's own call.
    EXPECT_TRUE(widget->operations == std::vector<std::string>{"set_size"});
    EXPECT_EQ(call("main", true, "plugin:window|outer_position").value, (Json{{"x", 10}, {"y", 20}}));
    // The message names the command without its "plugin:window|" prefix.
    EXPECT_EQ(call("main", true, "plugin:window|set_size", R"({"width":"wide","height":1})").value,
              Json("invalid args `width` for command `set_size`: invalid type: string \"wide\", expected f64"));
    // A close request the window event handler keeps leaves the window.
    EXPECT_TRUE(call("main", true, "plugin:window|close").ok);
    EXPECT_TRUE(main->is_alive());
}

TEST(Grants, EventsReachListeningWindowsInTheirKeyOrder) {
    for (const char* label : {"main", "widget"}) {
        WindowConfig config;
        config.label = label;
        ASSERT_TRUE(app().create_window(config));
    }
    // Listening answers with the handler number the page passed in.
    EXPECT_EQ(call("main", true, "plugin:event|listen", R"({"event":"desktop-widget-action","handler":4})").value, 4);
    // The keys are deliberately not in alphabetical order: sorted, date would come before kind,
    // and the search in the script below would fail.
    app().emit("desktop-widget-action", OrderedJson{{"kind", "open"}, {"taskId", "t"}, {"date", nullptr}});
    app().emit_to("widget", "desktop-widget-action", OrderedJson(1));  // the widget does not listen
    // Lets work queued on the main loop run before the scripts are read. FALSE keeps a turn from
    // blocking when nothing is pending.
    for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
    const auto& scripts = app().headless_window("main")->scripts;
    ASSERT_EQ(scripts.size(), 1u);
    // The backslashes are part of the searched text, since the payload sits in the script as JSON
    // inside a quoted string. The null date must be sent, not dropped.
    EXPECT_NE(scripts[0].find(R"({\"kind\":\"open\",\"taskId\":\"t\",\"date\":null})"), std::string::npos) << scripts[0];
    EXPECT_TRUE(app().headless_window("widget")->scripts.empty());
}

// The pages load the chosen cloud server's pictures through the http plugin's
// scheme; with no server chosen (this test's fresh configuration) or for any
// other address it fetches nothing and says why.
TEST(Grants, TheHttpPluginServesTheCloudServerFileSchemeOnly) {
    const auto names = app().scheme_names();
    EXPECT_EQ(names, std::vector<std::string>{"cloud-file"});
    std::map<std::string, std::string> answers;
    for (const char* uri : {"cloud-file://127.0.0.1:8443/storage/v1/object/public/a.png", "https://127.0.0.1:8443/a.png"})
        EXPECT_TRUE(app().serve_scheme("cloud-file", {uri, "GET"}, [&answers, uri](auto answer) {
            // A callback that never ran would leave an empty string in the map, which fails the
            // comparisons below.
            answers[uri] = answer ? "answered" : answer.error();
        }));
    EXPECT_EQ(answers["cloud-file://127.0.0.1:8443/storage/v1/object/public/a.png"], "No cloud server is chosen.");
    EXPECT_EQ(answers["https://127.0.0.1:8443/a.png"], "This address is not on the chosen cloud server.");
    // For a scheme the app did not register, serve_scheme returns false and must not call back.
    // For cloud-file it returns true even when the answer is an error.
    EXPECT_FALSE(app().serve_scheme("ipc", {"ipc://localhost/x", "GET"}, [](auto) { ADD_FAILURE(); }));
}
