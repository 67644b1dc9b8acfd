#include "lib/commands/server_commands.hpp"

#include "http/plugin_registration.hpp"
#include "http/server_trust.hpp"

namespace quillora::lib {
namespace {

Json choice_answer(const std::optional<http::ServerChoice>& choice, bool stored) {
    if (!choice || choice->origin.empty()) return Json{{"url", nullptr}, {"fingerprint", nullptr}, {"stored", stored}};
    return Json{{"url", choice->origin},
                {"fingerprint", choice->certificate ? Json(choice->certificate->fingerprint) : Json(nullptr)},
                {"stored", stored}};
}

// The web views learn the server on the UI thread.
void hand_to_web_views(App& app, std::optional<http::ServerChoice> choice) {
    app.run_on_ui([&app, choice = std::move(choice)] { http::show_server_to_web_views(app, choice); });
}

}  // namespace

Answer read_cloud_server(App&) {
    auto& trust = http::configured_server_trust();
    auto active = trust.active();
    auto stored = trust.stored();
    return choice_answer(active, stored.has_value() && active.has_value() && stored->origin == active->origin);
}

Answer check_cloud_server(App&, std::string url) { return http::check_server(url, http::configured_server_trust()); }

Answer set_cloud_server(App& app, std::optional<std::string> url, std::optional<std::string> fingerprint,
                        bool remember) {
    auto chosen = http::configured_server_trust().choose(std::move(url), std::move(fingerprint), remember);
    if (!chosen) return std::unexpected(chosen.error());
    hand_to_web_views(app, *chosen);
    return Json(nullptr);
}

}  // namespace quillora::lib
