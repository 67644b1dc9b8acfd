#include "http/external_link.hpp"

#include <cstdio>

#include <gio/gio.h>

#include "common/heap_trim.hpp"
#include "http/url.hpp"

namespace quillora::http {

std::optional<std::string> permitted_external_url(std::string_view text, const ExternalLinkHosts& hosts) {
    if (text.size() > kMaxExternalUrlBytes) return std::nullopt;
    auto url = parse_url(text);
    if (!url || url->has_credentials()) return std::nullopt;
    constexpr std::string_view kAuthorizePath = "/auth/v1/authorize";
    if (!hosts.server_origin.empty() && url->origin() == hosts.server_origin && url->pathname() == kAuthorizePath)
        return url->href();
    if (url->scheme != "https") return std::nullopt;
    // The parser drops an explicit 443 for https, so any port left is another one.
    if (url->port) return std::nullopt;
    if (url->host_kind != Url::HostKind::Domain) return std::nullopt;
    const std::string& host = url->host;
    if (!hosts.web_host.empty() && (host == hosts.web_host || host == "www." + hosts.web_host)) return url->href();
    for (const auto& allowed : hosts.authorize_hosts)
        if (host == allowed && url->pathname() == kAuthorizePath) return url->href();
    return std::nullopt;
}

bool launch_with_default_handler(const std::string& uri) {
    // The browser gets the environment the program was started with, not
    // the heap settings the program added for its own processes.
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const auto& before : common::environment_before_trim()) {
        if (before.value) g_app_launch_context_setenv(context, before.name.c_str(), before.value->c_str());
        else g_app_launch_context_unsetenv(context, before.name.c_str());
    }
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
    if (error) {
        // The address is left out: it can carry a sign-in's state.
        std::fprintf(stderr, "links: the default browser could not be opened: %s\n", error->message);
        g_error_free(error);
    }
    g_object_unref(context);
    return ok;
}

Answer open_external(std::string_view url, const ExternalLinkHosts& hosts, const Launcher& launcher) {
    auto target = permitted_external_url(url, hosts);
    if (!target) return std::unexpected(std::string(kExternalUrlNotPermitted));
    if (!launcher(*target)) return std::unexpected(std::string(kBrowserNotOpened));
    return Json(nullptr);
}

}  // namespace quillora::http
