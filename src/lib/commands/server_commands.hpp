#pragma once

// The cloud server as a setting read at run time, and the certificate the
// user confirmed for it.
//   read_cloud_server  -> {url: origin | null, fingerprint: confirmed SHA-256 | null, stored: boolean,
//                          local: the origin of the server the README starts on this computer}
//   check_cloud_server {url} -> what the server showed (see http::check_server)
//   set_cloud_server   {url: origin | null, fingerprint: text | null, remember: boolean} -> null

#include <optional>
#include <string>

#include "lib/commands/common.hpp"

namespace quillora::lib {

Answer read_cloud_server(App& app);                                                          // async
Answer check_cloud_server(App& app, std::string url);                                        // async
Answer set_cloud_server(App& app, std::optional<std::string> url, std::optional<std::string> fingerprint,
                        bool remember);                                                      // async

}  // namespace quillora::lib
