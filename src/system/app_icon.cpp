#include "system/app_icon.hpp"

#include <gtk/gtk.h>

namespace quillora::system {

std::expected<void, std::string> set_default_window_icon() {
    GList* pixbufs = nullptr;
    std::string failure;
    for (std::span<const unsigned char> png : app_icon_pngs()) {
        GError* error = nullptr;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
        if (loader && gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error)) {
            if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
                pixbufs = g_list_append(pixbufs, g_object_ref(pixbuf));
        } else if (failure.empty()) {
            failure = error ? error->message : "the image loader is unavailable";
        }
        if (error) g_error_free(error);
        if (loader) {
            gdk_pixbuf_loader_close(loader, nullptr);  // a no-op once closed
            g_object_unref(loader);
        }
    }
    if (!pixbufs) return std::unexpected("the application icon could not be read: " + failure);
    gtk_window_set_default_icon_list(pixbufs);
    g_list_free_full(pixbufs, g_object_unref);
    return {};
}

}  // namespace quillora::system
