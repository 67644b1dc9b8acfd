// A bare WebKitGTK window showing a small page, for comparison with the
// program's start-up time and memory. Prints "loaded" when the page is in,
// then "painted <ms> <ms> <ms>" with the wall-clock times (milliseconds since
// the epoch, as the page's clock reads them) of the first frame after the load,
// of the page's navigation start and of its first contentful paint.
// With --layer the page's one element is a composited layer, as the program's
// interface has many: WebKitGTK then keeps a copy of the view's pixels in the
// window's own process (a buffer of the view's size), which a page without
// layers never makes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const bool layer = argc > 1 && std::string_view(argv[1]) == "--layer";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent e, gpointer) {
                         if (e != WEBKIT_LOAD_FINISHED) return;
                         std::printf("loaded\n");
                         std::fflush(stdout);
                         webkit_web_view_call_async_javascript_function(
                             view,
                             "return await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame("
                             "() => ok([performance.timeOrigin + performance.now(), performance.timeOrigin,"
                             " performance.timeOrigin + (performance.getEntriesByName('first-contentful-paint')[0]"
                             "?.startTime ?? performance.now())].map(Math.round).join(' ')))));",
                             -1, nullptr, nullptr, nullptr, nullptr,
                             +[](GObject* source, GAsyncResult* result, gpointer) {
                                 JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                                     WEBKIT_WEB_VIEW(source), result, nullptr);
                                 char* text = value ? jsc_value_to_string(value) : nullptr;
                                 std::printf("painted %s\n", text ? text : "0 0");
                                 std::fflush(stdout);
                                 g_free(text);
                                 if (value) g_object_unref(value);
                             },
                             nullptr);
                     }), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              layer ? "<!doctype html><html><body><div id=root style=\"will-change: transform; width: 100px;"
                                      " height: 100px; background: #eee\">Quillora</div></body></html>"
                                    : "<!doctype html><html><body><div id=root>Quillora</div></body></html>",
                              "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
}
