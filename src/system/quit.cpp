/*
 * Lets the interface save before its window hides or the program ends. Each quit takes a number
 * from QuitWatch, announces itself and starts a watchdog; a close request raises the answered
 * count to the newest number, and a watchdog ends the program if its own number is still above
 * that count. finish_close then carries out what the interface decided.
 */
#include "system/quit.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include "system/tray.hpp"

namespace quillora::system {

void show_main_window(App& app) {
    auto main = app.window("main");
    if (!main) return;
    main->show();
    main->unminimize();
    main->set_focus();
}

void request_exit(App& app, int code) {
    // Posted, so the current command can finish its turn first.
    app.run_on_ui([code] { App::exit(code); });
}

void request_quit(App& app) {
    lib::QuitWatch& watch = app.state<lib::QuitWatch>();
    // Numbered before the event goes out, so the close request it brings about covers this quit.
    const std::uint64_t request = ++watch.requested;
    show_main_window(app);
    app.emit(kQuitRequestedEvent, Json(nullptr));
    try {
        std::thread([&app, request] { quit_watchdog_thread(app, request); }).detach();
    } catch (const std::system_error& e) {
        // Without a watchdog the quit still completes once the interface answers.
        std::fprintf(stderr, "quit: the watchdog could not start: %s\n", e.what());
    }
}

void quit_watchdog_thread(App& app, std::uint64_t request) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    // After quits 1 and 2, one close request sets answered to 2 and both watchdogs stand down.
    if (app.state<lib::QuitWatch>().answered.load() < request) request_exit(app, 0);
}

void raise_answered(lib::QuitWatch& watch) {
    const std::uint64_t requested = watch.requested.load();
    std::uint64_t current = watch.answered.load();
    // A failed exchange reloads current, so the loop ends once another thread has raised it far
    // enough.
    while (current < requested && !watch.answered.compare_exchange_weak(current, requested)) {
    }
}

void on_window_event(App& app, framework::WindowEvent& event) {
    // The widget window's events are the widget's business alone.
    if (event.label == "widget") return;
    if (event.kind != framework::WindowEvent::Kind::CloseRequested) return;
    event.prevent_close = true;
    raise_answered(app.state<lib::QuitWatch>());
}

std::expected<void, std::string> finish_close(App& app, bool quit) {
    if (quit) {
        request_exit(app, 0);
        return {};
    }
    auto main = app.window("main");
    if (!main) return std::unexpected(std::string("Main window is unavailable."));
    if (!tray_hosted(app)) {
        main->minimize();
        return {};
    }
    main->hide();
    if (main->is_visible()) return std::unexpected(std::string("Window could not be hidden."));
    return {};
}

}  // namespace quillora::system
