#pragma once

// The platform-neutral part of the application: the grant check and scope
// lookup, call parsing, plugin and window-command routing, event delivery
// and the runtime's pools. A backend (GTK/WebKitGTK for the program, a
// headless one for tests) derives from AppCore and CoreWindow and supplies
// only the window hooks: create a view, evaluate script, show and hide,
// geometry, keep-below, accelerator keys.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"

namespace quillora::framework {

class AppCore;

// A window as the neutral core sees it: the backend's hooks plus the
// listeners its page registered.
class CoreWindow : public Window {
public:
    // Whether the view shows a page of the app's own origin.
    virtual bool page_is_own() const = 0;

    // Event listeners registered by the page: event name → listener ids.
    std::map<std::string, std::set<std::uint64_t>> listeners;
};

// The state a Builder hands to the application it builds.
struct BuiltParts {
    std::vector<Plugin> plugins;
    std::vector<std::pair<std::type_index, void*>> states;
    MenuEventHandler menu;
    SetupHandler setup;
    WindowEventHandler window_event;
    CommandHandler invoke;
    std::map<std::string, std::string, std::less<>> byte_keys;  // command → key streamed as bytes
    std::set<std::string> binary_answers;                        // commands whose answers carry bytes
    std::map<std::string, std::string, std::less<>> text_keys;   // command → key sent as JSON text
    std::map<std::string, TextLimit, std::less<>> text_deltas;   // text commands that take deltas
    std::set<std::string, std::less<>> text_delta_bases;          // commands whose text answer may be a delta's base
    std::vector<std::string> args;
    WebMemoryPolicy web_memory;
};

class AppCore : public App {
public:
    std::shared_ptr<Window> window(std::string_view label) override;
    std::vector<std::shared_ptr<Window>> windows() override;

    void emit(std::string event, OrderedJson payload) override;
    void emit_to(std::string label, std::string event, OrderedJson payload) override;

    void spawn(Task task) override { m_workers.spawn(std::move(task)); }
    void spawn_blocking(Task task) override { m_blocking.spawn(std::move(task)); }

    void handle_call(std::string_view window_label, bool local, std::string name, CallArgs args,
                     Responder responder) override;

    // One message of the command channel: the command's name as a JSON
    // string directly followed by its argument object's JSON text, or the
    // envelope {"cmd": name, "args": object or its JSON text}. Nullopt when
    // the message is neither.
    std::optional<std::pair<std::string, CallArgs>> parse_call(std::string_view message) const;

    // The key of the byte array that `command` streams, or "".
    std::string_view byte_key(std::string_view command) const;
    // Commands that travel as binary requests → their byte key ("" for a binary answer only).
    std::map<std::string, std::string, std::less<>> binary_commands() const;
    // The key whose value `command` sends as JSON text in a binary request, or "".
    std::string_view text_key(std::string_view command) const;
    // The size limit of a text command that takes its text as a delta, or null.
    const TextLimit* text_delta_limit(std::string_view command) const;
    // Whether the text answer of `command` may be kept as the base of the page's next delta.
    bool text_delta_base(std::string_view command) const { return m_text_delta_bases.contains(command); }
    std::optional<WebMemoryRelease> web_memory_release() const {
        return m_web_memory ? m_web_memory() : std::nullopt;
    }
    std::set<std::string, std::less<>> text_commands() const;

    // Window bookkeeping for backends (UI thread).
    void fire(WindowEvent& event);
    void window_created(std::shared_ptr<CoreWindow> window);
    // A window is gone: the event handler hears of it, and the process ends
    // when it was the last one of a running application.
    void window_destroyed(CoreWindow* gone);
    std::shared_ptr<CoreWindow> core_window(std::string_view label);

    // The schemes the plugins serve, and one load of an address of one of
    // them, answered by its plugin (false: no plugin serves that scheme).
    std::vector<std::string> scheme_names() const;
    bool serve_scheme(const std::string& scheme, SchemeRequest request, SchemeResponder responder);

    bool automation() const { return m_automation; }
    const std::string& test_hooks_dir() const { return m_test_hooks_dir; }

protected:
    AppCore(std::shared_ptr<const AppContext> context, BuiltParts parts);

    // Runs the plugins' init in order and registers their commands.
    std::expected<void, std::string> init_plugins();
    // Creates the configured windows and runs the setup handler; exits on failure.
    void start_windows_and_setup();

    bool m_running = false;

private:
    void route_plugin(CommandCall& call);
    void event_command(const std::string& op, CommandCall& call);
    void window_command(const std::string& op, CommandCall& call);
    void deliver(const std::string* label, const std::string& event, const OrderedJson& payload);

    std::vector<Plugin> m_plugins;
    std::map<std::string, PluginCommand> m_plugin_commands;  // "plugin:http|fetch" → handler
    std::map<std::string, SchemeHandler> m_schemes;           // scheme name → handler
    MenuEventHandler m_menu_handler;
    SetupHandler m_setup_handler;
    WindowEventHandler m_window_event_handler;
    CommandHandler m_invoke;
    std::map<std::string, std::string, std::less<>> m_byte_keys;
    std::set<std::string> m_binary_answers;
    std::map<std::string, std::string, std::less<>> m_text_keys;
    std::map<std::string, TextLimit, std::less<>> m_text_deltas;
    std::set<std::string, std::less<>> m_text_delta_bases;
    WebMemoryPolicy m_web_memory;
    std::vector<std::shared_ptr<CoreWindow>> m_windows;
    ThreadPool m_workers;
    ThreadPool m_blocking{512};
    bool m_automation = false;
    std::string m_test_hooks_dir;
};

}  // namespace quillora::framework
