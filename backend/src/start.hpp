#pragma once

// The server's start up to the moment it listens. Whatever could refuse the
// start is checked before anything is written: the TLS files, the data
// folder and its cluster (examined, and opened read-only), and what the
// database records against what the folder holds. A refused start leaves the
// data folder as it found it and says what is wrong.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "app.hpp"
#include "cluster.hpp"
#include "config.hpp"
#include "instances.hpp"

namespace quillora::backend {

// What the server holds while it serves (destroyed in reverse order: the
// membership, then the application and its pool, then the cluster).
struct Backend {
    std::unique_ptr<OwnCluster> cluster;  // none with database_url
    std::unique_ptr<App> app;
    std::unique_ptr<Membership> membership;
};

// The cluster or the database reached, the signing secret, the schema, this
// instance admitted among the running ones, the catalog read and the stored
// objects' leftovers removed. Needs libsodium started.
std::expected<Backend, std::string> start_backend(Config config);

// Where the schema files are: the setting, else beside the executable, else the source tree's.
std::filesystem::path schema_folder(const Config& config);

// Reads the TLS certificate and key as the server will, as the user it runs
// as: a file that is missing, unreadable, empty or not PEM, or a key that
// does not belong to the certificate, is named with why.
std::expected<void, std::string> check_tls_files(const std::filesystem::path& cert, const std::filesystem::path& key);

}  // namespace quillora::backend
