/*
 * Binds the fetch engine to the framework: command handlers for the pages and a scheme handler for
 * the chosen server's files, all sharing one engine through a shared pointer. A "fetch" call is
 * where the scope is built, from the call's grants plus the active server's origin; the later
 * commands carry only the resource ids the engine handed out. File requests resolve their address
 * first and then run on the application's blocking pool. The server choice is read from the
 * process-wide trust on each call, so a change takes effect without registering the plugin again.
 */
#include "http/plugin_registration.hpp"

#include <memory>

#include "config/hosts.hpp"
#include "http/server_files.hpp"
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
    // One duplicate is enough to refuse the call; the first recorded one supplies the key and
    // reason for the message.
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
    // A lookup passed in by the caller is kept. The default asks the trust when it is called, not
    // when the plugin is built, so a server chosen later is covered by the same engine.
    if (!options.confirmed_certificate)
        options.confirmed_certificate = [](const Url& url) { return configured_server_trust().pin_for(url); };
    auto engine = std::make_shared<FetchEngine>(std::move(options));
    framework::Plugin plugin;
    plugin.name = "http";
    plugin.commands["fetch"] = [engine](framework::App&, framework::CommandCall& call) {
        if (auto refused = refuse_duplicates(call)) return call.responder.answer(std::unexpected(*refused));
        // The chosen cloud server is the one address that joins the allow list while the program runs.
        auto server = configured_server_trust().active();
        call.responder.answer(engine->fetch(
            call.args.object, scope_with_server(call.scopes, server ? std::optional(server->origin) : std::nullopt)));
    };
    // The answer may come on another thread after this handler has returned, so the callback holds
    // its own copy of the responder and not the call reference. The app is captured by reference
    // and has to outlive the call.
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
    plugin.schemes[kServerFileScheme] = [engine](framework::App& app, framework::SchemeRequest request,
                                                 framework::SchemeResponder respond) {
        if (request.method != "GET") return respond(std::unexpected(std::string(kNotTheChosenServer)));
        auto address = server_file_address(request.uri, configured_server_trust().active());
        if (!address) return respond(std::unexpected(address.error()));
        // The fetch waits for the whole body, so it must not run on the calling thread. The
        // address is already fixed here: choosing another server while the job is queued does not
        // send it to the new host.
        app.spawn_blocking([&app, engine, address = std::move(*address), respond = std::move(respond)] {
            auto file = fetch_server_file(*engine, address);
            if (!file) {
                // The page's cloud client looks at the server again and says what it found.
                if (file.error().unanswered) app.emit(kServerUnansweredEvent, OrderedJson(address.origin()));
                return respond(std::unexpected(file.error().message));
            }
            respond(framework::SchemeResponse{file->status, std::move(file->content_type), std::move(file->body)});
        });
    };
    return plugin;
}

ExternalLinkHosts configured_external_link_hosts() {
    namespace h = config::hosts;
    return ExternalLinkHosts{h::kDownloads, {h::kApi, h::kApiRegion1, h::kApiRegion2, h::kBackend}};
}

}  // namespace quillora::http
