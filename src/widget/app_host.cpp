/*
 * Connects the widget logic to the running application. AppWidgetHost implements the WidgetHost
 * operations over the framework, and the free functions at the end pass the managed WidgetState
 * and this host to the overloads that do the work. Window creation and destruction wait for the UI
 * thread, while tray and main-window updates are posted without waiting. The links to other
 * features are guarded by a mutex and copied out before use.
 */
#include "widget/app_host.hpp"

#include <glib.h>

#include <future>
#include <mutex>
#include <thread>

#include "widget/settings.hpp"
#include "widget/window.hpp"

namespace quillora::widget {
namespace {

// The fallback when no show_main_window link is set; does nothing if the window does not exist.
void show_main(framework::App& app) {
    if (auto main = app.window(kMainLabel)) {
        main->show();
        main->unminimize();
        main->set_focus();
    }
}

class AppWidgetHost final : public WidgetHost {
public:
    explicit AppWidgetHost(framework::App& app) : m_app(app) {}

    // The caller blocks until the window was opened or failed, so the result is the real outcome.
    VoidResult open_window() override {
        return run_on_ui_and_wait([this] { return open_widget_window(m_app, m_app.state<WidgetState>()); });
    }
    void destroy_window() override {
        (void)run_on_ui_and_wait([this]() -> VoidResult {
            destroy_widget_window(m_app);
            return {};
        });
    }
    bool window_exists() override { return m_app.window(kWidgetLabel) != nullptr; }
    std::expected<std::filesystem::path, std::string> data_dir() override { return m_app.app_data_dir(); }
    void set_tray_check(bool checked) override {
        auto set = links().set_tray_check;
        if (!set) return;
        framework::App* app = &m_app;
        // The task runs later, so it holds its own copy of the link and does not depend on m_links
        // staying unchanged.
        framework::post_ui([app, set, checked] { set(*app, checked); });
    }
    // Reports true for every call; it says nothing about whether the window received the event.
    bool emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) override {
        m_app.emit_to(label, event, payload);
        return true;
    }
    void show_main_window() override {
        auto show = links().show_main_window;
        framework::App* app = &m_app;
        framework::post_ui([app, show] {
            if (show) show(*app);
            else show_main(*app);
        });
    }
    void spawn(std::function<void()> task) override { m_app.spawn(std::move(task)); }
    // The thread is detached and cannot be joined, so `body` must own or outlive everything it
    // uses.
    void start_thread(std::function<void()> body) override { std::thread(std::move(body)).detach(); }
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    std::chrono::milliseconds now() override {
        using std::chrono::steady_clock;
        // A monotonic clock: only differences between two values mean anything, and changes to the
        // system time do not disturb them.
        return std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch());
    }

    void set_links(WidgetLinks links) {
        std::lock_guard lock(m_links_mutex);
        m_links = std::move(links);
    }

private:
    // Returns a copy so that no link is called with the mutex held.
    WidgetLinks links() {
        std::lock_guard lock(m_links_mutex);
        return m_links;
    }

    framework::App& m_app;
    std::mutex m_links_mutex;
    WidgetLinks m_links;
};

// The application's host: a managed state, made on first use.
AppWidgetHost& host_of(framework::App& app) {
    // try_state covers the usual case; when two threads both create a host, manage accepts one and
    // the other is deleted.
    if (auto* host = app.try_state<AppWidgetHost>()) return *host;
    auto* made = new AppWidgetHost(app);  // lives for the whole process, like every managed state
    if (!app.manage(made)) delete made;  // another thread registered one first
    return app.state<AppWidgetHost>();
}

}  // namespace

void set_widget_links(framework::App& app, WidgetLinks links) { host_of(app).set_links(std::move(links)); }

WidgetHost& app_widget_host(framework::App& app) { return host_of(app); }

VoidResult run_on_ui_and_wait(const std::function<VoidResult()>& body) {
    // Posting and then waiting on the loop's own thread would block the loop that has to run the
    // task.
    if (g_main_context_is_owner(g_main_context_default())) return body();
    auto done = std::make_shared<std::promise<VoidResult>>();
    auto result = done->get_future();
    // `body` can be captured by reference because this function does not return before it has run.
    // The promise is shared, so it stays alive until set_value has finished on the other thread.
    // The event loop must be running, or the wait does not end.
    framework::post_ui([done, &body] { done->set_value(body()); });
    return result.get();
}

// This and the functions below fetch WidgetState with state, not try_state, so it has to be
// registered before they are called.
bool load_widget_settings(framework::App& app) {
    return load_widget_settings(app.state<WidgetState>(), app.app_data_dir());
}

void restore_widget(framework::App& app) { restore_widget(app.state<WidgetState>(), app_widget_host(app)); }

void toggle_widget_from_tray(framework::App& app) {
    toggle_widget_from_tray(app.state<WidgetState>(), app_widget_host(app));
}

void on_widget_window_event(framework::App& app, framework::WindowEvent& event) {
    on_widget_window_event(app.state<WidgetState>(), app_widget_host(app), event);
}

}  // namespace quillora::widget
