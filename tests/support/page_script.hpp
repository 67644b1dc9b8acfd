#pragma once

// Runs script in a page from a host test or benchmark. Header only: the
// benchmarks use it without the test fixtures library.

#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace quillora::test_support {

struct PageScriptResult {
    bool done = false;  // false: no answer within the time given
    bool ok = false;    // the function resolved
    std::string text;   // its result as JSON text, else the script's error message
};

// Runs an async function body in the page and waits for its result, turned
// into JSON text by the page, iterating the default main context meanwhile
// (so the host answers the page's calls at once). A late answer after a
// timeout lands in state of its own.
inline PageScriptResult run_page_script(WebKitWebView* view, const std::string& body, guint timeout_seconds = 60) {
    auto result = std::make_shared<PageScriptResult>();
    const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "\n})());";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<PageScriptResult>> holder(static_cast<std::shared_ptr<PageScriptResult>*>(data));
            PageScriptResult& out = **holder;
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error)) {
                char* s = jsc_value_to_string(value);
                out.ok = true;
                out.text = s ? s : "null";
                g_free(s);
                g_object_unref(value);
            } else {
                out.text = error ? error->message : "?";
            }
            if (error) g_error_free(error);
            out.done = true;
        },
        new std::shared_ptr<PageScriptResult>(result));
    bool expired = false;
    const guint timer = g_timeout_add_seconds(
        timeout_seconds, +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!result->done && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(timer);
    return *result;
}

}  // namespace quillora::test_support
