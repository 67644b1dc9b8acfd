#pragma once

#include <expected>
#include <string>

#include "config.hpp"

namespace quillora::backend {

// Starts everything (cluster or pool, schema, catalog, HTTPS) and serves until
// SIGTERM or SIGINT; answers the process exit status.
int run_server(Config config);

}  // namespace quillora::backend
