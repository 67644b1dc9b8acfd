// The tray against a fake tray host on a private session bus.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "fake_app.hpp"
#include "system/app_icon.hpp"
#include "system/quit.hpp"
#include "system/tray.hpp"
#include "tray_host.hpp"

namespace quillora::system {
namespace {

using test::FakeApp;
using test::FakeWindow;
using test::MenuRow;
using test::PrivateBus;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// One tray per process (it lives as long as the process, as in the program):
// built while the bus has no tray host, which starts only afterwards.
class Tray : public testing::Test {
protected:
    // Everything the tests share is built here once, and the order matters: bus, address,
    // application, tray, host, and then the names read back from the bus. A failed assertion
    // returns from this function at once, leaving the later fields unset.
    static void SetUpTestSuite() {
        bus = new PrivateBus;
        // Has to precede the tray: GLib looks up the session bus address when it first connects,
        // and the connection must land on the private bus.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), TRUE);
        app = new FakeApp;
        // The test keeps a plain pointer without ownership, so the window has to be kept alive
        // elsewhere.
        main = app->add_window("main").get();
        set_widget_item_handler(*app, [](App&) { ++widget_choices; });
        // As the program does before its windows and tray exist.
        auto icon = set_default_window_icon();
        ASSERT_TRUE(icon.has_value()) << icon.error();
        // The unary plus turns each captureless lambda into a function pointer, giving the four
        // one common type for the list. They run in the order written: the items first, then the
        // menu, then the icon.
        for (auto step : {+[] { return create_tray_items(*app); }, +[] { return create_widget_item(*app, false); },
                          +[] { return build_tray_menu(*app); }, +[] { return build_tray_icon(*app); }}) {
            auto done = step();
            ASSERT_TRUE(done.has_value()) << done.error();
        }
        // Reached only when all four steps succeeded with no host on the bus. The first test
        // checks it.
        built_without_host = true;
        start_tray_host(*bus);
        // Registration arrives some time after the host starts, so the main loop is pumped until
        // the watcher has recorded a name. The next line takes front(), which needs a list that is
        // not empty.
        ASSERT_TRUE(PrivateBus::pump_until([] { return !registered_items(*bus).empty(); }));
        item = registered_items(*bus).front();
        menu_path = menu_object_path();
        // Several tests index rows 0 to 2 directly, so none starts before the menu answers with
        // three rows.
        ASSERT_TRUE(PrivateBus::pump_until([] { return menu_rows(*bus, item, menu_path).size() == 3; }));
    }

    // The bus's processes go with it (they hold the test's output open).
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }

    // Gives an empty path when the property cannot be read. g_variant_get_string accepts object
    // paths as well as strings, and its result belongs to the variant, so it is copied before the
    // unref.
    static std::string menu_object_path() {
        GVariant* v = bus->property(item, kItemPath, kItemInterface, "Menu");
        std::string path = v ? g_variant_get_string(v, nullptr) : "";
        if (v) g_variant_unref(v);
        return path;
    }
    static std::string string_property(const char* name) {
        GVariant* v = bus->property(item, kItemPath, kItemInterface, name);
        // Only a true string type is read. An absent property, or one of another type such as an
        // object path, gives "?", which shows up plainly in a failed comparison.
        std::string s = v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "?";
        if (v) g_variant_unref(v);
        return s;
    }
    static std::string tooltip_title() {
        GVariant* v = bus->property(item, kItemPath, kItemInterface, "ToolTip");
        if (!v) return "?";
        const gchar* title = nullptr;
        // The tooltip is icon name, pixmaps, title and text; the null arguments skip all but the
        // title. "&s" points into the variant, so the title is copied before the unref.
        g_variant_get(v, "(&s@a(iiay)&ss)", nullptr, nullptr, &title, nullptr);
        std::string s = title;
        g_variant_unref(v);
        return s;
    }
    static void click_icon(const char* method) {
        GVariant* r = bus->call(item, kItemPath, kItemInterface, method, g_variant_new("(ii)", 5, 5));
        // A fatal assertion leaves only this helper. The calling test goes on to its own checks.
        ASSERT_NE(r, nullptr);
        g_variant_unref(r);
    }
    static void choose(int id) {
        // Plays the host reporting a click: item id, event name, a data value and a timestamp. The
        // variadic arguments must match "(isvu)" exactly, hence 0u for the unsigned timestamp.
        GVariant* r = bus->call(item, menu_path, "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        ASSERT_NE(r, nullptr);
        g_variant_unref(r);
    }
    // Reads the layout afresh on each call and matches the start of the label, so "結束" finds "結束 /
    // Quit". Without a match it gives -1, which cannot be confused with the menu's root, id 0.
    static int id_of(const std::string& label_prefix) {
        for (const MenuRow& row : menu_rows(*bus, item, menu_path))
            if (row.label.starts_with(label_prefix)) return row.id;
        return -1;
    }

    // Static because the tray is shared by the whole suite. Whatever one test changes in the
    // window, labels or counters is seen by the next.
    static inline PrivateBus* bus = nullptr;
    static inline FakeApp* app = nullptr;
    static inline FakeWindow* main = nullptr;
    static inline std::string item, menu_path;
    static inline bool built_without_host = false;
    // Only ever counts up, so a test compares it with the value it had before.
    static inline int widget_choices = 0;
};

TEST_F(Tray, RegistersWithAHostThatAppearsLaterAndDescribesItself) {
    EXPECT_TRUE(built_without_host);
    // The watcher's record does not show that the application itself has noticed the host, so that
    // is awaited separately.
    EXPECT_TRUE(PrivateBus::pump_until([] { return tray_hosted(*app); }));
    // Compares the whole list, so a second registration would fail too.
    EXPECT_EQ(registered_items(*bus), std::vector<std::string>{item});
    EXPECT_TRUE(bus->name_has_owner(item));
    EXPECT_EQ(string_property("Id"), "quillora-tray");
    EXPECT_EQ(string_property("Status"), "Active");
    EXPECT_EQ(tooltip_title(), "Quillora · 提醒持續運作 / Reminders active");
    GVariant* is_menu = bus->property(item, kItemPath, kItemInterface, "ItemIsMenu");
    ASSERT_NE(is_menu, nullptr);
    EXPECT_FALSE(g_variant_get_boolean(is_menu));  // a left click is ours, not the menu's
    g_variant_unref(is_menu);
}

// The pixels built into the program are the icon files' own: every window's
// default icon (as the toolkit hands it to the window manager) and the tray's
// pixmaps hold each PNG's pixels, decoded here apart, in their two orders.
TEST_F(Tray, WindowsAndTrayShowTheIconFilesPixels) {
    GList* defaults = gtk_window_get_default_icon_list();
    // The loop below walks this list and the built-in images in step. Equal lengths keep `shown`
    // from running off the end.
    ASSERT_EQ(g_list_length(defaults), app_icon_images().size());
    GList* shown = defaults;
    for (const IconImage& image : app_icon_images()) {
        const std::string file = std::string(QUILLORA_ICONS) + "/" + std::to_string(image.width) + "x" +
                                 std::to_string(image.height) + "/apps/com.quillora.desktop.png";
        GdkPixbuf* read = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
        ASSERT_NE(read, nullptr) << file;
        // Gives a copy with four bytes per pixel even if the file has no alpha channel; FALSE
        // means that no colour is made transparent.
        GdkPixbuf* png = gdk_pixbuf_add_alpha(read, FALSE, 0, 0, 0);
        g_object_unref(read);
        ASSERT_EQ(gdk_pixbuf_get_width(png), image.width);
        ASSERT_EQ(gdk_pixbuf_get_height(png), image.height);
        auto* window = GDK_PIXBUF(shown->data);
        ASSERT_EQ(gdk_pixbuf_get_width(window), image.width);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(window));
        int mismatches = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                // Pixbuf rows may end in padding, so they are stepped by rowstride, while the argb
                // bytes are packed without gaps. An opaque red pixel is 255,0,0,255 in the pixbufs
                // and 255,255,0,0 in argb.
                const guchar* want = gdk_pixbuf_read_pixels(png) + y * gdk_pixbuf_get_rowstride(png) + x * 4;
                const guchar* got = gdk_pixbuf_read_pixels(window) + y * gdk_pixbuf_get_rowstride(window) + x * 4;
                const std::uint8_t* argb = image.argb.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
                for (int c = 0; c < 4; ++c) mismatches += got[c] != want[c];
                mismatches += argb[0] != want[3] || argb[1] != want[0] || argb[2] != want[1] || argb[3] != want[2];
            }
        // Differences are counted and reported once per size, not once per pixel.
        EXPECT_EQ(mismatches, 0) << image.width << " px";
        g_object_unref(png);
        shown = shown->next;
    }
    // Frees the list cells only; the pixbufs still belong to GTK.
    g_list_free(defaults);
}

// The tray shows the application's icon in every size the program has, as
// ARGB in network byte order: transparent outside the tile's rounded corner,
// the mascot's cream forehead opaque with red above blue.
TEST_F(Tray, IconIsTheApplicationIconInEverySize) {
    GVariant* v = bus->property(item, kItemPath, kItemInterface, "IconPixmap");
    ASSERT_NE(v, nullptr);
    std::vector<int> widths;
    GVariantIter* iter = nullptr;
    g_variant_get(v, "a(iiay)", &iter);
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    // The loop call releases the previous `bytes` itself, so the body must not unref it, and
    // `argb` is valid for one round only.
    while (g_variant_iter_loop(iter, "(ii@ay)", &w, &h, &bytes)) {
        gsize n = 0;
        const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
        widths.push_back(w);
        EXPECT_EQ(w, h);
        // Four bytes per pixel without row padding: 1024 bytes for 16 px.
        ASSERT_EQ(n, static_cast<gsize>(w) * h * 4);
        EXPECT_EQ(argb[0], 0) << "corner of the " << w << " px icon";
        if (w < 32) continue;
        // The pixel in the middle column, 38 % down. At 32 px that is row 12, column 16, byte
        // offset (12 * 32 + 16) * 4 = 1600. Smaller sizes skip this check.
        const std::uint8_t* px = argb + (static_cast<std::size_t>(h * 38 / 100) * w + w / 2) * 4;
        EXPECT_EQ(px[0], 255) << w;
        EXPECT_GT(px[1], px[3] + 20) << w;
    }
    g_variant_iter_free(iter);
    g_variant_unref(v);
    EXPECT_EQ(widths, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
}

TEST_F(Tray, MenuHoldsShowWidgetQuitInOrderWithTheirFirstLabels) {
    auto rows = menu_rows(*bus, item, menu_path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "開啟 Quillora / Open");
    EXPECT_EQ(rows[0].toggle_type, "");
    EXPECT_EQ(rows[1].label, "桌面小組件 / Desktop widget");
    EXPECT_EQ(rows[1].toggle_type, "checkmark");
    // A row without this property would keep the reader's -1, so 0 shows that the item sends an
    // unchecked state.
    EXPECT_EQ(rows[1].toggle_state, 0);
    EXPECT_EQ(rows[2].label, "結束 / Quit");
    for (const MenuRow& row : rows) EXPECT_TRUE(row.enabled);
}

TEST_F(Tray, LeftClickShowsMainAndOtherClicksDoNot) {
    // Starts hidden and minimised so that both changes can be seen, and empties the call log that
    // earlier tests may have filled.
    main->visible = false;
    main->minimized = true;
    main->calls.clear();
    // These clicks come first, because after Activate the window would be visible anyway.
    click_icon("ContextMenu");
    click_icon("SecondaryActivate");
    EXPECT_FALSE(main->visible);
    EXPECT_TRUE(main->calls.empty());
    click_icon("Activate");
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->minimized);
    EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST_F(Tray, MenuChoicesReachShowWidgetAndQuit) {
    main->visible = false;
    // Found by its first label, so this test has to run before the one that relabels the menu.
    choose(id_of("開啟"));
    EXPECT_TRUE(main->visible);

    const int before = widget_choices;
    choose(id_of("桌面小組件"));
    EXPECT_EQ(widget_choices, before + 1);

    app->emitted.clear();
    main->visible = false;
    choose(id_of("結束"));
    // The count is never reset here, so this must stay the suite's only quit. Choosing it brings
    // the window up and emits an event for the page.
    EXPECT_EQ(app->quit_watch.requested.load(), 1u);
    EXPECT_TRUE(main->visible);
    EXPECT_EQ(app->emitted, std::vector<std::string>{"desktop-quit-requested"});
    // The page's close request answers the quit: the watchdog stays quiet.
    framework::WindowEvent close{framework::WindowEvent::Kind::CloseRequested, "main"};
    on_window_event(*app, close);
    EXPECT_EQ(app->quit_watch.answered.load(), 1u);
}

TEST_F(Tray, WidgetCheckMarkFollowsTheWidget) {
    set_widget_tray_check(*app, true);
    // Polled because the new state may reach the exported menu only after the main loop has run.
    // The second half switches the mark off again for later tests.
    EXPECT_TRUE(PrivateBus::pump_until([] { return menu_rows(*bus, item, menu_path)[1].toggle_state == 1; }));
    set_widget_tray_check(*app, false);
    EXPECT_TRUE(PrivateBus::pump_until([] { return menu_rows(*bus, item, menu_path)[1].toggle_state == 0; }));
}

TEST_F(Tray, RelabellingSanitisesAndFallsBack) {
    // The texts go in as show, quit, tooltip, widget, while the rows stand as show, widget, quit.
    // A blank label falls back, control characters are dropped, and 200 letters are cut to 80.
    ASSERT_TRUE(set_tray_labels(*app, "  ", "\tBeenden\n", std::string(200, 't'), std::nullopt).has_value());
    auto rows = menu_rows(*bus, item, menu_path);
    EXPECT_EQ(rows[0].label, "Open Quillora");
    EXPECT_EQ(rows[2].label, "Beenden");
    EXPECT_EQ(rows[1].label, "桌面小組件 / Desktop widget");  // no widget text: unchanged
    EXPECT_EQ(tooltip_title(), std::string(80, 't'));

    // A widget text that is given but empty once cleaned takes its fallback, unlike an absent one.
    // An empty tooltip falls back to the plain name.
    ASSERT_TRUE(set_tray_labels(*app, "Open_me", "Quit", "", std::string("\x01")).has_value());
    rows = menu_rows(*bus, item, menu_path);
    EXPECT_EQ(rows[0].label, "Open__me");  // an underscore is shown, not taken as an access key
    EXPECT_EQ(tray_item_label(*app, "show"), "Open_me");
    EXPECT_EQ(rows[1].label, "Desktop widget");
    EXPECT_EQ(tooltip_title(), "Quillora");

    ASSERT_TRUE(set_tray_labels(*app, "Öffnen", "Quit", " Tip ", std::string("Widget")).has_value());
    rows = menu_rows(*bus, item, menu_path);
    EXPECT_EQ(rows[1].label, "Widget");
    // The outer spaces survive: blank text is replaced, but other text is not trimmed.
    EXPECT_EQ(tooltip_title(), " Tip ");
}

// While a host shows the icon, the interface's close hides `main` to the tray (minimising is for
// desktops without one), and says so when the window would not go.
TEST_F(Tray, CloseHidesMainToTheTrayWhileAHostShowsTheIcon) {
    ASSERT_TRUE(PrivateBus::pump_until([] { return tray_hosted(*app); }));
    main->visible = true;
    main->minimized = false;
    EXPECT_TRUE(finish_close(*app, false).has_value());
    EXPECT_FALSE(main->visible);
    EXPECT_FALSE(main->minimized);
    main->visible = true;
    // Makes the fake window refuse to hide, which brings out the error text. It is reset below
    // because the window is shared.
    main->refuse_hide = true;
    EXPECT_EQ(finish_close(*app, false).error(), "Window could not be hidden.");
    main->refuse_hide = false;
}

}  // namespace
}  // namespace quillora::system
