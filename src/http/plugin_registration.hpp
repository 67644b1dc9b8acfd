#pragma once

// Plugs the fetch engine into the framework as its "http" plugin and gives the
// shell the configured hosts of external links.

#include <vector>

#include "framework/acl.hpp"
#include "framework/app.hpp"
#include "http/external_link.hpp"
#include "http/fetch.hpp"
#include "http/server_trust.hpp"
#include "http/url_scope.hpp"

namespace quillora::http {

// The plugin with the five fetch commands ("fetch", "fetch_send",
// "fetch_read_body", "fetch_cancel", "fetch_cancel_body") and the scheme of the
// chosen server's files (server_files.hpp). Its engine lives as long as the
// process.
framework::Plugin http_plugin(EngineOptions options = {});

// One scope out of the scopes of a call's matching grants: allowed when any
// grant allows, refused when any denies. Entries that are not {"url": text}
// allow nothing.
UrlScope scope_of(const std::vector<const framework::Scope*>& scopes);
// The same, with the chosen cloud server's origin (any path) allowed too. The
// deny patterns still apply to it.
UrlScope scope_with_server(const std::vector<const framework::Scope*>& scopes,
                           const std::optional<std::string>& server_origin);

// The event the pages hear when a file of the chosen server could not be
// fetched because the server did not answer or its certificate was refused;
// the payload is the server's origin.
inline constexpr const char* kServerUnansweredEvent = "desktop-cloud-server-unanswered";

// The allow-list of `open_external` from the configured host names.
ExternalLinkHosts configured_external_link_hosts();

}  // namespace quillora::http
