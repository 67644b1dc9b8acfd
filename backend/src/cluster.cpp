/*
 * Runs a PostgreSQL cluster of the server's own, in a folder under its data folder: checks it
 * without writing to it, creates it when there is none, starts and stops it, and gives out the
 * connection string. examine() sorts the folder into a state that read_only() and start() go by;
 * both call it themselves when no state is known yet. start() writes only once the folder has been
 * accepted and, if it was shut down cleanly, has also opened in a ReadOnlyView. PostgreSQL's
 * programs run through Command, and failures travel up as text in std::expected.
 */
#include "cluster.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable. Command copies the environment from it
// before a fork.
extern char** environ;

namespace quillora::backend {

// What examine() found wrong, and what the operator can do about it.
struct OwnCluster::Fault {
    // Finishes the sentence that refusal() begins, so it has no capital of its own and no full
    // stop: "PG_VERSION is missing".
    std::string what;
    // Whole sentences with their full stop, since refusal() puts them last.
    std::string remedy;
    // Damaged (a backup is the remedy), not merely set up wrongly.
    bool damaged = true;
};

namespace {

// Hands a file or folder of the cluster to the user the cluster runs as.
std::expected<void, std::string> give_to(const std::filesystem::path& path, uid_t uid, gid_t gid) {
    if (::chown(path.c_str(), uid, gid) == 0) return {};
    return std::unexpected("cannot give " + path.string() + " to the cluster's user: " + std::strerror(errno));
}

// A Unix socket path holds at most 107 bytes.
constexpr std::size_t kSocketPathLimit = 100;
// global/pg_control is always this long, whatever the cluster's block size.
constexpr std::uintmax_t kControlFileBytes = 8192;
constexpr const char* kRestore =
    "The server does not replace a cluster that may hold data: restore the folder from a backup, or move it away "
    "to start with an empty one.";
// The folders initdb makes: one missing means the cluster lost part of itself.
constexpr const char* kRequiredFolders[] = {
    "global",       "base",         "pg_wal",        "pg_wal/archive_status", "pg_xact",
    "pg_multixact", "pg_multixact/members", "pg_multixact/offsets", "pg_subtrans", "pg_commit_ts",
    "pg_notify",    "pg_serial",    "pg_snapshots",  "pg_twophase",  "pg_replslot",
    "pg_tblspc",    "pg_stat",      "pg_stat_tmp",   "pg_logical",   "pg_logical/snapshots",
    "pg_logical/mappings", "pg_dynshmem"};

// Quotes a value for a PostgreSQL configuration file, where a single quote inside a quoted value
// is written twice: it's becomes 'it''s'.
std::string quote_conf(const std::string& v) {
    std::string out = "'";
    for (char c : v) {
        if (c == '\'') out += "''";
        else out += c;
    }
    return out + "'";
}

// Quotes a value for a libpq connection string. The rule differs from quote_conf(): here a quote
// or a backslash gets a backslash in front, so it's becomes 'it\'s'. Without the quotes a path
// with a space would end at the space.
std::string quote_conninfo(const std::string& v) {
    std::string out = "'";
    for (char c : v) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// Answers an empty string both for an empty file and for one that cannot be opened; callers that
// must tell these apart test for existence first.
std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Reads from byte `from` to the end, so a caller that noted a log's size earlier gets only what
// was added since. A file that cannot be opened reads as empty.
std::string read_all(const std::filesystem::path& file, std::streamoff from = 0) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(from);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Falls back to the number when the system knows no such user, as can happen with a folder brought
// over from another machine.
std::string user_name(uid_t uid) {
    if (passwd* pw = ::getpwuid(uid)) return pw->pw_name;
    return std::to_string(uid);
}

// The mask drops the file type bits and leaves at most four octal digits, so the text fits the
// buffer: a folder with mode 0750 gives "0750", with the setgid bit "2750".
std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// False for an empty string, which lets callers pass the first line of a missing file straight in.
// The characters go through unsigned char because isdigit() is undefined for negative values.
bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A relation's data file: "1259", "1259_fsm", "1259_vm", "1259_init", "16384.1".
bool relation_file(const std::string& name) {
    // Takes off the segment number, then the fork's suffix, and wants digits in what is left.
    // "16384.1" splits into "16384" and "1" and passes; "1259_fsm" shrinks to "1259" and passes;
    // "pg_filenode.map" fails at "map". ReadOnlyView links what passes and copies the rest, so a
    // looser test here would expose more of the cluster's own files to a running PostgreSQL.
    std::string base = name.substr(0, name.find('.'));
    if (base.size() < name.size() && !all_digits(name.substr(base.size() + 1))) return false;
    for (const char* fork : {"_fsm", "_vm", "_init"}) {
        if (base.ends_with(fork)) base.resize(base.size() - std::strlen(fork));
    }
    return all_digits(base);
}

// A segment's name is 24 upper-case hex digits: timeline, then the two halves of its number, eight
// digits each. The length alone keeps out the other entries of pg_wal, such as "archive_status"
// and "00000002.history". As the width is fixed, comparing two names as strings compares their
// numbers.
bool wal_segment(const std::string& name) {
    return name.size() == 24 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isdigit(c) || (c >= 'A' && c <= 'F');
           });
}

// The lines of a PostgreSQL log that say what went wrong, joined; the last
// lines when none is marked as an error.
std::string log_faults(const std::string& log) {
    std::vector<std::string> lines, faults;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        lines.push_back(line);
        // The text before the mark, such as a time stamp, is cut off, so the same complaint logged
        // many times is kept once. One line counts for one mark at most.
        for (const char* mark : {"PANIC:", "FATAL:", "ERROR:", "DETAIL:", "HINT:"}) {
            auto at = line.find(mark);
            if (at == std::string::npos) continue;
            std::string fault = line.substr(at);
            if (std::find(faults.begin(), faults.end(), fault) == faults.end()) faults.push_back(fault);
            break;
        }
    }
    if (faults.empty()) {
        // Subtracting no more than the number of lines keeps the start iterator inside the vector
        // when the log has fewer than three, or none.
        faults.assign(lines.end() - std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(lines.size())), lines.end());
    }
    // Keeps the first faults, as the later ones are often consequences of them, and bounds the
    // length of the message.
    if (faults.size() > 6) faults.resize(6);
    std::string out;
    for (const auto& f : faults) out += (out.empty() ? "" : " / ") + f;
    return out.empty() ? "(nothing)" : out;
}

// A PostgreSQL program to run, laid out before the fork: the child of a
// process with threads may only make system calls until the program runs.
class Command {
public:
    // The pointer arrays refer to the strings held in m_words and m_env, so both vectors must be
    // complete before the first pointer is taken: growing one moves its strings, and short strings
    // carry their text inside themselves. For the same reason a copy of a Command would still
    // point into the object it was copied from.
    Command(std::vector<std::string> argv, const std::vector<std::string>& extra_env) : m_words(std::move(argv)) {
        for (char** e = environ; *e; ++e) m_env.emplace_back(*e);
        m_env.insert(m_env.end(), extra_env.begin(), extra_env.end());
        for (auto& w : m_words) m_argv.push_back(w.data());
        // execve() finds the end of each array by a null pointer.
        m_argv.push_back(nullptr);
        for (auto& e : m_env) m_envp.push_back(e.data());
        m_envp.push_back(nullptr);
    }
    const std::string& program() const { return m_words[0]; }

    // The child's side: output to `out_fd`, no input, default signals, in
    // `dir`, as the cluster's user when `as_other`.
    [[noreturn]] void exec(int out_fd, const char* dir, bool as_other, uid_t uid, gid_t gid) const {
        // A negative descriptor, as from a failed open(), leaves the output where the parent's
        // goes.
        if (out_fd >= 0) {
            ::dup2(out_fd, 1);
            ::dup2(out_fd, 2);
            ::close(out_fd);
        }
        // The server blocks its stop signals for its waiting thread; PostgreSQL must receive them.
        sigset_t none;
        // Both the signal mask and ignored signals survive execve(), so they have to be reset
        // here, before the program runs.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0) ::dup2(null_in, 0);
        // The order is forced: once setuid() has given up root, the process may no longer change
        // its groups. Stopping at a failure keeps PostgreSQL from running with the server's
        // rights, which it refuses for root anyway.
        if (as_other && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
        // Comes after the change of user, so the cluster's user must be able to enter `dir`.
        if (::chdir(dir) != 0) ::_exit(126);
        ::execve(m_argv[0], m_argv.data(), m_envp.data());
        ::_exit(127);
    }

private:
    // Own the text that the pointers below refer to; not to be changed after the constructor.
    std::vector<std::string> m_words, m_env;
    std::vector<char*> m_argv, m_envp;
};

// What pg_controldata reads in global/pg_control (it only reads).
struct ControlData {
    // Worded as pg_controldata prints it; inspect() takes exactly "shut down" for a clean stop.
    std::string state;
    // Where recovery would begin reading. Together with checkpoint_file it bounds the WAL segments
    // that ReadOnlyView copies.
    std::string redo_file;
    std::string checkpoint_file;
    std::uint64_t segment_bytes = 0;
    std::uint64_t block_bytes = 0;
    bool checksum_ok = true;
};

// Runs pg_controldata, collects its output through a pipe and picks out the lines needed. A field
// whose line is absent stays empty or zero without an error, so callers must test the fields they
// rely on, as inspect() does before it divides by block_bytes.
std::expected<ControlData, std::string> control_data(const std::filesystem::path& bin_dir,
                                                     const std::filesystem::path& cluster) {
    Command command({(bin_dir / "pg_controldata").string(), "-D", cluster.string()}, {"LC_ALL=C"});
    int fds[2];
    if (::pipe(fds) != 0) return std::unexpected("cannot run pg_controldata");
    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected("cannot run pg_controldata");
    if (pid == 0) {
        ::close(fds[0]);
        // With `as_other` false the program keeps the server's user, and the two zeros are not
        // used.
        command.exec(fds[1], "/", false, 0, 0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    // Reads until the end of the output, which arrives only because the parent has closed its own
    // writing end. Reading comes before waitpid(): a child blocked on a full pipe would never
    // exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe carries the error output too, so on failure `out` holds the program's own
    // explanation.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(log_faults(out));
    ControlData c;
    // pg_controldata only warns about a wrong checksum and goes on, so its exit status does not
    // show it. This and the keys below are matched against the English wording.
    c.checksum_ok = out.find("Calculated CRC checksum does not match") == std::string::npos;
    std::string checkpoint, timeline;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first colon only and then drops the spaces that line up the values.
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (key == "Database cluster state") c.state = value;
        else if (key == "Latest checkpoint's REDO WAL file") c.redo_file = value;
        else if (key == "Latest checkpoint location") checkpoint = value;
        else if (key == "Latest checkpoint's TimeLineID") timeline = value;
        else if (key == "Bytes per WAL segment") c.segment_bytes = std::strtoull(value.c_str(), nullptr, 10);
        else if (key == "Database block size") c.block_bytes = std::strtoull(value.c_str(), nullptr, 10);
    }
    // The checkpoint record's own segment, named as PostgreSQL names it.
    auto slash = checkpoint.find('/');
    if (c.segment_bytes > 0 && slash != std::string::npos && all_digits(timeline)) {
        // The location is a 64-bit position written as two hex halves. For "1/2A000028" on
        // timeline 1 with 16 MB segments, lsn is 0x12A000028 and segment is 0x12A, or 298. An id
        // covers 4 GB, so per_id is 256; 298 gives 1 and remainder 42 (0x2A), and the name is
        // "00000001000000010000002A".
        std::uint64_t lsn = (std::strtoull(checkpoint.substr(0, slash).c_str(), nullptr, 16) << 32) |
                            std::strtoull(checkpoint.substr(slash + 1).c_str(), nullptr, 16);
        std::uint64_t segment = lsn / c.segment_bytes;
        std::uint64_t per_id = 0x100000000ULL / c.segment_bytes;
        char name[32];
        std::snprintf(name, sizeof name, "%08X%08X%08X", static_cast<unsigned>(std::stoul(timeline)),
                      static_cast<unsigned>(segment / per_id), static_cast<unsigned>(segment % per_id));
        c.checkpoint_file = name;
    }
    return c;
}

// A postmaster that runs on `cluster`: its pid file names a live postgres
// process whose working folder is the cluster.
bool postmaster_runs(const std::filesystem::path& cluster) {
    // Without a pid file the line is empty and the answer is no.
    std::string line = first_line(cluster / "postmaster.pid");
    // Nine digits at most keep the number within pid_t, and stol() cannot throw.
    if (!all_digits(line) || line.size() > 9) return false;
    pid_t pid = static_cast<pid_t>(std::stol(line));
    // Signal 0 only asks whether the process exists. EPERM means that it does, under another user.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
    std::string proc = "/proc/" + line;
    // A pid file left by a crash may name a number that another program has since been given, so
    // the process must also be called postgres.
    if (first_line(proc + "/comm") != "postgres") return false;
    std::error_code ec;
    auto cwd = std::filesystem::read_symlink(proc + "/cwd", ec);
    // When the working folder cannot be read, the cluster counts as running: the cautious answer,
    // since taking a live cluster for a stopped one would have a second PostgreSQL opened over its
    // files.
    return ec || std::filesystem::equivalent(cwd, cluster, ec);
}

// A throwaway PostgreSQL over a read-only view of a stopped cluster, in a
// temporary folder of its own, stopped and removed when it goes. Relation
// files are links to the cluster's own; everything PostgreSQL changes as it
// starts (pg_control, the last WAL segment, the transaction status files, the
// statistics, the relation cache files) is a copy. It reads nothing it could
// write back: autovacuum, the background writer and checkpoints are off, a
// failing session ends it rather than starting recovery, and it is stopped
// the immediate way, which writes no checkpoint and no page.
class ReadOnlyView {
public:
    ReadOnlyView(const std::filesystem::path& bin_dir, const std::filesystem::path& cluster, bool as_other, uid_t uid,
                 gid_t gid)
        : m_bin_dir(bin_dir), m_cluster(cluster), m_as_other(as_other), m_uid(uid), m_gid(gid) {}
    ~ReadOnlyView() {
        // SIGQUIT asks for the immediate stop. The wait must end before the folder is removed, or
        // PostgreSQL could still be using and creating files in it. m_pid is positive only while
        // there is a child to reap.
        if (m_pid > 0) {
            ::kill(m_pid, SIGQUIT);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        std::error_code ec;
        // m_root stays empty when no folder could be made. remove_all() deletes links themselves
        // and does not follow them, so the cluster's relation files stay.
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ec);
    }

    // Builds the view in a new temporary folder.
    std::expected<void, std::string> prepare(const ControlData& control) {
        std::error_code ec;
        // The socket folder goes into a setting: a short path of plain characters.
        auto temp = std::filesystem::temp_directory_path(ec);
        std::string text = temp.string();
        // The socket's name adds 36 characters to the temporary path, so a path of 64 still fits
        // the limit of 100 and one of 65 falls back to /tmp. Other characters, such as a comma,
        // would be read as part of the setting's syntax.
        if (ec || (temp / "quillora-check-XXXXXX/.s.PGSQL.5432").string().size() > kSocketPathLimit ||
            !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || std::strchr("/._-", c); })) {
            temp = "/tmp";
        }
        // mkdtemp() replaces the X's in this very string and makes the folder with mode 0700;
        // PostgreSQL can enter it only once own() has handed it over.
        std::string tmpl = (temp / "quillora-check-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) return std::unexpected("cannot create a temporary folder in " + temp.string());
        m_root = tmpl;
        if (!own(m_root)) return std::unexpected("cannot hand " + m_root.string() + " to the cluster's user");
        m_view = m_root / "cluster";
        return mirror(m_cluster, m_view, "", control);
    }

    // Starts PostgreSQL on the view; answers what its log says when it would not start.
    std::expected<void, std::string> launch() {
        // Opened here and passed on as a descriptor, so the log also catches what PostgreSQL says
        // before it has read its settings.
        int log = ::open((m_root / "postgres.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log < 0 || !own(m_root / "postgres.log")) return std::unexpected("cannot create a log in " + m_root.string());
        std::vector<std::string> argv = {(m_bin_dir / "postgres").string(), "-D", m_view.string()};
        // Settings given with -c override those in the copied configuration files. Turning
        // autovacuum off is not enough: PostgreSQL still starts it against transaction wraparound
        // once a table's age passes the freeze limits, hence their raised values. Writes need no
        // fsync, as the view is thrown away.
        for (const std::string& setting : std::vector<std::string>{"listen_addresses=", "port=5432", "unix_socket_directories=" + m_root.string(), "unix_socket_permissions=0700",
              "ssl=off", "autovacuum=off", "autovacuum_freeze_max_age=2000000000",
              "autovacuum_multixact_freeze_max_age=2000000000", "bgwriter_lru_maxpages=0", "checkpoint_timeout=1d",
              "max_wal_size=1TB", "restart_after_crash=off", "default_transaction_read_only=on", "archive_mode=off",
              "fsync=off", "logging_collector=off", "log_destination=stderr", "log_line_prefix="}) {
            argv.push_back("-c");
            argv.push_back(setting);
        }
        Command command(std::move(argv), {});
        // Made before the fork, because building a string allocates memory, which the child may
        // not do.
        const std::string dir = m_root.string();
        m_pid = ::fork();
        if (m_pid < 0) {
            ::close(log);
            return std::unexpected("cannot start PostgreSQL");
        }
        if (m_pid == 0) command.exec(log, dir.c_str(), m_as_other, m_uid, m_gid);
        ::close(log);
        // Ready once its pid file says so (its eighth line), as pg_ctl waits:
        // a connection tried earlier would only add refusals to its log.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (true) {
            int status = 0;
            // The child has ended and is reaped by this call. Clearing m_pid keeps the destructor
            // from signalling a number that may by then belong to another process.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return std::unexpected(log_faults(this->log()));
            }
            // Opened afresh on each round, since PostgreSQL rewrites it while starting. mirror()
            // leaves out the cluster's own pid file, so one found here comes from the view's
            // PostgreSQL.
            std::ifstream pid_file(m_view / "postmaster.pid");
            std::string line;
            for (int i = 0; i < 8 && std::getline(pid_file, line); ++i) {
            }
            // The status is padded with spaces, hence a test of its beginning. While the file has
            // fewer than eight lines, the loop waits on.
            if (line.starts_with("ready")) return {};
            // The process may still be alive here; m_pid is kept so that the destructor stops it.
            if (std::chrono::steady_clock::now() > deadline) {
                return std::unexpected("it did not accept connections within a minute: " + log_faults(this->log()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The database name goes in unquoted, so it must be a plain word, as in the calls from
    // read_only().
    std::string conninfo(const std::string& database) const {
        return "host=" + quote_conninfo(m_root.string()) + " port=5432 user=postgres dbname=" + database;
    }
    std::string log() const { return read_all(m_root / "postgres.log"); }

private:
    bool own(const std::filesystem::path& path) const {
        // lchown() changes a link itself. With chown() the call would pass through to the
        // cluster's own file behind it.
        return !m_as_other || ::lchown(path.c_str(), m_uid, m_gid) == 0;
    }

    // Rebuilds one folder and calls itself for those inside. `rel` is the folder's path within the
    // cluster, empty at the top: base/5/1259 is linked, while global/pg_control and pg_xact/0000
    // are copied. Of the WAL only the segments from redo_file to checkpoint_file are copied; if
    // these end in 05 and 07, segment 06 comes along and 04 and 08 do not. Anything PostgreSQL may
    // change while it starts must be copied, never linked.
    std::expected<void, std::string> mirror(const std::filesystem::path& from, const std::filesystem::path& to,
                                            const std::string& rel, const ControlData& control) {
        if (::mkdir(to.c_str(), 0700) != 0 || !own(to)) return std::unexpected("cannot create " + to.string());
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(from, ec)) {
            std::string name = entry.path().filename().string();
            std::string path = rel.empty() ? name : rel + "/" + name;
            std::string top = path.substr(0, path.find('/'));
            auto target = to / name;
            auto kind = entry.symlink_status(ec).type();
            // pg_wal may be a link to another disk. It is followed and mirrored like a folder,
            // because repeating the link would let PostgreSQL write into the cluster's real WAL.
            if (kind == std::filesystem::file_type::symlink && path == "pg_wal") kind = entry.status(ec).type();
            if (kind == std::filesystem::file_type::directory) {
                if (auto r = mirror(entry.path(), target, path, control); !r) return r;
            } else if (kind == std::filesystem::file_type::symlink) {
                // Other links, such as those to tablespaces, are made again with the same target.
                std::filesystem::create_symlink(std::filesystem::read_symlink(entry.path(), ec), target, ec);
                if (ec || !own(target)) return std::unexpected("cannot link " + target.string());
            } else if (kind == std::filesystem::file_type::regular) {
                if ((top == "base" || top == "global") && relation_file(name)) {
                    std::filesystem::create_symlink(entry.path(), target, ec);
                    if (ec || !own(target)) return std::unexpected("cannot link " + target.string());
                    continue;
                }
                // Not needed to open the cluster: earlier WAL, recycled segments, the pid and log files.
                if (top == "pg_wal" && wal_segment(name) && (name < control.redo_file || name > control.checkpoint_file)) continue;
                // A copied pid file would make the new PostgreSQL believe that its folder is
                // already in use.
                if (path == "postmaster.pid" || path == "server.log") continue;
                std::filesystem::copy_file(entry.path(), target, ec);
                if (ec || ::chmod(target.c_str(), 0600) != 0 || !own(target)) {
                    return std::unexpected("cannot copy " + entry.path().string());
                }
            }
        }
        if (ec) return std::unexpected("cannot read " + from.string());
        return {};
    }

    std::filesystem::path m_bin_dir;
    std::filesystem::path m_cluster;
    bool m_as_other;
    uid_t m_uid;
    gid_t m_gid;
    std::filesystem::path m_root;
    std::filesystem::path m_view;
    // -1 while there is no process to stop: before launch(), after a failed fork, and once the
    // child has been reaped.
    pid_t m_pid = -1;
};

// Connects and answers the one value of `query`'s one-row answer, or
// PostgreSQL's error.
std::expected<std::string, std::string> ask(const std::string& conninfo, const char* query) {
    // PQconnectdb() gives back an object to be released even when the connection failed, so
    // PQfinish() runs on both paths.
    PGconn* conn = PQconnectdb(conninfo.c_str());
    std::expected<std::string, std::string> out = std::unexpected(std::string());
    if (PQstatus(conn) != CONNECTION_OK) {
        out = std::unexpected(PQerrorMessage(conn));
    } else {
        PGresult* r = PQexec(conn, query);
        // The value belongs to the result, so it is copied into a string before PQclear(). An
        // answer with no row or several is an error too, though libpq then has no message for it
        // and the text is empty.
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) out = std::string(PQgetvalue(r, 0, 0));
        else out = std::unexpected(PQerrorMessage(conn));
        PQclear(r);
    }
    PQfinish(conn);
    return out;
}

}  // namespace

// Only works out paths and the user; nothing is read from or written to the folder. Run as root,
// the cluster belongs to the postgres user, because PostgreSQL refuses to run as root. If that
// user does not exist, the ids stay those of root and examine() refuses.
OwnCluster::OwnCluster(std::filesystem::path data_dir, std::filesystem::path bin_dir, bool fast_sync)
    : m_data_dir(std::move(data_dir)), m_bin_dir(std::move(bin_dir)), m_fast_sync(fast_sync) {
    m_cluster_dir = m_data_dir / "postgres";
    m_socket_dir = m_data_dir / "run";
    m_as_postgres = ::geteuid() == 0;
    m_uid = ::geteuid();
    m_gid = ::getegid();
    if (m_as_postgres) {
        if (passwd* pw = ::getpwnam("postgres")) {
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
        }
    }
    m_user = user_name(m_uid);
}

// Does nothing unless start() got as far as a running cluster.
OwnCluster::~OwnCluster() { stop(); }

// Promises that nothing was changed, so it may be used only for checks made before start() begins
// to write.
std::string OwnCluster::refusal(const Fault& fault) const {
    return "the PostgreSQL cluster in " + m_cluster_dir.string() +
           (fault.damaged ? " is incomplete or damaged: " : " cannot be started as it is: ") + fault.what +
           ". Nothing in it was changed. " + fault.remedy;
}

std::expected<OwnCluster::State, std::string> OwnCluster::examine() {
    if (m_as_postgres && !::getpwnam("postgres")) return std::unexpected("running as root needs the postgres user");
    auto state = inspect();
    if (!state) return std::unexpected(refusal(state.error()));
    // Kept only on success: after a refusal the next call looks at the folder again, so an
    // operator can repair it without a new object.
    m_state = *state;
    return *state;
}

// Goes from cheap checks to costly ones and stops at the first fault. It tells a folder that is
// absent or empty, where a new cluster may be made, from everything else, which is refused or
// accepted but never replaced. Only a cluster that is not running gets the checks of its files.
std::expected<OwnCluster::State, OwnCluster::Fault> OwnCluster::inspect() {
    const std::string dir = m_cluster_dir.string();
    struct stat st {};
    // lstat() looks at the entry itself, so a link whose target is gone is not taken for a missing
    // folder; that mistake would let start() make a new cluster while the real one sits on an
    // unmounted disk.
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT) return State::Missing;
        return std::unexpected(Fault{"it cannot be read (" + std::string(std::strerror(errno)) + ")", kRestore});
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(m_cluster_dir, ec).string();
        // Fills `st` from the folder behind the link, so the checks of owner and mode further down
        // apply to that folder.
        if (::stat(dir.c_str(), &st) != 0) {
            return std::unexpected(Fault{"it is a link to " + target + ", which does not exist (is its disk mounted?)",
                                         "Mount the disk or put the cluster back where the link points, then start "
                                         "again; the server does not make a new cluster in place of one it cannot see.",
                                         false});
        }
        if (!S_ISDIR(st.st_mode)) {
            return std::unexpected(Fault{"it is a link to " + target + ", which is not a folder", kRestore});
        }
    } else if (!S_ISDIR(st.st_mode)) {
        return std::unexpected(Fault{"it is not a folder", kRestore});
    }
    std::error_code ec;
    // The iterator equals the end both for an empty folder and after an error, so `ec` decides
    // which it is. Without that test an unreadable cluster would pass for an empty one.
    if (std::filesystem::directory_iterator(m_cluster_dir, ec) == std::filesystem::directory_iterator()) {
        if (ec) return std::unexpected(Fault{"it cannot be read (" + ec.message() + ")", kRestore});
        return State::Empty;
    }

    auto missing = [](const std::string& part) { return Fault{part + " is missing", kRestore}; };
    if (!std::filesystem::exists(m_cluster_dir / "PG_VERSION", ec)) return std::unexpected(missing("PG_VERSION"));
    std::string version = first_line(m_cluster_dir / "PG_VERSION");
    if (version.empty()) return std::unexpected(Fault{"PG_VERSION is empty", kRestore});
    // Takes the version from a layout like /usr/lib/postgresql/16/bin, where the parent folder is
    // "16". If that name is not a number, the comparison is left out.
    std::string ours = m_bin_dir.parent_path().filename().string();
    if (all_digits(ours) && version != ours) {
        return std::unexpected(
            Fault{"PG_VERSION says PostgreSQL " + version + ", and this server runs PostgreSQL " + ours, kRestore});
    }
    // PostgreSQL's own conditions on its folder, which it would otherwise meet by refusing to start.
    const std::string give_back = "Give it back to the cluster's user (chown -R " + m_user + ": " + dir + ") and start again.";
    if (st.st_uid != m_uid) {
        return std::unexpected(Fault{"the folder belongs to user " + user_name(st.st_uid) + ", and the cluster runs as user " +
                                         m_user,
                                     give_back, false});
    }
    if ((st.st_mode & 0777) != 0700 && (st.st_mode & 0777) != 0750) {
        return std::unexpected(Fault{"the folder has mode " + octal_mode(st.st_mode) + ", and PostgreSQL needs 0700 (or 0750)",
                                     "Set it back (chmod 0700 " + dir + ") and start again.", false});
    }
    // Comes before the checks of the files, since a live PostgreSQL keeps changing them and a
    // half-written state would look like damage.
    if (postmaster_runs(m_cluster_dir)) {
        std::ifstream pid_file(m_cluster_dir / "postmaster.pid");
        std::string line;
        // The fifth line of the pid file is the socket folder. A running cluster may use another
        // one than the constructor assumed, and every later connection goes through m_socket_dir.
        for (int i = 0; i < 5 && std::getline(pid_file, line); ++i) {
        }
        if (!line.empty()) m_socket_dir = line;
        return State::Running;
    }
    for (const char* folder : kRequiredFolders) {
        if (!std::filesystem::is_directory(m_cluster_dir / folder, ec)) {
            return std::unexpected(Fault{std::string(folder) + (std::filesystem::exists(m_cluster_dir / folder, ec)
                                                                    ? " is not a folder"
                                                                    : " is missing"),
                                         kRestore});
        }
    }
    auto control_file = m_cluster_dir / "global" / "pg_control";
    if (!std::filesystem::exists(control_file, ec)) return std::unexpected(missing("global/pg_control"));
    // The size is checked first, so that a short file is reported as truncated with its numbers
    // and not through pg_controldata's words.
    auto control_size = std::filesystem::file_size(control_file, ec);
    if (ec || control_size != kControlFileBytes) {
        return std::unexpected(Fault{"global/pg_control is truncated (" + std::to_string(ec ? 0 : control_size) + " of " +
                                         std::to_string(kControlFileBytes) + " bytes)",
                                     kRestore});
    }
    auto control = control_data(m_bin_dir, m_cluster_dir);
    if (!control) return std::unexpected(Fault{"pg_controldata cannot read global/pg_control: " + control.error(), kRestore});
    if (!control->checksum_ok) return std::unexpected(Fault{"global/pg_control fails its checksum", kRestore});
    // Zero block_bytes would also be a division by zero in the check of the relation files below.
    if (control->segment_bytes == 0 || control->block_bytes == 0 || control->redo_file.empty() ||
        control->checkpoint_file.empty()) {
        return std::unexpected(Fault{"pg_controldata reads no checkpoint in global/pg_control", kRestore});
    }

    // Every file: the cluster's user may read and write it, and a relation
    // or WAL file has a whole number of blocks or segments.
    for (auto it = std::filesystem::recursive_directory_iterator(m_cluster_dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = std::filesystem::relative(it->path(), m_cluster_dir, ec).generic_string();
        // Links are passed over, and the iterator does not descend into linked folders either, so
        // tablespaces elsewhere are not examined. An entry that vanished since it was listed is no
        // fault.
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if (st.st_uid != m_uid) {
            return std::unexpected(Fault{rel + " belongs to user " + user_name(st.st_uid) + ", and the cluster runs as user " + m_user,
                                         give_back, false});
        }
        // Only the owner's bits count: a file with mode 0640 passes, one with 0400 lacks the write
        // bit and is refused. A folder needs the execute bit as well to be entered.
        mode_t needed = S_ISDIR(st.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
        if ((st.st_mode & needed) != needed) {
            return std::unexpected(Fault{rel + " has mode " + octal_mode(st.st_mode) + ", which its owner cannot " +
                                             (S_ISDIR(st.st_mode) ? "open" : "read and write"),
                                         "Set it back (chmod u+rw" + std::string(S_ISDIR(st.st_mode) ? "x " : " ") + dir +
                                             "/" + rel + ") and start again.",
                                         false});
        }
        std::string top = rel.substr(0, rel.find('/'));
        std::string name = it->path().filename().string();
        auto size = static_cast<std::uint64_t>(st.st_size);
        // With blocks of 8192 bytes a file of 24576 is three whole blocks, while 20000 leaves a
        // remainder of 3616. An empty file passes, as an empty table has one.
        if (S_ISREG(st.st_mode) && (top == "base" || top == "global") && relation_file(name) && size % control->block_bytes) {
            return std::unexpected(Fault{rel + " is truncated (" + std::to_string(size) + " bytes, not a whole number of " +
                                             std::to_string(control->block_bytes) + "-byte blocks)",
                                         kRestore});
        }
    }
    if (ec) return std::unexpected(Fault{"its files cannot be read (" + ec.message() + ")", kRestore});
    // Done apart from the walk above, which would miss the segments when pg_wal is a link. A
    // segment has its full size from the start, so any other size means that part of it was lost.
    for (const auto& entry : std::filesystem::directory_iterator(m_cluster_dir / "pg_wal", ec)) {
        std::string name = entry.path().filename().string();
        if (!wal_segment(name) || !entry.is_regular_file(ec)) continue;
        auto size = entry.file_size(ec);
        if (!ec && size != control->segment_bytes) {
            return std::unexpected(Fault{"pg_wal/" + name + " is truncated (" + std::to_string(size) + " of " +
                                             std::to_string(control->segment_bytes) + " bytes)",
                                         kRestore});
        }
    }
    // Both may name the same segment. Without them PostgreSQL could not find the point to start
    // from.
    for (const auto& file : {control->redo_file, control->checkpoint_file}) {
        if (!std::filesystem::exists(m_cluster_dir / "pg_wal" / file, ec)) {
            return std::unexpected(Fault{"pg_wal/" + file + ", which holds the last checkpoint, is missing", kRestore});
        }
    }
    // Any other state, including "shut down in recovery", counts as interrupted: PostgreSQL then
    // has to replay WAL, which changes the files.
    return control->state == "shut down" ? State::Stopped : State::Interrupted;
}

// Shows the cluster's database to `read` before anything is written. A running cluster is asked
// directly and a stopped one through a ReadOnlyView. For the other states it answers success
// without calling `read`: there is no cluster yet, or one that needs recovery first.
std::expected<void, std::string> OwnCluster::read_only(const Reader& read) {
    if (!m_state) {
        if (auto s = examine(); !s) return std::unexpected(s.error());
    }
    // Opens the server's database (which reads its catalogs) and hands it to
    // `read`; `failed` words what PostgreSQL answered when it could not.
    using Conninfo = std::function<std::string(const std::string& database)>;
    auto databases = [&](const Conninfo& conninfo,
                         const std::function<std::string(const std::string&)>& failed) -> std::expected<void, std::string> {
        auto has = ask(conninfo("postgres"), "select count(*) from pg_database where datname = 'quillora'");
        if (!has) return std::unexpected(failed(has.error()));
        // Stays empty when the cluster has no quillora database, as after a first start that ended
        // early; `read` is still called and must accept an empty string.
        std::string server_db;
        if (*has == "1") {
            // A trivial query is enough: opening the session makes PostgreSQL load this database's
            // own catalogs, so damage there shows up here.
            if (auto r = ask(conninfo("quillora"), "select 1"); !r) return std::unexpected(failed(r.error()));
            server_db = conninfo("quillora");
        }
        // `read` may be empty, as when start() only wants to know whether the cluster opens.
        return read ? read(server_db) : std::expected<void, std::string>();
    };
    if (*m_state == State::Running) {
        auto r = databases(
            [this](const std::string& db) {
                return "host=" + quote_conninfo(m_socket_dir.string()) + " user=postgres dbname=" + db;
            },
            [this](const std::string& said) { return "cannot reach the running cluster in " + m_cluster_dir.string() + ": " + said; });
        if (r) m_read_only_passed = true;
        return r;
    }
    if (*m_state != State::Stopped) return {};
    // Read again because examine() keeps only the state, and the view needs the names of the WAL
    // segments.
    auto control = control_data(m_bin_dir, m_cluster_dir);
    if (!control) return std::unexpected(refusal(Fault{"pg_controldata cannot read global/pg_control: " + control.error(), kRestore}));
    // The cluster's user reaches the linked files through the data folder;
    // its mode is given back afterwards, so that a refusal leaves it as it was.
    struct stat data_st {};
    // Adds just the right to pass through for others, 0700 becoming 0701, and only when running as
    // root and the bit is not there yet. The flag is true only if the mode was really changed, so
    // it is put back only then.
    bool opened_folder = m_as_postgres && ::stat(m_data_dir.c_str(), &data_st) == 0 && !(data_st.st_mode & S_IXOTH) &&
                         ::chmod(m_data_dir.c_str(), (data_st.st_mode & 07777) | S_IXOTH) == 0;
    // Declared outside the block so that the view is gone, with its PostgreSQL stopped, before the
    // folder's mode is put back.
    std::expected<void, std::string> result;
    {
        ReadOnlyView view(m_bin_dir, m_cluster_dir, m_as_postgres, m_uid, m_gid);
        auto quoted = [&](const std::string& said) {
            return "PostgreSQL cannot open the cluster in " + m_cluster_dir.string() + " (checked on a read-only copy; " +
                   "nothing in it was changed). Its log says: " + said + ". " + kRestore;
        };
        if (auto prepared = view.prepare(*control); !prepared) {
            result = std::unexpected("cannot check the cluster in " + m_cluster_dir.string() + ": " + prepared.error());
        } else if (auto launched = view.launch(); !launched) {
            result = std::unexpected(quoted(launched.error()));
        } else {
            // PostgreSQL's log says why it refused a session better than the client library.
            result = databases([&](const std::string& db) { return view.conninfo(db); },
                               [&](const std::string& said) {
                                   std::string log = view.log();
                                   return quoted(log.find("FATAL:") != std::string::npos || log.find("PANIC:") != std::string::npos
                                                     ? log_faults(log)
                                                     : said);
                               });
        }
    }
    if (opened_folder) ::chmod(m_data_dir.c_str(), data_st.st_mode & 07777);
    if (result) m_read_only_passed = true;
    return result;
}

// Runs a program to its end as the cluster's user and adds its output to `log`. The message only
// names the log; callers that know a better source, such as pg_ctl_start(), put their own in its
// place.
std::expected<void, std::string> OwnCluster::run(const std::vector<std::string>& argv, const std::string& log) const {
    Command command(argv, {});
    const std::string dir = m_data_dir.string();
    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected("cannot start " + command.program());
    // The log is opened in the child before exec() changes the user, so it is opened with the
    // server's rights.
    if (pid == 0) command.exec(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600), dir.c_str(), m_as_postgres, m_uid, m_gid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A program ended by a signal has no exit status and counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected(command.program() + " failed (see " + log + ")");
    }
    return {};
}

// Keeps the settings in a file of their own, which postgresql.conf includes through the line
// start() appends there. PostgreSQL takes the last value of a setting, so these win over those
// initdb wrote above it.
std::expected<void, std::string> OwnCluster::write_settings() {
    // Settings that keep the cluster private: no TCP, a socket only the owner reaches.
    std::ostringstream conf;
    conf << "listen_addresses = ''\n"
         << "unix_socket_directories = " << quote_conf(m_socket_dir.string()) << "\n"
         << "unix_socket_permissions = 0700\n"
         << "max_connections = 300\n";
    // Trades durability for speed: a crash of the machine can lose or damage data, so this suits
    // only clusters that can be made again.
    if (m_fast_sync) conf << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
    auto path = m_cluster_dir / "quillora.conf";
    std::error_code ec;
    // An unchanged file is left alone, so a usual start does not write it.
    if (std::filesystem::exists(path, ec) && read_all(path) == conf.str()) return {};
    {
        std::ofstream out(path, std::ios::trunc);
        out << conf.str();
        if (!out) return std::unexpected("cannot write " + path.string());
    }
    if (m_as_postgres) return give_to(path, m_uid, m_gid);
    return {};
}

// Brings the cluster from whatever examine() found to a running one that has the quillora
// database. A running cluster is taken over as it is: its settings and socket folder are left
// alone and only the database is looked for. A missing or empty one goes through initdb first.
std::expected<void, std::string> OwnCluster::start() {
    if (!m_state) {
        if (auto s = examine(); !s) return std::unexpected(s.error());
    }
    const State state = *m_state;
    // Skipped when the caller has already been through read_only(), so the view is not built
    // twice.
    if (state == State::Stopped && !m_read_only_passed) {
        if (auto r = read_only({}); !r) return r;
    }
    // From here on the folder is written: the cluster is known good, or there is none.
    std::error_code ec;
    std::filesystem::create_directories(m_data_dir, ec);
    // When the cluster runs as postgres it must pass through the data folder,
    // which is otherwise private: traversal only, no listing.
    ::chmod(m_data_dir.c_str(), m_as_postgres ? 0711 : 0700);
    const std::string tools_log = (m_data_dir / "postgres-tools.log").string();
    if (m_as_postgres) {
        ::close(::open(tools_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
        if (auto r = give_to(tools_log, m_uid, m_gid); !r) return r;
    }
    if (state != State::Running) {
        // The slash and the socket's name take 14 characters, so a folder path of up to 86 fits. A
        // longer one gets a short folder in /tmp instead, and write_settings() then records that
        // path. This must be settled before the settings are written.
        if ((m_socket_dir / ".s.PGSQL.5432").string().size() > kSocketPathLimit) {
            char tmpl[] = "/tmp/quillora-pg-XXXXXX";
            if (!::mkdtemp(tmpl)) return std::unexpected("cannot create a socket folder");
            m_socket_dir = tmpl;
        }
        std::filesystem::create_directories(m_socket_dir, ec);
        ::chmod(m_socket_dir.c_str(), 0700);
        if (m_as_postgres) {
            if (auto r = give_to(m_socket_dir, m_uid, m_gid); !r) return r;
        }
    }
    const bool fresh = state == State::Missing || state == State::Empty;
    if (fresh) {
        // A new cluster is made beside its place and moved there once
        // complete, so that an interrupted first start leaves no half-made
        // cluster behind; an empty folder in its place (or where a link
        // points) is replaced by it.
        auto place = state == State::Empty ? std::filesystem::canonical(m_cluster_dir, ec) : m_cluster_dir;
        if (ec) return std::unexpected("cannot read " + m_cluster_dir.string() + ": " + ec.message());
        // A sibling such as postgres.new lies in the same parent folder, so the move can be a
        // single rename; across file systems rename() fails.
        auto staging = place.parent_path() / (place.filename().string() + ".new");
        // Clears what an interrupted earlier attempt left behind; initdb refuses a folder that is
        // not empty.
        std::filesystem::remove_all(staging, ec);
        std::filesystem::create_directories(staging, ec);
        ::chmod(staging.c_str(), 0700);
        if (m_as_postgres) {
            if (auto r = give_to(staging, m_uid, m_gid); !r) return r;
        }
        // "trust" asks for no password, so who may connect rests on the modes of the socket and
        // its folder and on not listening on TCP.
        std::vector<std::string> initdb = {(m_bin_dir / "initdb").string(), "-D", staging.string(),
                                           "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C"};
        if (m_fast_sync) initdb.push_back("--no-sync");
        if (auto r = run(initdb, tools_log); !r) return r;
        // rename() replaces an empty folder but fails on one with something in it, so files that
        // appeared there meanwhile are not overwritten.
        std::filesystem::rename(staging, place, ec);
        if (ec) return std::unexpected("cannot move the new cluster to " + place.string() + ": " + ec.message());
        // Written once, when the cluster is made. The conditional form lets PostgreSQL start even
        // without the included file.
        std::ofstream(m_cluster_dir / "postgresql.conf", std::ios::app) << "include_if_exists = 'quillora.conf'\n";
    }
    if (state != State::Running) {
        if (auto r = write_settings(); !r) return r;
        if (auto r = pg_ctl_start(); !r) return r;
    }
    // Set before the connection is tried, so that stop() also ends the cluster when a step below
    // fails. It is set for a cluster that was already running too, so stop() ends that one as
    // well.
    m_running = true;
    m_state = State::Running;

    PGconn* conn = PQconnectdb(("host=" + quote_conninfo(m_socket_dir.string()) + " user=postgres dbname=postgres").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string err = PQerrorMessage(conn);
        PQfinish(conn);
        return std::unexpected("cannot reach the cluster: " + err);
    }
    // A missing database is normal after initdb, and also when an earlier start ended between
    // making the cluster and this point, so it is looked for on each start.
    PGresult* r = PQexec(conn, "select 1 from pg_database where datname = 'quillora'");
    bool exists = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    PQclear(r);
    if (!exists) {
        r = PQexec(conn, "create database quillora");
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        // The text belongs to the connection, so it is copied before PQfinish() releases it.
        std::string err = PQerrorMessage(conn);
        PQclear(r);
        if (!ok) {
            PQfinish(conn);
            return std::unexpected("cannot create the database: " + err);
        }
    }
    PQfinish(conn);
    return {};
}

std::expected<void, std::string> OwnCluster::pg_ctl_start() const {
    auto log = m_cluster_dir / "server.log";
    std::error_code ec;
    // Remembers where the log ends now, so that a failure quotes only what this attempt wrote and
    // not errors from earlier runs.
    auto before = std::filesystem::exists(log, ec) ? std::filesystem::file_size(log, ec) : 0;
    // With -w, pg_ctl returns once the cluster accepts connections or after 60 seconds.
    // PostgreSQL's own log goes to server.log, pg_ctl's output to the tools log.
    auto r = run({(m_bin_dir / "pg_ctl").string(), "-D", m_cluster_dir.string(), "-l", log.string(), "-w", "-t", "60",
                  "start"},
                 (m_data_dir / "postgres-tools.log").string());
    if (r) return r;
    return std::unexpected("PostgreSQL did not start the cluster in " + m_cluster_dir.string() + "; its log (" +
                           log.string() + ") says: " + log_faults(read_all(log, static_cast<std::streamoff>(before))));
}

// Asks less than postmaster_runs(): any live process with the number in the pid file counts.
// stol() throws on a missing or empty file, which means no.
bool OwnCluster::alive() const {
    std::string line = first_line(m_cluster_dir / "postmaster.pid");
    pid_t pid = 0;
    try {
        pid = static_cast<pid_t>(std::stol(line));
    } catch (const std::exception&) {
        return false;
    }
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Tries up to 30 times with two seconds after each failure, so it blocks for at least a minute
// when every attempt fails at once, and far longer when pg_ctl waits out its own limit. The answer
// is then the last attempt's error. The settings are not written again.
std::expected<void, std::string> OwnCluster::start_again() {
    std::expected<void, std::string> r;
    for (int attempt = 0; attempt < 30; ++attempt) {
        // Someone may have started it meanwhile (an operator's pg_ctl restart).
        if (alive()) return {};
        r = pg_ctl_start();
        if (r) return r;
        ::sleep(2);
    }
    return r;
}

// The flag is cleared first, so a second call, such as the destructor's after an explicit stop,
// does nothing. The fast mode ends open sessions and rolls back their transactions rather than
// waiting for clients to leave, and -w waits until the cluster is down.
void OwnCluster::stop() {
    if (!m_running) return;
    m_running = false;
    (void)run({(m_bin_dir / "pg_ctl").string(), "-D", m_cluster_dir.string(), "-m", "fast", "-w", "stop"},
              (m_data_dir / "postgres-tools.log").string());
}

// To be asked for after start(), which may move the socket folder to a shorter path and makes sure
// that the database exists.
std::string OwnCluster::connection_string() const {
    return "host=" + quote_conninfo(m_socket_dir.string()) + " user=postgres dbname=quillora";
}

}  // namespace quillora::backend
