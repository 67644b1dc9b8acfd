#include "http/plugin_registration.hpp"

#include <memory>

#include "config/hosts.hpp"
#include "http/server_trust.hpp"

namespace quillora::http {
namespace {

std::vector<std::string> patterns(const std::vector<Json>& entries) {
    std::vector<std::string> out;
    for (const Json& entry : entries) {
        if (entry.is_object() && entry.contains("url") && entry["url"].is_string())
            out.push_back(entry["url"].get<std::string>());
        else
            out.emplace_back();  // kept as a pattern that matches nothing
    }
    return out;
}

// A repeated key anywhere in the arguments could make this program and a
// reader of the same text disagree on the request: refuse it.
std::optional<std::string> refuse_duplicates(const framework::CommandCall& call) {
    if (call.args.duplicates.empty()) return std::nullopt;
    const auto& [key, reason] = *call.args.duplicates.begin();
    return framework::invalid_args_text(call.name, key, reason);
}

}  // namespace

UrlScope scope_of(const std::vector<const framework::Scope*>& scopes) { return scope_with_server(scopes, std::nullopt); }

UrlScope scope_with_server(const std::vector<const framework::Scope*>& scopes,
                           const std::optional<std::string>& server_origin) {
    std::vector<std::string> allow, deny;
    for (const framework::Scope* scope : scopes) {
        if (!scope) continue;
        for (auto& p : patterns(scope->allow)) allow.push_back(std::move(p));
        for (auto& p : patterns(scope->deny)) deny.push_back(std::move(p));
    }
    if (server_origin && !server_origin->empty()) allow.push_back(*server_origin + "/*");
    return UrlScope(allow, deny);
}

framework::Plugin http_plugin(EngineOptions options) {
    if (!options.confirmed_certificate)
        options.confirmed_certificate = [](const Url& url) { return configured_server_trust().pin_for(url); };
    auto engine = std::make_shared<FetchEngine>(std::move(options));
    framework::Plugin plugin;
    plugin.name = "http";
    plugin.init = [](framework::App& app) -> std::expected<void, std::string> {
        show_server_to_web_views(app, configured_server_trust().active());
        return {};
    };
    plugin.commands["fetch"] = [engine](framework::App&, framework::CommandCall& call) {
        if (auto refused = refuse_duplicates(call)) return call.responder.answer(std::unexpected(*refused));
        // The chosen cloud server is the one address that joins the allow list while the program runs.
        auto server = configured_server_trust().active();
        call.responder.answer(engine->fetch(
            call.args.object, scope_with_server(call.scopes, server ? std::optional(server->origin) : std::nullopt)));
    };
    plugin.commands["fetch_send"] = [engine](framework::App& app, framework::CommandCall& call) {
        engine->fetch_send(
            call.args.object, [responder = call.responder](Answer answer) { responder.answer(answer); },
            [&app](std::function<void()> transfer) { app.spawn_blocking(std::move(transfer)); });
    };
    plugin.commands["fetch_read_body"] = [engine](framework::App&, framework::CommandCall& call) {
        engine->fetch_read_body(call.args.object,
                                [responder = call.responder](Answer answer) { responder.answer(answer); });
    };
    plugin.commands["fetch_cancel"] = [engine](framework::App&, framework::CommandCall& call) {
        call.responder.answer(engine->fetch_cancel(call.args.object));
    };
    plugin.commands["fetch_cancel_body"] = [engine](framework::App&, framework::CommandCall& call) {
        call.responder.answer(engine->fetch_cancel_body(call.args.object));
    };
    return plugin;
}

void show_server_to_web_views(framework::App& app, const std::optional<ServerChoice>& choice) {
    std::string origin, host, pem;
    if (choice && !choice->origin.empty()) {
        origin = choice->origin;
        if (auto url = parse_url(origin)) {
            host = url->host;
            if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
        }
        if (choice->certificate) pem = choice->certificate->pem;
    }
    app.set_cloud_server(std::move(origin), std::move(host), std::move(pem));
}

ExternalLinkHosts configured_external_link_hosts() {
    namespace h = config::hosts;
    return ExternalLinkHosts{h::kDownloads, {h::kApi, h::kApiRegion1, h::kApiRegion2, h::kBackend}};
}

}  // namespace quillora::http
