#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace quillora::backend {

// The server's settings: a JSON file (optional) overlaid by environment
// variables. Secrets never come from the repository: the signing secret is
// generated into the data folder on first start when none is configured.
struct Config {
    std::filesystem::path data_dir;
    std::string listen_address = "127.0.0.1";
    int port = 8443;
    std::filesystem::path tls_cert;
    std::filesystem::path tls_key;
    std::string jwt_secret;
    // A PostgreSQL connection string; empty runs the server's own cluster.
    std::string database_url;
    std::filesystem::path postgres_bin = "/usr/lib/postgresql/15/bin";
    std::filesystem::path schema_dir;
    std::string ai_url;  // OpenAI-compatible base address, e.g. https://host/v1
    std::string ai_key;
    std::string ai_model = "deepseek-chat";
    std::string ai_vision_model;
    std::string asr_url;  // OpenAI-compatible base address with /audio/transcriptions
    std::string asr_key;
    std::string asr_model = "whisper-1";
    std::string project_ref = "quillora-local";
    // The address users reach the server at (links in mails start with it;
    // browser sign-in may return to pages under it).
    std::string site_url;
    bool email_confirmation = false;
    bool test_switch = false;
    bool production = false;
    int pool_size = 16;
    // How long a request waits for a free database connection before it is
    // answered 503 with Retry-After.
    int pool_wait_ms = 5000;
    // The threads that run requests' work (database, password hashes, AI
    // calls); connections hold none while they wait or transfer.
    int http_threads = 256;
    int access_token_seconds = 3600;
    // Per account and bucket.
    std::int64_t storage_quota_bytes = 524'288'000;
    std::int64_t storage_quota_objects = 20'000;
    // The mail relay: STARTTLS on any port but 465, where TLS starts at once.
    // Without smtp_host the server sends no mail.
    std::string smtp_host;
    int smtp_port = 587;
    std::string smtp_user;
    std::string smtp_password;  // a secret: never logged
    std::string mail_from;
    std::filesystem::path smtp_ca_file;  // empty: the system's certificate authorities
    int smtp_timeout_seconds = 20;
    // Where stored objects' bytes live: "folder" (the data folder, one
    // machine) or "database" (chunked rows in PostgreSQL, shared by every
    // instance over the same database).
    std::string storage = "folder";
    // Guessing limits: wrong guesses in 15 minutes before a wait, for one
    // account from one address (a lock), for one account from the addresses
    // it has not signed in from (a slowing of at most 15 minutes), and for
    // one address across accounts; and reset codes mailed per address and hour.
    int guess_limit_account_address = 5;
    int guess_limit_account = 5;
    int guess_limit_address = 50;
    int reset_codes_per_hour = 5;

    // The HTTP layer: how long each phase of a connection may take, and how
    // many connections are held at once (see backend/README.md, "Connections").
    int handshake_timeout_seconds = 10;  // from the connection to the end of the TLS handshake
    int head_timeout_seconds = 10;       // a request's line and headers, from their first byte
    int body_timeout_seconds = 30;       // each wait for more of a request's body
    int write_timeout_seconds = 30;      // each wait while an answer is written
    int keep_alive_seconds = 5;          // an idle connection between requests
    int max_connections = 20'000;
    int max_connections_per_address = 256;  // IPv6 counted per /64, as the guessing limits count

    // The data folder at start: a folder-storage server whose database names
    // objects it does not find in storage/ refuses to start, unless the
    // operator, knowing they are lost, sets this.
    bool allow_missing_objects = false;
};

std::expected<Config, std::string> load_config(const std::filesystem::path& file);

// Fills the signing secret from the settings or the data folder; answers
// false, leaving it empty, when there is none yet. Only reads.
std::expected<bool, std::string> load_jwt_secret(Config& config);
// Makes a new signing secret in the data folder (0600) and fills it.
std::expected<void, std::string> create_jwt_secret(Config& config);

}  // namespace quillora::backend
