#include "lib/commands/ota_commands.hpp"

#include <cstdio>

#include "common/app_dirs.hpp"
#include "lib/lib.hpp"
#include "ota/installation.hpp"
#include "ota/manifest.hpp"
#include "ota/ota.hpp"
#include "ota/restart.hpp"

namespace quillora::lib {
namespace {

// Whether this copy updates itself does not change while it runs, and finding
// out can mean reading every file list in the dpkg database (megabytes, cold
// after a boot): asked once, on the thread of the first command that needs it.
bool offered() {
    static const bool self_managed =
        ota::is_self_managed({.executable = ota::startup_executable().value_or("")});
    return self_managed;
}

std::expected<ota::Updater, std::string> updater(App& app) {
    const Json& plugins = app.context().config.plugins;
    auto entry = plugins.find("updater");
    auto made = ota::make_updater(entry == plugins.end() ? Json() : *entry, app.context().package.version.to_string(),
                                  ota::platform_key());
    if (made) made->transport = http::site_test_options({made->web_host, "www." + made->web_host});
    return made;
}

ota::UpdateCache cache_of(OtaState& ota) { return {ota.cached_mutex, ota.cached_update}; }

// The download's private folder lives under the user's cache folder (else the data folder).
std::filesystem::path private_root() {
    if (auto cache = xdg_cache_home()) return *cache / kAppIdentifier / "updates";
    if (auto data = app_data_dir()) return *data / "updates";
    return {};
}

}  // namespace

Answer ota_available(App&) { return Json(offered()); }

ota::CheckAnswer ota_check(App& app, OtaState& ota) { return ota::check(offered(), updater(app), cache_of(ota)); }

Answer ota_install(App& app, OtaState& ota) {
    const std::filesystem::path executable = ota::startup_executable().value_or("");
    ota::InstallHooks hooks{
        .progress =
            [&app](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
                OrderedJson payload = OrderedJson::object();
                payload["downloaded"] = downloaded;
                payload["total"] = total ? OrderedJson(*total) : OrderedJson(nullptr);
                app.emit(ota::kProgressEvent, std::move(payload));
            },
        .installing = [&app] { app.emit(ota::kInstallingEvent, OrderedJson(nullptr)); },
        .restart =
            [&app, executable] {
                // The update was asked for from a shown window: the new
                // version starts shown too, even after a start in the tray.
                std::vector<std::string> args = app.args();
                std::erase(args, std::string(kBackgroundArg));
                ota::restart_process(executable, args);
                // The new version is in place; without an exec the user starts it.
                std::fprintf(stderr, "updater: the updated program could not be started\n");
                App::exit(0);
            },
    };
    return ota::install(offered(), updater(app), cache_of(ota), {executable, private_root()}, hooks);
}

void remove_update_leftovers() {
    ota::remove_install_leftovers({ota::startup_executable().value_or(""), private_root()});
}

}  // namespace quillora::lib
