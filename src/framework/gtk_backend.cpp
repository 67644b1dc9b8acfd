#include "framework/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <set>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "common/app_dirs.hpp"
#include "common/failure.hpp"
#include "framework/assets.hpp"
#include "framework/core.hpp"
#include "framework/gtk_color_scheme.hpp"
#include "framework/gtk_file_chooser.hpp"
#include "framework/gtk_pinning.hpp"
#include "framework/ipc_streams.hpp"
#include "framework/responder_state.hpp"

namespace quillora::framework {

namespace {

constexpr const char* kOrigin = "app://localhost";
// The address of the test hooks' empty page (see WindowImpl::load_blank_page).
constexpr const char* kBlankPageUri = "app://localhost/test-hooks-blank.html";

bool is_own_origin(const char* uri) {
    if (!uri) return false;
    const std::string_view u(uri);
    const std::string_view origin(kOrigin);
    return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/' ||
                                     u[origin.size()] == '?' || u[origin.size()] == '#');
}

// A blob the page itself made (blob:app://localhost/<id>): what its download links save.
bool is_own_blob(const char* uri) { return uri && std::string_view(uri).starts_with("blob:") && is_own_origin(uri + 5); }

// Where a download of the page goes, as a browser saves one: the user's download folder (the XDG
// one, else ~/Downloads, made if missing), under the name the page suggested reduced to a plain
// file name, numbered "name (1).ext", "name (2).ext"... while that name is taken, so that no
// earlier file is overwritten.
std::optional<std::filesystem::path> download_destination(const char* suggested) {
    namespace fs = std::filesystem;
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const fs::path dir = special ? fs::path(special) : fs::path(g_get_home_dir()) / "Downloads";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    std::string name = suggested ? suggested : "";
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty() || name == "." || name == "..") name = "download";
    const fs::path plain(name);
    const std::string stem = plain.stem().string(), extension = plain.extension().string();
    fs::path target = dir / plain;
    for (int n = 1; fs::exists(fs::symlink_status(target, ec)) && n < 10000; ++n)
        target = dir / (stem + " (" + std::to_string(n) + ")" + extension);
    if (fs::exists(fs::symlink_status(target, ec))) return std::nullopt;
    return target;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* d, const gchar* suggested, gpointer) -> gboolean {
                         const auto target = download_destination(suggested);
                         g_autofree char* uri = target ? g_filename_to_uri(target->c_str(), nullptr, nullptr) : nullptr;
                         if (!uri) {
                             g_printerr("[quillora] a download found no place to be saved\n");
                             webkit_download_cancel(d);
                             return TRUE;
                         }
                         webkit_download_set_allow_overwrite(d, FALSE);
                         webkit_download_set_destination(d, uri);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer) {
                         g_printerr("[quillora] a download failed: %s\n", error ? error->message : "unknown error");
                     }),
                     nullptr);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file_atomically(const std::string& path, const std::string& data) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << data;
    }
    std::rename(tmp.c_str(), path.c_str());
}

// The engine keeps the page's storage (local storage, with what the page
// remembers of its account) and its HTTP cache in folders it creates with
// the umask's modes, readable by every user of the machine: they are made,
// or narrowed, to this user alone before the engine uses them. A link is
// left as the user set it up.
void make_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) == 0) return;
    const auto status = std::filesystem::symlink_status(folder, ec);
    if (ec || status.type() != std::filesystem::file_type::directory) return;
    std::filesystem::permissions(folder, std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::remove, ec);
}

class AppImpl;

// A large byte array sent in pieces, one request each (see serve_ipc). Its
// requests are held, unanswered, until their piece is read; the command's
// answer goes to every request still held, or to the next piece's if none
// is. Touched on the main thread only.
struct PieceCall {
    std::string command;
    std::uint64_t page = 0;
    std::shared_ptr<PieceBody> body;
    std::vector<WebKitURISchemeRequest*> held;  // each referenced
    std::optional<std::string> answer;
};

// An answer whose bytes go to the page in pieces (see answer_file): the
// bytes not given yet, still in the file the command checked and opened.
// Touched on the main thread only.
struct AnswerPieces {
    std::string command;
    std::uint64_t page = 0;
    FileBytes rest;
    std::uint64_t given = 0;  // bytes of the answer given so far
};

// ---------------------------------------------------------------- Window

class WindowImpl final : public CoreWindow {
public:
    WindowImpl(AppImpl& app, std::string label) : m_app(app), m_label(std::move(label)) {}

    const std::string& label() const override { return m_label; }
    bool is_alive() const override { return m_alive; }
    GtkWindow* gtk() const { return m_alive ? GTK_WINDOW(m_window) : nullptr; }
    WebKitWebView* view() const { return m_alive ? m_view : nullptr; }

    void show() override {
        if (!m_alive) return;
        gtk_widget_show_all(m_window);
        gtk_window_present(GTK_WINDOW(m_window));
    }
    void hide() override {
        if (m_alive) gtk_widget_hide(m_window);
    }
    bool is_visible() const override { return m_alive && gtk_widget_get_visible(m_window); }
    void unminimize() override {
        if (m_alive) gtk_window_deiconify(GTK_WINDOW(m_window));
    }
    void minimize() override {
        if (m_alive) gtk_window_iconify(GTK_WINDOW(m_window));
    }
    void set_focus() override {
        if (!m_alive) return;
        gtk_window_present_with_time(GTK_WINDOW(m_window), GDK_CURRENT_TIME);
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
    }
    void maximize() override {
        if (m_alive) gtk_window_maximize(GTK_WINDOW(m_window));
    }
    void unmaximize() override {
        if (m_alive) gtk_window_unmaximize(GTK_WINDOW(m_window));
    }
    bool is_maximized() const override { return m_alive && gtk_window_is_maximized(GTK_WINDOW(m_window)); }
    void set_always_on_top(bool on) override {
        if (m_alive) gtk_window_set_keep_above(GTK_WINDOW(m_window), on);
    }
    void set_always_on_bottom(bool on) override {
        if (m_alive) gtk_window_set_keep_below(GTK_WINDOW(m_window), on);
    }
    void set_skip_taskbar(bool skip) override {
        if (!m_alive) return;
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), skip);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(m_window), skip);
    }
    void set_size(int w, int h) override {
        if (!m_alive || w <= 0 || h <= 0) return;
        // GTK sizes a window the user may not resize by its size request and
        // ignores a resize; the request is what makes the new size stick.
        if (!gtk_window_get_resizable(GTK_WINDOW(m_window))) gtk_widget_set_size_request(m_window, w, h);
        gtk_window_resize(GTK_WINDOW(m_window), w, h);
    }
    void set_min_size(std::optional<std::pair<int, int>> logical) override {
        if (!m_alive) return;
        m_min = logical;
        apply_geometry();
    }
    void set_position(int x, int y) override {
        if (!m_alive) return;
        m_requested_position = std::pair{x, y};
        const double scale = scale_factor();
        gtk_window_move(GTK_WINDOW(m_window), static_cast<int>(x / scale), static_cast<int>(y / scale));
    }
    double scale_factor() const override { return m_alive ? gtk_widget_get_scale_factor(m_window) : 1.0; }
    std::pair<int, int> inner_size() const override {
        if (!m_alive) return {0, 0};
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(m_view), &a);
        const double scale = scale_factor();
        return {static_cast<int>(a.width * scale), static_cast<int>(a.height * scale)};
    }
    std::pair<int, int> outer_size() const override {
        if (!m_alive) return {0, 0};
        int width = 0, height = 0;
        if (GdkWindow* gdk = gtk_widget_get_window(m_window)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            width = frame.width;
            height = frame.height;
        } else {
            gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
        }
        const double scale = scale_factor();
        return {static_cast<int>(width * scale), static_cast<int>(height * scale)};
    }
    std::pair<int, int> outer_position() const override {
        if (!m_alive) return {0, 0};
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
        const double scale = scale_factor();
        return {static_cast<int>(x * scale), static_cast<int>(y * scale)};
    }
    Json current_monitor() const override;
    void start_dragging() override {
        if (!m_alive) return;
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        int x = 0, y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(m_window), 1, x, y, GDK_CURRENT_TIME);
    }
    void disable_browser_accelerator_keys() override;
    void request_close() override;
    void destroy() override {
        m_pin.reset();  // no re-pinning of a window on its way out
        if (m_alive) gtk_widget_destroy(m_window);
    }
    void pin_to_desktop() override {
        if (m_alive && !m_pin) m_pin = DesktopPin::start(GTK_WINDOW(m_window));
    }
    void eval(std::string script) override {
        if (!m_alive) return;
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }

    void build(const WindowConfig& config, WebKitWebContext* context, bool automation);
    void load(const std::string& uri) {
        m_allowed_uri = uri;
        webkit_web_view_load_uri(m_view, uri.c_str());
    }
    void load_own_page(const std::string& uri);
    // Test-only: with QUILLORA_TEST_HOOKS=<dir> and a file <dir>/<label>.blank,
    // the window shows an empty document of the app's own origin instead of
    // its configured page. The host object, the grants and the call secret
    // are those of the real page, but no interface installs close or quit
    // handlers of its own, so a test's script is the whole page.
    bool blank_page_asked() const;
    // Test-only: with QUILLORA_TEST_HOOKS=<dir> and a file <dir>/<label>.zoom
    // holding a number, the view is zoomed by it as a user's page zoom would
    // (4 lays a 1280 px window out 320 CSS px wide), for checks of reflow.
    void apply_test_zoom();
    void load_blank_page() {
        webkit_web_view_load_html(m_view, "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>",
                                  kBlankPageUri);
    }
    void apply_geometry() {
        GdkGeometry hints{};
        int mask = 0;
        if (m_min) {
            hints.min_width = m_min->first;
            hints.min_height = m_min->second;
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (m_max) {
            hints.max_width = m_max->first;
            hints.max_height = m_max->second;
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    bool page_is_own() const override { return m_alive && is_own_origin(webkit_web_view_get_uri(m_view)); }
    // A message or request that starts with this window's call secret comes
    // from its page's host object, whatever frame posted it.
    bool has_secret(std::string_view text) const {
        return text.size() >= m_secret.size() && same_secret(text.substr(0, m_secret.size()), m_secret);
    }
    std::size_t secret_size() const { return m_secret.size(); }

    std::weak_ptr<WindowImpl> self;

    // The last text a text command of this page took whole (as the page
    // named it), for the page's next delta: as large as the text. Touched on
    // the main thread only; gone with the page (a new document) or the window.
    std::optional<KeptText> kept_text;
    // The buffers the page's texts are written into by turns: one holds the
    // kept text while the next is written into another, whose memory is
    // already the process's (a text of megabytes in memory just made costs a
    // page fault every 4 KB). A buffer is free when nothing else holds it: not
    // kept, and no command or answer still reading it.
    std::array<std::shared_ptr<std::string>, 2> text_buffers;
    std::shared_ptr<std::string> free_text_buffer() {
        for (auto& buffer : text_buffers) {
            if (!buffer) buffer = std::make_shared<std::string>();
            if (buffer.use_count() == 1) {
                // What the last holder, on another thread, did with it comes before what happens now.
                std::atomic_thread_fence(std::memory_order_acquire);
                return buffer;
            }
        }
        return std::make_shared<std::string>();
    }
    void forget_texts() {
        kept_text.reset();
        text_buffers = {};
    }
    // Readies, on another thread, buffers large enough for a text of `size`
    // bytes and a sixteenth more (a document that grows), once a text is
    // kept: the page's first saves then write into memory as ready as every
    // later one's.
    void ready_text_buffers(std::size_t size);
    bool readying_text_buffers = false;
    // Counts the documents shown, so an answer of an earlier page keeps nothing.
    std::uint64_t page_generation = 0;
    // The calls of this page whose byte array comes in pieces, by the page's
    // number for them. Gone with the page or the window: their bodies are
    // cut, so their commands refuse as for a body that broke off.
    std::map<std::uint64_t, std::shared_ptr<PieceCall>> piece_calls;
    // The answers of this page whose bytes go in pieces, by number; each
    // holds its open file until its last piece is asked for. Gone with the
    // page or the window, and when the page asks for no piece for a while.
    std::map<std::uint64_t, std::shared_ptr<AnswerPieces>> answer_pieces;
    std::uint64_t answer_pieces_made = 0;
    void cut_piece_calls() {
        for (auto& [id, call] : piece_calls) call->body->cut();
        piece_calls.clear();
        answer_pieces.clear();
    }

    void after_first_frame(std::function<void()> then) override {
        if (m_framed) return then();
        m_after_first_frame.push_back(std::move(then));
        if (m_frame_timeout_armed) return;
        m_frame_timeout_armed = true;
        auto* weak = new std::weak_ptr<WindowImpl>(self);
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, kFirstFrameWaitMs,
            [](gpointer data) -> gboolean {
                if (auto window = static_cast<std::weak_ptr<WindowImpl>*>(data)->lock()) window->first_frame_shown();
                return G_SOURCE_REMOVE;
            },
            weak, [](gpointer data) { delete static_cast<std::weak_ptr<WindowImpl>*>(data); });
    }

private:
    static constexpr guint kFirstFrameWaitMs = 3000;
    // The first document's frames: the view ticks once per frame it draws,
    // so the second tick after the commit follows a drawn frame.
    static gboolean on_frame_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
        auto* self = static_cast<WindowImpl*>(data);
        if (++self->m_ticks < 2) return G_SOURCE_CONTINUE;
        self->first_frame_shown();
        return G_SOURCE_REMOVE;
    }
    void first_frame_shown() {
        if (m_framed) return;
        m_framed = true;
        redraw_view_later();
        auto waiting = std::move(m_after_first_frame);
        for (auto& then : waiting) then();
    }
    // Without the GPU's path, GTK hands each region of the view it draws to
    // the X server through a pool of shared memory. A region about the
    // window's size that lands on a part of the pool no draw has touched yet
    // costs this process 10-30 ms of page faults, and the X server as much
    // again, which the main loop then waits for at its next round trip to
    // the server. The start's frames after the first are small, so the first
    // change that redraws most of the window (a tick that moves rows) paid
    // it: the main loop busy 30-110 ms, a save's request arriving in that
    // time waiting for it. The whole view is redrawn once when the start's
    // own work is over (the page readies its first save two seconds after
    // its first frame), which touches that memory before the user's first
    // change does.
    static constexpr guint kRedrawAfterFirstFrameMs = 2500;
    void redraw_view_later() {
        auto* weak = new std::weak_ptr<WindowImpl>(self);
        g_timeout_add_full(
            G_PRIORITY_LOW, kRedrawAfterFirstFrameMs,
            [](gpointer data) -> gboolean {
                if (auto window = static_cast<std::weak_ptr<WindowImpl>*>(data)->lock(); window && window->m_alive)
                    gtk_widget_queue_draw(GTK_WIDGET(window->m_view));
                return G_SOURCE_REMOVE;
            },
            weak, [](gpointer data) { delete static_cast<std::weak_ptr<WindowImpl>*>(data); });
    }
    bool m_framed = false;
    bool m_frame_tick_added = false;
    bool m_frame_timeout_armed = false;
    int m_ticks = 0;
    std::vector<std::function<void()>> m_after_first_frame;

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data);
    static void on_log(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
    static void on_view_close(WebKitWebView*, gpointer data);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
    static gboolean on_edge_press(GtkWidget*, GdkEventButton* event, gpointer data);
    static gboolean on_edge_motion(GtkWidget*, GdkEventMotion* event, gpointer data);
    std::optional<GdkWindowEdge> resize_edge_at(double x, double y) const;
    void run_test_hook();
    bool m_edge_cursor = false;

    AppImpl& m_app;
    std::string m_label;
    bool m_alive = false;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    std::optional<std::pair<int, int>> m_min, m_max;
    std::string m_allowed_uri;  // a host-initiated load that the navigation policy lets through
    int m_last_x = INT32_MIN, m_last_y = INT32_MIN, m_last_w = -1, m_last_h = -1;
    // Where the program last placed the window (physical pixels), until the
    // window is seen anywhere else: arriving there is the placement, not a move.
    std::optional<std::pair<int, int>> m_requested_position;
    bool m_closing = false;
    std::string m_secret;
    std::unique_ptr<DesktopPin> m_pin;
    bool m_transparent = false;
    gulong m_composited_handler = 0;
    // Without a compositor the transparent parts of a page would show as
    // black; the view then paints an opaque background instead.
    void apply_background() {
        if (!m_alive || !m_transparent) return;
        const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(m_window));
        const GdkRGBA clear{0, 0, 0, 0};
        const GdkRGBA opaque{1, 1, 1, 1};
        webkit_web_view_set_background_color(m_view, composited ? &clear : &opaque);
    }
};

// ---------------------------------------------------------------- App implementation

class AppImpl final : public AppCore {
public:
    AppImpl(std::shared_ptr<const AppContext> context, BuiltParts parts) : AppCore(std::move(context), std::move(parts)) {}

    using AppCore::init_plugins;
    WebKitWebContext* web_context = nullptr;
    // The idle start's progress, for a driver that connects early.
    enum class WindowsStart { Pending, Running, Done } windows_start = WindowsStart::Pending;

    std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowConfig& config) override {
        if (window(config.label)) return std::unexpected("a window labelled " + config.label + " exists already");
        if (config.label.empty()) return std::unexpected(std::string("a window needs a label"));
        init_web_context();
        auto w = std::make_shared<WindowImpl>(*this, config.label);
        w->self = w;
        window_created(w);
        w->build(config, web_context, automation());
        return w;
    }

    std::shared_ptr<WindowImpl> window_of_view(WebKitWebView* view) {
        for (auto& w : windows())
            if (auto impl = std::static_pointer_cast<WindowImpl>(w); impl->view() == view) return impl;
        return nullptr;
    }

    [[noreturn]] void run() override;

    void init_web_context();
};

AppImpl* g_app = nullptr;

bool WindowImpl::blank_page_asked() const {
    if (m_app.test_hooks_dir().empty()) return false;
    std::error_code ignored;
    return std::filesystem::exists(m_app.test_hooks_dir() + "/" + m_label + ".blank", ignored);
}

void WindowImpl::ready_text_buffers(std::size_t size) {
    const auto large_enough = [size](const std::shared_ptr<std::string>& buffer) {
        return buffer && buffer->capacity() >= size;
    };
    if (readying_text_buffers || std::ranges::all_of(text_buffers, large_enough)) return;
    readying_text_buffers = true;
    m_app.spawn_blocking([weak = self, page = page_generation, room = size + size / 16] {
        std::array<std::shared_ptr<std::string>, 2> made;
        for (auto& buffer : made) {
            buffer = std::make_shared<std::string>();
            // Every page written once, so that it is the process's before a save writes it.
            buffer->resize_and_overwrite(room, [](char* out, std::size_t count) {
                std::memset(out, 0, count);
                return count;
            });
            buffer->clear();
        }
        post_ui([weak, page, made = std::move(made)] {
            const auto window = weak.lock();
            if (!window) return;
            window->readying_text_buffers = false;
            if (window->page_generation != page) return;
            for (std::size_t at = 0; at < made.size(); ++at) {
                // A buffer in use (the kept text, or one a command still reads) stays.
                auto& slot = window->text_buffers[at];
                if (!slot || (slot.use_count() == 1 && slot->capacity() < made[at]->capacity())) slot = made[at];
            }
        });
    });
}

void WindowImpl::apply_test_zoom() {
    if (m_app.test_hooks_dir().empty()) return;
    const std::string text = read_file(m_app.test_hooks_dir() + "/" + m_label + ".zoom");
    char* end = nullptr;
    const double zoom = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && zoom > 0) webkit_web_view_set_zoom_level(m_view, zoom);
}

void WindowImpl::disable_browser_accelerator_keys() {
    // The only shortcut a WebKitGTK view has of its own is the inspector's.
    if (!m_alive || m_app.automation()) return;
    if (WebKitSettings* settings = webkit_web_view_get_settings(m_view))
        webkit_settings_set_enable_developer_extras(settings, FALSE);
}

// ---------------------------------------------------------------- asset server

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string path;
    if (is_own_origin(uri.c_str())) {
        path = uri.substr(std::string_view(kOrigin).size());
        if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
    } else {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Unknown host");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const AppContext& ctx = app->context();
    AssetResponse answer = serve_asset(ctx.assets, ctx.config.security.csp, path);
    // Media elements ask for parts of a clip to seek in it.
    if (SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request))
        if (const char* range = soup_message_headers_get_one(asked, "Range")) apply_range(answer, range);
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The content type must sit in the header object too, or it is lost.
    soup_message_headers_append(headers, "Content-Type", answer.mime.c_str());
    if (answer.csp) soup_message_headers_append(headers, "Content-Security-Policy", answer.csp->c_str());
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    if (answer.content_range) soup_message_headers_append(headers, "Content-Range", answer.content_range->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The host's own first load of a page of the app goes with the page's text:
// loaded by address, the page would wait for the scheme handler, which runs
// on the main loop while WebKitGTK's own first paint of the blank view can
// hold that loop for a good part of the start. The page is the very one the
// scheme serves at that address, and its policy travels as the first element
// of its head: every directive of the policy is one a meta element enforces.
// Its document has the same address and origin, so it gets exactly what a
// served page gets (the host object and its secret, the calls, the grants); a
// reload asks the scheme for the address and gets the same page again.
void WindowImpl::load_own_page(const std::string& uri) {
    if (!is_own_origin(uri.c_str())) return load(uri);
    std::string path = uri.substr(std::string_view(kOrigin).size());
    if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
    const AppContext& ctx = m_app.context();
    AssetResponse answer = serve_asset(ctx.assets, ctx.config.security.csp, path);
    if (answer.status != 200 || !answer.csp || answer.mime.rfind("text/html", 0) != 0) return load(uri);
    std::string page = page_with_policy(answer.body, *answer.csp);
    if (page.empty()) return load(uri);
    m_allowed_uri = uri;
    webkit_web_view_load_html(m_view, page.c_str(), uri.c_str());
}

// ---------------------------------------------------------------- binary calls

// A call as an ipc:// POST from a page of the app: the path names the
// command, the body is the argument object's JSON text, a line feed, and the
// raw bytes of the command's byte array (which the JSON holds as []). The
// answer is the {"ok": ...} or {"err": ...} JSON text, a line feed, and, when
// the answer carries bytes, their raw values with "binary" naming their key.
// Large contents travel without a JSON array of numbers either way.
// Answers with `stream` of `length` bytes; takes over the reference to it.
// A length of -1 is unknown; `type` tells the page how to read the bytes.
// `inflated`, when given, is the size of a compressed answer once inflated,
// for the page to take it into one buffer of that size.
void finish_ipc_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
                       const char* type = "application/octet-stream",
                       std::optional<std::uint64_t> inflated = std::nullopt) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
    if (inflated) {
        soup_message_headers_append(headers, "X-Inflated-Length", std::to_string(*inflated).c_str());
        soup_message_headers_append(headers, "Access-Control-Expose-Headers", "X-Inflated-Length");
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_object_unref(request);
}

GBytes* owned_bytes(std::string text) {
    auto* holder = new std::string(std::move(text));
    return g_bytes_new_with_free_func(holder->data(), holder->size(),
                                      [](gpointer data) { delete static_cast<std::string*>(data); }, holder);
}

void finish_ipc(WebKitURISchemeRequest* request, std::string body) {
    const auto length = static_cast<gint64>(body.size());
    GBytes* bytes = owned_bytes(std::move(body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    finish_ipc_stream(request, stream, length);
}

void refuse_ipc(WebKitURISchemeRequest* request, const char* why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// ---------------------------------------------------------------- plugins' schemes

void finish_scheme_load(WebKitURISchemeRequest* request, const std::expected<SchemeResponse, std::string>& answer) {
    if (!answer) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, answer.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const std::string type = answer->content_type.empty() ? "application/octet-stream" : answer->content_type;
    const auto length = static_cast<gint64>(answer->body.size());
    GBytes* bytes = owned_bytes(answer->body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer->status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// A load of an address of a scheme a plugin serves: only pages of the app's
// own origin may load them; the plugin answers from any thread, and the load
// is finished on the UI thread.
void serve_plugin_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    auto window = app->window_of_view(webkit_uri_scheme_request_get_web_view(request));
    if (!window || !window->page_is_own()) return refuse_ipc(request, "Only the app's own pages load this address.");
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SchemeRequest asked{webkit_uri_scheme_request_get_uri(request), method ? method : "GET"};
    g_object_ref(request);
    const bool served = app->serve_scheme(
        webkit_uri_scheme_request_get_scheme(request), std::move(asked),
        [app, request](std::expected<SchemeResponse, std::string> answer) {
            app->run_on_ui([request, answer = std::move(answer)] {
                finish_scheme_load(request, answer);
                g_object_unref(request);
            });
        });
    if (!served) {
        refuse_ipc(request, "No plugin serves this address.");
        g_object_unref(request);
    }
}

// How long a call sent in pieces waits for its next piece before it is
// taken as broken off.
constexpr std::chrono::milliseconds kPieceWait{15000};

// Answers a call's held requests with `text` (the command's answer), or
// keeps it for the call's next piece when none is held.
void answer_piece_call(const std::weak_ptr<WindowImpl>& weak, std::uint64_t id, const std::shared_ptr<PieceCall>& call,
                       std::string text) {
    call->body->cut();
    if (call->held.empty()) {
        call->answer = std::move(text);
        return;
    }
    for (WebKitURISchemeRequest* held : std::exchange(call->held, {})) finish_ipc(held, text);
    if (auto w = weak.lock())
        if (auto it = w->piece_calls.find(id); it != w->piece_calls.end() && it->second == call) w->piece_calls.erase(it);
}

// Told (on the command's thread) that piece `seq` was read to its end: its
// request is answered with the number of the piece the host waits for next.
std::function<void()> piece_consumed(std::shared_ptr<PieceCall> call, WebKitURISchemeRequest* request, std::uint64_t seq) {
    return [call = std::move(call), request, seq] {
        post_ui([call, request, seq] {
            auto it = std::find(call->held.begin(), call->held.end(), request);
            if (it == call->held.end()) return;  // answered already
            call->held.erase(it);
            finish_ipc(request, "{\"next\":" + std::to_string(seq + 1) + "}\n");
        });
    };
}

// A following piece of a call: its body is the next bytes of the byte array.
void continue_piece_call(WindowImpl& window, WebKitURISchemeRequest* request, const std::string& name, std::uint64_t id,
                         std::uint64_t seq, bool last) {
    auto it = window.piece_calls.find(id);
    if (it == window.piece_calls.end() || it->second->page != window.page_generation || it->second->command != name)
        return refuse_ipc(request, "refused");
    auto call = it->second;
    g_object_ref(request);
    if (call->answer) {
        window.piece_calls.erase(it);
        return finish_ipc(request, std::move(*call->answer));
    }
    call->held.push_back(request);
    // A piece out of order or after the last cuts the body: this request
    // then gets the command's refusal, as the held ones do.
    call->body->add(seq, std::make_unique<GioBodyStream>(webkit_uri_scheme_request_get_http_body(request),
                                                         std::vector<std::uint8_t>{}, 0),
                    last, piece_consumed(call, request, seq));
}

// Bytes over this size are answered in pieces of kAnswerPiece. WebKit reads
// an answer's stream as fast as it can and carries it to the page in blocks
// of a few KB, each its own message, so every block the page has not taken
// in yet waits in the host: a whole 20 MB answer held 8-15 MB there at its
// peak. One piece at a time holds at most a piece.
constexpr std::uint64_t kAnswerPiecedOver = 4 * 1024 * 1024;
constexpr std::uint64_t kAnswerPiece = 2 * 1024 * 1024;

// Ends the answer `id` when the page has asked for none of its pieces since
// `given` bytes were given, kPieceWait later: a page that stopped asking
// (its call failed, it was reloaded) leaves no file open.
void arm_answer_wait(const std::weak_ptr<WindowImpl>& weak, std::uint64_t id, const std::shared_ptr<AnswerPieces>& pieces) {
    struct Wait {
        std::weak_ptr<WindowImpl> window;
        std::uint64_t id;
        std::weak_ptr<AnswerPieces> pieces;
        std::uint64_t given;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kPieceWait.count()),
        [](gpointer data) -> gboolean {
            const auto* wait = static_cast<Wait*>(data);
            auto window = wait->window.lock();
            auto pieces = wait->pieces.lock();
            if (window && pieces && pieces->given == wait->given)
                if (auto it = window->answer_pieces.find(wait->id); it != window->answer_pieces.end() && it->second == pieces)
                    window->answer_pieces.erase(it);
            return G_SOURCE_REMOVE;
        },
        new Wait{weak, id, pieces, pieces->given}, [](gpointer data) { delete static_cast<Wait*>(data); });
}

// Cuts the next piece, at most kAnswerPiece, off what is left of an answer:
// through a descriptor of its own while bytes remain after it, else the rest
// itself (which leaves nothing). Nothing when no descriptor could be made.
std::optional<FileBytes> next_answer_piece(AnswerPieces& pieces) {
    const std::uint64_t size = std::min(kAnswerPiece, pieces.rest.length);
    if (size == pieces.rest.length) {
        pieces.given += size;
        return std::exchange(pieces.rest, FileBytes());
    }
    const int fd = ::dup(pieces.rest.fd);
    if (fd < 0) return std::nullopt;
    FileBytes piece(fd, pieces.rest.offset, size);
    pieces.rest.offset += size;
    pieces.rest.length -= size;
    pieces.given += size;
    return piece;
}

// Answers a command's bytes from `file`, after {"ok": head, "binary": key}
// and a line feed. Over kAnswerPiecedOver the first answer carries only the
// first piece and says in "more" its number and the bytes' whole length;
// the page asks for each next piece (serve_answer_piece) once it has the one
// before. On the main thread; takes over the reference to `request`.
void answer_file(const std::weak_ptr<WindowImpl>& weak, std::uint64_t page, const std::string& command,
                 WebKitURISchemeRequest* request, Json head, std::string key, FileBytes file) {
    Json top = Json{{"ok", std::move(head)}, {"binary", std::move(key)}};
    auto window = weak.lock();
    if (file.length > kAnswerPiecedOver && window && window->page_generation == page) {
        const std::uint64_t length = file.length;
        auto pieces = std::make_shared<AnswerPieces>();
        pieces->command = command;
        pieces->page = page;
        pieces->rest = std::move(file);
        if (auto first = next_answer_piece(*pieces)) {
            const std::uint64_t id = ++window->answer_pieces_made;
            top["more"] = Json{{"id", id}, {"length", length}};
            window->answer_pieces.emplace(id, pieces);
            arm_answer_wait(weak, id, pieces);
            file = std::move(*first);
        } else {
            file = std::move(pieces->rest);  // answered whole
        }
    }
    std::string line = dump_compact(top) + "\n";
    const std::uint64_t length = line.size() + file.length;
    finish_ipc_stream(request, file_answer_stream(std::move(line), std::move(file)), static_cast<gint64>(length));
}

// The next piece of answer `id`: its bytes from `offset`, which must be
// where the piece before ended, for the page and command that were answered.
// The last piece ends the answer.
void serve_answer_piece(WindowImpl& window, WebKitURISchemeRequest* request, const std::string& name,
                        std::uint64_t id, std::optional<std::uint64_t> offset) {
    auto it = window.answer_pieces.find(id);
    if (it == window.answer_pieces.end() || it->second->page != window.page_generation ||
        it->second->command != name || offset != it->second->given)
        return refuse_ipc(request, "refused");
    auto pieces = it->second;
    auto piece = next_answer_piece(*pieces);
    if (!piece || pieces->rest.length == 0) window.answer_pieces.erase(it);
    if (!piece) return refuse_ipc(request, "refused");
    if (pieces->rest.length > 0) arm_answer_wait(window.self, id, pieces);
    const auto size = static_cast<gint64>(piece->length);
    g_object_ref(request);
    finish_ipc_stream(request, file_answer_stream(std::string(), std::move(*piece)), size);
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    auto window = app->window_of_view(webkit_uri_scheme_request_get_web_view(request));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    // The path is /<call secret>/<command>.
    const std::size_t secret_end = window ? 1 + window->secret_size() : 0;
    if (!window || !window->page_is_own() || !method || std::string_view(method) != "POST" ||
        path.size() < secret_end + 2 || !window->has_secret(std::string_view(path).substr(1)) ||
        path[secret_end] != '/')
        return refuse_ipc(request, "refused");
    char* unescaped = g_uri_unescape_string(path.c_str() + secret_end + 1, nullptr);
    if (!unescaped) return refuse_ipc(request, "refused");
    std::string name(unescaped);
    g_free(unescaped);

    // A large byte array may come in pieces: the first request is the call
    // (its argument line and the first piece), each next one only bytes.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The next piece of an answer given in pieces.
    if (const auto answer_id = query_number(uri, "answer"))
        return serve_answer_piece(*window, request, name, *answer_id, query_number(uri, "offset"));
    const std::optional<std::uint64_t> piece_id = query_number(uri, "piece");
    const std::optional<std::uint64_t> piece_seq = query_number(uri, "seq");
    const bool piece_last = query_number(uri, "last") == 1;
    if (piece_id.has_value() != piece_seq.has_value()) return refuse_ipc(request, "refused");
    if (piece_id && *piece_seq > 0) return continue_piece_call(*window, request, name, *piece_id, *piece_seq, piece_last);

    // A byte array whose length the page announced is left in the body for
    // the command to read as it arrives; only the argument line is read here.
    const std::optional<std::uint64_t> announced = announced_length(webkit_uri_scheme_request_get_uri(request));
    const bool body_as_stream = announced && !app->byte_key(name).empty() && app->text_key(name).empty();
    if (piece_id && (!body_as_stream || window->piece_calls.contains(*piece_id))) return refuse_ipc(request, "refused");
    std::unique_ptr<GInputStream, decltype(&g_object_unref)> body_in(
        body_as_stream ? webkit_uri_scheme_request_get_http_body(request) : nullptr, g_object_unref);
    std::vector<std::uint8_t> rest;
    std::vector<std::uint8_t> body;
    if (body_in) {
        std::uint8_t block[4096];
        for (;;) {
            const gssize n = g_input_stream_read(body_in.get(), block, sizeof block, nullptr, nullptr);
            if (n < 0) return refuse_ipc(request, "unreadable body");
            if (n == 0) break;
            const auto end = block + n;
            const auto nl = std::find(block, end, std::uint8_t('\n'));
            body.insert(body.end(), block, nl == end ? end : nl + 1);
            if (nl != end) {
                rest.assign(nl + 1, end);
                break;
            }
        }
    }
    // The body is read into blocks (WebKit's body stream tells no length), each
    // twice the size read so far, then put into one buffer of the exact size,
    // whose byte part later leaves it without a copy: no buffer is zero-filled
    // or copied again as it grows.
    if (GInputStream* in = body_as_stream ? nullptr : webkit_uri_scheme_request_get_http_body(request)) {
        goffset announced = -1;
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
            announced = soup_message_headers_get_content_length(headers);
        std::vector<std::pair<std::unique_ptr<std::uint8_t[]>, std::size_t>> blocks;
        std::size_t total = 0;
        std::size_t block_size = announced > 0 ? static_cast<std::size_t>(announced) : 65536;
        gssize n = 0;
        do {
            auto block = std::make_unique_for_overwrite<std::uint8_t[]>(block_size);
            std::size_t filled = 0;
            while (filled < block_size &&
                   (n = g_input_stream_read(in, block.get() + filled, block_size - filled, nullptr, nullptr)) > 0)
                filled += static_cast<std::size_t>(n);
            total += filled;
            blocks.emplace_back(std::move(block), filled);
            block_size = std::max<std::size_t>(65536, total);
        } while (n > 0);
        g_object_unref(in);
        if (n < 0) return refuse_ipc(request, "unreadable body");
        body.reserve(total);
        for (const auto& [block, size] : blocks) body.insert(body.end(), block.get(), block.get() + size);
    }
    const auto newline = std::find(body.begin(), body.end(), std::uint8_t('\n'));
    const std::size_t line = newline == body.end() ? std::string::npos : static_cast<std::size_t>(newline - body.begin());
    std::optional<CallArgs> args;
    if (line != std::string::npos) {
        const std::string_view text(reinterpret_cast<const char*>(body.data()), line);
        const auto first = text.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && text[first] == '{')
            if (auto parsed = CallArgs::parse(text)) args = std::move(*parsed);
    }
    // A text command may come as a delta of the page's last text, or name its
    // text to be kept for the next one: the text is kept once the command took
    // it; any failure forgets the kept text, so the page's next send is whole.
    std::shared_ptr<KeptText> to_keep;
    std::shared_ptr<std::function<void(bool)>> settled;
    const TextLimit* delta_limit = nullptr;
    std::optional<TextDelta> delta;
    std::optional<std::string> delta_refusal;
    // A read whose text answer the page names is kept as that page's next base.
    std::optional<std::string> keep_answer_as;
    if (args && !app->text_key(name).empty()) {
        auto taken = take_text_delta(args->object);
        if (!taken) delta_refusal = taken.error();
        else if (*taken && !(delta_limit = app->text_delta_limit(name))) delta_refusal = kDeltaNotTaken;
        else delta = std::move(*taken);
    } else if (args && app->text_delta_base(name)) {
        auto taken = take_text_delta(args->object);
        if (!taken) delta_refusal = taken.error();
        else if (*taken && (*taken)->base) delta_refusal = kDeltaMalformed;
        else if (*taken) keep_answer_as = std::move((*taken)->save);
    }
    if (delta || delta_refusal || keep_answer_as) {
        to_keep = std::make_shared<KeptText>();
        settled = std::make_shared<std::function<void(bool)>>(
            [weak = std::weak_ptr<WindowImpl>(window), page = window->page_generation, to_keep](bool ok) {
                post_ui([weak, page, to_keep, ok] {
                    auto w = weak.lock();
                    // An answer to an earlier document's call keeps nothing for this one.
                    if (!w || w->page_generation != page) return;
                    if (ok && to_keep->text) {
                        w->kept_text = std::move(*to_keep);
                        // Readied once the window shows: a read's text is kept during the start, whose work comes first.
                        w->after_first_frame([weak, size = w->kept_text->text->size()] {
                            if (auto window = weak.lock()) window->ready_text_buffers(size);
                        });
                    } else {
                        w->kept_text.reset();
                    }
                });
            });
    }
    g_object_ref(request);
    std::shared_ptr<PieceCall> pieces;
    if (piece_id) {
        pieces = std::make_shared<PieceCall>();
        pieces->command = name;
        pieces->page = window->page_generation;
        pieces->body = std::make_shared<PieceBody>(*announced, kPieceWait);
        pieces->held.push_back(request);
        window->piece_calls.emplace(*piece_id, pieces);
    }
    // The command's JSON answer: to this request, or to those of its pieces.
    auto answer_with = [request, pieces, weak = std::weak_ptr<WindowImpl>(window), id = piece_id.value_or(0)](std::string text) {
        post_ui([request, pieces, weak, id, text = std::move(text)]() mutable {
            if (pieces) answer_piece_call(weak, id, pieces, std::move(text));
            else finish_ipc(request, std::move(text));
        });
    };
    auto state = std::make_shared<Responder::State>();
    state->sink = [answer_with, settled](bool ok, Json answer) {
        if (settled) (*settled)(ok);
        answer_with(dump_compact(Json{{ok ? "ok" : "err", std::move(answer)}}) + "\n");
    };
    // A page that can inflate may ask for a text answer compressed.
    const bool deflate_text = query_number(uri, "deflate") == 1;
    state->text_sink = [request, settled, to_keep, deflate_text,
                        keep = std::move(keep_answer_as)](std::string text) mutable {
        // One string, both kept and answered: a copy of a text of megabytes
        // costs the page's wait a fresh page fault every 4 KB.
        auto shared = std::make_shared<const std::string>(std::move(text));
        if (keep) {
            // Kept before the page has its answer, so that its next call finds it.
            *to_keep = KeptText{std::move(*keep), shared};
            (*settled)(true);
        }
        // The text goes out as it is, between its envelope's two ends, not copied into one.
        post_ui([request, deflate_text, shared = std::move(shared)]() mutable {
            std::uint64_t length = 0;
            GInputStream* answer = text_answer_stream(std::move(shared), length);
            if (deflate_text)
                finish_ipc_stream(request, deflated_stream(answer), -1, "application/zlib", length);
            else
                finish_ipc_stream(request, answer, static_cast<gint64>(length));
        });
    };
    state->file_sink = [request, weak = std::weak_ptr<WindowImpl>(window), page = window->page_generation,
                        name](Json head, std::string key, FileBytes file) {
        auto held = std::make_shared<FileBytes>(std::move(file));
        post_ui([request, weak, page, name, head = std::move(head), key = std::move(key), held]() mutable {
            answer_file(weak, page, name, request, std::move(head), std::move(key), std::move(*held));
        });
    };
    state->bytes_sink = [request](Json head, std::string key, std::vector<std::uint8_t> bytes) {
        std::string out = dump_compact(Json{{"ok", std::move(head)}, {"binary", std::move(key)}}) + "\n";
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        post_ui([request, out = std::move(out)]() mutable { finish_ipc(request, std::move(out)); });
    };
    state->on_drop = [answer_with, settled] {
        if (settled) (*settled)(false);
        answer_with(dump_compact(Json{{"err", kCommandFailed}}) + "\n");
    };
    Responder responder(std::move(state));
    if (!args) return responder.reject(Json("invalid call: expected {\"cmd\": text, \"args\": object}"));
    if (delta_refusal) return responder.reject(Json(*delta_refusal));

    // The raw bytes take the place of the byte array (or of the value sent as
    // text), when the command has one.
    const bool has_tail = body_as_stream ? !rest.empty() || *announced > 0 : line + 1 < body.size();
    const std::string text_key(app->text_key(name));
    if (const std::string key = text_key.empty() ? std::string(app->byte_key(name)) : text_key; !key.empty()) {
        if (auto slot = args->object.find(key); slot != args->object.end() && slot->is_array() &&
                                                  slot->empty() && !args->duplicates.contains(key)) {
            args->streamed_key = key;
            if (pieces) {
                pieces->body->add(0, std::make_unique<GioBodyStream>(body_in.release(), std::move(rest), 0),
                                  piece_last, piece_consumed(pieces, request, 0));
                args->streamed_body = pieces->body;
            } else if (body_as_stream) {
                args->streamed_body =
                    std::make_shared<GioBodyStream>(body_in.release(), std::move(rest), *announced);
            } else if (delta) {
                // The whole text (sent whole, or made from the kept one and
                // the new bytes), written once into a buffer of the window's
                // that both the command and, once it took the text, the page's
                // next delta read: the command gets it as if it had been sent whole.
                const std::span<const std::uint8_t> fresh(body.data() + line + 1, body.size() - line - 1);
                const std::shared_ptr<std::string> text = window->free_text_buffer();
                auto built = rebuild_text(*delta, window->kept_text ? &*window->kept_text : nullptr, fresh,
                                          *delta_limit, *text);
                body = {};
                if (!built) return responder.reject(Json(built.error()));
                args->streamed_shared_text = text;
                args->streamed_text = true;
                *to_keep = KeptText{std::move(delta->save), text};
            } else {
                body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(line + 1));
                args->streamed_bytes.emplace(std::move(body));
                args->streamed_text = !text_key.empty();
            }
        } else if (has_tail) {
            return responder.reject(Json("invalid call: expected {\"cmd\": text, \"args\": object}"));
        }
    } else if (has_tail) {
        return responder.reject(Json("invalid call: expected {\"cmd\": text, \"args\": object}"));
    }
    body = {};
    app->handle_call(window->label(), true, std::move(name), std::move(*args), std::move(responder));
}

void AppImpl::init_web_context() {
    if (web_context) return;
    // The engine's own storage (local storage, HSTS, caches) goes where it
    // always went, <data home>/<program name>, but through the one lookup
    // of the XDG folders, so a relative value cannot move it with the
    // working folder.
    const char* program = g_get_prgname() ? g_get_prgname() : "quillora";
    const auto data = xdg_data_home();
    const auto cache = xdg_cache_home();
    const std::string data_dir = data ? (*data / program).string() : std::string();
    const std::string cache_dir = cache ? (*cache / program).string() : std::string();
    if (data) make_private_folder(data_dir);
    if (cache) make_private_folder(cache_dir);
    WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
        "base-data-directory", data ? data_dir.c_str() : nullptr, "base-cache-directory",
        cache ? cache_dir.c_str() : nullptr, nullptr);
    if (const auto release = web_memory_release(); release && release->release_mb > 0 && release->poll_seconds > 0) {
        // WebKit releases critical memory (compiled code included) over the strict threshold
        // and only caches over the conservative one, each a fraction of the limit: the limit
        // is twice the release figure and the conservative band is kept narrow, so what
        // matters is the one figure. No process is ever killed for its size.
        WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(pressure, 2 * release->release_mb);
        webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.45);
        webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
        webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
        webkit_memory_pressure_settings_set_poll_interval(pressure, release->poll_seconds);
        web_context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", storage,
                                                      "memory-pressure-settings", pressure, nullptr));
        webkit_memory_pressure_settings_free(pressure);
    } else {
        web_context = webkit_web_context_new_with_website_data_manager(storage);
    }
    g_object_unref(storage);
    webkit_web_context_register_uri_scheme(web_context, "app", serve_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    webkit_web_context_register_uri_scheme(web_context, "ipc", serve_ipc, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    for (const std::string& scheme : scheme_names()) {
        webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_plugin_scheme, this, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    }
    g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
    if (automation()) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             auto* self = static_cast<AppImpl*>(data);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                                  auto* app = static_cast<AppImpl*>(d);
                                                  // A driver can connect before the idle start has built
                                                  // the windows; let the loop run until that start runs
                                                  // rather than refuse. (Inside the start itself waiting
                                                  // could never end, so it answers with what exists.)
                                                  while (app->windows_start == WindowsStart::Pending)
                                                      g_main_context_iteration(nullptr, TRUE);
                                                  if (auto w = app->window("main"))
                                                      return static_cast<WindowImpl&>(*w).view();
                                                  return nullptr;
                                              }),
                                              self);
                         }),
                         this);
    }
}

// ---------------------------------------------------------------- window building

void WindowImpl::build(const WindowConfig& config, WebKitWebContext* context, bool automation) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_default_size(win, config.width, config.height);
    if (config.min_width && config.min_height) m_min = std::pair{*config.min_width, *config.min_height};
    if (config.max_width && config.max_height) m_max = std::pair{*config.max_width, *config.max_height};
    apply_geometry();
    if (config.x && config.y) {
        gtk_window_move(win, *config.x, *config.y);
        const int scale = gtk_widget_get_scale_factor(m_window);
        m_requested_position = std::pair{*config.x * scale, *config.y * scale};
    }
    else if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(win, config.decorations);
    gtk_window_set_resizable(win, config.resizable);
    // Without a size request a fixed-size window ignores its default size.
    if (!config.resizable) gtk_widget_set_size_request(m_window, config.width, config.height);
    gtk_window_set_deletable(win, config.closable);
    gtk_window_set_keep_above(win, config.always_on_top);
    gtk_window_set_keep_below(win, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, config.skip_taskbar);
    gtk_window_set_accept_focus(win, config.focusable);
    gtk_window_set_focus_on_map(win, config.focus && config.accept_focus_on_map);
    if (config.visible_on_all_workspaces) gtk_window_stick(win);
    if (config.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window)))
            gtk_widget_set_visual(m_window, visual);
        gtk_widget_set_app_paintable(m_window, TRUE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillora", nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "quillora_log");
    const char* allow[] = {"app://localhost/*", nullptr};
    const auto binary = m_app.binary_commands();
    m_secret = new_call_secret();
    const std::string shim = page_shim_script(m_label, binary, m_app.text_commands(), m_secret);
    WebKitUserScript* script = webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          content, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                          nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, automation);
    // Voice memos and in-page dictation record from the microphone; which page
    // may use it is decided per request below.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    m_transparent = config.transparent;
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

    // Signal handlers get a weak handle: answers and events for a window
    // that is gone are dropped.
    auto* weak = new std::weak_ptr<WindowImpl>(self);
    auto free_weak = [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowImpl>*>(data); };
    g_signal_connect_data(content, "script-message-with-reply-received::quillora", G_CALLBACK(on_message), weak,
                          free_weak, GConnectFlags(0));
    g_signal_connect(content, "script-message-received::quillora_log", G_CALLBACK(on_log), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
    g_signal_connect(m_view, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(m_view, "run-file-chooser", G_CALLBACK(run_file_chooser), nullptr);
    // Connected before the view's own handlers run, so a press on an edge is
    // the window's and never reaches the page.
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_edge_press), this);
    g_signal_connect(m_view, "motion-notify-event", G_CALLBACK(on_edge_motion), this);
    m_alive = true;
    apply_background();
    if (m_transparent)
        m_composited_handler = g_signal_connect_swapped(
            gtk_widget_get_screen(m_window), "composited-changed",
            G_CALLBACK(+[](WindowImpl* self) { self->apply_background(); }), this);

    std::string url = config.url;
    if (url.find("://") == std::string::npos) {
        while (!url.empty() && url.front() == '/') url.erase(0, 1);
        url = std::string(kOrigin) + "/" + url;
    }
    if (blank_page_asked()) load_blank_page();
    else load_own_page(url);
    apply_test_zoom();
    if (config.visible) {
        gtk_widget_show_all(m_window);
    } else {
        gtk_widget_show(GTK_WIDGET(m_view));
        gtk_widget_realize(m_window);
    }
    if (config.maximized) gtk_window_maximize(win);
    if (config.fullscreen) gtk_window_fullscreen(win);
}

void WindowImpl::request_close() {
    if (!m_alive || m_closing) return;
    m_closing = true;
    WindowEvent event{WindowEvent::Kind::CloseRequested, m_label};
    m_app.fire(event);
    const bool host_keeps = event.prevent_close;
    auto weak = new std::weak_ptr<WindowImpl>(self);
    struct Pending {
        std::weak_ptr<WindowImpl> window;
        bool host_keeps;
    };
    auto* pending = new Pending{*weak, host_keeps};
    delete weak;
    const char* body = "return window.__QUILLORA_HOST_CLOSE__ ? await window.__QUILLORA_HOST_CLOSE__() : false;";
    webkit_web_view_call_async_javascript_function(
        m_view, body, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            bool page_keeps = false;
            if (value) {
                page_keeps = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                g_object_unref(value);
            }
            if (error) g_error_free(error);
            auto w = p->window.lock();
            if (!w || !w->is_alive()) return;
            w->m_closing = false;
            if (!p->host_keeps && !page_keeps) w->destroy();
        },
        pending);
}

gboolean WindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WindowImpl*>(data)->request_close();
    return TRUE;  // the close request decides
}

void WindowImpl::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    if (!self->m_alive) return;
    self->m_alive = false;
    self->forget_texts();
    self->cut_piece_calls();
    self->m_pin.reset();
    if (self->m_composited_handler) g_signal_handler_disconnect(gtk_widget_get_screen(self->m_window), self->m_composited_handler);
    self->m_composited_handler = 0;
    auto keep = self->self.lock();  // the app drops its reference below
    self->m_app.window_destroyed(self);
}

// A window without decorations has no frame for the window manager to
// resize it by; the outermost pixels of its view act as that frame, as long
// as the window may be resized and fills neither the screen nor its half.
std::optional<GdkWindowEdge> WindowImpl::resize_edge_at(double x, double y) const {
    constexpr double kBorder = 4;
    GtkWindow* win = GTK_WINDOW(m_window);
    if (!m_alive || gtk_window_get_decorated(win) || !gtk_window_get_resizable(win)) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(m_window);
    if (!gdk || (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                                               GDK_WINDOW_STATE_TILED)))
        return std::nullopt;
    const double width = gtk_widget_get_allocated_width(GTK_WIDGET(m_view));
    const double height = gtk_widget_get_allocated_height(GTK_WIDGET(m_view));
    const bool left = x < kBorder, right = x >= width - kBorder, top = y < kBorder, bottom = y >= height - kBorder;
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

gboolean WindowImpl::on_edge_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    const auto edge = self->resize_edge_at(event->x, event->y);
    if (!edge) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(self->m_window), *edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

gboolean WindowImpl::on_edge_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    const auto edge = self->resize_edge_at(event->x, event->y);
    if (!edge && !self->m_edge_cursor) return FALSE;
    GdkWindow* target = event->window ? event->window : gtk_widget_get_window(widget);
    if (!edge) {
        // Back to the page's own pointer, which it sets again as it moves on.
        gdk_window_set_cursor(target, nullptr);
        self->m_edge_cursor = false;
        return FALSE;
    }
    static constexpr std::pair<GdkWindowEdge, const char*> kNames[] = {
        {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"}, {GDK_WINDOW_EDGE_NORTH, "n-resize"},
        {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"}, {GDK_WINDOW_EDGE_WEST, "w-resize"},
        {GDK_WINDOW_EDGE_EAST, "e-resize"},        {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
        {GDK_WINDOW_EDGE_SOUTH, "s-resize"},       {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"}};
    for (const auto& [known, name] : kNames)
        if (known == *edge) {
            GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(target), name);
            gdk_window_set_cursor(target, cursor);
            if (cursor) g_object_unref(cursor);
        }
    self->m_edge_cursor = true;
    return TRUE;
}

gboolean WindowImpl::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    x *= scale;
    y *= scale;
    const int w = event->width * scale, h = event->height * scale;
    if (x != self->m_last_x || y != self->m_last_y) {
        // The first position a window gets, and the one the program asked
        // for, are its placement (by the toolkit and the window manager);
        // only other positions are moves.
        const bool first = self->m_last_x == INT32_MIN;
        const bool requested = self->m_requested_position == std::pair{x, y};
        self->m_last_x = x;
        self->m_last_y = y;
        if (!first && !requested) {
            self->m_requested_position.reset();
            WindowEvent moved{WindowEvent::Kind::Moved, self->m_label, x, y};
            self->m_app.fire(moved);
        }
    }
    if (w != self->m_last_w || h != self->m_last_h) {
        self->m_last_w = w;
        self->m_last_h = h;
        WindowEvent resized{WindowEvent::Kind::Resized, self->m_label, 0, 0, w, h};
        self->m_app.fire(resized);
    }
    return FALSE;
}

gboolean WindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No page opens windows of its own.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (is_own_origin(uri)) return FALSE;
    // The page's download links (its exports) save their blob as a download, as in a browser.
    if (is_own_blob(uri)) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    if (uri && !self->m_allowed_uri.empty() && self->m_allowed_uri == uri) return FALSE;
    g_printerr("[quillora] navigation to another origin refused in window %s\n", self->m_label.c_str());
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void WindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A new document: the old page's listeners are gone with it, and
        // so is the text kept for its deltas.
        self->listeners.clear();
        self->forget_texts();
        self->cut_piece_calls();
        ++self->page_generation;
        self->m_allowed_uri.clear();
        if (!self->m_frame_tick_added) {
            self->m_frame_tick_added = true;
            gtk_widget_add_tick_callback(GTK_WIDGET(self->m_view), on_frame_tick, self, nullptr);
        }
    } else if (event == WEBKIT_LOAD_FINISHED) {
        self->run_test_hook();
    }
}

void WindowImpl::on_view_close(WebKitWebView*, gpointer data) { static_cast<WindowImpl*>(data)->destroy(); }

// The main window's own page may record sound (voice memos, dictation that
// falls back to recording); nothing else is granted: no camera, no screen,
// no location, no other window and no page of another origin.
gboolean WindowImpl::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    const bool sound_only = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
                            webkit_user_media_permission_is_for_audio_device(
                                WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
                            !webkit_user_media_permission_is_for_video_device(
                                WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
                            !webkit_user_media_permission_is_for_display_device(
                                WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
    if (sound_only && self->m_label == "main" && is_own_origin(webkit_web_view_get_uri(view)))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void WindowImpl::run_test_hook() {
    // Test-only: with QUILLORA_TEST_HOOKS=<dir>, a finished load of window
    // <label> runs <dir>/<label>.js (an async function body) in the page and
    // writes its JSON result to <dir>/<label>.result.json.
    if (m_app.test_hooks_dir().empty()) return;
    const std::string base = m_app.test_hooks_dir() + "/" + m_label;
    write_file_atomically(base + ".loaded", webkit_web_view_get_uri(m_view) ? webkit_web_view_get_uri(m_view) : "");
    const std::string body = read_file(base + ".js");
    if (body.empty()) return;
    std::remove((base + ".js").c_str());
    auto* target = new std::string(base + ".result.json");
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "\n})());";
    webkit_web_view_call_async_javascript_function(
        m_view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> path(static_cast<std::string*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::string out;
            if (value) {
                char* s = jsc_value_to_string(value);
                out = s ? s : "null";
                g_free(s);
                g_object_unref(value);
            } else {
                out = Json{{"hookError", error ? error->message : "unknown"}}.dump();
            }
            if (error) g_error_free(error);
            write_file_atomically(*path, out);
        },
        target);
}

// ---------------------------------------------------------------- the command channel

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::weak_ptr<WindowImpl> window;
};

void release_reply(PendingReply* p) {
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->context);
    delete p;
}

gboolean WindowImpl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
    auto window = static_cast<std::weak_ptr<WindowImpl>*>(data)->lock();
    if (!window || !window->m_alive) return FALSE;

    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), window};
    auto state = std::make_shared<Responder::State>();
    // The answer travels to the UI thread; a web view that is gone by then
    // gets nothing, and the reply is released either way.
    auto send = [pending](std::string text) {
        post_ui([pending, text = std::move(text)] {
            auto w = pending->window.lock();
            if (w && w->is_alive()) {
                JSCValue* v = jsc_value_new_string(pending->context, text.c_str());
                webkit_script_message_reply_return_value(pending->reply, v);
                g_object_unref(v);
            }
            release_reply(pending);
        });
    };
    state->sink = [send](bool ok, Json answer) { send(dump_compact(Json{{ok ? "ok" : "err", std::move(answer)}})); };
    state->text_sink = [send](std::string text) {
        static constexpr std::string_view kHead = "{\"ok\":";
        std::string message;
        message.reserve(kHead.size() + text.size() + 1);
        message.append(kHead).append(text).push_back('}');
        text = {};
        send(std::move(message));
    };
    state->on_drop = [send] { send(dump_compact(Json{{"err", kCommandFailed}})); };
    Responder responder(std::move(state));

    std::string name;
    CallArgs args;
    bool well_formed = false;
    // Only the top frame's host object knows the secret: a call without it
    // is treated as one from another origin, which the grants refuse.
    bool from_host_object = false;
    if (jsc_value_is_string(value)) {
        char* raw = jsc_value_to_string(value);
        std::string_view message = raw ? std::string_view(raw) : std::string_view();
        from_host_object = window->has_secret(message);
        if (from_host_object) message.remove_prefix(window->secret_size());
        auto call = window->m_app.parse_call(message);
        g_free(raw);
        if (call) {
            name = std::move(call->first);
            args = std::move(call->second);
            well_formed = true;
        }
    }
    if (!well_formed) {
        responder.reject(Json("invalid call: expected {\"cmd\": text, \"args\": object}"));
        return TRUE;
    }
    window->m_app.handle_call(window->m_label, from_host_object && window->page_is_own(), std::move(name),
                              std::move(args), std::move(responder));
    return TRUE;
}

void WindowImpl::on_log(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<WindowImpl*>(data);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    char* raw = jsc_value_to_string(value);
    std::string level = "log", message = raw ? raw : "";
    g_free(raw);
    if (auto parsed = parse_strict_json(message); parsed && parsed->is_object()) {
        level = parsed->value("level", "log");
        message = parsed->value("message", "");
    }
    g_printerr("[page %s] %s: %s\n", self->m_label.c_str(), level.c_str(), message.c_str());
}

// ---------------------------------------------------------------- monitors

Json WindowImpl::current_monitor() const {
    if (!m_alive) return nullptr;
    GtkWindow* window = GTK_WINDOW(m_window);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return nullptr;
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    auto rect = [scale](const GdkRectangle& r) {
        return Json{{"position", {{"x", r.x * scale}, {"y", r.y * scale}}},
                    {"size", {{"width", r.width * scale}, {"height", r.height * scale}}}};
    };
    const char* model = gdk_monitor_get_model(monitor);
    Json out = rect(geometry);
    out["name"] = model ? Json(model) : Json(nullptr);
    out["workArea"] = rect(work);
    out["scaleFactor"] = static_cast<double>(scale);
    return out;
}

// ---------------------------------------------------------------- run

void AppImpl::run() {
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* app = static_cast<AppImpl*>(data);
            app->windows_start = WindowsStart::Running;
            app->start_windows_and_setup();
            app->windows_start = WindowsStart::Done;
            return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    App::exit(0);
}

}  // namespace

// ---------------------------------------------------------------- Builder

std::expected<App*, std::string> Builder::build(AppContext context) {
    if (g_app) return std::unexpected(std::string("the application is built already"));
    auto shared = std::make_shared<const AppContext>(std::move(context));
    auto* app = new AppImpl(shared, take_parts());  // lives for the whole process
    g_app = app;
    // Plugins first: the single-instance plugin hands a second start over
    // and ends it before any display or window is touched.
    if (auto plugins = app->init_plugins(); !plugins) return std::unexpected(plugins.error());
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
    // The engine's one-time set-up runs inside the first class set-up of its
    // types, under GLib's type lock, and (started by a driver) looks up
    // GIO's socket address types. The desktop's colour scheme is read over
    // a bus connection made on a GLib worker thread, which looks up the
    // same types; were both first at once, each would wait for the other
    // for ever and the program would never show its window. So the engine
    // is set up before that thread exists.
    app->init_web_context();
    follow_desktop_color_scheme();
    return app;
}

GtkWindow* gtk_window_of(const Window& window) {
    auto* impl = dynamic_cast<const WindowImpl*>(&window);
    return impl ? impl->gtk() : nullptr;
}

WebKitWebView* web_view_of(const Window& window) {
    auto* impl = dynamic_cast<const WindowImpl*>(&window);
    return impl ? impl->view() : nullptr;
}

}  // namespace quillora::framework
