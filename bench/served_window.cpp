// A bare WebKitGTK window, with none of the program's host code (only its table
// of content types), that serves a folder through a plain "app" scheme handler
// and shows one page of it. The
// memory bench runs the built interface in it beside a trivial page and beside
// the interface's own finished markup without its scripts, so what the web
// process holds can be told apart from what the program's host adds. Its
// WebKit processes get the program's heap and script compiler settings.
//
//   served_window FOLDER PAGE [--dump FILE]
//
// Prints "painted" once the page is on screen: for a page that starts the
// interface, once its shell and page are in and two frames later; for any
// other page, two frames after its load. With --dump, the document's markup
// as it stands then is written to FILE first.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/heap_trim.hpp"
#include "framework/assets.hpp"

namespace {

std::string g_folder;
const char* g_dump = nullptr;

void serve(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    gchar* data = nullptr;
    gsize length = 0;
    // The folder is the bench's own build output; a path that climbs out of it is refused.
    if (path.find("..") != std::string::npos ||
        !g_file_get_contents((g_folder + path).c_str(), &data, &length, nullptr)) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(length), g_free);
    const std::string type = quillora::framework::mime_type_for(path);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), type.c_str());
    g_object_unref(stream);
}

// Waits for the interface's shell where the page starts it and then for its
// document to stay unchanged for half a second (the shell draws its page in
// a later chunk), then two frames.
constexpr const char* kWaitForPaint = R"JS(
const starts = document.querySelector('template#start-after-first-frame, script[type="module"]');
for (let i = 0; starts && i < 2000 && !document.querySelector('[data-testid="app-root"]'); i++) {
  await new Promise((ok) => setTimeout(ok, 5));
}
if (starts) {
  let changed = performance.now();
  const observer = new MutationObserver(() => { changed = performance.now(); });
  observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  const began = performance.now();
  while (performance.now() - changed < 500 && performance.now() - began < 10000) {
    await new Promise((ok) => setTimeout(ok, 50));
  }
  observer.disconnect();
}
await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
return '<!doctype html>' + document.documentElement.outerHTML;
)JS";

void painted(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::fprintf(stderr, "served_window: %s\n", error ? error->message : "no answer");
        if (error) g_error_free(error);
        std::exit(1);
    }
    if (g_dump) {
        char* markup = jsc_value_to_string(value);
        if (!g_file_set_contents(g_dump, markup, -1, nullptr)) {
            std::fprintf(stderr, "served_window: cannot write %s\n", g_dump);
            std::exit(1);
        }
        g_free(markup);
    }
    g_object_unref(value);
    std::printf("painted\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // The WebKit processes start from the environment the program gives its own.
    quillora::common::keep_heaps_trimmed();
    gtk_init(&argc, &argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: served_window FOLDER PAGE [--dump FILE]\n");
        return 2;
    }
    g_folder = argv[1];
    if (argc >= 5 && std::strcmp(argv[3], "--dump") == 0) g_dump = argv[4];

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* loaded, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         webkit_web_view_call_async_javascript_function(loaded, kWaitForPaint, -1, nullptr, nullptr,
                                                                        nullptr, nullptr, painted, nullptr);
                     }),
                     nullptr);
    const std::string uri = std::string("app://bench/") + argv[2];
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
