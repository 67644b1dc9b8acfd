// quillora-server move-storage <database|folder>: moves every stored object's
// bytes between the data folder and the database, one version at a time.
// Each version is first whole in its new place (rows committed, or a file
// flushed and renamed) and only then removed from the old one, so the move
// can be cut off anywhere and run again: versions already moved are skipped.
#include "storage_move.hpp"

#include <csignal>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include "app.hpp"
#include "cluster.hpp"
#include "instances.hpp"
#include "start.hpp"
#include "storage_db.hpp"
#include "storage_marker.hpp"

namespace quillora::backend {
namespace {

// The flags must suit the path: O_RDONLY | O_DIRECTORY for a folder, whose flush makes a rename
// inside it last.
bool fsync_path(const std::filesystem::path& path, int flags) {
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A version handled without an error adds to exactly one of these. Missing means neither place has
// it; damaged means its rows are incomplete and there is no file to replace them.
struct Tally {
    long moved = 0, already = 0, missing = 0, damaged = 0;
};

// Tests end the move here, after a version is whole in its new place and
// before it leaves the old one (test switch only).
void maybe_stop(const Config& config, long moved) {
    if (!config.test_switch) return;
    const char* after = std::getenv("QUILLORA_TEST_MOVE_KILL_AFTER");
    // SIGKILL cannot be caught, so no destructor or clean-up runs, as in a real crash. The callers
    // count before they call: a value of 2 ends the process after the second moved version.
    if (after && std::to_string(moved) == after) ::kill(::getpid(), SIGKILL);
}

// The check, the removal of partial rows and the new rows share one transaction, so a failure
// before the commit leaves the rows as they were and the file in place.
std::expected<void, std::string> into_database(App& app, const std::string& version, Tally& tally) {
    auto file = version_file(app, version);
    std::error_code ec;
    auto tx = Transaction::begin(app.pool);
    if (!tx) return std::unexpected(tx.error().message);
    std::int64_t size = 0;
    auto stored = check_version_rows(*tx, version, size);
    if (!stored) return std::unexpected(stored.error().message);
    if (*stored == Stored::Whole) {
        ++tally.already;
        // An earlier run committed these rows but may have been cut off before it removed the
        // file; this finishes its work. A file already gone is no error.
        std::filesystem::remove(file, ec);
        return {};
    }
    int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) {
        // With no file to copy from, the version is counted and the move goes on. Partial rows
        // stay, since this return comes before their removal.
        if (*stored == Stored::Incomplete) ++tally.damaged; else ++tally.missing;
        std::cerr << "move-storage: the bytes of version " << version << " are missing from the data folder\n";
        return {};
    }
    auto length = std::filesystem::file_size(file, ec);
    if (*stored == Stored::Incomplete) {
        // The partial rows must go before the new ones are written under the same version. If the
        // write then fails, their removal is not committed either.
        if (auto r = remove_version_rows(*tx, {version}); !r) {
            ::close(fd);
            return std::unexpected(r.error().message);
        }
    }
    // read answers 0 at the end and -1 on failure, which is just what ByteSource asks for.
    auto written = write_version_rows(*tx, version, static_cast<std::int64_t>(length), [fd](char* buffer, std::size_t n) {
        return static_cast<long long>(::read(fd, buffer, n));
    });
    ::close(fd);
    if (!written) return std::unexpected(written.error().message);
    if (auto c = tx->commit(); !c) return std::unexpected(c.error().message);
    ++tally.moved;
    maybe_stop(app.config, tally.moved);
    // A failed removal is let pass: the rows are committed, and another run finds them whole and
    // tries the removal again.
    std::filesystem::remove(file, ec);
    return {};
}

std::expected<void, std::string> into_folder(App& app, const std::string& version, Tally& tally) {
    auto file = version_file(app, version);
    std::error_code ec;
    // A transaction of its own, because the rows may go only once the file is in place under its
    // final name. Both the moved and the already-there path end with it.
    auto drop_rows = [&]() -> std::expected<void, std::string> {
        auto tx = Transaction::begin(app.pool);
        if (!tx) return std::unexpected(tx.error().message);
        if (auto r = remove_version_rows(*tx, {version}); !r) return std::unexpected(r.error().message);
        if (auto c = tx->commit(); !c) return std::unexpected(c.error().message);
        return {};
    };
    // A file under its final name was flushed before its rename: it is whole.
    if (std::filesystem::exists(file, ec)) {
        ++tally.already;
        return drop_rows();
    }
    std::int64_t size = 0;
    {
        // This block ends the check's transaction before read_version_rows turns to the pool
        // itself.
        auto tx = Transaction::begin(app.pool);
        if (!tx) return std::unexpected(tx.error().message);
        auto stored = check_version_rows(*tx, version, size);
        if (!stored) return std::unexpected(stored.error().message);
        if (*stored != Stored::Whole) {
            if (*stored == Stored::Incomplete) ++tally.damaged; else ++tally.missing;
            std::cerr << "move-storage: the rows of version " << version << " are "
                      << (*stored == Stored::Incomplete ? "incomplete" : "missing") << "; left as they are\n";
            return {};
        }
    }
    std::filesystem::create_directories(file.parent_path(), ec);
    // The leading dot keeps look_at_storage_folder from taking a cut-off copy for stored bytes.
    // Being in the final folder keeps the rename within one file system, where it replaces the
    // name in one step.
    auto temp = file.parent_path() / (".upload-" + random_hex(8));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return std::unexpected("cannot create " + temp.string());
    bool write_ok = true;
    auto read = read_version_rows(app.pool, version, size, [&](std::string_view bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            // write may take only part of what it is given: if 100000 of 262144 bytes go out, the
            // next round starts at offset 100000 with 162144 left.
            ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
            // The assignment is also the answer: false stops read_version_rows, and write_ok
            // remembers that the disk was the cause.
            if (n <= 0) return write_ok = false;
            off += static_cast<std::size_t>(n);
        }
        return true;
    });
    // The query succeeded, no chunk was missing or of the wrong length, each write went through,
    // and the bytes are flushed. The rename must wait for all of these, since a later run takes a
    // file under its final name as whole.
    bool ok = read && *read && write_ok && ::fsync(fd) == 0;
    ::close(fd);
    if (ok) {
        std::filesystem::rename(temp, file, ec);
        // The folder is flushed before drop_rows, or a crash could lose the new name after the
        // rows are gone.
        ok = !ec && fsync_path(file.parent_path(), O_RDONLY | O_DIRECTORY);
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
        if (!read) return std::unexpected(read.error().message);
        return std::unexpected("cannot write " + file.string());
    }
    ++tally.moved;
    maybe_stop(app.config, tally.moved);
    return drop_rows();
}

}  // namespace

// Answers 2 for a wrong target, 1 when the move could not finish, 3 when it finished but some
// versions were missing or damaged, and 0 otherwise.
int run_storage_move(Config config, const std::string& target) {
    if (target != "database" && target != "folder") {
        std::cerr << "usage: quillora-server move-storage <database|folder> [--config <file.json>]\n";
        return 2;
    }
    if (sodium_init() < 0) return 1;
    std::error_code ec;
    std::filesystem::create_directories(config.data_dir, ec);
    std::unique_ptr<OwnCluster> cluster;
    std::string conninfo = config.database_url;
    if (conninfo.empty()) {
        cluster = std::make_unique<OwnCluster>(config.data_dir, config.postgres_bin, config.test_switch);
        auto state = cluster->examine();
        if (!state) {
            std::cerr << "PostgreSQL: " << state.error() << "\n";
            return 1;
        }
        // A move needs an existing cluster, so an absent or empty folder ends here instead of
        // being started.
        if (*state == OwnCluster::State::Missing || *state == OwnCluster::State::Empty) {
            std::cerr << "move-storage: " << cluster->folder().string() << " holds no cluster, so there is no database "
                      << "whose objects could be moved\n";
            return 1;
        }
        if (auto r = cluster->start(); !r) {
            std::cerr << "PostgreSQL: " << r.error() << "\n";
            return 1;
        }
        conninfo = cluster->connection_string();
    }
    // Stays 1 unless a branch below sets it. The inner block destroys the claim and the App before
    // the cluster is stopped at the end.
    int status = 1;
    {
        // Only the pieces of storage need the settings; the folder store's own
        // start-up work (old layout, leftovers) runs first, as a folder instance would.
        config.storage = "folder";
        App app(config, conninfo);
        auto fail = [&](const std::string& why) {
            std::cerr << "move-storage: " << why << "\n";
            return 1;
        };
        // Claimed before the schema, the marks or any bytes are touched, and kept to the end of
        // the block because finish_move works through the same claim.
        auto claim = claim_database(conninfo, target);
        if (!claim) {
            status = fail(claim.error());
        } else if (auto r = apply_schema(app.pool, schema_folder(config)); !r) {
            // Needed for both targets: a folder marked for another database is refused before its
            // files are read or removed. The check for missing files is left out because a cut-off
            // move into the database has rightly removed some already.
            status = fail("schema: " + r.error());
        } else if (auto r = bind_storage_folder(**claim, config.data_dir, MissingObjects::NotChecked); !r) {
            status = fail(r.error());
        } else if (auto r = collect_storage_leftovers(app); !r) {
            status = fail(r.error());
        } else {
            Tally tally;
            std::string after = "00000000-0000-0000-0000-000000000000";
            std::string error;
            while (error.empty()) {
                // This transaction stays open while the page's versions are moved, and each of
                // those begins another from the same pool.
                auto tx = Transaction::begin(app.pool);
                if (!tx) {
                    error = tx.error().message;
                    break;
                }
                // Comparing with a null version is not true in SQL, so objects without a version
                // are not selected. The cursor passes missing and damaged versions too, so they
                // cannot hold the loop.
                auto page = tx->exec("select version::text from storage.objects where version > $1::uuid "
                                     "order by version limit 500",
                                     {after});
                if (!page) {
                    error = page.error().message;
                    break;
                }
                if (page->rows() == 0) break;
                for (int i = 0; i < page->rows() && error.empty(); ++i) {
                    after = page->get(i, 0);
                    auto r = target == "database" ? into_database(app, after, tally) : into_folder(app, after, tally);
                    if (!r) error = r.error();
                }
            }
            if (error.empty()) {
                // Rows of versions that no object names any more (removed meanwhile).
                if (target == "folder") {
                    auto tx = Transaction::begin(app.pool);
                    if (tx) {
                        (void)tx->exec("delete from storage.object_data d where not exists "
                                       "(select 1 from storage.objects o where o.version = d.version)");
                        (void)tx->commit();
                    }
                }
                // Reached with missing or damaged versions as well; only an error keeps the move
                // from being finished.
                if (auto r = finish_move(**claim, target); !r) error = r.error();
            }
            if (!error.empty()) {
                status = fail(error + " (run the move again to go on)");
            } else {
                std::cout << "moved " << tally.moved << " object version(s) into "
                          << (target == "database" ? "the database" : "the data folder") << "; " << tally.already
                          << " were there already, " << tally.missing << " missing, " << tally.damaged
                          << " damaged. Start every instance with \"storage\": \"" << target << "\"." << std::endl;
                // Ten versions moved and one missing still give 3, so a script can tell this from
                // a complete move.
                status = tally.missing + tally.damaged > 0 ? 3 : 0;
            }
        }
    }
    if (cluster) cluster->stop();
    return status;
}

}  // namespace quillora::backend
