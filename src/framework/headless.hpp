#pragma once

// A backend without a display: windows are records of what was asked of
// them, and a page is whatever the test says it is. The neutral core runs
// on it unchanged (grants, routing, events, window commands), so tests of
// that logic need no X server.

#include <expected>
#include <string>
#include <vector>

#include "framework/core.hpp"

namespace quillora::framework {

class HeadlessApp;

class HeadlessWindow final : public CoreWindow {
public:
    explicit HeadlessWindow(const WindowConfig& config);

    const std::string& label() const override { return m_label; }
    bool is_alive() const override { return m_alive; }
    bool page_is_own() const override { return m_alive && own_page; }

    void show() override { record("show"), visible = true; }
    void hide() override { record("hide"), visible = false; }
    bool is_visible() const override { return visible; }
    void unminimize() override { record("unminimize"), minimized = false; }
    void minimize() override { record("minimize"), minimized = true; }
    void set_focus() override { record("set_focus"); }
    void maximize() override { record("maximize"), maximized = true; }
    void unmaximize() override { record("unmaximize"), maximized = false; }
    bool is_maximized() const override { return maximized; }
    void set_always_on_top(bool on) override { record("set_always_on_top"), keep_above = on; }
    void set_always_on_bottom(bool on) override { record("set_always_on_bottom"), keep_below = on; }
    void set_skip_taskbar(bool skip) override { record("set_skip_taskbar"), skip_taskbar = skip; }
    void set_size(int w, int h) override { record("set_size"), size = {w, h}; }
    void set_min_size(std::optional<std::pair<int, int>> logical) override { record("set_min_size"), min_size = logical; }
    void set_position(int x, int y) override { record("set_position"), position = {x, y}; }
    double scale_factor() const override { return 1.0; }
    std::pair<int, int> inner_size() const override { return size; }
    std::pair<int, int> outer_size() const override { return size; }
    std::pair<int, int> outer_position() const override { return position; }
    Json current_monitor() const override { return nullptr; }
    void start_dragging() override { record("start_dragging"); }
    void disable_browser_accelerator_keys() override { record("disable_browser_accelerator_keys"); }
    void pin_to_desktop() override { record("pin_to_desktop"), pinned = true; }
    // A close request: the window event handler may keep the window.
    void request_close() override;
    void destroy() override;
    void eval(std::string script) override { scripts.push_back(std::move(script)); }

    // What tests read and set.
    bool own_page = true;
    bool visible = true, minimized = false, maximized = false;
    bool keep_above = false, keep_below = false, skip_taskbar = false, pinned = false;
    std::pair<int, int> size, position;
    std::optional<std::pair<int, int>> min_size;
    std::vector<std::string> operations;  // in order, by name
    std::vector<std::string> scripts;     // evaluated in the page

private:
    friend class HeadlessApp;
    void record(const char* op) { operations.emplace_back(op); }
    HeadlessApp* m_app = nullptr;
    std::string m_label;
    bool m_alive = true;
};

class HeadlessApp final : public AppCore {
public:
    // Takes over the builder's plugins, states and handlers and runs the
    // plugins' init; touches no display. The application lives for the whole
    // process, like the program's.
    static std::expected<HeadlessApp*, std::string> build(Builder& builder, AppContext context);

    std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowConfig& config) override;
    std::shared_ptr<HeadlessWindow> headless_window(std::string_view label);
    [[noreturn]] void run() override;

private:
    HeadlessApp(std::shared_ptr<const AppContext> context, BuiltParts parts)
        : AppCore(std::move(context), std::move(parts)) {}
    friend class HeadlessWindow;
};

}  // namespace quillora::framework
