#include "instances.hpp"

#include <iostream>
#include <map>

#include "tokens.hpp"

namespace quillora::backend {
namespace {

// Advisory lock keys (two-key form): running instances hold kRunning shared;
// instances starting and the storage move take kStarting one at a time.
constexpr const char* kRunning = "7201, 10109";
constexpr const char* kStarting = "7201, 10110";

std::string fingerprint(const std::string& secret) {
    // A digest of the secret, never the secret: the database learns only
    // whether two instances hold the same one.
    return sha256_hex("quillora-server signing secret fingerprint\n" + secret);
}

std::expected<std::map<std::string, std::string>, std::string> read_settings(Connection& c) {
    auto r = c.exec("select key, value from internal.instance_settings");
    if (!r) return std::unexpected(r.error().message);
    std::map<std::string, std::string> out;
    for (int i = 0; i < r->rows(); ++i) out[r->get(i, 0)] = r->get(i, 1);
    return out;
}

std::expected<void, std::string> put_setting(Connection& c, const std::string& key, const std::string& value) {
    auto r = c.exec("insert into internal.instance_settings(key, value) values ($1, $2) "
                    "on conflict (key) do update set value = excluded.value",
                    {key, value});
    if (!r) return std::unexpected(r.error().message);
    return {};
}

std::string where_objects_live(const std::string& storage) {
    return storage == "database" ? "the database" : "the data folder";
}

}  // namespace

std::expected<std::unique_ptr<Connection>, std::string> join_instances(const Config& config, const std::string& conninfo) {
    auto c = std::make_unique<Connection>(conninfo);
    if (auto r = c->connect(); !r) return std::unexpected("database: " + r.error().message);
    if (auto r = c->exec(std::string("select pg_advisory_lock(") + kStarting + ")"); !r) {
        return std::unexpected(r.error().message);
    }
    auto alone_r = c->exec(std::string("select pg_try_advisory_lock(") + kRunning + ")");
    if (!alone_r) return std::unexpected(alone_r.error().message);
    const bool alone = alone_r->scalar() == "t";
    auto refuse = [&](const std::string& why) -> std::expected<std::unique_ptr<Connection>, std::string> {
        return std::unexpected(why);  // closing the connection releases every lock it holds
    };
    auto settings = read_settings(*c);
    if (!settings) return refuse(settings.error());
    if (auto it = settings->find("storage_move"); it != settings->end()) {
        return refuse("a move of the stored objects into " + where_objects_live(it->second) +
                      " is under way or was cut off: run \"quillora-server move-storage " + it->second +
                      "\" again to finish it");
    }
    const std::string fp = fingerprint(config.jwt_secret);
    if (auto it = settings->find("secret_fingerprint"); it != settings->end() && it->second != fp) {
        if (!alone) {
            return refuse("the signing secret differs from the one the running instances over this database use; "
                          "give every instance the same jwt_secret");
        }
        std::cerr << "the signing secret differs from the one recorded at the last start: tokens signed before "
                     "are refused from now on\n";
    }
    auto stored = settings->find("storage");
    const std::string recorded = stored == settings->end() ? "folder" : stored->second;
    if (recorded != config.storage) {
        auto any = c->exec("select exists (select 1 from storage.objects)");
        if (!any) return refuse(any.error().message);
        if (any->scalar() == "t") {
            return refuse("the stored objects are kept in " + where_objects_live(recorded) + " but this instance keeps them in " +
                          where_objects_live(config.storage) + ": stop every instance and run \"quillora-server "
                          "move-storage " + config.storage + "\", or start with \"storage\": \"" + recorded + "\"");
        }
        if (!alone && stored != settings->end()) {
            return refuse("the running instances over this database keep objects in " + where_objects_live(recorded) +
                          "; give every instance the same storage setting");
        }
    }
    // Written only when they change, so an instance also starts over a database that is read-only for now.
    if (settings->operator[]("secret_fingerprint") != fp) {
        if (auto r = put_setting(*c, "secret_fingerprint", fp); !r) return refuse(r.error());
    }
    if (stored == settings->end() || stored->second != config.storage) {
        if (auto r = put_setting(*c, "storage", config.storage); !r) return refuse(r.error());
    }
    for (std::string step : {std::string("select pg_advisory_lock_shared(") + kRunning + ")",
                             alone ? std::string("select pg_advisory_unlock(") + kRunning + ")" : std::string(),
                             std::string("select pg_advisory_unlock(") + kStarting + ")"}) {
        if (step.empty()) continue;
        if (auto r = c->exec(step); !r) return refuse(r.error().message);
    }
    return c;
}

std::expected<std::unique_ptr<Connection>, std::string> claim_database(const std::string& conninfo,
                                                                       const std::string& target) {
    auto c = std::make_unique<Connection>(conninfo);
    if (auto r = c->connect(); !r) return std::unexpected("database: " + r.error().message);
    if (auto r = c->exec(std::string("select pg_advisory_lock(") + kStarting + ")"); !r) {
        return std::unexpected(r.error().message);
    }
    auto alone = c->exec(std::string("select pg_try_advisory_lock(") + kRunning + ")");
    if (!alone) return std::unexpected(alone.error().message);
    if (alone->scalar() != "t") {
        return std::unexpected("quillora-server instances are running over this database: stop every one of them first");
    }
    if (auto r = put_setting(*c, "storage_move", target); !r) return std::unexpected(r.error());
    if (auto r = c->exec(std::string("select pg_advisory_unlock(") + kStarting + ")"); !r) {
        return std::unexpected(r.error().message);
    }
    return c;
}

std::expected<void, std::string> finish_move(Connection& c, const std::string& target) {
    if (auto r = c.run_script("begin"); !r) return std::unexpected(r.error().message);
    if (auto r = put_setting(c, "storage", target); !r) return r;
    if (auto r = c.exec("delete from internal.instance_settings where key = 'storage_move'"); !r) {
        return std::unexpected(r.error().message);
    }
    if (auto r = c.run_script("commit"); !r) return std::unexpected(r.error().message);
    return {};
}

}  // namespace quillora::backend
