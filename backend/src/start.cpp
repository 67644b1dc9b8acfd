/*
 * Takes the server from its configuration to the point where it can serve. start_backend first
 * runs the checks that only read: check_data_folder, check_tls_files, and judge with what
 * read_recorded finds in the database. It then starts or reaches the database, creates a missing
 * signing secret, and sets up the App, the schema, the membership and the catalog, in that order.
 * Failures travel up as texts for the operator, and the first one ends the start. A step that
 * writes belongs after the checks that could refuse it; only a cluster that needs recovery is
 * judged after it runs.
 */
#include "start.hpp"

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage_marker.hpp"

namespace quillora::backend {
namespace {

// Files an earlier start leaves in the data folder beside its cluster.
constexpr const char* kEarlierLife[] = {"jwt_secret", "anon_key", "tls_cert.pem", "tls_key.pem"};

// The effective user, because its rights decide whether open() succeeds. A uid without a passwd
// entry, common in containers, is given as its number.
std::string process_user() {
    if (passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
    return std::to_string(::geteuid());
}

// Answers the whole file, or a text that names the file and the cause. Only a permission error
// adds the user, since that is when the file's owner or mode has to be compared with it.
std::expected<std::string, std::string> read_tls_file(const std::filesystem::path& path, const std::string& what) {
    auto cannot = [&](int err) {
        return "cannot read the TLS " + what + " " + path.string() + ": " + std::strerror(err) +
               (err == EACCES ? " (the server runs as user " + process_user() + ")" : "");
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(cannot(errno));
    std::string bytes;
    char buffer[8192];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    // Kept before close(), which may overwrite errno; it means something only when the last read
    // answered -1.
    int err = errno;
    ::close(fd);
    if (n < 0) return std::unexpected(cannot(err));
    // An empty file reads without any error, so it needs its own message; otherwise it would be
    // reported as holding no PEM.
    if (bytes.empty()) return std::unexpected("the TLS " + what + " " + path.string() + " is empty");
    return bytes;
}

// Never asks for a passphrase: a protected key is refused instead of a start waiting on a terminal.
int no_passphrase(char*, int, int, void*) { return 0; }

// What the data folder shows of an earlier life, by name.
std::vector<std::string> earlier_life(const std::filesystem::path& data_dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const char* name : kEarlierLife) {
        // With an error code exists() does not throw: a name that cannot be looked up counts as
        // not there.
        if (std::filesystem::exists(data_dir / name, ec)) found.push_back(name);
    }
    if (std::filesystem::exists(storage_folder(data_dir), ec)) found.push_back("storage/");
    return found;
}

// Joins names for a sentence. Of three names, the second gets ", " before it and the last " and ",
// which gives "a, b and c"; two names give "a and b", and none gives an empty text.
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return out;
}

// The data folder itself: a link to nothing (a disk not mounted) or a file in
// its place is not made into a new, empty data folder.
std::expected<void, std::string> check_data_folder(const std::filesystem::path& data_dir) {
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone differs from no entry at all.
    // No entry is a first start and passes; the folder is made later.
    if (::lstat(data_dir.c_str(), &st) != 0) return {};
    // For a link, stat follows it and refills st, so the folder test below looks at the target. A
    // link to an existing folder is therefore accepted.
    if (S_ISLNK(st.st_mode) && ::stat(data_dir.c_str(), &st) != 0) {
        std::error_code ec;
        return std::unexpected("the data folder " + data_dir.string() + " is a link to " +
                               std::filesystem::read_symlink(data_dir, ec).string() +
                               ", which does not exist (is its disk mounted?). Nothing was changed.");
    }
    if (!S_ISDIR(st.st_mode)) return std::unexpected("the data folder " + data_dir.string() + " is not a folder. Nothing was changed.");
    return {};
}

// What the database records, read without writing (through the read-only
// view of a stopped cluster, or a database that may be read-only for now).
struct Recorded {
    // Key to value from internal.instance_settings; empty when that table does not exist yet.
    std::map<std::string, std::string> settings;
    // True when storage.objects has at least one row.
    bool any_objects = false;
};

// A database without the tables, as before its first schema, is no error: it answers an empty
// Recorded, which judge reads as nothing to protect.
std::expected<Recorded, std::string> read_recorded(const std::string& conninfo) {
    Recorded out;
    Connection c(conninfo);
    if (auto r = c.connect(); !r) return std::unexpected("database: " + r.error().message);
    // to_regclass answers null for an unknown table where naming it in a query would fail, so each
    // table is queried only after it is known to exist.
    auto tables = c.exec("select to_regclass('internal.instance_settings') is not null, "
                         "to_regclass('storage.objects') is not null");
    if (!tables) return std::unexpected("database: " + tables.error().message);
    if (tables->get(0, 0) == "t") {
        auto r = c.exec("select key, value from internal.instance_settings");
        if (!r) return std::unexpected("database: " + r.error().message);
        for (int i = 0; i < r->rows(); ++i) out.settings[r->get(i, 0)] = r->get(i, 1);
    }
    if (tables->get(0, 1) == "t") {
        auto r = c.exec("select exists (select 1 from storage.objects)");
        if (!r) return std::unexpected("database: " + r.error().message);
        out.any_objects = r->scalar() == "t";
    }
    return out;
}

// Whether this data folder may serve what the database records: a signing
// secret to check its sessions with, and the stored objects' bytes.
std::expected<void, std::string> judge(const Config& config, bool has_secret, const std::string& conninfo) {
    // Without a connection string there is nothing to compare, so this passes. An interrupted
    // cluster is judged again by start_backend once it runs.
    if (conninfo.empty()) return {};
    auto recorded = read_recorded(conninfo);
    if (!recorded) return std::unexpected(recorded.error());
    // A recorded fingerprint shows that a secret was in use before. Without one recorded, a
    // missing secret is an ordinary first start, and start_backend creates it.
    if (!has_secret && recorded->settings.contains("secret_fingerprint")) {
        return std::unexpected("the database holds the sessions of an earlier start, signed with a secret this server "
                               "no longer has: " + (config.data_dir / "jwt_secret").string() +
                               " is missing and jwt_secret is not set, so every session would end. Nothing was "
                               "changed. Put the file back from a backup, or set jwt_secret to the secret the "
                               "database's other instances use (a new secret signs everyone out).");
    }
    auto stored = recorded->settings.find("storage");
    // A database that records no storage setting counts as using the folder, so its objects are
    // still looked for there.
    bool folder_store = stored == recorded->settings.end() || stored->second == "folder";
    // The folder is examined only when both the configuration and the database keep objects in it.
    if (config.storage == "folder" && folder_store) {
        StoredObjects objects;
        // Without a recorded id, storage_id keeps its default, and storage_refusal decides from
        // that and from whether any objects exist.
        if (auto id = recorded->settings.find(kStorageIdSetting); id != recorded->settings.end()) objects.storage_id = id->second;
        objects.any = recorded->any_objects;
        auto folder = look_at_storage_folder(config.data_dir);
        if (auto refusal = storage_refusal(config.data_dir, folder, objects, config.allow_missing_objects)) {
            return std::unexpected("storage: " + *refusal);
        }
    }
    return {};
}

}  // namespace

std::expected<void, std::string> check_tls_files(const std::filesystem::path& cert, const std::filesystem::path& key) {
    auto cert_pem = read_tls_file(cert, "certificate");
    if (!cert_pem) return std::unexpected(cert_pem.error());
    auto key_pem = read_tls_file(key, "key");
    if (!key_pem) return std::unexpected(key_pem.error());
    // The memory BIO reads the string's bytes in place without copying them, so cert_pem and
    // key_pem must outlive the parsing.
    BIO* cert_bio = BIO_new_mem_buf(cert_pem->data(), static_cast<int>(cert_pem->size()));
    X509* x509 = PEM_read_bio_X509(cert_bio, nullptr, no_passphrase, nullptr);
    BIO_free(cert_bio);
    BIO* key_bio = BIO_new_mem_buf(key_pem->data(), static_cast<int>(key_pem->size()));
    // no_passphrase answers length 0, so a protected key fails to parse here and ends in the same
    // message as a file without a key.
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key_bio, nullptr, no_passphrase, nullptr);
    BIO_free(key_bio);
    // Starts out as success; the cases below replace it with the first thing wrong. The pair is
    // compared only when both parts parsed.
    std::expected<void, std::string> out;
    if (!x509) {
        out = std::unexpected("the TLS certificate " + cert.string() + " holds no PEM certificate");
    } else if (!pkey) {
        out = std::unexpected("the TLS key " + key.string() +
                              " holds no private key the server can use (none in PEM form, or one protected by a passphrase)");
    } else if (X509_check_private_key(x509, pkey) != 1) {
        out = std::unexpected("the TLS key " + key.string() + " does not belong to the certificate " + cert.string());
    }
    // Both free functions accept null, so one exit serves the failed cases too.
    X509_free(x509);
    EVP_PKEY_free(pkey);
    return out;
}

// The first match wins. /proc/self/exe gives the executable's real place whatever the working
// folder is; if it cannot be read, or no schema folder lies beside it, the source tree's path set
// at build time is used.
std::filesystem::path schema_folder(const Config& config) {
    if (!config.schema_dir.empty()) return config.schema_dir;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && std::filesystem::is_directory(exe.parent_path() / "schema")) return exe.parent_path() / "schema";
    return QUILLORA_SCHEMA_SOURCE_DIR;
}

std::expected<Backend, std::string> start_backend(Config config) {
    // Reads only, up to the cluster's start.
    if (auto r = check_data_folder(config.data_dir); !r) return std::unexpected(r.error());
    if (!config.tls_cert.empty() || !config.tls_key.empty()) {
        if (config.tls_cert.empty() || config.tls_key.empty()) return std::unexpected("tls_cert and tls_key go together");
        if (auto r = check_tls_files(config.tls_cert, config.tls_key); !r) return std::unexpected(r.error());
    } else if (std::error_code ec; std::filesystem::exists(config.data_dir / "tls_cert.pem", ec) &&
                                   std::filesystem::exists(config.data_dir / "tls_key.pem", ec)) {
        // With neither setting given, a pair already in the data folder gets the same check. If
        // only one of the two files is there, nothing is checked here.
        if (auto r = check_tls_files(config.data_dir / "tls_cert.pem", config.data_dir / "tls_key.pem"); !r) {
            return std::unexpected(r.error());
        }
    }
    // Answers whether a secret exists and creates none. A missing one is made only after judge has
    // passed, or a new secret would hide that the old one is lost.
    auto has_secret = load_jwt_secret(config);
    if (!has_secret) return std::unexpected(has_secret.error());
    // One check for three moments: the read-only view of a stopped cluster, a recovered cluster,
    // and a database given by URL.
    auto judged = [&](const std::string& conninfo) { return judge(config, *has_secret, conninfo); };

    // An early return below destroys b and with it whatever has been started so far, in reverse
    // order of its members.
    Backend b;
    std::string conninfo = config.database_url;
    std::error_code ec;
    if (conninfo.empty()) {
        b.cluster = std::make_unique<OwnCluster>(config.data_dir, config.postgres_bin, config.test_switch);
        auto state = b.cluster->examine();
        if (!state) return std::unexpected("PostgreSQL: " + state.error());
        using State = OwnCluster::State;
        if (*state == State::Missing || *state == State::Empty) {
            // A missing or empty cluster holds nothing to judge, so the files beside it are the
            // evidence: any of them means a database was here before.
            if (auto found = earlier_life(config.data_dir); !found.empty()) {
                return std::unexpected("PostgreSQL: the data folder " + config.data_dir.string() + " holds " + listed(found) +
                                       " from an earlier start, but its PostgreSQL cluster " +
                                       b.cluster->folder().string() + (*state == State::Missing ? " is missing" : " is empty") +
                                       ". Nothing was changed. The server does not make a new, empty database beside the "
                                       "data of an earlier one: put the cluster back (restore it from a backup, mount its "
                                       "disk), or move the data folder away to start afresh.");
            }
        } else if (auto r = b.cluster->read_only(judged); !r) {
            return std::unexpected(r.error());
        }
        // From here on the data folder is written.
        if (auto r = b.cluster->start(); !r) return std::unexpected("PostgreSQL: " + r.error());
        conninfo = b.cluster->connection_string();
        // A cluster that was not shut down cleanly could be read only once PostgreSQL recovered it.
        if (*state == State::Interrupted) {
            // This is the first time the records of such a cluster can be read, so the same
            // refusals apply now, although the cluster has already been started.
            if (auto r = judged(conninfo); !r) return std::unexpected(r.error());
        }
    } else {
        // Judged before the data folder is created, so a refusal leaves no new folder behind.
        if (auto r = judged(conninfo); !r) return std::unexpected(r.error());
        std::filesystem::create_directories(config.data_dir, ec);
        if (ec) return std::unexpected("cannot create the data folder " + config.data_dir.string());
        ::chmod(config.data_dir.c_str(), 0700);
    }
    if (!*has_secret) {
        if (auto r = create_jwt_secret(config); !r) return std::unexpected(r.error());
    }
    // The App gets the configuration as it stands after the secret step; from here on app.config
    // is the one in use.
    b.app = std::make_unique<App>(config, conninfo);
    App& app = *b.app;
    // Must come before the steps below: the collector, for one, queries the version column of
    // storage.objects.
    if (auto r = apply_schema(app.pool, schema_folder(app.config)); !r) return std::unexpected("schema: " + r.error());
    // Stays empty unless objects live in the folder, and join_instances then has no storage step
    // to run.
    WhileStarting bind_storage;
    if (app.config.storage == "folder") {
        // Capturing app by reference holds even when b is moved, because the App itself stays on
        // the heap.
        bind_storage = [&app](Connection& c) -> std::expected<void, std::string> {
            auto missing = app.config.allow_missing_objects ? MissingObjects::Allow : MissingObjects::Refuse;
            if (auto r = bind_storage_folder(c, app.config.data_dir, missing); !r) {
                return std::unexpected("storage: " + r.error());
            }
            return {};
        };
    }
    auto membership = join_instances(app.config, conninfo, bind_storage);
    if (!membership) return std::unexpected("instances: " + membership.error());
    b.membership = std::move(*membership);
    app.pool.on_new_session(rejoin_check(app.config));
    auto catalog = load_catalog(app.pool);
    if (!catalog) return std::unexpected(catalog.error());
    app.catalog = std::move(*catalog);
    // Last, because it may delete files: by now the schema is current and the instance has been
    // admitted.
    if (auto r = collect_storage_leftovers(app); !r) return std::unexpected("storage: " + r.error());
    return b;
}

}  // namespace quillora::backend
