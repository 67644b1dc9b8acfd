// Runs an async script body in a page and waits for its answer, for the
// benchmarks that time commands from a real page.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace quillora::bench {

// The body's result as JSON text, or "error: <message>".
inline std::string run_page_script(WebKitWebView* view, const std::string& body) {
    struct Out {
        bool done = false;
        std::string text;
    } out;
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "\n})());";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* o = static_cast<Out*>(data);
            GError* error = nullptr;
            if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &error)) {
                char* s = jsc_value_to_string(v);
                o->text = s ? s : "";
                g_free(s);
                g_object_unref(v);
            } else {
                o->text = std::string("error: ") + (error ? error->message : "?");
            }
            if (error) g_error_free(error);
            o->done = true;
        },
        &out);
    while (!out.done) g_main_context_iteration(nullptr, TRUE);
    return out.text;
}

}  // namespace quillora::bench
