/*
 * Wraps the icon images built into the program in pixbufs and gives GTK the list as the windows'
 * default icon.
 */
#include "system/app_icon.hpp"

#include <gtk/gtk.h>

namespace quillora::system {

std::expected<void, std::string> set_default_window_icon() {
    GList* pixbufs = nullptr;
    for (const IconImage& image : app_icon_images()) {
        GBytes* pixels = g_bytes_new_static(image.rgba.data(), image.rgba.size());
        // Rows are packed without padding: an image 32 pixels wide has a stride of 128 bytes.
        pixbufs = g_list_append(pixbufs, gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                                   image.height, image.width * 4));
        g_bytes_unref(pixels);
    }
    if (!pixbufs) return std::unexpected(std::string("the application icon has no image"));
    gtk_window_set_default_icon_list(pixbufs);
    g_list_free_full(pixbufs, g_object_unref);
    return {};
}

}  // namespace quillora::system
