#include "lib/lib.hpp"

#include <pthread.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/heap_trim.hpp"
#include "config/app_context.hpp"
#include "lib/commands/storage_commands.hpp"
#include "lib/context_thread.hpp"
#include "lib/plugins.hpp"
#include "lib/setup_hooks.hpp"
#include "lib/states.hpp"
#include "storage/workspace.hpp"
#include "system/app_icon.hpp"

namespace quillora::lib {

bool has_background_arg(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == kBackgroundArg) return true;
    return false;
}

std::shared_ptr<framework::Window> main_window(framework::App& app) { return app.window("main"); }

void on_second_instance(framework::App& app, const std::vector<std::string>&, const std::string&) {
    auto main = main_window(app);
    if (!main) return;
    main->show();
    main->unminimize();
    main->set_focus();
}

void ignore_menu_event(framework::App&, const framework::MenuEvent&) {}

void on_window_event(framework::App& app, framework::WindowEvent& event) { hooks::window_event(app, event); }

namespace {

// The tray, the widget and reminder delivery, in the order of the setup step.
std::expected<void, std::string> set_up_shell(framework::App& app) {
    if (auto r = hooks::create_tray_items(app); !r) return r;
    const bool widget_enabled = hooks::load_widget_settings(app);
    if (auto r = hooks::create_widget_item(app, widget_enabled); !r) return r;
    if (auto r = hooks::build_tray_menu(app); !r) return r;
    if (auto r = hooks::build_tray_icon(app); !r) return r;
    for (const auto& window : app.windows()) window->disable_browser_accelerator_keys();
    hooks::restore_widget(app);
    hooks::start_reminder_delivery(app);
    if (has_background_arg(app.args()))
        if (auto main = main_window(app)) main->hide();
    return {};
}

}  // namespace

// Main's page starts loading first and the rest of the shell is set up once
// it has drawn its first frame, so that the user sees the window sooner; a
// start with --background (no window to show) sets everything up at once.
std::expected<void, std::string> setup_app(framework::App& app) {
    // Managed state outlives the application object, so the task may hold it.
    app.spawn_blocking([&storage = app.state<StorageAccess>()] { remove_abandoned_attachment_writes(storage); });
    auto main = main_window(app);
    if (!main || has_background_arg(app.args())) return set_up_shell(app);
    main->disable_browser_accelerator_keys();
    main->after_first_frame([&app] {
        if (auto done = set_up_shell(app); !done) {
            std::fprintf(stderr, "setup failed: %s\n", done.error().c_str());
            framework::App::exit(1);
        }
    });
    return {};
}

// A page's first visit leaves the web process holding what WebKit kept of it
// (the script engine's code and heap, the C heaps of its painting) until it
// releases critical memory, which on its own it does only under the system's
// memory pressure: after every page once and back on Today, the program held
// about 1.4 times its settled start. A release also drops the compiled code,
// so it must not come while the user works, and what the today page works
// with grows with the workspace: with 2,000 tasks (a 0.6 MB file) the web
// process wrote 65-81 MB of anonymous memory while ticking tasks before it
// settled at about 54 MB, and 104-115 MB after every page once; with 20,000
// tasks (5.8 MB) 106-135 MB while ticking. No fixed figure is above the one
// and below the other, so the figure follows the stored workspace, read
// before the web process starts.
framework::WebMemoryRelease web_memory_for_workspace(std::uintmax_t workspace_bytes) {
    constexpr std::uintmax_t kBaseMb = 88;
    constexpr std::uintmax_t kMbPerWorkspaceMb = 16;
    constexpr unsigned kPollSeconds = 10;  // the interval measured; WebKit's own is 30
    const std::uintmax_t capped = std::min<std::uintmax_t>(workspace_bytes, storage::kWorkspaceLimit);
    const std::uintmax_t grown = (capped * kMbPerWorkspaceMb + (1 << 20) - 1) >> 20;
    return {static_cast<unsigned>(kBaseMb + grown), kPollSeconds};
}

framework::Builder make_builder(std::vector<std::string> args) {
    framework::Builder builder;
    builder.args(std::move(args))
        .plugin(plugins::single_instance())
        .plugin(plugins::autostart({kBackgroundArg}))
        .plugin(plugins::updater())
        .plugin(plugins::process())
        .plugin(plugins::store())
        .plugin(plugins::notification())
        .plugin(plugins::opener())
        .plugin(plugins::http());
    builder.manage<SnapshotAccess>()
        .manage<StorageAccess>()
        .manage<ReminderAccess>()
        .manage<OAuthAccess>()
        .manage<SpeechState>()
        .manage<QuitWatch>()
        .manage<WidgetState>()
        .manage<OtaState>();
    builder.web_memory([]() -> std::optional<framework::WebMemoryRelease> {
        auto dir = app_data_dir();
        std::error_code missing;
        const std::uintmax_t bytes = dir ? std::filesystem::file_size(*dir / storage::kWorkspaceFileName, missing) : 0;
        return web_memory_for_workspace(missing ? 0 : bytes);
    });
    builder.on_menu_event(ignore_menu_event)
        .setup(setup_app)
        .on_window_event(on_window_event)
        .invoke_handler(dispatch_command)
        .stream_bytes("save_attachment", "bytes")
        .binary_answer("read_attachment")
        .stream_text("write_workspace", "value")
        // A save sends what changed since the page's last save; the host keeps
        // that last text (as large as the document) for the page's next one.
        .text_deltas("write_workspace", {storage::kWorkspaceLimit, storage::kWorkspaceTooLarge})
        .binary_answer("read_workspace")
        // The first save sends what changed since the text the page read; the
        // host keeps that text (as large as the document) until then.
        .text_delta_base("read_workspace");
    return builder;
}

void run(int argc, char** argv) {
    common::keep_heaps_trimmed();  // before any thread and before WebKit starts its processes
    std::vector<std::string> args(argv, argv + argc);
    // The widget needs what only X11 gives (keep-below, positions): a start
    // from the desktop's launcher or at login, without GDK_BACKEND, takes
    // X11 too (XWayland under a Wayland session). GDK_BACKEND still wins.
    gdk_set_allowed_backends("x11,*");
    framework::Builder builder = make_builder(args);
    auto context = build_context_on_thread(config::embedded_assets(), [](framework::AssetTable assets) {
        return config::build_app_context(std::move(assets), command_names());
    });
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().c_str());
        framework::App::exit(101);
    }
    // A start with --background creates main hidden: shown and hidden again
    // by the set-up, it would be mapped on the screen for a moment.
    if (has_background_arg(args))
        for (framework::WindowConfig& window : context->config.windows)
            if (window.label == "main") window.visible = false;
    auto app = builder.build(std::move(*context));
    if (!app) {
        std::fprintf(stderr, "failed to build Quillora desktop: %s\n", app.error().c_str());
        framework::App::exit(1);
    }
    // Windows, and the tray icon after them, show the application's icon.
    if (auto icon = system::set_default_window_icon(); !icon) std::fprintf(stderr, "%s\n", icon.error().c_str());
    (*app)->run();
    framework::App::exit(0);
}

}  // namespace quillora::lib
