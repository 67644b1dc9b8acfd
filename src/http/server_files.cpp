/*
 * Turns a page's file address into one on the chosen server and downloads it through the fetch
 * engine as a blocking call. The address check comes first and yields the URL that the download
 * takes; the download then walks the engine's commands in order: fetch for a request id,
 * fetch_send for the head and a body id, fetch_read_body until the end.
 */
#include "http/server_files.hpp"

#include <future>

#include "common/ascii.hpp"

namespace quillora::http {
namespace {

// Waits for the one answer of an engine command.
Answer wait_for(const std::function<void(Completion)>& start) {
    // The promise is shared because a std::function needs a copyable callable and a promise can
    // only be moved. A second answer would throw, so this relies on the completion being called
    // exactly once.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto arrived = answer->get_future();
    start([answer](Answer value) { answer->set_value(std::move(value)); });
    return arrived.get();
}

}  // namespace

std::expected<Url, std::string> server_file_address(std::string_view uri, const std::optional<ServerChoice>& server) {
    const std::string prefix = std::string(kServerFileScheme) + "://";
    if (uri.size() < prefix.size() || ascii_lower(uri.substr(0, prefix.size())) != prefix)
        return std::unexpected(std::string(kNotTheChosenServer));
    if (!server || server->origin.empty()) return std::unexpected(std::string(kNoServerChosen));
    auto origin = parse_url(server->origin);
    if (!origin) return std::unexpected(std::string(kNoServerChosen));
    // "cloud-file://host:port/path" read as "<server's scheme>://host:port/path".
    auto address = parse_url(origin->scheme + ":" + std::string(uri.substr(prefix.size() - 2)));
    // User info is not part of an origin, so it needs its own check beside the comparison.
    if (!address || address->has_credentials() || address->origin() != server->origin)
        return std::unexpected(std::string(kNotTheChosenServer));
    address->fragment.reset();
    return *address;
}

std::expected<ServerFile, ServerFileFailure> fetch_server_file(FetchEngine& engine, const Url& address) {
    const Json config{{"clientConfig",
                       {{"method", "GET"},
                        {"url", address.href()},
                        {"redirect", "error"},
                        {"maxResponseBytes", kMaxServerFileBytes},
                        {"connectTimeout", kServerFileConnectTimeoutMs}}}};
    auto rid = engine.fetch(config, UrlScope({address.origin() + "/*"}));
    // A refusal here comes before anything is sent, so it does not count as an unanswered server.
    if (!rid) return std::unexpected(ServerFileFailure{rid.error(), false});
    Answer head = wait_for([&](Completion done) { engine.fetch_send(Json{{"rid", *rid}}, std::move(done)); });
    if (!head) return std::unexpected(ServerFileFailure{head.error(), true});

    ServerFile file;
    file.status = (*head)["status"].get<int>();
    // Header names compare without regard to case; if the header repeats, the last value stays.
    for (const Json& header : (*head)["headers"])
        if (ascii_lower(header[0].get_ref<const std::string&>()) == "content-type") file.content_type = header[1].get<std::string>();
    const Json body_rid = (*head)["rid"];
    for (;;) {
        Answer piece = wait_for([&](Completion done) { engine.fetch_read_body(Json{{"rid", body_rid}}, std::move(done)); });
        if (!piece) return std::unexpected(ServerFileFailure{piece.error(), false});
        if ((*piece)["done"].get<bool>()) return file;
        auto bytes = base64_decode((*piece)["data"].get<std::string>());
        if (!bytes) {
            // The body has not reached its end, so it has to be cancelled for the engine to free
            // it.
            engine.fetch_cancel_body(Json{{"rid", body_rid}});
            return std::unexpected(ServerFileFailure{"unreadable body", false});
        }
        file.body += *bytes;
    }
}

}  // namespace quillora::http
