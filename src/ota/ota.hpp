#pragma once

// In-app updates: the three operations behind ota_available, ota_check and
// ota_install, with everything they touch passed in (settings, the update
// cache, the file places and the hooks for events and the restart), so the
// commands only wire the application in.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "http/fetch.hpp"
#include "ota/transfer.hpp"

namespace quillora::ota {

inline constexpr const char* kNotConfigured = "In-app updater is not configured.";
inline constexpr const char* kCheckFailed = "Could not check for desktop updates.";
inline constexpr const char* kUrlNotPermitted = "Update download URL is not permitted.";
inline constexpr const char* kUnavailable = "In-app updates are unavailable in this build.";
inline constexpr const char* kNoUpdate = "No desktop update is currently available.";
inline constexpr const char* kInstallFailed = "The desktop update could not be downloaded or verified.";

inline constexpr const char* kProgressEvent = "desktop-ota-progress";
inline constexpr const char* kInstallingEvent = "desktop-ota-installing";

// The updater as the configuration's "updater" entry sets it up.
struct Updater {
    std::string endpoint;
    std::string web_host;  // the endpoint's host: downloads come from it or its "www." name
    std::string pubkey;    // base64 of the minisign key file
    std::string current_version;
    std::string platform;  // the member of "platforms" to read
    http::EngineOptions transport;
    DownloadLimits download_limits;
};

// Fails when the entry is missing or unusable: exactly one https endpoint,
// a public key that decodes, a running version that parses.
std::expected<Updater, std::string> make_updater(const Json& updater_config, std::string current_version,
                                                 std::string platform, http::EngineOptions transport = {});

// The update kept from the last check: a lock held only for single reads
// and writes, never across a request.
struct UpdateCache {
    std::mutex& mutex;
    std::optional<Json>& slot;
};

// Where an install reads and writes.
struct InstallPlace {
    std::filesystem::path executable;    // replaced in its folder
    std::filesystem::path private_root;  // the download's private folder is made in here
};

struct InstallHooks {
    std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)> progress;
    std::function<void()> installing;
    std::function<void()> restart;  // in the program it does not return
};

// What ota_check answers: null, or {version, notes, pubDate} with its
// members in that order (the page sees them as written); or an error sentence.
using CheckAnswer = std::expected<OrderedJson, std::string>;

// `offered`: whether this installation updates itself (is_self_managed).
// `updater`: the result of make_updater.
CheckAnswer check(bool offered, const std::expected<Updater, std::string>& updater, UpdateCache cache);
Answer install(bool offered, const std::expected<Updater, std::string>& updater, UpdateCache cache,
               const InstallPlace& place, const InstallHooks& hooks);

// Removes what an install that was killed left behind: its staging file
// beside the executable and its download folders. An install running in
// another process holds a lock on its files, and they stay.
void remove_install_leftovers(const InstallPlace& place);

}  // namespace quillora::ota
