/*
 * Switches the widget on and off, remembers where it is moved, and passes summaries and actions
 * between it and the main window. A switch holds change_lock while it goes through window, flag,
 * file, tray check and event in that order. A move reaches the state at once but the file only
 * after a quiet period, with save_pending deciding whether a thread must be started for it. The
 * data lock is held only briefly, since the save takes it again.
 */
#include "widget/widget.hpp"

#include "widget/settings.hpp"

namespace quillora::widget {

VoidResult set_widget_enabled(WidgetState& state, WidgetHost& host, bool enable) {
    auto change = state.change_lock.lock();
    if (!change) return std::unexpected(std::string(kWidgetUnavailable));

    // Follows the outcome, not the request: a failed open stores, saves and announces false before
    // its error is returned.
    bool enabled = false;
    std::optional<std::string> open_error;
    if (enable) {
        auto opened = host.open_window();
        enabled = opened.has_value();
        if (!opened) open_error = opened.error();
    } else {
        host.destroy_window();
    }

    {
        // Until this block runs after an open, the flag is still off, so remember_move ignores
        // moves the new window reports in the meantime.
        auto data = state.data.lock();
        if (!data) return std::unexpected(std::string(kWidgetUnavailable));
        (*data)->enabled = enabled;
    }

    // A failed save does not stop the tray check and the event, which must match the flag in
    // memory; its error is returned at the end.
    auto saved = save_widget_settings(state, host.data_dir());
    host.set_tray_check(enabled);
    host.emit_to(kMainLabel, kChangedEvent, Json(enabled));

    if (open_error) return std::unexpected(*open_error);
    return saved;
}

bool widget_enabled(WidgetState& state) {
    auto data = state.data.lock();
    return data && (*data)->enabled;
}

void restore_widget(WidgetState& state, WidgetHost& host) {
    if (!widget_enabled(state)) return;
    if (host.open_window()) return;
    if (auto data = state.data.lock()) (*data)->enabled = false;
    host.set_tray_check(false);
}

void toggle_widget_from_tray(WidgetState& state, WidgetHost& host) {
    // The target is fixed at the click, not when the task runs; it stays true if the state cannot
    // be locked.
    bool target = true;
    if (auto data = state.data.lock()) target = !(*data)->enabled;
    host.spawn([&state, &host, target] { (void)set_widget_enabled(state, host, target); });
}

bool remember_move(WidgetState& state, WidgetHost& host, int x, int y) {
    if (x <= kParkedCoordinate || y <= kParkedCoordinate) return false;
    {
        auto data = state.data.lock();
        if (!data) return false;
        const Position moved{x, y};
        // An unchanged position stops here, so it neither postpones a waiting save nor starts a
        // thread.
        if (!(*data)->enabled || (*data)->position == moved) return false;
        (*data)->position = moved;
    }
    // The time is stored before the generation is raised, and run_save_debounce reads them the
    // other way round. A thread that sees the new generation therefore also sees the new time and
    // cannot save too early.
    state.last_move_ms.store(host.now().count());
    state.save_generation.fetch_add(1);
    // Only the move that finds the flag clear answers true; later ones rely on the thread already
    // waiting.
    return !state.save_pending.exchange(true);
}

void run_save_debounce(WidgetState& state, WidgetHost& host) {
    for (;;) {
        // Sleeps until one period after the last move; a move made meanwhile
        // moves the deadline, so the wait always ends a period after the last one.
        const std::uint64_t seen = state.save_generation.load();
        const std::chrono::milliseconds due{state.last_move_ms.load() + kSaveDebounce.count()};
        const std::chrono::milliseconds now = host.now();
        // A move at 1000 ms is due at 1600. If another comes at 1400, the thread wakes at 1600,
        // finds 2000 as the new deadline and sleeps 400 ms more.
        if (now < due) {
            host.sleep(due - now);
            continue;
        }
        // Cleared before the save, so that a move during the save starts a new thread.
        state.save_pending.store(false);
        if (state.save_generation.load() == seen) break;
        // A move landed between the reading and the clearing. If it found the
        // flag still set, no thread was started for it and this one waits on;
        // if it found it cleared, its own thread saves it.
        if (state.save_pending.exchange(true)) return;
    }
    (void)save_widget_settings(state, host.data_dir());
}

void on_widget_window_event(WidgetState& state, WidgetHost& host, framework::WindowEvent& event) {
    using Kind = framework::WindowEvent::Kind;
    if (event.kind == Kind::Moved) {
        if (remember_move(state, host, event.x, event.y))
            host.start_thread([&state, &host] { run_save_debounce(state, host); });
    } else if (event.kind == Kind::CloseRequested) {
        event.prevent_close = true;
        // The cancelled close leaves the window up until this task destroys it by way of
        // set_widget_enabled.
        host.spawn([&state, &host] { (void)set_widget_enabled(state, host, false); });
    }
}

Answer publish_summary(WidgetState& state, WidgetHost& host, const Json& summary) {
    if (!valid_summary(summary)) return std::unexpected(std::string(kSummaryInvalid));
    {
        auto stored = state.summary.lock();
        if (!stored) return std::unexpected(std::string(kWidgetUnavailable));
        **stored = summary;
    }
    // The summary is already stored, so a window opened later can still fetch it through
    // read_summary.
    if (host.window_exists()) host.emit_to(kWidgetLabel, kStateEvent, summary);
    return Json(nullptr);
}

Json read_summary(WidgetState& state) {
    auto stored = state.summary.lock();
    if (!stored || !**stored) return Json(nullptr);
    // The stars step through the lock result, its guard and the optional, so both checks above
    // must come first.
    return ***stored;
}

Answer perform_action(WidgetState& state, WidgetHost& host, const WidgetAction& action) {
    if (!validate_widget_action(action)) return std::unexpected(std::string(kUnknownAction));
    if (action.kind == "hide") {
        auto switched = set_widget_enabled(state, host, false);
        if (!switched) return std::unexpected(switched.error());
        return Json(nullptr);
    }
    if (action.kind == "new" || action.kind == "open") host.show_main_window();
    if (!host.emit_to(kMainLabel, kActionEvent, action_payload(action))) return std::unexpected(std::string(kNoResponse));
    return Json(nullptr);
}

}  // namespace quillora::widget
