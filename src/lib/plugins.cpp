#include "lib/plugins.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "http/plugin_registration.hpp"
#include "lib/commands/ota_commands.hpp"
#include "lib/lib.hpp"
#include "platform/single_instance.hpp"
#include "system/autostart.hpp"

namespace quillora::lib::plugins {

framework::Plugin single_instance() {
    framework::Plugin p{"single-instance", {}, {}};
    p.init = [](framework::App& app) -> std::expected<void, std::string> {
        std::error_code ec;
        const std::string cwd = std::filesystem::current_path(ec).string();
        auto role = platform::acquire_single_instance(
            app.context().config.identifier, app.args(), cwd, [&app](platform::SecondStart start) {
                app.run_on_ui([&app, start = std::move(start)] { on_second_instance(app, start.args, start.cwd); });
            });
        if (!role) {
            // Without a usable runtime folder the program still runs, alone or not.
            std::fprintf(stderr, "single instance: %s\n", role.error().c_str());
            return {};
        }
        if (*role == platform::InstanceRole::HandedOver) framework::App::exit(0);
        return {};
    };
    return p;
}

// Registration points: the owning features fill these in.
framework::Plugin autostart(std::vector<std::string> launch_args) {
    return system::autostart_plugin(std::move(launch_args));
}
// Notes the program's path while it is still the running file, and clears
// what an install killed half way left behind.
framework::Plugin updater() {
    framework::Plugin p{"updater", {}, {}};
    p.init = [](framework::App& app) -> std::expected<void, std::string> {
        app.spawn_blocking([] { remove_update_leftovers(); });
        return {};
    };
    return p;
}
framework::Plugin process() { return {"process", {}, {}}; }
framework::Plugin store() { return {"store", {}, {}}; }
framework::Plugin notification() { return {"notification", {}, {}}; }
framework::Plugin opener() { return {"opener", {}, {}}; }
framework::Plugin http() { return quillora::http::http_plugin(); }

}  // namespace quillora::lib::plugins
