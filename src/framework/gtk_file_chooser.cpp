/*
 * Answers a page's file request with a native GTK dialog. run_file_chooser asks the page for its
 * accept list, the callback hands that text to open_chooser, and answer returns the user's choice
 * to WebKit. These steps run at different turns of the main loop, so the request is passed along
 * as callback data, kept alive by one reference taken at the start and dropped in answer.
 */
#include "framework/gtk_file_chooser.hpp"

#include <gtk/gtk.h>

#include <string>

#include "framework/file_filters.hpp"

namespace quillora::framework {

namespace {

// The page-side host object keeps the `accept` of the file field last
// clicked; pages without it (another origin, a page still loading) give "".
constexpr const char* kAskAccept =
    "return typeof window.__QUILLORA_HOST_FILE_ACCEPT__ === 'function' ? "
    "String(window.__QUILLORA_HOST_FILE_ACCEPT__()) : '';";

// The engine's own titles, in its own translation.
constexpr const char* kEngineDomain = "WebKitGTK-4.1";

// Ends both lifetimes: the reference run_file_chooser took on the request and the one open_chooser
// got by creating the dialog. Any response but accept, such as closing the dialog, cancels the
// request.
void answer(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<WebKitFileChooserRequest*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        GPtrArray* names = g_ptr_array_new_with_free_func(g_free);
        for (GSList* file = files; file; file = file->next) g_ptr_array_add(names, file->data);
        g_slist_free(files);  // the names moved into the array
        // WebKit reads the names up to a null entry; g_free ignores that entry when the array is
        // released.
        g_ptr_array_add(names, nullptr);
        webkit_file_chooser_request_select_files(request, reinterpret_cast<const gchar* const*>(names->pdata));
        // Frees the names as well, so it has to follow the call that reads them.
        g_ptr_array_unref(names);
    } else {
        webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
    g_object_unref(dialog);
}

void open_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, const std::string& accept) {
    // For a view outside any window this yields the topmost widget, perhaps the view itself, hence
    // the check before the cast.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        g_dgettext(kEngineDomain, multiple ? "Select Files" : "Select File"), parent, GTK_FILE_CHOOSER_ACTION_OPEN,
        nullptr, nullptr);
    if (parent) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);

    // Either source ends up as one comma-separated list: the types image/png and image/jpeg become
    // "image/png,image/jpeg".
    std::string wanted = accept;
    if (wanted.empty()) {
        // The page could not say; the media types the engine kept still filter.
        if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
            for (; *types; ++types) wanted += std::string(wanted.empty() ? "" : ",") + *types;
    }
    bool first = true;
    for (const FileFilterSpec& spec : file_chooser_filters(wanted)) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, spec.name.c_str());
        for (const auto& pattern : spec.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
        for (const auto& type : spec.mime_types) gtk_file_filter_add_mime_type(filter, type.c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
        // The order of file_chooser_filters decides which filter is active at opening: the first
        // one.
        if (first) gtk_file_chooser_set_filter(chooser, filter);
        first = false;
    }
    if (const gchar* const* selected = webkit_file_chooser_request_get_selected_files(request); selected && *selected)
        gtk_file_chooser_select_filename(chooser, selected[0]);

    // The request's reference passes to answer here. The dialog is not released in this function,
    // since it has to outlive it.
    g_signal_connect(dialog, "response", G_CALLBACK(answer), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

gboolean run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
    // The handler returns long before the user answers, so the request needs a reference of its
    // own until then.
    g_object_ref(request);
    // The text runs as a function body, which is why kAskAccept can use a bare return. The null
    // world name selects the page's own script world, where its globals are visible.
    webkit_web_view_call_async_javascript_function(
        view, kAskAccept, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* request = static_cast<WebKitFileChooserRequest*>(data);
            auto* view = WEBKIT_WEB_VIEW(source);
            GError* error = nullptr;
            std::string accept;
            // A failed script gives null and sets error; accept then stays empty and the chooser
            // still opens, using the engine's media types.
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error)) {
                if (jsc_value_is_string(value)) {
                    char* text = jsc_value_to_string(value);
                    accept = text ? text : "";
                    g_free(text);
                }
                g_object_unref(value);
            }
            if (error) g_error_free(error);
            open_chooser(view, request, accept);
        },
        request);
    // Tells WebKit that the request is handled, so its default chooser does not open as well.
    return TRUE;
}

}  // namespace quillora::framework
