#include "http/plugin_registration.hpp"

#include <memory>

#include "config/hosts.hpp"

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

UrlScope scope_of(const std::vector<const framework::Scope*>& scopes) {
    std::vector<std::string> allow, deny;
    for (const framework::Scope* scope : scopes) {
        if (!scope) continue;
        for (auto& p : patterns(scope->allow)) allow.push_back(std::move(p));
        for (auto& p : patterns(scope->deny)) deny.push_back(std::move(p));
    }
    return UrlScope(allow, deny);
}

framework::Plugin http_plugin(EngineOptions options) {
    auto engine = std::make_shared<FetchEngine>(std::move(options));
    framework::Plugin plugin;
    plugin.name = "http";
    plugin.commands["fetch"] = [engine](framework::App&, framework::CommandCall& call) {
        if (auto refused = refuse_duplicates(call)) return call.responder.answer(std::unexpected(*refused));
        call.responder.answer(engine->fetch(call.args.object, scope_of(call.scopes)));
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

ExternalLinkHosts configured_external_link_hosts() {
    namespace h = config::hosts;
    return ExternalLinkHosts{h::kDownloads, {h::kApi, h::kApiRegion1, h::kApiRegion2, h::kBackend}};
}

}  // namespace quillora::http
