/*
 * Stands in for the window system when a test drives code written against framework::App. The test
 * adds windows with add_window, runs that code, then reads the outcome from public fields: each
 * window's flags and call list, the emitted event names and the quit counters. The code under test
 * meets the same windows through window() and windows(). The flags and lists have no lock, so they
 * belong to one thread.
 */
#pragma once

// An App without GTK windows: windows are plain records, emitted events and
// spawned work are recorded or run at once. Enough for the tray and the
// close handshake, which only talk to the App interface.

#include <memory>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "lib/states.hpp"

namespace quillora::test {

// Only show, hide, unminimize and set_focus are written to calls, in call order; a minimize shows
// up in the minimized flag alone, so a test must check that flag for it.
class FakeWindow : public framework::Window {
public:
    explicit FakeWindow(std::string label) : m_label(std::move(label)) {}
    const std::string& label() const override { return m_label; }
    bool is_alive() const override { return true; }
    void show() override { visible = true; calls.push_back("show"); }
    void hide() override {
        // With refuse_hide set the call is still recorded but the window stays visible, so a
        // caller that checks is_visible() afterwards sees that the hide had no effect.
        if (!refuse_hide) visible = false;
        calls.push_back("hide");
    }
    bool is_visible() const override { return visible; }
    void unminimize() override { minimized = false; calls.push_back("unminimize"); }
    void minimize() override { minimized = true; }
    void set_focus() override { calls.push_back("set_focus"); }
    void maximize() override {}
    void unmaximize() override {}
    bool is_maximized() const override { return false; }
    void set_always_on_top(bool) override {}
    void set_always_on_bottom(bool) override {}
    void set_skip_taskbar(bool) override {}
    void set_size(int, int) override {}
    void set_min_size(std::optional<std::pair<int, int>>) override {}
    void set_position(int, int) override {}
    double scale_factor() const override { return 1.0; }
    std::pair<int, int> inner_size() const override { return {0, 0}; }
    std::pair<int, int> outer_size() const override { return {0, 0}; }
    std::pair<int, int> outer_position() const override { return {0, 0}; }
    Json current_monitor() const override { return nullptr; }
    void start_dragging() override {}
    void disable_browser_accelerator_keys() override {}
    void pin_to_desktop() override {}
    void request_close() override {}
    void destroy() override {}
    void eval(std::string) override {}

    bool visible = true;
    bool minimized = false;
    bool refuse_hide = false;
    std::vector<std::string> calls;

private:
    std::string m_label;
};

class FakeApp : public framework::App {
public:
    FakeApp() : App(std::make_shared<framework::AppContext>(), {"quillora"}) {
        // The map holds the address of this object's own member, so the entry is good only as long
        // as this FakeApp lives at the same place.
        m_states.emplace(std::type_index(typeid(lib::QuitWatch)), &quit_watch);
    }
    std::shared_ptr<FakeWindow> add_window(std::string label) {
        auto w = std::make_shared<FakeWindow>(std::move(label));
        m_windows.push_back(w);
        return w;
    }
    std::shared_ptr<framework::Window> window(std::string_view label) override {
        // The first match wins. add_window does not reject a repeated label, so a second window of
        // the same name is found only through windows().
        for (auto& w : m_windows)
            if (w->label() == label) return w;
        return nullptr;
    }
    std::vector<std::shared_ptr<framework::Window>> windows() override { return {m_windows.begin(), m_windows.end()}; }
    std::expected<std::shared_ptr<framework::Window>, std::string> create_window(const framework::WindowConfig&) override {
        return std::unexpected(std::string("no windows here"));
    }
    void emit(std::string event, OrderedJson) override { emitted.push_back(std::move(event)); }
    // The label prefix tells a targeted event from a broadcast: "main:x" came from here, a bare
    // "x" from emit. Payloads are dropped in both.
    void emit_to(std::string label, std::string event, OrderedJson) override { emitted.push_back(label + ":" + event); }
    // The task has finished by the time this returns, on the caller's own thread, so a task that
    // waits holds up the caller.
    void spawn(framework::Task task) override { task(); }
    void spawn_blocking(framework::Task task) override { task(); }
    void handle_call(std::string_view, bool, std::string, framework::CallArgs, framework::Responder) override {}
    [[noreturn]] void run() override { std::abort(); }

    lib::QuitWatch quit_watch;
    std::vector<std::string> emitted;

private:
    std::vector<std::shared_ptr<FakeWindow>> m_windows;
};

}  // namespace quillora::test
