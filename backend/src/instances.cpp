/*
 * Decides whether a server process may run over a database it shares with others, using session
 * advisory locks and rows in internal.instance_settings. join_instances queues on kStarting,
 * compares its secret and storage with the recorded ones, records its own and hands its locked
 * session to Membership. The thread there pings that session each second and replaces a lost one
 * through rejoin_check. claim_database takes the same locks in the same order but keeps kRunning
 * exclusively until finish_move has recorded the new storage and the session closes.
 */
#include "instances.hpp"

#include <chrono>
#include <iostream>
#include <map>

#include "tokens.hpp"

namespace quillora::backend {
namespace {

// Advisory lock keys (two-key form): running instances hold kRunning shared;
// instances starting and the storage move take kStarting one at a time.
constexpr const char* kRunning = "7201, 10109";
constexpr const char* kStarting = "7201, 10110";

// The prefix is part of the digest: with another text, the same secret would no longer match the
// recorded fingerprint.
std::string fingerprint(const std::string& secret) {
    // A digest of the secret, never the secret: the database learns only
    // whether two instances hold the same one.
    return sha256_hex("quillora-server signing secret fingerprint\n" + secret);
}

std::expected<std::map<std::string, std::string>, DbError> read_settings(Connection& c) {
    auto r = c.exec("select key, value from internal.instance_settings");
    if (!r) return std::unexpected(r.error());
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

// Without a storage row the folder is assumed, so join_instances looks for the row itself where it
// must tell an assumed value from a recorded one.
std::string recorded_storage(const std::map<std::string, std::string>& settings) {
    auto it = settings.find("storage");
    return it == settings.end() ? "folder" : it->second;
}

}  // namespace

// Copies both values into the function, which can therefore run after config is gone. It locks
// before it reads: once the shared lock is held, claim_database cannot get its exclusive one, so
// no move begins between the check and the use of the session.
SessionStart rejoin_check(const Config& config) {
    return [fp = fingerprint(config.jwt_secret), storage = config.storage](Connection& c) -> std::expected<void, DbError> {
        // An instance starting holds the lock exclusively for a moment; the storage move for as long as it runs.
        if (auto r = c.run_script(std::string("set lock_timeout = '10s'; select pg_advisory_lock_shared(") + kRunning +
                                  "); reset lock_timeout");
            !r) {
            return std::unexpected(r.error());
        }
        auto settings = read_settings(c);
        if (!settings) return std::unexpected(settings.error());
        DbError refused;
        if (auto it = settings->find("storage_move"); it != settings->end()) {
            refused.message = "a move of the stored objects into " + where_objects_live(it->second) + " is under way";
        } else if (auto it = settings->find("secret_fingerprint"); it != settings->end() && it->second != fp) {
            refused.message = "another instance started over this database with another signing secret: this "
                              "instance serves again only once it is started with the same jwt_secret";
        } else if (recorded_storage(*settings) != storage) {
            refused.message = "another instance started over this database keeping objects in " +
                              where_objects_live(recorded_storage(*settings)) + ": this instance serves again only "
                              "once it is started with the same storage setting";
        } else {
            return {};
        }
        return std::unexpected(refused);
    };
}

// The session passed as held must already have the shared kRunning lock, as nothing here takes it.
Membership::Membership(std::unique_ptr<Connection> held, std::string conninfo, std::shared_ptr<const SessionStart> rejoin)
    : m_conn(std::move(held)), m_conninfo(std::move(conninfo)), m_rejoin(std::move(rejoin)) {
    m_thread = std::thread([this] { keep(); });
}

// The flag is set under the mutex so that the thread cannot miss the wake-up between testing it
// and going to sleep. The join waits for a ping or reconnect in progress; m_conn closes after it
// and gives up the lock.
Membership::~Membership() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void Membership::keep() {
    std::unique_lock lock(m_mutex);
    // Holds the last message, so that a failure repeated each second is printed once.
    std::string said;
    auto say = [&](const std::string& what) {
        if (what != said) std::cerr << "instances: " << what << std::endl;
        said = what;
    };
    while (!m_cv.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) {
        // The session is this thread's alone; the lock guards only the stop flag.
        lock.unlock();
        // A null m_conn means that the last reconnect failed. The query asks the server itself
        // whether the session still lives.
        bool held = m_conn && m_conn->healthy() && m_conn->exec("select 1");
        std::unique_ptr<Connection> again;
        std::expected<void, DbError> r;
        if (!held) {
            // Closed by the database (a restart): the lock went with the session.
            again = std::make_unique<Connection>(m_conninfo, m_rejoin);
            r = again->connect();
        }
        lock.lock();
        if (held) continue;
        if (r) {
            say("the database closed the session that counts this instance among the running ones; its lock is "
                "held again");
            said.clear();
            m_conn = std::move(again);
        } else {
            m_conn.reset();
            say("cannot take the lock that counts this instance among the running ones: " + r.error().message);
        }
    }
}

std::expected<std::unique_ptr<Membership>, std::string> join_instances(const Config& config, const std::string& conninfo,
                                                                       const WhileStarting& while_starting) {
    auto c = std::make_unique<Connection>(conninfo);
    if (auto r = c->connect(); !r) return std::unexpected("database: " + r.error().message);
    if (auto r = c->exec(std::string("select pg_advisory_lock(") + kStarting + ")"); !r) {
        return std::unexpected(r.error().message);
    }
    // Does not wait: "t" means that no other session holds kRunning, and keeps it exclusively
    // until the swap at the end. One running instance with its shared lock is enough for "f".
    auto alone_r = c->exec(std::string("select pg_try_advisory_lock(") + kRunning + ")");
    if (!alone_r) return std::unexpected(alone_r.error().message);
    const bool alone = alone_r->scalar() == "t";
    auto refuse = [&](const std::string& why) -> std::expected<std::unique_ptr<Membership>, std::string> {
        return std::unexpected(why);  // closing the connection releases every lock it holds
    };
    auto settings = read_settings(*c);
    if (!settings) return refuse(settings.error().message);
    // The row outlives the session that wrote it: after a move is cut off its locks are gone and
    // alone may be true here, but the row still refuses the start.
    if (auto it = settings->find("storage_move"); it != settings->end()) {
        return refuse("a move of the stored objects into " + where_objects_live(it->second) +
                      " is under way or was cut off: run \"quillora-server move-storage " + it->second +
                      "\" again to finish it");
    }
    const std::string fp = fingerprint(config.jwt_secret);
    // A first start has no row and passes. If the secret differs, running instances cause a
    // refusal, while an instance that is alone goes on and replaces the fingerprint below.
    if (auto it = settings->find("secret_fingerprint"); it != settings->end() && it->second != fp) {
        if (!alone) {
            return refuse("the signing secret differs from the one the running instances over this database use; "
                          "give every instance the same jwt_secret");
        }
        std::cerr << "the signing secret differs from the one recorded at the last start: tokens signed before "
                     "are refused from now on\n";
    }
    auto stored = settings->find("storage");
    const std::string recorded = recorded_storage(*settings);
    // With objects stored, a different setting is refused even when alone. Without objects it may
    // change: recorded "folder" and configured "database" passes when alone, and "database" is
    // written below.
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
    // Before this instance's settings are recorded: a refusal there leaves them as they were.
    if (while_starting) {
        if (auto r = while_starting(*c); !r) return refuse(r.error());
    }
    // Written only when they change, so an instance also starts over a database that is read-only for now.
    if (settings->operator[]("secret_fingerprint") != fp) {
        if (auto r = put_setting(*c, "secret_fingerprint", fp); !r) return refuse(r.error());
    }
    if (stored == settings->end() || stored->second != config.storage) {
        if (auto r = put_setting(*c, "storage", config.storage); !r) return refuse(r.error());
    }
    // The shared lock is taken while this session still holds the exclusive one, so claim_database
    // finds no gap between them. An instance that was not alone has no exclusive lock to give up.
    // kStarting goes last, when the settings are written and the instance counts as running.
    for (std::string step : {std::string("select pg_advisory_lock_shared(") + kRunning + ")",
                             alone ? std::string("select pg_advisory_unlock(") + kRunning + ")" : std::string(),
                             std::string("select pg_advisory_unlock(") + kStarting + ")"}) {
        if (step.empty()) continue;
        if (auto r = c->exec(step); !r) return refuse(r.error().message);
    }
    return std::make_unique<Membership>(std::move(c), conninfo, std::make_shared<const SessionStart>(rejoin_check(config)));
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
    // Recorded before kStarting is released, so the next start reads it. Writing over an existing
    // row lets a move that was cut off be claimed again.
    if (auto r = put_setting(*c, "storage_move", target); !r) return std::unexpected(r.error());
    // With kStarting free, an instance that starts during the move reads the row and is refused
    // with a message instead of waiting for the move to end.
    if (auto r = c->exec(std::string("select pg_advisory_unlock(") + kStarting + ")"); !r) {
        return std::unexpected(r.error().message);
    }
    return c;
}

// Expects the session from claim_database, whose exclusive lock keeps instances out until it
// closes. One transaction covers both changes: if a step before the commit fails, the storage_move
// row stays in force and starts are still refused.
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
