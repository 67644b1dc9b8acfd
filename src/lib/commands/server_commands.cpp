#include "lib/commands/server_commands.hpp"

#include <cstdlib>

#include "config/hosts.hpp"
#include "http/server_trust.hpp"

namespace quillora::lib {
namespace {

// The server the README starts on this computer, which the page tries when no
// server is chosen. The test switch QUILLORA_TEST_LOCAL_SERVER=<origin> (off by
// default, never set in a release run) moves it, so that a test's own server
// stands there whatever else this machine runs on the usual port.
std::string local_server() {
    if (const char* moved = std::getenv("QUILLORA_TEST_LOCAL_SERVER"); moved && *moved)
        if (auto url = http::parse_server_address(moved)) return url->origin();
    return config::hosts::kLocalServer;
}

Json choice_answer(const std::optional<http::ServerChoice>& choice, bool stored) {
    Json answer{{"url", nullptr}, {"fingerprint", nullptr}, {"stored", stored}, {"local", local_server()}};
    if (!choice || choice->origin.empty()) return answer;
    answer["url"] = choice->origin;
    if (choice->fingerprint) answer["fingerprint"] = *choice->fingerprint;
    return answer;
}

}  // namespace

Answer read_cloud_server(App&) {
    auto& trust = http::configured_server_trust();
    auto active = trust.active();
    auto stored = trust.stored();
    return choice_answer(active, stored.has_value() && active.has_value() && stored->origin == active->origin);
}

Answer check_cloud_server(App&, std::string url) { return http::check_server(url, http::configured_server_trust()); }

Answer set_cloud_server(App&, std::optional<std::string> url, std::optional<std::string> fingerprint, bool remember) {
    auto chosen = http::configured_server_trust().choose(std::move(url), std::move(fingerprint), remember);
    if (!chosen) return std::unexpected(chosen.error());
    return Json(nullptr);
}

}  // namespace quillora::lib
