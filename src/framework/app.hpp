#pragma once

// The application framework: its interface is platform-neutral (no toolkit
// type appears here); core.hpp implements it once over a backend's window
// hooks, gtk_backend.hpp is the GTK3 + WebKitGTK 4.1 backend of the program.
//
//   Builder builder;
//   builder.plugin(single_instance_plugin(...))      // plugins, in order
//          .manage<StorageAccess>()                  // managed state, in order
//          .on_menu_event(...).setup(...).on_window_event(...).invoke_handler(dispatch_command);
//   App& app = *builder.build(std::move(context));   // fails with a cause
//   app.run();                                       // never returns
//
// Plugging in:
// - A plugin command ("plugin:http|fetch") is a PluginCommand in Plugin::commands,
//   keyed by the command's own name ("fetch"). It runs on the UI thread after the
//   grant check, with the decoded arguments, the calling window's label and the
//   scopes of the matching grants; it answers through call.responder, from any
//   thread, once (move the responder into a worker task for slow work).
// - Managed state lives for the whole process: App::state<T>() from any thread.
// - Window events (close requests, moves, destruction) reach the on_window_event
//   handler; a close request can be prevented there (the page gets it as a
//   cancellable event as well).

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <utility>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "common/json.hpp"
#include "framework/acl.hpp"
#include "framework/args.hpp"
#include "framework/context.hpp"
#include "framework/runtime.hpp"
#include "framework/text_delta.hpp"

namespace quillora::framework {

class App;
class Window;

// The answer to a call whose command ended abnormally (its body threw, or
// its responder was dropped unanswered) and names no answer of its own.
inline constexpr const char* kCommandFailed = "The command could not be completed.";

// Settles one pending invoke of a page. Copyable; the first answer wins, later
// ones are ignored. Safe from any thread (the answer is posted to the UI
// thread). An answer for a web view that is gone by then is dropped. A
// page's call whose last responder goes without an answer is rejected with
// kCommandFailed, so no promise is left pending.
// Bytes of an answer that stay in an open file until they are sent: `length`
// bytes from `offset`. Whoever holds it last closes the descriptor.
struct FileBytes {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    FileBytes() = default;
    FileBytes(int f, std::uint64_t o, std::uint64_t l) : fd(f), offset(o), length(l) {}
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();
    int release() { return std::exchange(fd, -1); }
};

class Responder {
public:
    struct State;
    Responder() = default;
    explicit Responder(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void resolve(Json value) const;
    void reject(Json value) const;
    // Resolves with a value given as its JSON text, which reaches the page
    // as it is, without a tree in between (large answers). The text must be
    // valid JSON.
    void resolve_text(std::string json_text) const;
    // Resolves with `head` (an object) plus `key` holding `bytes` as an array
    // of byte values; a channel that carries binary bodies sends the bytes
    // as they are.
    void resolve_bytes(Json head, std::string key, std::vector<std::uint8_t> bytes) const;
    // resolve_bytes with the bytes still in a file: a channel that can send a
    // file as it is read does so; others read it into memory first.
    void resolve_file(Json head, std::string key, FileBytes file) const;
    // A value resolves; an error sentence rejects with that one JSON string.
    void answer(const Answer& answer) const;
    bool answered() const;

    // For tests and benchmarks: a responder that calls `sink(ok, value)`.
    static Responder from_function(std::function<void(bool ok, const Json& value)> sink);

private:
    std::shared_ptr<State> m_state;
};

struct CommandCall {
    // Arguments of most commands arrive as a tree; those registered with
    // Builder::stream_bytes have their byte array in args.streamed_bytes.
    std::string name;
    CallArgs args;
    std::string window_label;
    std::vector<const Scope*> scopes;  // of the matching grants, in table order
    Responder responder;
};

// The program's own command handler: answers whether it took the call.
using CommandHandler = std::function<bool(App&, CommandCall&)>;
using PluginCommand = std::function<void(App&, CommandCall&)>;

// A page's load of an address of a scheme a plugin serves (a picture, say).
struct SchemeRequest {
    std::string uri;
    std::string method;
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::string body;
};

// Settles one scheme load with its response or, for a load that fails, the
// reason; from any thread, once.
using SchemeResponder = std::function<void(std::expected<SchemeResponse, std::string>)>;
using SchemeHandler = std::function<void(App&, SchemeRequest, SchemeResponder)>;

struct Plugin {
    std::string name;  // "single-instance", "http", ...
    // Runs while the application is built, before the event loop and before
    // any window; an error fails the build with its text.
    std::function<std::expected<void, std::string>(App&)> init;
    // Commands addressed as "plugin:<name>|<command>".
    std::map<std::string, PluginCommand> commands;
    // Address schemes whose loads by a page of the app (pictures) this plugin
    // answers, by scheme name; a backend with web views registers each as a
    // secure scheme and refuses its loads from pages of any other origin.
    std::map<std::string, SchemeHandler> schemes;
};

struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed, Moved, Resized, Focused, Unfocused };
    Kind kind;
    std::string label;
    int x = 0, y = 0;          // Moved: physical pixels
    int width = 0, height = 0; // Resized: physical pixels
    bool prevent_close = false;  // CloseRequested: set to keep the window
};

struct MenuEvent {
    std::string id;
};

using SetupHandler = std::function<std::expected<void, std::string>(App&)>;
using WindowEventHandler = std::function<void(App&, WindowEvent&)>;
using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;

// When a web process gives memory back on its own: once its written
// anonymous memory is over `release_mb` at one of its checks, `poll_seconds`
// apart, it frees what it can (its caches, the script engine's compiled code
// and a collection), as under the system's memory pressure.
struct WebMemoryRelease {
    unsigned release_mb = 0;
    unsigned poll_seconds = 0;
};
// Asked once, when the web processes' context is made (before any page
// loads); nothing leaves WebKit's own defaults.
using WebMemoryPolicy = std::function<std::optional<WebMemoryRelease>()>;

// A web-view window. Methods are for the UI thread only.
class Window : public std::enable_shared_from_this<Window> {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual bool is_alive() const = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool is_visible() const = 0;
    virtual void unminimize() = 0;
    virtual void minimize() = 0;
    virtual void set_focus() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool is_maximized() const = 0;
    virtual void set_always_on_top(bool on) = 0;
    virtual void set_always_on_bottom(bool on) = 0;
    virtual void set_skip_taskbar(bool skip) = 0;
    virtual void set_size(int logical_width, int logical_height) = 0;
    virtual void set_min_size(std::optional<std::pair<int, int>> logical) = 0;
    virtual void set_position(int physical_x, int physical_y) = 0;
    virtual double scale_factor() const = 0;
    // Physical pixels: the page's area, the window with its frame, and the frame's top-left corner.
    virtual std::pair<int, int> inner_size() const = 0;
    virtual std::pair<int, int> outer_size() const = 0;
    virtual std::pair<int, int> outer_position() const = 0;
    // The monitor the window is on ({name, position, size, workArea, scaleFactor}), or null.
    virtual Json current_monitor() const = 0;
    // Starts a move of the window by the pointer (a title bar drawn by the page).
    virtual void start_dragging() = 0;
    // Turns off the view's own keyboard shortcuts (the inspector's); automation runs keep them.
    virtual void disable_browser_accelerator_keys() = 0;
    // Keeps the window on the desktop from now until it is destroyed: below
    // every ordinary window, without a taskbar or pager entry, put back there
    // whenever the window manager or another program takes it out.
    virtual void pin_to_desktop() = 0;
    // A close request: the window event handler and then the page may keep
    // the window; otherwise it is destroyed.
    virtual void request_close() = 0;
    virtual void destroy() = 0;
    // Runs script in the page (fire and forget).
    virtual void eval(std::string script) = 0;
    // Runs `then` once on the UI thread when the window's page has drawn its
    // first frame; at once where a backend cannot tell, and in any case after
    // a few seconds (a page that never draws must not hold back the rest).
    virtual void after_first_frame(std::function<void()> then) { then(); }
};

class App {
public:
    virtual ~App() = default;

    const AppContext& context() const { return *m_context; }
    const std::vector<std::string>& args() const { return m_args; }

    // Managed state, looked up by type. Registered states are never destroyed.
    template <typename T>
    T& state() {
        T* found = try_state<T>();
        if (!found) missing_state(typeid(T).name());
        return *found;
    }
    template <typename T>
    T* try_state() {
        std::shared_lock lock(m_states_mutex);
        auto it = m_states.find(std::type_index(typeid(T)));
        return it == m_states.end() ? nullptr : static_cast<T*>(it->second);
    }
    // Registers a state after start (the tray menu during setup); false when
    // one of that type exists already.
    template <typename T>
    bool manage(T* state) {
        std::unique_lock lock(m_states_mutex);
        return m_states.emplace(std::type_index(typeid(T)), state).second;
    }

    // Windows (UI thread only).
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    virtual std::vector<std::shared_ptr<Window>> windows() = 0;
    virtual std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowConfig& config) = 0;

    // Events to the pages (from any thread): to every window, or to one label.
    // Payloads keep their keys in the order they were built.
    virtual void emit(std::string event, OrderedJson payload) = 0;
    virtual void emit_to(std::string label, std::string event, OrderedJson payload) = 0;

    // Threads.
    virtual void spawn(Task task) = 0;           // worker pool (async commands)
    virtual void spawn_blocking(Task task) = 0;  // growable blocking pool
    void run_on_ui(Task task) { post_ui(std::move(task)); }

    // The per-user application-data folder ($XDG_DATA_HOME/<identifier>);
    // creates nothing. Fails with "Application data folder is unavailable.".
    std::expected<std::filesystem::path, std::string> app_data_dir() const;

    // Routes one call as a page's would be, after the grant check (tests,
    // benchmarks and the channel itself use it). UI thread only.
    virtual void handle_call(std::string_view window_label, bool local, std::string name, CallArgs args,
                             Responder responder) = 0;

    // Runs the event loop: creates the configured windows, runs setup, and
    // never returns (the process exits through exit()).
    [[noreturn]] virtual void run() = 0;
    // Ends the process after the loop has had a chance to finish its turn.
    [[noreturn]] static void exit(int code);

    // Test-only switches read from the environment, both off by default and
    // never set in a release run:
    // - QUILLORA_TEST_HOOKS=<dir>: a finished load of window <label> writes
    //   <dir>/<label>.loaded and runs <dir>/<label>.js in the page;
    // - QUILLORA_TEST_AUTOMATION=1: the web context allows automation
    //   (WebKitWebDriver) and the views keep their developer extras.
    static bool test_hooks_enabled();
    static bool automation_enabled();

protected:
    App(std::shared_ptr<const AppContext> context, std::vector<std::string> args);
    std::map<std::type_index, void*> m_states;

private:
    [[noreturn]] static void missing_state(const char* type);
    std::shared_ptr<const AppContext> m_context;
    std::vector<std::string> m_args;
    mutable std::shared_mutex m_states_mutex;
    friend class Builder;
};

struct BuiltParts;

class Builder {
public:
    Builder& plugin(Plugin plugin);
    // Constructs a managed state now; it lives for the whole process.
    template <typename T, typename... A>
    Builder& manage(A&&... args) {
        m_states.push_back({std::type_index(typeid(T)), new T(std::forward<A>(args)...)});
        return *this;
    }
    Builder& on_menu_event(MenuEventHandler handler);
    Builder& setup(SetupHandler handler);
    Builder& on_window_event(WindowEventHandler handler);
    Builder& invoke_handler(CommandHandler handler);
    // Calls of `command` from a page have the top-level array under `key`
    // decoded straight into bytes (see CallArgs::streamed_bytes).
    Builder& stream_bytes(std::string command, std::string key);
    // Pages send `command` as a binary request, so that an answer given with
    // Responder::resolve_bytes reaches them without a JSON array of numbers.
    Builder& binary_answer(std::string command);
    // Pages send `command` as a binary request whose body after the argument
    // object is the JSON text of the value under `key` (the object holds []
    // in its place), read by the command itself (see CallArgs::streamed_text).
    Builder& stream_text(std::string command, std::string key);
    // A page may send the text of `command` (a stream_text command) as what
    // changed since the last text it sent (see text_delta.hpp); the channel
    // keeps that last text per page. A rebuilt text over `limit.max` bytes is
    // refused with `limit.too_large` before it is made.
    Builder& text_deltas(std::string command, TextLimit limit);
    // A page may ask the channel to keep the text `command` (a binary_answer
    // command answering with Responder::resolve_text) answers it, named as a
    // whole text is named, as the base of its next delta: the first save of
    // a session then sends only what changed since the page read the text.
    Builder& text_delta_base(std::string command);
    // The process arguments (argv[0] included) the app will report.
    Builder& args(std::vector<std::string> args);
    Builder& web_memory(WebMemoryPolicy policy);

    // Order of registration, for checks: plugin names, then state types.
    const std::vector<std::string>& plugin_names() const { return m_plugin_names; }
    std::vector<std::type_index> state_types() const;

    // Initialises GTK and WebKit, runs each plugin's init in order and returns
    // the application, which lives for the whole process.
    std::expected<App*, std::string> build(AppContext context);

    // What the built application takes over (backends' builders use it).
    BuiltParts take_parts();

private:
    std::vector<Plugin> m_plugins;
    std::vector<std::string> m_plugin_names;
    std::vector<std::pair<std::type_index, void*>> m_states;
    MenuEventHandler m_menu;
    SetupHandler m_setup;
    WindowEventHandler m_window_event;
    CommandHandler m_invoke;
    std::map<std::string, std::string> m_byte_keys;
    std::set<std::string> m_binary_answers;
    std::map<std::string, std::string> m_text_keys;
    std::map<std::string, TextLimit> m_text_deltas;
    std::set<std::string> m_text_delta_bases;
    std::vector<std::string> m_args;
    WebMemoryPolicy m_web_memory;
};

// The page-side script (document start, top frame of the own origin only)
// for a window label. `binary_commands` maps the commands that may travel as
// binary requests to the key of their byte array ("" for a binary answer
// only). `secret` is the window's call secret: only this script's closure
// holds it, and a call without it is taken as coming from a foreign frame.
std::string page_shim_script(std::string_view window_label,
                             const std::map<std::string, std::string, std::less<>>& binary_commands,
                             const std::set<std::string, std::less<>>& text_commands,
                             std::string_view secret);

// A fresh call secret (random, hexadecimal) and its constant-time check.
inline constexpr std::size_t kCallSecretBytes = 16;
std::string new_call_secret();
bool same_secret(std::string_view given, std::string_view expected);

}  // namespace quillora::framework
