#pragma once

// The files of the chosen cloud server that the pages show: profile
// pictures, and chat and diary photos by their signed addresses. A page never
// loads them from the server itself. It loads
// `cloud-file://<host>[:<port>]<path>[?<query>]`, and the host fetches that
// path of the chosen server with its own client, which alone trusts the
// certificate the user confirmed, and only for exactly the chosen server's
// scheme, host and port. So the web views hold no certificate allowance, a
// changed or refused server gets nothing from them, and the pictures of a
// server chosen while the program runs show at once (the pages' policy names
// the scheme, not the server).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "http/fetch.hpp"
#include "http/server_trust.hpp"
#include "http/url.hpp"

namespace quillora::http {

inline constexpr const char* kServerFileScheme = "cloud-file";
// The largest file served: well above the largest picture the program stores.
inline constexpr std::uint64_t kMaxServerFileBytes = 32ull << 20;
inline constexpr long kServerFileConnectTimeoutMs = 10000;

inline constexpr const char* kNoServerChosen = "No cloud server is chosen.";
inline constexpr const char* kNotTheChosenServer = "This address is not on the chosen cloud server.";

// The address on `server` that `uri` names: the chosen server's own scheme
// with the host, port, path and query of `uri` (a fragment is dropped).
// Fails with a sentence when `uri` is not of the scheme, no server is chosen,
// or `uri` names another host or port than the chosen server's.
std::expected<Url, std::string> server_file_address(std::string_view uri, const std::optional<ServerChoice>& server);

struct ServerFile {
    int status = 0;
    std::string content_type;
    std::string body;
};

struct ServerFileFailure {
    std::string message;
    // The server did not answer at all: it could not be reached, or its
    // certificate was refused, so nothing was sent to it.
    bool unanswered = false;
};

// A GET of `address` through `engine` (whose confirmed-certificate lookup is
// the chosen server's), allowed to nothing but the address's origin and
// without following redirects. Blocks until the whole body arrived; never on
// the UI thread.
std::expected<ServerFile, ServerFileFailure> fetch_server_file(FetchEngine& engine, const Url& address);

}  // namespace quillora::http
