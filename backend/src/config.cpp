#include "config.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <set>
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

// The HTTP layer's deadlines and caps: the settings file's key, the variable,
// the field and the largest value; each must be at least 1.
struct HttpLimit {
    const char* key;
    const char* variable;
    int Config::*field;
    int largest;
};
constexpr HttpLimit kHttpLimits[] = {
    {"handshake_timeout_seconds", "QUILLORA_HANDSHAKE_TIMEOUT_SECONDS", &Config::handshake_timeout_seconds, 3600},
    {"head_timeout_seconds", "QUILLORA_HEAD_TIMEOUT_SECONDS", &Config::head_timeout_seconds, 3600},
    {"body_timeout_seconds", "QUILLORA_BODY_TIMEOUT_SECONDS", &Config::body_timeout_seconds, 3600},
    {"write_timeout_seconds", "QUILLORA_WRITE_TIMEOUT_SECONDS", &Config::write_timeout_seconds, 3600},
    {"keep_alive_seconds", "QUILLORA_KEEP_ALIVE_SECONDS", &Config::keep_alive_seconds, 3600},
    {"max_connections", "QUILLORA_MAX_CONNECTIONS", &Config::max_connections, 1'000'000},
    {"max_connections_per_address", "QUILLORA_MAX_CONNECTIONS_PER_ADDRESS", &Config::max_connections_per_address,
     1'000'000},
};

// Reads the keys of the settings file; every key it is asked for is a setting,
// so what is left over afterwards is a key the server does not know.
class FileReader {
public:
    explicit FileReader(const Json& file) : m_file(file) {}

    template <typename T>
    std::expected<void, std::string> take(const char* key, T& out) {
        m_known.insert(key);
        auto it = m_file.find(key);
        if (it == m_file.end() || it->is_null()) return {};
        try {
            out = it->get<T>();
        } catch (const std::exception&) {
            return std::unexpected(std::string("configuration key \"") + key + "\" has the wrong type");
        }
        return {};
    }

    // A misspelt key would otherwise leave its setting at the default unnoticed.
    // JSON has no comments: a key that begins with "//" is a note for whoever
    // edits the file (the example settings explain their keys that way).
    std::expected<void, std::string> no_unknown_keys() const {
        for (const auto& [k, v] : m_file.items()) {
            if (!m_known.contains(k) && !k.starts_with("//")) return std::unexpected("configuration key \"" + k + "\" is not a setting of quillora-server");
        }
        return {};
    }

private:
    const Json& m_file;
    std::set<std::string> m_known;
};

}  // namespace

std::expected<Config, std::string> load_config(const std::filesystem::path& file) {
    Config c;
    std::string data_dir, cert, key, pg_bin, schema_dir, smtp_ca_file;
    // Guessing limits: counts of at least one (a limit of none would refuse
    // everyone), read wide so that no number wraps round into a valid one.
    struct Limit {
        const char* key;
        const char* variable;
        int* field;
        std::int64_t value;
    } limits[] = {
        {"guess_limit_account_address", "QUILLORA_GUESS_LIMIT_ACCOUNT_ADDRESS", &c.guess_limit_account_address, 0},
        {"guess_limit_account", "QUILLORA_GUESS_LIMIT_ACCOUNT", &c.guess_limit_account, 0},
        {"guess_limit_address", "QUILLORA_GUESS_LIMIT_ADDRESS", &c.guess_limit_address, 0},
        {"reset_codes_per_hour", "QUILLORA_RESET_CODES_PER_HOUR", &c.reset_codes_per_hour, 0},
    };
    for (auto& l : limits) l.value = *l.field;
    if (!file.empty()) {
        std::ifstream in(file);
        if (!in) return std::unexpected("cannot read configuration file " + file.string());
        std::stringstream ss;
        ss << in.rdbuf();
        auto parsed = parse_strict_json(ss.str());
        if (!parsed || !parsed->is_object()) return std::unexpected("configuration file is not a JSON object");
        const Json& j = *parsed;
        FileReader f(j);
        for (auto r : {f.take("data_dir", data_dir), f.take("listen_address", c.listen_address),
                       f.take("port", c.port), f.take("tls_cert", cert), f.take("tls_key", key),
                       f.take("jwt_secret", c.jwt_secret), f.take("database_url", c.database_url),
                       f.take("postgres_bin", pg_bin), f.take("schema_dir", schema_dir),
                       f.take("ai_url", c.ai_url), f.take("ai_key", c.ai_key), f.take("ai_model", c.ai_model),
                       f.take("ai_vision_model", c.ai_vision_model), f.take("asr_url", c.asr_url),
                       f.take("asr_key", c.asr_key), f.take("asr_model", c.asr_model),
                       f.take("project_ref", c.project_ref), f.take("site_url", c.site_url),
                       f.take("email_confirmation", c.email_confirmation),
                       f.take("test_switch", c.test_switch), f.take("production", c.production),
                       f.take("pool_size", c.pool_size), f.take("http_threads", c.http_threads),
                       f.take("pool_wait_ms", c.pool_wait_ms),
                       f.take("access_token_seconds", c.access_token_seconds),
                       f.take("storage_quota_bytes", c.storage_quota_bytes),
                       f.take("storage_quota_objects", c.storage_quota_objects),
                       f.take("smtp_host", c.smtp_host), f.take("smtp_port", c.smtp_port),
                       f.take("smtp_user", c.smtp_user), f.take("smtp_password", c.smtp_password),
                       f.take("mail_from", c.mail_from), f.take("smtp_ca_file", smtp_ca_file),
                       f.take("smtp_timeout_seconds", c.smtp_timeout_seconds),
                       f.take("storage", c.storage),
                       f.take("allow_missing_objects", c.allow_missing_objects)}) {
            if (!r) return std::unexpected(r.error());
        }
        for (const auto& limit : kHttpLimits) {
            if (auto r = f.take(limit.key, c.*limit.field); !r) return std::unexpected(r.error());
        }
        for (auto& l : limits) {
            if (auto r = f.take(l.key, l.value); !r) return std::unexpected(r.error());
        }
        if (auto r = f.no_unknown_keys(); !r) return std::unexpected(r.error());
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
    over(c.smtp_host, "QUILLORA_SMTP_HOST");
    over(c.smtp_user, "QUILLORA_SMTP_USER");
    over(c.smtp_password, "QUILLORA_SMTP_PASSWORD");
    over(c.mail_from, "QUILLORA_MAIL_FROM");
    over(smtp_ca_file, "QUILLORA_SMTP_CA_FILE");
    over(c.storage, "QUILLORA_STORAGE");
    for (auto [name, field] : {std::pair{"QUILLORA_PORT", &c.port}, std::pair{"QUILLORA_POOL_SIZE", &c.pool_size},
                               std::pair{"QUILLORA_HTTP_THREADS", &c.http_threads},
                               std::pair{"QUILLORA_POOL_WAIT_MS", &c.pool_wait_ms},
                               std::pair{"QUILLORA_SMTP_PORT", &c.smtp_port},
                               std::pair{"QUILLORA_SMTP_TIMEOUT_SECONDS", &c.smtp_timeout_seconds}}) {
        if (auto r = number_from_env(name, *field); !r) return std::unexpected(r.error());
    }
    for (auto [name, field] : {std::pair{"QUILLORA_STORAGE_QUOTA_BYTES", &c.storage_quota_bytes},
                               std::pair{"QUILLORA_STORAGE_QUOTA_OBJECTS", &c.storage_quota_objects}}) {
        if (auto r = number_from_env(name, *field); !r) return std::unexpected(r.error());
    }
    for (const auto& limit : kHttpLimits) {
        if (auto r = number_from_env(limit.variable, c.*limit.field); !r) return std::unexpected(r.error());
    }
    for (auto& l : limits) {
        if (auto r = number_from_env(l.variable, l.value); !r) return std::unexpected(r.error());
        if (l.value < 1 || l.value > 1'000'000) {
            return std::unexpected(std::string(l.key) + " (" + l.variable + ") must lie between 1 and 1000000");
        }
        *l.field = static_cast<int>(l.value);
    }
    if (std::string v = env("QUILLORA_TEST_SWITCH"); !v.empty()) c.test_switch = truthy(v);
    if (std::string v = env("QUILLORA_PRODUCTION"); !v.empty()) c.production = truthy(v);
    if (std::string v = env("QUILLORA_EMAIL_CONFIRMATION"); !v.empty()) c.email_confirmation = truthy(v);
    if (std::string v = env("QUILLORA_ALLOW_MISSING_OBJECTS"); !v.empty()) c.allow_missing_objects = truthy(v);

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
    if (!smtp_ca_file.empty()) c.smtp_ca_file = smtp_ca_file;

    if (c.port < 0 || c.port > 65535) return std::unexpected("port must lie between 0 (any free port) and 65535");
    if (c.test_switch && c.production) {
        return std::unexpected("the test switch is refused in a production configuration");
    }
    if (c.pool_size < 1 || c.pool_size > 256) return std::unexpected("pool_size must lie between 1 and 256");
    if (c.pool_wait_ms < 1 || c.pool_wait_ms > 60'000) return std::unexpected("pool_wait_ms must lie between 1 and 60000");
    if (c.storage != "folder" && c.storage != "database") {
        return std::unexpected("storage must be \"folder\" or \"database\"");
    }
    if (c.http_threads < 2 || c.http_threads > 1024) return std::unexpected("http_threads must lie between 2 and 1024");
    for (const auto& limit : kHttpLimits) {
        if (c.*limit.field < 1 || c.*limit.field > limit.largest) {
            return std::unexpected(std::string(limit.key) + " must lie between 1 and " + std::to_string(limit.largest));
        }
    }
    if (c.smtp_port < 1 || c.smtp_port > 65535) return std::unexpected("smtp_port must lie between 1 and 65535");
    if (c.smtp_timeout_seconds < 1 || c.smtp_timeout_seconds > 300) {
        return std::unexpected("smtp_timeout_seconds must lie between 1 and 300");
    }
    // Links in mails start with the address users reach the server at:
    // site_url, else the listen address, which a wildcard is not.
    if (!c.site_url.empty() && ((!c.site_url.starts_with("https://") && !c.site_url.starts_with("http://")) ||
                                c.site_url.find_first_of(" \t\r\n") != std::string::npos)) {
        return std::unexpected("site_url must be an address beginning with https:// (or http://)");
    }
    if (c.site_url.empty() && !c.smtp_host.empty() &&
        (c.listen_address == "0.0.0.0" || c.listen_address == "::" || c.listen_address.empty())) {
        return std::unexpected("site_url must be set when listen_address is \"" + c.listen_address +
                               "\": the links in mails need the address users reach this server at");
    }
    // These go into mail headers and SMTP commands: a line break would let them add their own.
    for (auto [name, value] : {std::pair{"smtp_host", &c.smtp_host}, std::pair{"smtp_user", &c.smtp_user},
                               std::pair{"mail_from", &c.mail_from}}) {
        if (value->find_first_of("\r\n") != std::string::npos) return std::unexpected(std::string(name) + " must be one line");
    }
    return c;
}

std::expected<bool, std::string> load_jwt_secret(Config& config) {
    if (!config.jwt_secret.empty()) {
        if (config.jwt_secret.size() < 32) return std::unexpected("jwt_secret must hold at least 32 characters");
        return true;
    }
    auto path = config.data_dir / "jwt_secret";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    std::ifstream in(path);
    if (!in) return std::unexpected("cannot read the stored signing secret " + path.string());
    std::getline(in, config.jwt_secret);
    if (config.jwt_secret.size() >= 32) return true;
    config.jwt_secret.clear();
    return std::unexpected("the stored signing secret " + path.string() + " is damaged");
}

std::expected<void, std::string> create_jwt_secret(Config& config) {
    auto path = config.data_dir / "jwt_secret";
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
