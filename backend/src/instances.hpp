#pragma once

// Several quillora-server processes over one database. Each running instance
// holds a shared advisory lock on a connection of its own for as long as it
// runs; the storage move holds it exclusively, so it runs only while no
// instance does. At start an instance compares its signing secret (as a
// fingerprint) and its storage setting with what the database records, and
// refuses to start when they differ from the running instances'.
#include <expected>
#include <memory>
#include <string>

#include "config.hpp"
#include "db.hpp"

namespace quillora::backend {

// The connection that keeps this instance counted among the running ones.
std::expected<std::unique_ptr<Connection>, std::string> join_instances(const Config& config, const std::string& conninfo);

// For the storage move: the database with no instance running, held so until
// the connection closes; the move under way is recorded so that no instance
// starts before it ends.
std::expected<std::unique_ptr<Connection>, std::string> claim_database(const std::string& conninfo,
                                                                       const std::string& target);
// Ends the move: the storage setting is the target from now on.
std::expected<void, std::string> finish_move(Connection& c, const std::string& target);

}  // namespace quillora::backend
