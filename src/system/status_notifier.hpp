#pragma once

// A StatusNotifierItem (the freedesktop tray icon protocol) exported on the
// session bus. It owns the name org.kde.StatusNotifierItem-<pid>-<n> and
// registers with org.kde.StatusNotifierWatcher whenever a watcher is (or
// later comes) on the bus; without one the item simply waits. UI thread only.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace quillora::system {

// One icon image in the protocol's form: ARGB32, network byte order. The
// pixels are not copied: they must outlive the item.
struct IconPixmap {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> argb;
};

struct StatusNotifierOptions {
    std::string id;
    std::string title;
    std::string tooltip;
    std::string menu_path;  // object path of the dbusmenu object
    std::vector<IconPixmap> icon;
    // Activate (primary click), SecondaryActivate (middle click), ContextMenu
    // (secondary click): the host's coordinates are not needed.
    std::function<void()> on_activate;
    std::function<void()> on_secondary_activate;
    std::function<void()> on_context_menu;
};

class StatusNotifierItem {
public:
    // Fails when the session bus cannot be reached or the object cannot be
    // exported; a missing tray host is not a failure.
    static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> create(StatusNotifierOptions options);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    const std::string& id() const { return m_options.id; }
    const std::string& bus_name() const { return m_bus_name; }
    const std::string& tooltip() const { return m_options.tooltip; }
    std::expected<void, std::string> set_tooltip(std::string text);
    // Whether a tray host took the item (its watcher accepted the registration) and is still on
    // the bus. Any thread.
    bool hosted() const { return m_hosted->load(); }

    // Called by the D-Bus glue.
    struct Glue;

private:
    explicit StatusNotifierItem(StatusNotifierOptions options) : m_options(std::move(options)) {}
    void register_with_watcher();

    StatusNotifierOptions m_options;
    GDBusConnection* m_connection = nullptr;
    std::string m_bus_name;
    unsigned m_object_id = 0;
    unsigned m_name_id = 0;
    unsigned m_watch_id = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<std::atomic<bool>> m_hosted = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quillora::system
