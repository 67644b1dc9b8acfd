// The attachment bench's traffic in a bare WebKitGTK window with a plain
// scheme handler and no code of the program: five times, 20 MB sent from the
// page in 2 MB pieces (one request each, each after the one before was
// answered, as the program's page sends them) and written to a file, then the
// file read back by the page in 2 MB pieces the same way. Prints the process's
// peak resident memory before and after, which the attachment bench prints
// beside the program's host as the growth WebKitGTK itself brings:
//   bare growth <KiB> KiB (peak <before> -> <after> KiB)
// Needs a display, as the attachment bench does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "proc_status.hpp"

namespace {

std::string g_file;  // where the pieces go, and what the page reads back
constexpr std::size_t kPiece = 2 * 1024 * 1024;
int g_fd = -1;

using quillora::bench::status_kib;

void answer(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
            const char* type = "application/octet-stream") {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void answer_text(WebKitURISchemeRequest* request, const char* text) {
    answer(request, g_memory_input_stream_new_from_data(g_strdup(text), -1, g_free), -1);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/") {
        answer(request, g_memory_input_stream_new_from_data("<!doctype html><html><body>bare</body></html>", -1, nullptr),
               -1, "text/html");
    } else if (path == "/put") {
        // A piece: its body read as it comes, in the program's block size,
        // and written to the file (started anew by the first piece).
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        if (std::string(uri).find("seq=0") != std::string::npos) {
            if (g_fd >= 0) ::close(g_fd);
            g_fd = ::open(g_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        }
        GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
        static char block[256 * 1024];
        gssize n = 0;
        while (body && (n = g_input_stream_read(body, block, sizeof block, nullptr, nullptr)) > 0)
            if (::write(g_fd, block, static_cast<std::size_t>(n)) != n) n = -1;
        if (body) g_object_unref(body);
        if (std::string(uri).find("last=1") != std::string::npos) ::fsync(g_fd);
        answer_text(request, n < 0 ? "failed" : "ok");
    } else if (path == "/get") {
        // A piece of the file back, 2 MB from the offset asked for (one request
        // each, each after the one before was taken, as the program's page
        // reads a large answer), read into memory and answered from there.
        const std::string uri = webkit_uri_scheme_request_get_uri(request);
        const auto at = uri.find("offset=");
        const off_t offset = at == std::string::npos ? 0 : std::strtoll(uri.c_str() + at + 7, nullptr, 10);
        const int fd = ::open(g_file.c_str(), O_RDONLY | O_CLOEXEC);
        auto* piece = static_cast<char*>(g_malloc(kPiece));
        const ssize_t n = fd < 0 ? -1 : ::pread(fd, piece, kPiece, offset);
        if (fd >= 0) ::close(fd);
        if (n < 0) {
            g_free(piece);
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "unreadable");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        answer(request, g_memory_input_stream_new_from_data(piece, n, g_free), n);
    } else {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

constexpr const char* kTraffic = R"JS(
    const n = 20 * 1024 * 1024, piece = 2 * 1024 * 1024;
    const bytes = new Uint8Array(n);
    for (let i = 0; i < n; i++) bytes[i] = (i * 31 + (i >> 13)) & 255;
    const before = await (await fetch('bare://page/mark?before', { method: 'POST' })).text();
    for (let run = 0; run < 5; run++) {
      for (let seq = 0, start = 0; start < n; seq++, start += piece) {
        const last = start + piece >= n ? '&last=1' : '';
        const r = await fetch('bare://page/put?seq=' + seq + last, { method: 'POST', body: bytes.slice(start, start + piece) });
        if ((await r.text()) !== 'ok') return 'piece refused';
      }
      const got = new Uint8Array(n);
      for (let at = 0; at < n; at += piece) {
        const back = new Uint8Array(await (await fetch('bare://page/get?offset=' + at, { method: 'POST' })).arrayBuffer());
        if (back.length !== Math.min(piece, n - at)) return 'length mismatch';
        got.set(back, at);
      }
      for (let k = 0; k < n; k += 4099) if (got[k] !== bytes[k]) return 'content mismatch';
    }
    return before;)JS";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    char folder[] = "/tmp/quillora-bare-attachment-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    g_file = std::string(folder) + "/file.bin";
    WebKitWebContext* context = webkit_web_context_new();
    long before = -1;
    webkit_web_context_register_uri_scheme(
        context, "bare",
        +[](WebKitURISchemeRequest* request, gpointer data) {
            // The peak before the traffic, taken once the page's own 20 MB is made.
            if (std::string(webkit_uri_scheme_request_get_path(request)) == "/mark") {
                *static_cast<long*>(data) = status_kib("VmHWM:");
                if (std::getenv("QUILLORA_BENCH_MEMORY")) std::printf("before: rss %ld anon %ld file %ld shmem %ld\n", status_kib("VmRSS:"), status_kib("RssAnon:"), status_kib("RssFile:"), status_kib("RssShmem:"));
                return answer_text(request, "marked");
            }
            serve(request, data);
        },
        &before, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 780);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/");
    while (webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view))) g_main_context_iteration(nullptr, TRUE);

    struct Outcome {
        bool done = false;
        std::string text;
    } outcome;
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view), kTraffic, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            char* text = value ? jsc_value_to_string(value) : nullptr;
            out->text = text ? text : (error ? error->message : "no answer");
            g_free(text);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            out->done = true;
        },
        &outcome);
    while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
    const long after = status_kib("VmHWM:");
    if (g_fd >= 0) ::close(g_fd);
    std::remove(g_file.c_str());
    ::rmdir(folder);
    if (outcome.text != "marked") {
        std::printf("bare failed: %s\n", outcome.text.c_str());
        return 1;
    }
    std::printf("bare growth %ld KiB (peak %ld -> %ld KiB)\n", after - before, before, after);
    if (std::getenv("QUILLORA_BENCH_MEMORY")) std::printf("after: rss %ld anon %ld file %ld shmem %ld\n", status_kib("VmRSS:"), status_kib("RssAnon:"), status_kib("RssFile:"), status_kib("RssShmem:"));
    return 0;
}
