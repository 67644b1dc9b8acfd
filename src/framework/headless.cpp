/*
 * Carries out the parts of the display-free backend that involve both window and application:
 * creation, close requests and destruction pass through the shared core, reached by a raw pointer
 * that create_window() puts in each window.
 */
#include "framework/headless.hpp"

#include <cstdlib>

namespace quillora::framework {

HeadlessWindow::HeadlessWindow(const WindowConfig& config)
    : visible(config.visible),
      maximized(config.maximized),
      keep_above(config.always_on_top),
      keep_below(config.always_on_bottom),
      skip_taskbar(config.skip_taskbar),
      size{config.width, config.height},
      position{config.x.value_or(0), config.y.value_or(0)},
      m_label(config.label) {}

void HeadlessWindow::request_close() {
    record("request_close");
    // A window constructed without create_window() has no application, so the request is recorded
    // and nothing is fired.
    if (!m_alive || !m_app) return;
    WindowEvent event{WindowEvent::Kind::CloseRequested, m_label};
    m_app->fire(event);
    // The flag is read as soon as fire() returns, so a handler has to set it during the call.
    if (!event.prevent_close) destroy();
}

void HeadlessWindow::destroy() {
    record("destroy");
    if (!m_alive) return;
    // Cleared before the core is told, so a nested destroy() or request_close() is just recorded.
    m_alive = false;
    // Keeps this object alive to the end of the function, should window_destroyed() drop the last
    // other reference.
    auto keep = std::static_pointer_cast<HeadlessWindow>(shared_from_this());
    if (m_app) m_app->window_destroyed(this);
}

std::expected<HeadlessApp*, std::string> HeadlessApp::build(Builder& builder, AppContext context) {
    auto* app = new HeadlessApp(std::make_shared<const AppContext>(std::move(context)), builder.take_parts());
    if (auto plugins = app->init_plugins(); !plugins) return std::unexpected(plugins.error());
    return app;
}

std::expected<std::shared_ptr<Window>, std::string> HeadlessApp::create_window(const WindowConfig& config) {
    if (window(config.label)) return std::unexpected("a window labelled " + config.label + " exists already");
    if (config.label.empty()) return std::unexpected(std::string("a window needs a label"));
    auto w = std::make_shared<HeadlessWindow>(config);
    w->m_app = this;
    window_created(w);
    return w;
}

std::shared_ptr<HeadlessWindow> HeadlessApp::headless_window(std::string_view label) {
    return std::static_pointer_cast<HeadlessWindow>(core_window(label));
}

void HeadlessApp::run() {
    start_windows_and_setup();
    std::abort();  // a headless application has no event loop of its own to run
}

}  // namespace quillora::framework
