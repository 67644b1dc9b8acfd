#include "config.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include "common/json.hpp"

namespace quillora::backend {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

template <typename T>
std::expected<void, std::string> number_from_env(const char* name, T& out) {
    std::string v = env(name);
    if (v.empty()) return {};
    T value{};
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || ptr != v.data() + v.size()) return std::unexpected(std::string(name) + " is not a number");
    out = value;
    return {};
}

bool truthy(const std::string& v) { return v == "1" || v == "true" || v == "yes" || v == "on"; }

template <typename T>
std::expected<void, std::string> take(const Json& file, const char* key, T& out) {
    auto it = file.find(key);
    if (it == file.end() || it->is_null()) return {};
    try {
        out = it->get<T>();
    } catch (const std::exception&) {
        return std::unexpected(std::string("configuration key \"") + key + "\" has the wrong type");
    }
    return {};
}

}  // namespace

std::expected<Config, std::string> load_config(const std::filesystem::path& file) {
    Config c;
    std::string data_dir, cert, key, pg_bin, schema_dir;
    if (!file.empty()) {
        std::ifstream in(file);
        if (!in) return std::unexpected("cannot read configuration file " + file.string());
        std::stringstream ss;
        ss << in.rdbuf();
        auto parsed = parse_strict_json(ss.str());
        if (!parsed || !parsed->is_object()) return std::unexpected("configuration file is not a JSON object");
        const Json& j = *parsed;
        for (auto r : {take(j, "data_dir", data_dir), take(j, "listen_address", c.listen_address),
                       take(j, "port", c.port), take(j, "tls_cert", cert), take(j, "tls_key", key),
                       take(j, "jwt_secret", c.jwt_secret), take(j, "database_url", c.database_url),
                       take(j, "postgres_bin", pg_bin), take(j, "schema_dir", schema_dir),
                       take(j, "ai_url", c.ai_url), take(j, "ai_key", c.ai_key), take(j, "ai_model", c.ai_model),
                       take(j, "ai_vision_model", c.ai_vision_model), take(j, "asr_url", c.asr_url),
                       take(j, "asr_key", c.asr_key), take(j, "asr_model", c.asr_model),
                       take(j, "project_ref", c.project_ref), take(j, "site_url", c.site_url),
                       take(j, "email_confirmation", c.email_confirmation),
                       take(j, "test_switch", c.test_switch), take(j, "production", c.production),
                       take(j, "pool_size", c.pool_size), take(j, "http_threads", c.http_threads),
                       take(j, "pool_wait_ms", c.pool_wait_ms),
                       take(j, "access_token_seconds", c.access_token_seconds),
                       take(j, "storage_quota_bytes", c.storage_quota_bytes),
                       take(j, "storage_quota_objects", c.storage_quota_objects)}) {
            if (!r) return std::unexpected(r.error());
        }
    }
    auto over = [](std::string& field, const char* name) {
        std::string v = env(name);
        if (!v.empty()) field = v;
    };
    over(data_dir, "QUILLORA_DATA_DIR");
    over(c.listen_address, "QUILLORA_LISTEN_ADDRESS");
    over(cert, "QUILLORA_TLS_CERT");
    over(key, "QUILLORA_TLS_KEY");
    over(c.jwt_secret, "QUILLORA_JWT_SECRET");
    over(c.database_url, "QUILLORA_DATABASE_URL");
    over(pg_bin, "QUILLORA_POSTGRES_BIN");
    over(schema_dir, "QUILLORA_SCHEMA_DIR");
    over(c.ai_url, "QUILLORA_AI_URL");
    over(c.ai_key, "QUILLORA_AI_KEY");
    over(c.ai_model, "QUILLORA_AI_MODEL");
    over(c.ai_vision_model, "QUILLORA_AI_VISION_MODEL");
    over(c.asr_url, "QUILLORA_ASR_URL");
    over(c.asr_key, "QUILLORA_ASR_KEY");
    over(c.site_url, "QUILLORA_SITE_URL");
    for (auto [name, field] : {std::pair{"QUILLORA_PORT", &c.port}, std::pair{"QUILLORA_POOL_SIZE", &c.pool_size},
                               std::pair{"QUILLORA_HTTP_THREADS", &c.http_threads},
                               std::pair{"QUILLORA_POOL_WAIT_MS", &c.pool_wait_ms}}) {
        if (auto r = number_from_env(name, *field); !r) return std::unexpected(r.error());
    }
    for (auto [name, field] : {std::pair{"QUILLORA_STORAGE_QUOTA_BYTES", &c.storage_quota_bytes},
                               std::pair{"QUILLORA_STORAGE_QUOTA_OBJECTS", &c.storage_quota_objects}}) {
        if (auto r = number_from_env(name, *field); !r) return std::unexpected(r.error());
    }
    if (std::string v = env("QUILLORA_TEST_SWITCH"); !v.empty()) c.test_switch = truthy(v);
    if (std::string v = env("QUILLORA_PRODUCTION"); !v.empty()) c.production = truthy(v);
    if (std::string v = env("QUILLORA_EMAIL_CONFIRMATION"); !v.empty()) c.email_confirmation = truthy(v);

    if (data_dir.empty()) {
        std::string home = env("HOME");
        data_dir = (home.empty() ? std::string("/var/lib") : home + "/.local/share") + "/quillora-server";
    }
    c.data_dir = std::filesystem::absolute(data_dir);
    if (!cert.empty()) c.tls_cert = cert;
    if (!key.empty()) c.tls_key = key;
    if (!pg_bin.empty()) c.postgres_bin = pg_bin;
    if (!schema_dir.empty()) c.schema_dir = schema_dir;
    if (c.ai_vision_model.empty()) c.ai_vision_model = c.ai_model;

    if (c.port < 0 || c.port > 65535) return std::unexpected("port must lie between 0 (any free port) and 65535");
    if (c.test_switch && c.production) {
        return std::unexpected("the test switch is refused in a production configuration");
    }
    if (c.pool_size < 1 || c.pool_size > 256) return std::unexpected("pool_size must lie between 1 and 256");
    if (c.pool_wait_ms < 1 || c.pool_wait_ms > 60'000) return std::unexpected("pool_wait_ms must lie between 1 and 60000");
    if (c.http_threads < 2 || c.http_threads > 1024) return std::unexpected("http_threads must lie between 2 and 1024");
    return c;
}

std::expected<void, std::string> ensure_jwt_secret(Config& config) {
    if (!config.jwt_secret.empty()) {
        if (config.jwt_secret.size() < 32) return std::unexpected("jwt_secret must hold at least 32 characters");
        return {};
    }
    auto path = config.data_dir / "jwt_secret";
    if (std::ifstream in(path); in) {
        std::getline(in, config.jwt_secret);
        if (config.jwt_secret.size() >= 32) return {};
        return std::unexpected("the stored signing secret " + path.string() + " is damaged");
    }
    unsigned char raw[48];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return std::unexpected("cannot create " + path.string());
    std::string line = std::string(hex) + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) return std::unexpected("cannot write " + path.string());
    config.jwt_secret = hex;
    return {};
}

}  // namespace quillora::backend
