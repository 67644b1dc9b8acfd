/*
 * Checks for a newer release, installs it over the running program's file and clears up after
 * installs that were cut short. make_updater validates the configuration once, and the later steps
 * rely on that. check leaves the release it found in the shared cache slot, from which install
 * takes it, or else asks for the manifest again. The package is downloaded to a private folder,
 * copied and verified beside the executable, then renamed over it. Details of failures in these
 * steps go to the log, while the caller gets a fixed sentence.
 */
#include "ota/ota.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/file_lock.hpp"
#include "http/url.hpp"
#include "ota/manifest.hpp"
#include "ota/minisign.hpp"
#include "ota/semver.hpp"
#include "ota/transfer.hpp"
#include "ota/update_url.hpp"

namespace quillora::ota {
namespace {

void log(const std::string& what) { std::fprintf(stderr, "updater: %s\n", what.c_str()); }

std::unexpected<std::string> fail(const char* sentence) { return std::unexpected(std::string(sentence)); }

// Fetches and reads the manifest without touching the cache or judging the package's address;
// check and install each do that themselves.
std::expected<std::optional<UpdateRecord>, std::string> run_check(const Updater& updater) {
    auto response = get_manifest(updater.endpoint, updater.transport);
    if (!response) return std::unexpected("manifest request failed: " + response.error());
    // 204 is the server's way to say there is no update; its empty body would not parse as a
    // manifest.
    if (response->status == 204) return std::nullopt;
    if (response->status < 200 || response->status > 299)
        return std::unexpected("manifest answered status " + std::to_string(response->status));
    // The version can be dereferenced unchecked because make_updater refuses one that does not
    // parse.
    return parse_manifest(response->body, *Version::parse(updater.current_version), updater.platform);
}

// A file descriptor closed when it goes out of scope.
struct Fd {
    // -1 means nothing to close, so the result of a failed open can be stored here and tested
    // afterwards.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// write may accept only part of the data, so the loop moves on by what was taken and repeats a
// call that a signal interrupted.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The names an install writes under: a download folder in the private
// folder, and a staging file beside the executable. mkdtemp and mkostemp
// fill in the six X.
constexpr std::string_view kDownloadPrefix = "update-";
// The X must stay at the very end of a template, where mkdtemp and mkostemp look for them;
// made_from also takes its count of six from here.
constexpr std::string_view kTemplateTail = "XXXXXX";

// For an executable "app" this is ".app.update-". The clean-up searches by the same prefix, so
// both must keep using this function.
std::string staging_prefix(const std::filesystem::path& executable) {
    return "." + executable.filename().string() + ".update-";
}

// Whether `name` is `prefix` followed by six letters or digits, as the templates make them.
bool made_from(std::string_view name, std::string_view prefix) {
    // The length test leaves exactly six characters after the prefix: ".app.update-a1B2c3"
    // matches, while ".app.update-old" does not and is left alone.
    if (name.size() != prefix.size() + kTemplateTail.size() || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// An install holds an exclusive lock on each file it is writing, so that the
// start-up clean-up of another process tells them from a killed install's.
bool hold(int fd) { return lock_exclusive(fd, LockWait::No); }

// Runs `remove` while holding the lock of the regular file at `lock_file`,
// or at once when that file is missing; not when someone else holds it.
template <typename Remove>
void remove_unless_held(const std::filesystem::path& lock_file, Remove remove) {
    // The lock lives in this variable until the function returns, so it covers the removal. A
    // missing file is what an install killed before creating it leaves behind; any other error
    // leaves things in place.
    const auto held = hold_file(lock_file);
    if (held || held.error() == ENOENT) remove();
}

// Removes a path (a folder with its contents, or a file) when it goes out of scope, unless kept.
struct Cleanup {
    // The destructor ignores errors, as it runs on the way out of an install whose result is
    // already decided.
    std::filesystem::path path;
    bool keep = false;
    ~Cleanup() {
        if (keep || path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Nothing touches the executable until the rename near the end, so an error return before it
// leaves the installed program as it was, and the Cleanup objects remove the partial files.
std::expected<void, std::string> download_and_install(const Updater& updater, const UpdateRecord& record,
                                                      const InstallPlace& place, const InstallHooks& hooks) {
    // The download goes to a folder only this user can enter.
    std::error_code ec;
    std::filesystem::create_directories(place.private_root, ec);
    if (ec) return std::unexpected("private folder: " + ec.message());
    // mkdtemp writes the chosen name into this string, so afterwards it holds the real path of the
    // folder.
    std::string folder_template = (place.private_root / (std::string(kDownloadPrefix) + std::string(kTemplateTail))).string();
    if (!::mkdtemp(folder_template.data())) return std::unexpected(std::string("private folder could not be made"));
    Cleanup folder{folder_template};
    const std::filesystem::path package = std::filesystem::path(folder_template) / "package";

    {
        // O_EXCL demands that the file be new, and the mode lets only this user read or write it.
        Fd out{::open(package.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
        if (out.fd < 0 || !hold(out.fd)) return std::unexpected(std::string("download file could not be made"));
        std::uint64_t downloaded = 0;
        bool written = true;
        auto done = download(record.url, updater.transport, updater.download_limits,
                             [&](std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total) {
                                 // The assignment notes the disk failure and is also the false
                                 // that the callback returns.
                                 if (!write_all(out.fd, chunk.data(), chunk.size())) return written = false;
                                 // The sum stops at the largest value instead of wrapping round to
                                 // a small one, so the reported progress cannot run backwards.
                                 downloaded = chunk.size() > UINT64_MAX - downloaded ? UINT64_MAX
                                                                                     : downloaded + chunk.size();
                                 if (hooks.progress) hooks.progress(downloaded, total);
                                 return true;
                             });
        if (!done) return std::unexpected("download failed: " + done.error());
        if (!written) return std::unexpected(std::string("download could not be written"));
    }
    // Tells the caller that the download is complete; the signature has not been checked yet.
    if (hooks.installing) hooks.installing();

    auto key = decode_public_key(updater.pubkey);
    auto signature = decode_signature(record.signature);
    if (!key || !signature) return std::unexpected(std::string("the key or the signature does not decode"));
    // The signed trusted comment must name this very release, so that an
    // older signed package cannot be served as a newer one.
    auto signed_version = trusted_version(signature->trusted_comment);
    // The texts must be identical, not merely equal as versions. The comment itself is not proven
    // yet at this point; verify covers it below, before the rename.
    if (!signed_version || *signed_version != record.version)
        return std::unexpected("the signature names version " + signed_version.value_or("(none)") + ", not " +
                               record.version);

    // Copy into a staging file beside the executable, hashing exactly the
    // bytes written, so what is installed is what was verified.
    struct stat current {};
    // Read now for the permission bits, which the new file is given before it takes the old one's
    // place.
    if (::stat(place.executable.c_str(), &current) != 0) return std::unexpected(std::string("executable is gone"));
    const auto dir = place.executable.parent_path();
    std::string staging_template = (dir / (staging_prefix(place.executable) + std::string(kTemplateTail))).string();
    // In the executable's own folder, because rename can replace a file in one step only within a
    // file system.
    Fd staging{::mkostemp(staging_template.data(), O_CLOEXEC)};
    if (staging.fd < 0) return std::unexpected(std::string("staging file could not be made"));
    // Declared after the descriptor and so destroyed before it: on failure the staging file is
    // removed while its lock is still held.
    Cleanup staged{staging_template};
    if (!hold(staging.fd)) return std::unexpected(std::string("staging file could not be locked"));

    Fd in{::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (in.fd < 0) return std::unexpected(std::string("download could not be read"));
    FileDigest digest;
    std::vector<std::uint8_t> whole;  // only for signatures over the file itself
    std::array<std::uint8_t, 65536> buffer{};
    while (true) {
        ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(std::string("download could not be read"));
        if (n == 0) break;
        std::span<const std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(n));
        if (!write_all(staging.fd, piece.data(), piece.size()))
            return std::unexpected(std::string("staging file could not be written"));
        digest.update(piece);
        // A legacy signature covers the file itself, so the package is then held in memory whole;
        // a prehashed one needs just the digest.
        if (!signature->prehashed) whole.insert(whole.end(), piece.begin(), piece.end());
    }
    const auto hash = digest.finish();
    if (!verify(*key, *signature, hash,
                signature->prehashed ? std::nullopt : std::optional<std::span<const std::uint8_t>>(whole)))
        return std::unexpected(std::string("the signature does not verify"));
    // mkostemp creates the file for its owner to read and write only, so without the old mode the
    // new program could not be run. The sync comes before the rename, so that a crash cannot leave
    // the executable's name on a file whose data never reached the disk.
    if (::fchmod(staging.fd, current.st_mode & 07777) != 0 || ::fsync(staging.fd) != 0)
        return std::unexpected(std::string("staging file could not be finished"));
    // The name goes from the old file to the new one in a single step. A process already running
    // the old file keeps it.
    if (::rename(staging_template.c_str(), place.executable.c_str()) != 0)
        return std::unexpected(std::string("executable could not be replaced"));
    // The staging name no longer exists after the rename, so there is nothing left to remove.
    staged.keep = true;
    Fd folder_fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // Makes the rename itself last through a crash. A failure is ignored because the executable
    // has already been replaced.
    if (folder_fd.fd >= 0) ::fsync(folder_fd.fd);
    return {};
}

// Empties the slot under the lock, so one cached record serves one install; a second finds nothing
// and runs its own check. The reset is needed because a moved-from optional still counts as
// holding a value.
std::optional<UpdateRecord> take_cached(UpdateCache cache) {
    std::lock_guard lock(cache.mutex);
    std::optional<Json> taken = std::move(cache.slot);
    cache.slot.reset();
    return taken ? UpdateRecord::from_json(*taken) : std::nullopt;
}

}  // namespace

// Any shortcoming gives the same kNotConfigured answer. The endpoint must be a single https
// address with a domain name and no credentials; its host is kept as web_host, against which
// package addresses are judged later.
std::expected<Updater, std::string> make_updater(const Json& config, std::string current_version,
                                                 std::string platform, http::EngineOptions transport) {
    if (!config.is_object()) return fail(kNotConfigured);
    auto endpoints = config.find("endpoints");
    auto pubkey = config.find("pubkey");
    if (endpoints == config.end() || !endpoints->is_array() || endpoints->size() != 1 ||
        !(*endpoints)[0].is_string() || pubkey == config.end() || !pubkey->is_string())
        return fail(kNotConfigured);
    const std::string endpoint = (*endpoints)[0].get<std::string>();
    auto url = http::parse_url(endpoint);
    if (!url || url->scheme != "https" || url->has_credentials() || url->host_kind != http::Url::HostKind::Domain)
        return fail(kNotConfigured);
    // Both results are dropped: this only proves that the later decoding of the key and the
    // unchecked parse in run_check can succeed.
    if (!decode_public_key(pubkey->get_ref<const std::string&>()) || !Version::parse(current_version))
        return fail(kNotConfigured);
    return Updater{endpoint, url->host, pubkey->get<std::string>(), std::move(current_version), std::move(platform),
                   std::move(transport)};
}

// When updates are not offered the answer is null, even if the updater is misconfigured. Error
// returns leave the cache slot as it was.
CheckAnswer check(bool offered, const std::expected<Updater, std::string>& updater, UpdateCache cache) {
    if (!offered) return OrderedJson(nullptr);
    if (!updater) return std::unexpected(updater.error());
    auto found = run_check(*updater);
    if (!found) {
        log(found.error());
        return fail(kCheckFailed);
    }
    // A record from an earlier check is dropped as well, so install does not act on a release that
    // the manifest no longer offers.
    if (!*found) {
        std::lock_guard lock(cache.mutex);
        cache.slot.reset();
        return OrderedJson(nullptr);
    }
    const UpdateRecord& record = **found;
    // Tested before the record is cached or shown, so a release with a refused address is not
    // offered.
    if (!is_allowed_update_url(record.url, updater->web_host)) return fail(kUrlNotPermitted);
    OrderedJson info = record.info();
    {
        std::lock_guard lock(cache.mutex);
        cache.slot = record.to_json();
    }
    return info;
}

// Removes only names that an install's templates could have made, and only when no running install
// holds the matching lock. An empty path in place skips its half.
void remove_install_leftovers(const InstallPlace& place) {
    namespace fs = std::filesystem;
    // With ec the iterators start out empty for a folder that cannot be opened, but stepping
    // through a range-for can still throw, which is why the try is there.
    std::error_code ec;
    try {
        if (!place.executable.empty()) {
            const std::string prefix = staging_prefix(place.executable);
            for (const auto& entry : fs::directory_iterator(place.executable.parent_path(), ec)) {
                if (!made_from(entry.path().filename().string(), prefix)) continue;
                remove_unless_held(entry.path(), [&] {
                    // False means that the file was already gone or could not be removed, so only
                    // a real removal is logged.
                    if (fs::remove(entry.path(), ec))
                        log("removed " + entry.path().string() + ", left by an install that did not finish");
                });
            }
        }
        if (!place.private_root.empty()) {
            for (const auto& entry : fs::directory_iterator(place.private_root, ec)) {
                // is_directory follows links, so links are ruled out first; otherwise a link to a
                // folder elsewhere would pass as a download folder.
                if (!made_from(entry.path().filename().string(), kDownloadPrefix) || entry.is_symlink(ec) ||
                    !entry.is_directory(ec))
                    continue;
                // The lock is on the package file inside, since that is what an install locks; a
                // folder without one is removed at once.
                remove_unless_held(entry.path() / "package", [&] {
                    // remove_all reports an error as the largest value of its type, not as a count
                    // of removed entries.
                    if (fs::remove_all(entry.path(), ec) != static_cast<std::uintmax_t>(-1))
                        log("removed " + entry.path().string() + ", left by an install that did not finish");
                });
            }
        }
    } catch (const fs::filesystem_error& error) {
        // A folder that cannot be read further: what is left waits for the next start.
        log(std::string("clean-up stopped: ") + error.what());
    }
}

// Goes from the cheapest refusal to the replacement itself, and the restart hook runs only after
// the executable has been replaced.
Answer install(bool offered, const std::expected<Updater, std::string>& updater, UpdateCache cache,
               const InstallPlace& place, const InstallHooks& hooks) {
    if (!offered) return fail(kUnavailable);
    // Taken before the updater is looked at, so the slot is emptied even if the install then
    // fails; a retry asks for the manifest afresh.
    std::optional<UpdateRecord> record = take_cached(cache);
    if (!updater) return std::unexpected(updater.error());
    if (!record) {
        auto found = run_check(*updater);
        if (!found) {
            log(found.error());
            return fail(kCheckFailed);
        }
        if (!*found) return fail(kNoUpdate);
        record = std::move(**found);
    }
    // Needed for both sources: a fresh record from run_check has not had its address judged, and a
    // cached one is judged again right before use.
    if (!is_allowed_update_url(record->url, updater->web_host)) return fail(kUrlNotPermitted);
    if (auto done = download_and_install(*updater, *record, place, hooks); !done) {
        log(done.error());
        return fail(kInstallFailed);
    }
    if (hooks.restart) hooks.restart();
    return Json(nullptr);
}

}  // namespace quillora::ota
