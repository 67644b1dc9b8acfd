#pragma once

// Several quillora-server processes over one database. Each running instance
// holds a shared advisory lock for as long as it runs; the storage move holds
// it exclusively, so it runs only while no instance does. At start an
// instance compares its signing secret (as a fingerprint) and its storage
// setting with what the database records, and refuses to start when they
// differ from the running instances'.
//
// A restart of the database ends every session, and with them the locks: an
// instance takes its lock again on every new session (its own, kept open by a
// watcher, and every one its pool opens) and refuses to serve while the
// database records another secret or storage setting than its own, as it is
// once another instance started meanwhile.
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config.hpp"
#include "db.hpp"

namespace quillora::backend {

// This instance counted among the running ones: a session of its own holds
// the shared lock, and is opened again (taking the lock again) whenever the
// database closed it.
class Membership {
public:
    Membership(std::unique_ptr<Connection> held, std::string conninfo, std::shared_ptr<const SessionStart> rejoin);
    ~Membership();
    Membership(const Membership&) = delete;
    Membership& operator=(const Membership&) = delete;

private:
    void keep();

    std::unique_ptr<Connection> m_conn;
    std::string m_conninfo;
    std::shared_ptr<const SessionStart> m_rejoin;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopping = false;
    std::thread m_thread;
};

// Work that must see no other instance start meanwhile (the storage folder's
// check and mark), run once the instance is admitted.
using WhileStarting = std::function<std::expected<void, std::string>(Connection&)>;

std::expected<std::unique_ptr<Membership>, std::string> join_instances(const Config& config, const std::string& conninfo,
                                                                       const WhileStarting& while_starting = {});

// What every new database session of a running instance does first: takes
// the shared lock again and refuses the session while the database records
// another secret or storage setting than this instance's, or a storage move.
SessionStart rejoin_check(const Config& config);

// For the storage move: the database with no instance running, held so until
// the connection closes; the move under way is recorded so that no instance
// starts before it ends.
std::expected<std::unique_ptr<Connection>, std::string> claim_database(const std::string& conninfo,
                                                                       const std::string& target);
// Ends the move: the storage setting is the target from now on.
std::expected<void, std::string> finish_move(Connection& c, const std::string& target);

}  // namespace quillora::backend
