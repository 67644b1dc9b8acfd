// Build-time generator of the application icon's pixels: every PNG given
// becomes its decoded pixels, once in the toolkit's order (RGBA, not
// premultiplied) for the windows and once in the tray protocol's (ARGB32,
// network byte order), in a blob the program includes as it is. The program
// then decodes nothing at start and holds no copy of the pixels on its heap.
//
//   embed_icon_pixels <output .cpp> <output blob> <png>...   (smallest first)

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Image {
    int width;
    int height;
    std::size_t rgba;  // offsets into the blob
    std::size_t argb;
};


}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: embed_icon_pixels <output .cpp> <output blob> <png>...\n";
        return 2;
    }
    std::string blob;
    std::vector<Image> images;
    for (int i = 3; i < argc; ++i) {
        GError* error = nullptr;
        GdkPixbuf* read = gdk_pixbuf_new_from_file(argv[i], &error);
        if (!read) {
            std::cerr << argv[i] << ": " << (error ? error->message : "unreadable") << "\n";
            return 1;
        }
        GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(read, FALSE, 0, 0, 0);
        g_object_unref(read);
        const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        std::string rgba, argb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const guchar* p = pixels + y * stride + x * 4;
                rgba.append(reinterpret_cast<const char*>(p), 4);
                argb += {static_cast<char>(p[3]), static_cast<char>(p[0]), static_cast<char>(p[1]),
                         static_cast<char>(p[2])};
            }
        g_object_unref(pixbuf);
        images.push_back({width, height, blob.size(), blob.size() + rgba.size()});
        blob += rgba;
        blob += argb;
    }
    // The blob's path goes into the assembler's string as it is.
    const std::string blob_path = argv[2];
    if (blob_path.find_first_of("\"\\\n") != std::string::npos) {
        std::cerr << "embed_icon_pixels: the blob's path may hold no quote, backslash or line feed\n";
        return 2;
    }
    std::ofstream(blob_path, std::ios::binary) << blob;
    std::ofstream out(argv[1]);
    out << "// Generated from icons/hicolor by embed_icon_pixels; do not edit.\n"
        << "#include \"system/app_icon.hpp\"\n\n"
        << "asm(\".section .rodata\\n.balign 16\\n.global quillora_icon_pixels\\nquillora_icon_pixels:\\n.incbin \\\""
        << blob_path
        << "\\\"\\n.previous\\n\");\n"
        << "extern \"C\" const unsigned char quillora_icon_pixels[];\n\n"
        << "namespace quillora::system {\n\n"
        << "const std::vector<IconImage>& app_icon_images() {\n"
        << "    static const std::vector<IconImage> images = {\n";
    for (const Image& image : images) {
        const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 4;
        out << "        {" << image.width << ", " << image.height << ", {quillora_icon_pixels + " << image.rgba << ", "
            << size << "}, {quillora_icon_pixels + " << image.argb << ", " << size << "}},\n";
    }
    out << "    };\n    return images;\n}\n\n}  // namespace quillora::system\n";
    return out ? 0 : 1;
}
