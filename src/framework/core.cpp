/*
 * Runs the commands a page calls and carries answers and events back to it. parse_call turns a
 * message into a name and arguments; handle_call checks the permission and passes the call to
 * route_plugin or the invoke handler, and the answer leaves through the call's Responder, which
 * lets the first one through and drops later ones. Builder collects handlers and tables, which
 * take_parts hands over for AppCore; init_plugins must run before plugin commands and schemes can
 * be found. Lookup, event delivery and window commands share one window list, and the process ends
 * when it runs empty.
 */
#include "framework/core.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <thread>

#include "common/app_dirs.hpp"
#include "common/failure.hpp"
#include "framework/responder_state.hpp"

namespace quillora::framework {

// ---------------------------------------------------------------- Responder

void Responder::resolve(Json value) const {
    // exchange sets the flag and answers its old value in one step, so of several competing
    // answers exactly one reaches the sink. A Responder without state ignores the answer.
    if (!m_state || m_state->done.exchange(true)) return;
    m_state->sink(true, std::move(value));
}

void Responder::reject(Json value) const {
    if (!m_state || m_state->done.exchange(true)) return;
    m_state->sink(false, std::move(value));
}

void Responder::resolve_text(std::string json_text) const {
    if (!m_state || m_state->done.exchange(true)) return;
    if (m_state->text_sink) return m_state->text_sink(std::move(json_text));
    m_state->sink(true, Json::parse(json_text));
}

namespace {
// {head..., key: [bytes...]} as compact JSON text with sorted keys. The
// bytes are written straight into the text, in the place of a marker value
// that no escaped string can contain.
std::string bytes_answer_text(const Json& head, const std::string& key, std::span<const std::uint8_t> bytes) {
    static const std::string kMarker = "\x01\x02bytes\x02\x01";
    Json skeleton = head.is_object() ? head : Json::object();
    skeleton[key] = kMarker;
    std::string text = dump_compact(skeleton);
    // Searching for key and marker together finds the whole member; this depends on dump_compact
    // escaping as dump does and writing no space after the colon. With head {"name":"a"}, key data
    // and bytes 1 and 2, the result is {"data":[1,2],"name":"a"}.
    const std::string marker = Json(key).dump() + ":" + Json(kMarker).dump();
    const auto at = text.find(marker);
    std::string out;
    // A byte needs at most three digits and a comma, so four characters each reserve enough.
    out.reserve(text.size() + bytes.size() * 4);
    out.append(text, 0, at).append(Json(key).dump()).push_back(':');
    append_byte_array(out, bytes);
    out.append(text, at + marker.size());
    return out;
}
}  // namespace

// Uses the most direct sink the channel has: the bytes unchanged, then JSON text, and last a
// parsed tree, which costs far more memory per byte.
void Responder::resolve_bytes(Json head, std::string key, std::vector<std::uint8_t> bytes) const {
    if (!m_state || m_state->done.exchange(true)) return;
    if (m_state->bytes_sink) return m_state->bytes_sink(std::move(head), std::move(key), std::move(bytes));
    std::string text = bytes_answer_text(head, key, bytes);
    if (m_state->text_sink) return m_state->text_sink(std::move(text));
    m_state->sink(true, Json::parse(text));
}

// Leaves -1 in the source, so that the descriptor has one owner and is closed once.
FileBytes::FileBytes(FileBytes&& other) noexcept
    : fd(std::exchange(other.fd, -1)), offset(other.offset), length(other.length) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were overwritten without being closed. The
        // self check is needed because assigning an object to itself would otherwise close the
        // file it keeps.
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
        offset = other.offset;
        length = other.length;
    }
    return *this;
}

FileBytes::~FileBytes() {
    if (fd >= 0) ::close(fd);
}

void Responder::resolve_file(Json head, std::string key, FileBytes file) const {
    // Looks at the flag without setting it: the fallback below answers through reject or
    // resolve_bytes, which set it themselves and would do nothing if it were already set. An early
    // return still closes the file, which this call owns.
    if (!m_state || m_state->done.load()) return;
    if (m_state->file_sink) {
        // This sink is called directly, so the flag must be claimed here; another answer may have
        // arrived since the check above.
        if (m_state->done.exchange(true)) return;
        return m_state->file_sink(std::move(head), std::move(key), std::move(file));
    }
    // A channel without files: the bytes are read here, with the same care.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.length));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread may deliver less than asked, so the loop continues from offset + done. An
        // interrupted call is repeated, while an error or an early end of the file leaves done
        // short.
        const ssize_t n = ::pread(file.fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(file.offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // A short read rejects the whole answer, since the unread rest of the buffer would go out as
    // zeros.
    if (done != bytes.size()) return reject(Json("Stored data could not be read; the original file was preserved."));
    resolve_bytes(std::move(head), std::move(key), std::move(bytes));
}

void Responder::answer(const Answer& answer) const {
    if (answer) resolve(*answer);
    else reject(Json(answer.error()));
}

bool Responder::answered() const { return m_state && m_state->done.load(); }

// Sets only the plain sink, so text, bytes and file answers all reach the function as a parsed
// value.
Responder Responder::from_function(std::function<void(bool, const Json&)> sink) {
    auto state = std::make_shared<State>();
    state->sink = [sink = std::move(sink)](bool ok, Json value) { sink(ok, value); };
    return Responder(std::move(state));
}

// ---------------------------------------------------------------- App basics

App::App(std::shared_ptr<const AppContext> context, std::vector<std::string> args)
    : m_context(std::move(context)), m_args(std::move(args)) {}

void App::missing_state(const char* type) {
    std::fprintf(stderr, "state not managed: %s\n", type);
    std::abort();
}

std::expected<std::filesystem::path, std::string> App::app_data_dir() const { return quillora::app_data_dir(); }

void App::exit(int code) {
    // _Exit runs no destructors or atexit handlers and may leave stdio buffers unwritten, so
    // output still waiting is flushed by hand. Nothing may rely on cleanup after exit.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

bool App::test_hooks_enabled() {
    const char* dir = std::getenv("QUILLORA_TEST_HOOKS");
    return dir && *dir;
}

bool App::automation_enabled() {
    const char* on = std::getenv("QUILLORA_TEST_AUTOMATION");
    return on && std::string_view(on) == "1";
}


// hardware_concurrency may answer 0 when the number is unknown, so m_workers gets a floor of 2.
// Most parts are moved into place, which leaves parts spent.
AppCore::AppCore(std::shared_ptr<const AppContext> context, BuiltParts parts)
    : App(std::move(context), std::move(parts.args)),
      m_plugins(std::move(parts.plugins)),
      m_menu_handler(std::move(parts.menu)),
      m_setup_handler(std::move(parts.setup)),
      m_window_event_handler(std::move(parts.window_event)),
      m_invoke(std::move(parts.invoke)),
      m_byte_keys(std::move(parts.byte_keys)),
      m_binary_answers(std::move(parts.binary_answers)),
      m_text_keys(std::move(parts.text_keys)),
      m_text_deltas(std::move(parts.text_deltas)),
      m_text_delta_bases(std::move(parts.text_delta_bases)),
      m_web_memory(std::move(parts.web_memory)),
      m_workers(std::max<std::size_t>(2, std::thread::hardware_concurrency())) {
    for (auto& [type, ptr] : parts.states) m_states.emplace(type, ptr);
    m_automation = App::automation_enabled();
    if (const char* dir = std::getenv("QUILLORA_TEST_HOOKS"); dir && *dir) m_test_hooks_dir = dir;
}

// Goes through the plugins in the order they were added and stops at the first failure. The
// handlers are moved out of the plugins, so it works once.
std::expected<void, std::string> AppCore::init_plugins() {
    for (Plugin& plugin : m_plugins) {
        if (plugin.init) {
            if (auto r = plugin.init(*this); !r) return std::unexpected(plugin.name + ": " + r.error());
        }
        // The key is the full call name, for example "plugin:store|get", which route_plugin looks
        // up unchanged. When a name occurs twice, emplace keeps the first handler.
        for (auto& [name, handler] : plugin.commands)
            m_plugin_commands.emplace("plugin:" + plugin.name + "|" + name, std::move(handler));
        // Scheme names carry no plugin prefix, so two plugins can collide; that is reported as an
        // error instead of picking one.
        for (auto& [name, handler] : plugin.schemes)
            if (!m_schemes.emplace(name, std::move(handler)).second)
                return std::unexpected(plugin.name + ": the scheme " + name + " is served by another plugin");
    }
    return {};
}

std::vector<std::string> AppCore::scheme_names() const {
    std::vector<std::string> names;
    for (const auto& [name, handler] : m_schemes) names.push_back(name);
    return names;
}

bool AppCore::serve_scheme(const std::string& scheme, SchemeRequest request, SchemeResponder responder) {
    auto it = m_schemes.find(scheme);
    if (it == m_schemes.end()) return false;
    it->second(*this, std::move(request), std::move(responder));
    return true;
}

void AppCore::start_windows_and_setup() {
    // window_destroyed ends the process on an empty window list only once this is set.
    m_running = true;
    for (const WindowConfig& config : context().config.windows) {
        if (!config.create) continue;
        if (auto made = create_window(config); !made) {
            std::fprintf(stderr, "failed to create window %s: %s\n", config.label.c_str(), made.error().c_str());
            App::exit(1);
        }
    }
    if (m_setup_handler) {
        if (auto done = m_setup_handler(*this); !done) {
            std::fprintf(stderr, "setup failed: %s\n", done.error().c_str());
            App::exit(1);
        }
    }
}

// ---------------------------------------------------------------- windows

std::shared_ptr<CoreWindow> AppCore::core_window(std::string_view label) {
    // A listed window may no longer be alive, and such a one is passed over so that callers do not
    // get it.
    for (auto& w : m_windows)
        if (w->label() == label && w->is_alive()) return w;
    return nullptr;
}

std::shared_ptr<Window> AppCore::window(std::string_view label) { return core_window(label); }

std::vector<std::shared_ptr<Window>> AppCore::windows() {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : m_windows)
        if (w->is_alive()) out.push_back(w);
    return out;
}

void AppCore::window_created(std::shared_ptr<CoreWindow> window) { m_windows.push_back(std::move(window)); }

// The order matters: listeners go first so that no further event is delivered to the window, the
// handler hears of the end while the window is still listed, and only then is the entry erased.
// Erasing may drop the last reference, so gone must not be used after it. With the last window
// gone, a running program exits with code 0.
void AppCore::window_destroyed(CoreWindow* gone) {
    gone->listeners.clear();
    WindowEvent event{WindowEvent::Kind::Destroyed, gone->label()};
    fire(event);
    std::erase_if(m_windows, [gone](const std::shared_ptr<CoreWindow>& w) { return w.get() == gone; });
    if (m_windows.empty() && m_running) App::exit(0);
}

void AppCore::fire(WindowEvent& event) {
    if (m_window_event_handler) m_window_event_handler(*this, event);
}

// ---------------------------------------------------------------- events

void AppCore::emit(std::string event, OrderedJson payload) {
    // The posted task owns event and payload, because it may run after emit has returned. It keeps
    // a bare this, so the core must outlive it. nullptr stands for all windows.
    post_ui([this, event = std::move(event), payload = std::move(payload)] { deliver(nullptr, event, payload); });
}

void AppCore::emit_to(std::string label, std::string event, OrderedJson payload) {
    post_ui([this, label = std::move(label), event = std::move(event), payload = std::move(payload)] {
        deliver(&label, event, payload);
    });
}

void AppCore::deliver(const std::string* label, const std::string& event, const OrderedJson& payload) {
    // The payload is dumped twice: once to JSON text, and again to make that text a quoted string
    // literal. Event tick with {"n":1} is called with "tick" and "{\"n\":1}". The leading && makes
    // the script do nothing on a page that has not defined the function.
    const std::string script = "window.__QUILLORA_HOST_EVENT__ && window.__QUILLORA_HOST_EVENT__(" +
                               Json(event).dump() + "," + Json(payload.dump()).dump() + ")";
    // Loops over a copy, so a change to the window list during eval cannot invalidate the
    // iteration, and the copied pointers keep the windows alive until the end.
    for (auto& w : std::vector(m_windows)) {
        if (!w->is_alive() || (label && w->label() != *label)) continue;
        auto it = w->listeners.find(event);
        if (it == w->listeners.end() || it->second.empty()) continue;
        if (!w->page_is_own()) continue;
        w->eval(script);
    }
}

// ---------------------------------------------------------------- calls

void AppCore::handle_call(std::string_view window_label, bool local, std::string name, CallArgs args,
                          Responder responder) {
    const Caller caller{window_label, window_label, local};
    // Comes before any routing, so a call without a grant reaches no handler. name is moved into
    // the call only after this.
    auto grants = authorize(context().acl, name, caller);
    if (!grants) {
        responder.reject(Json(grants.error()));
        return;
    }
    CommandCall call{std::move(name), std::move(args), std::string(window_label), {}, std::move(responder)};
    // Collects the scopes of the grants that allowed the call, as pointers into the context, which
    // must outlive their use. A grant without a scope, or with one that is not in the table, adds
    // nothing.
    for (const Grant* g : *grants)
        if (g->scope)
            if (auto s = context().acl.command_scopes.find(*g->scope); s != context().acl.command_scopes.end())
                call.scopes.push_back(&s->second);
    try {
        if (call.name.starts_with("plugin:")) {
            route_plugin(call);
            return;
        }
        if (!m_invoke || !m_invoke(*this, call)) call.responder.reject(Json(not_found_text(call.name)));
    } catch (...) {
        // An exception becomes a rejection, so that the page is not left waiting. If the command
        // had already answered, the Responder drops this one. The details go to the log and the
        // page gets the general text.
        log_failure("command " + call.name, std::current_exception());
        call.responder.reject(Json(kCommandFailed));
    }
}

std::string_view AppCore::byte_key(std::string_view command) const {
    auto it = m_byte_keys.find(command);
    return it == m_byte_keys.end() ? std::string_view() : std::string_view(it->second);
}

// emplace does not overwrite, so the order of the steps sets the priority: a byte key wins over a
// text key, and the empty key is left for commands that have neither but answer in binary.
std::map<std::string, std::string, std::less<>> AppCore::binary_commands() const {
    std::map<std::string, std::string, std::less<>> binary = m_byte_keys;
    for (const auto& [name, key] : m_text_keys) binary.emplace(name, key);
    for (const std::string& name : m_binary_answers) binary.emplace(name, "");
    return binary;
}

std::string_view AppCore::text_key(std::string_view command) const {
    auto it = m_text_keys.find(command);
    return it == m_text_keys.end() ? std::string_view() : std::string_view(it->second);
}

const TextLimit* AppCore::text_delta_limit(std::string_view command) const {
    auto it = m_text_deltas.find(command);
    return it == m_text_deltas.end() ? nullptr : &it->second;
}

std::set<std::string, std::less<>> AppCore::text_commands() const {
    std::set<std::string, std::less<>> names;
    for (const auto& [name, key] : m_text_keys) names.insert(name);
    return names;
}

// Accepts two shapes: the name as a JSON string directly followed by the arguments, as in
// "save"{"id":1}, or one object with cmd and args. With the name in front, the byte key is known
// before the arguments are parsed, so a large array can be streamed.
std::optional<std::pair<std::string, CallArgs>> AppCore::parse_call(std::string_view message) const {
    auto args_of = [](std::string_view text, std::string_view key) -> std::optional<CallArgs> {
        const auto first = text.find_first_not_of(" \t\r\n");
        // The first character decides: only an object or null can follow, so an array or a number
        // is refused before parsing.
        if (first == std::string_view::npos || (text[first] != '{' && text[first] != 'n')) return std::nullopt;
        auto parsed = CallArgs::parse(text, key);
        if (!parsed) return std::nullopt;
        return std::move(*parsed);
    };
    if (message.starts_with('"')) {
        // Finds the quote that ends the name; a backslash skips two characters, so an escaped
        // quote does not count. For "save"{} end is 5, the name is the first 6 characters and the
        // arguments start at 6.
        std::size_t end = 1;
        while (end < message.size() && message[end] != '"') end += message[end] == '\\' ? 2 : 1;
        if (end >= message.size()) return std::nullopt;
        auto name = parse_strict_json(message.substr(0, end + 1));
        if (!name || !name->is_string()) return std::nullopt;
        std::string cmd = name->get<std::string>();
        auto args = args_of(message.substr(end + 1), byte_key(cmd));
        if (!args) return std::nullopt;
        return std::pair{std::move(cmd), std::move(*args)};
    }
    // Half a surrogate pair on its own is not valid text, so such escapes are replaced before the
    // strict parser sees the message. mended must live as long as the view onto it is used.
    const std::optional<std::string> mended = replace_lone_surrogate_escapes(message);
    auto envelope = parse_strict_json(mended ? std::string_view(*mended) : message);
    if (!envelope || !envelope->is_object() || !envelope->contains("cmd") || !(*envelope)["cmd"].is_string())
        return std::nullopt;
    std::string cmd = (*envelope)["cmd"].get<std::string>();
    // A missing args reads as null. value answers a temporary, which the const reference keeps
    // alive until the function returns.
    const Json& a = envelope->value("args", Json());
    // Arguments sent as a string are JSON text inside JSON and can still be streamed by byte key;
    // an object is already a tree by now.
    if (a.is_string()) {
        auto args = args_of(a.get_ref<const std::string&>(), byte_key(cmd));
        if (!args) return std::nullopt;
        return std::pair{std::move(cmd), std::move(*args)};
    }
    if (a.is_object() || a.is_null()) return std::pair{std::move(cmd), CallArgs::from_json(a)};
    return std::nullopt;
}

void AppCore::route_plugin(CommandCall& call) {
    // 7 is the length of "plugin:", which handle_call has checked. "plugin:window|close" splits
    // into plugin window and op close.
    const std::string_view rest = std::string_view(call.name).substr(7);
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) {
        call.responder.reject(Json(not_found_text(call.name)));
        return;
    }
    const std::string plugin(rest.substr(0, bar)), op(rest.substr(bar + 1));
    // These two are built in and come before the table, so commands of a plugin named event or
    // window are never reached.
    if (plugin == "event") return event_command(op, call);
    if (plugin == "window") return window_command(op, call);
    auto it = m_plugin_commands.find(call.name);
    if (it == m_plugin_commands.end()) {
        call.responder.reject(Json(not_found_text(call.name)));
        return;
    }
    it->second(*this, call);
}

void AppCore::event_command(const std::string& op, CommandCall& call) {
    ArgReader in(call.args, op);
    auto target = core_window(call.window_label);
    if (op == "listen") {
        auto event = in.string("event");
        if (!event) return call.responder.reject(Json(event.error()));
        auto handler = in.u64("handler");
        if (!handler) return call.responder.reject(Json(handler.error()));
        // Listeners belong to the calling window, and deliver skips a window that has none for the
        // event. If the window is already gone, nothing is stored but the call still resolves.
        if (target) target->listeners[*event].insert(*handler);
        return call.responder.resolve(Json(*handler));
    }
    if (op == "unlisten") {
        auto event = in.string("event");
        if (!event) return call.responder.reject(Json(event.error()));
        auto id = in.u64("eventId");
        if (!id) return call.responder.reject(Json(id.error()));
        if (target)
            if (auto it = target->listeners.find(*event); it != target->listeners.end()) it->second.erase(*id);
        return call.responder.resolve(Json(nullptr));
    }
    call.responder.reject(Json(not_found_text(call.name)));
}

void AppCore::window_command(const std::string& op, CommandCall& call) {
    // The window comes from the call's own label and not from an argument, so a page acts on its
    // own window.
    auto w = window(call.window_label);
    if (!w) return call.responder.reject(Json("window not found"));
    ArgReader in(call.args, op);
    auto ok = [&] { call.responder.resolve(Json(nullptr)); };
    auto size_json = [](std::pair<int, int> s) { return Json{{"width", s.first}, {"height", s.second}}; };
    if (op == "set_size") {
        auto width = in.required<double>("width", decode_f64);
        if (!width) return call.responder.reject(Json(width.error()));
        auto height = in.required<double>("height", decode_f64);
        if (!height) return call.responder.reject(Json(height.error()));
        // Adding 0.5 before the cast rounds to the nearest whole number: 800.4 gives 800 and 800.5
        // gives 801.
        w->set_size(static_cast<int>(*width + 0.5), static_cast<int>(*height + 0.5));
        return ok();
    }
    if (op == "start_dragging") return w->start_dragging(), ok();
    if (op == "close") return w->request_close(), ok();
    if (op == "current_monitor") return call.responder.resolve(w->current_monitor());
    if (op == "inner_size") return call.responder.resolve(size_json(w->inner_size()));
    if (op == "outer_size") return call.responder.resolve(size_json(w->outer_size()));
    if (op == "outer_position") {
        const auto [x, y] = w->outer_position();
        return call.responder.resolve(Json{{"x", x}, {"y", y}});
    }
    if (op == "scale_factor") return call.responder.resolve(Json(w->scale_factor()));
    if (op == "is_maximized") return call.responder.resolve(Json(w->is_maximized()));
    if (op == "maximize") return w->maximize(), ok();
    if (op == "unmaximize") return w->unmaximize(), ok();
    if (op == "toggle_maximize") {
        if (w->is_maximized()) w->unmaximize();
        else w->maximize();
        return ok();
    }
    if (op == "minimize") return w->minimize(), ok();
    if (op == "set_always_on_top") {
        auto value = in.boolean("value");
        if (!value) return call.responder.reject(Json(value.error()));
        w->set_always_on_top(*value);
        return ok();
    }
    if (op == "set_min_size") {
        // Absent and null both give an empty optional, which is passed on as such. Otherwise both
        // numbers are needed: {"width":400.6,"height":300} and [400.6,300] each give 401 and 300.
        auto value = in.optional<std::pair<int, int>>("value", [](const Json& v) -> std::expected<std::pair<int, int>, std::string> {
            static constexpr RecordField fields[] = {{"width"}, {"height"}};
            auto f = record_fields(v, "Size", fields);
            if (!f) return std::unexpected(f.error());
            auto width = decode_f64((*f)[0]);
            if (!width) return std::unexpected(width.error());
            auto height = decode_f64((*f)[1]);
            if (!height) return std::unexpected(height.error());
            return std::pair{static_cast<int>(*width + 0.5), static_cast<int>(*height + 0.5)};
        });
        if (!value) return call.responder.reject(Json(value.error()));
        w->set_min_size(*value);
        return ok();
    }
    if (op == "set_position") {
        auto x = in.required<double>("x", decode_f64);
        if (!x) return call.responder.reject(Json(x.error()));
        auto y = in.required<double>("y", decode_f64);
        if (!y) return call.responder.reject(Json(y.error()));
        w->set_position(static_cast<int>(*x), static_cast<int>(*y));
        return ok();
    }
    call.responder.reject(Json(not_found_text(call.name)));
}

// ---------------------------------------------------------------- Builder

Builder& Builder::plugin(Plugin plugin) {
    // Copies the name before the next line moves the plugin away.
    m_plugin_names.push_back(plugin.name);
    m_plugins.push_back(std::move(plugin));
    return *this;
}
Builder& Builder::on_menu_event(MenuEventHandler handler) {
    m_menu = std::move(handler);
    return *this;
}
Builder& Builder::setup(SetupHandler handler) {
    m_setup = std::move(handler);
    return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
    m_window_event = std::move(handler);
    return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
    m_invoke = std::move(handler);
    return *this;
}
Builder& Builder::stream_bytes(std::string command, std::string key) {
    // Plain assignment, so a second call for the same command replaces its key.
    m_byte_keys[std::move(command)] = std::move(key);
    return *this;
}
Builder& Builder::binary_answer(std::string command) {
    m_binary_answers.insert(std::move(command));
    return *this;
}
Builder& Builder::stream_text(std::string command, std::string key) {
    m_text_keys[std::move(command)] = std::move(key);
    return *this;
}
Builder& Builder::text_deltas(std::string command, TextLimit limit) {
    m_text_deltas[std::move(command)] = std::move(limit);
    return *this;
}
Builder& Builder::text_delta_base(std::string command) {
    m_text_delta_bases.insert(std::move(command));
    return *this;
}
Builder& Builder::args(std::vector<std::string> args) {
    m_args = std::move(args);
    return *this;
}
Builder& Builder::web_memory(WebMemoryPolicy policy) {
    m_web_memory = std::move(policy);
    return *this;
}
// Has to be called before take_parts, which moves the states out.
std::vector<std::type_index> Builder::state_types() const {
    std::vector<std::type_index> out;
    for (auto& [type, ptr] : m_states) out.push_back(type);
    return out;
}

// Leaves most of the builder's members moved from, so it is good for one call. The tables filled
// with insert are copied entry by entry; the others are moved.
BuiltParts Builder::take_parts() {
    BuiltParts parts;
    parts.plugins = std::move(m_plugins);
    parts.states = std::move(m_states);
    parts.menu = std::move(m_menu);
    parts.setup = std::move(m_setup);
    parts.window_event = std::move(m_window_event);
    parts.invoke = std::move(m_invoke);
    parts.byte_keys.insert(m_byte_keys.begin(), m_byte_keys.end());
    parts.binary_answers = std::move(m_binary_answers);
    parts.text_keys.insert(m_text_keys.begin(), m_text_keys.end());
    parts.text_deltas.insert(m_text_deltas.begin(), m_text_deltas.end());
    parts.text_delta_bases.insert(m_text_delta_bases.begin(), m_text_delta_bases.end());
    parts.args = std::move(m_args);
    parts.web_memory = std::move(m_web_memory);
    return parts;
}

}  // namespace quillora::framework
