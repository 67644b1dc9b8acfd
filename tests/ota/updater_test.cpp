/*
 * Drives the updater from manifest to restart against the local HTTPS site. The fixture gives each
 * test its own folder with a small shell script as the installed program, while the site and the
 * key pairs are shared by the whole binary. A typical test signs bytes with put_package, announces
 * them with publish, calls run_check or run_install, and then compares the answer, the recorded
 * events, the site's request log and the files on disk. The offer slot carries a found release
 * from a check to the install that follows it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>

#include "ota/minisign.hpp"
#include "ota/ota.hpp"
#include "update_site.hpp"

using namespace quillora;
using namespace quillora::ota;
using namespace quillora::ota::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPlatform = "linux-test";
constexpr const char* kPackageUrl = "https://quillora.example/downloads/quillora-linux";
const std::string kOldProgram = "#!/bin/sh\necho the old program\n";

// One hook call, kept in the order it came. An installing event leaves downloaded at 0 and total
// empty; a progress event has an empty total when the site sent no length.
struct Event {
    std::string kind;  // "progress" or "installing"
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
};

// Holds exactly one endpoint, since a configuration with none or with two is refused.
Json config(const std::string& pubkey) {
    return Json{{"endpoints", Json::array({kEndpoint})}, {"pubkey", pubkey}, {"windows", {{"installMode", "passive"}}}};
}

// A folder that does not exist gives an empty set, because the error_code overload yields an end
// iterator instead of throwing. expect_untouched needs this for tests in which no install got as
// far as making the cache folder.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

// gtest builds a new object for each test, so slot, events, limits and restarts start fresh. The
// site outlives the test, which is why SetUp clears its request log and why a test has to publish
// its own manifest before it relies on one.
class Updates : public ::testing::Test {
protected:
    void SetUp() override {
        site = &UpdateSite::get();
        // A fatal failure in SetUp skips the test body, so a site that did not start reports its
        // reason once instead of as a string of connection errors.
        ASSERT_TRUE(site->start_error.empty()) << site->start_error;
        static std::atomic<int> counter{0};
        // The process id separates test binaries and the counter separates tests within one
        // binary.
        base = fs::temp_directory_path() / ("quillora-ota-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(base / "app");
        program = base / "app" / "quillora";
        write_file(program, kOldProgram);
        // Mode 0755 is set outright, so the install test can compare the new file's mode with it
        // whatever the umask is.
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        // The pair lives in the site's folder, so minisign makes it once and later tests read the
        // same files.
        keys = make_keys(site->folder(), "maker");
        site->clear_requests();
    }
    void TearDown() override { fs::remove_all(base); }

    // Builds a new updater on each call, so a change to limits takes effect at the next run_check
    // or run_install. The running version is 1.1.2, which published versions are measured against.
    // A configuration error passes through to the caller unchanged.
    std::expected<Updater, std::string> updater() const {
        auto made = make_updater(config(keys.pubkey), "1.1.2", kPlatform, site->transport());
        if (made) made->download_limits = limits;
        return made;
    }

    // Puts `bytes` on the site and answers their signature by `signer` with `comment`.
    std::string put_package(const std::string& bytes, const std::string& comment, const KeyPair* signer = nullptr,
                            bool with_length = true) {
        site->set_file("quillora-linux", bytes, with_length);
        // Signs a copy in the test's own folder rather than the served file, so a test can swap
        // the served bytes afterwards and keep the signature.
        write_file(base / "signed", bytes);
        return sign(signer ? *signer : keys, base / "signed", comment);
    }

    // The arguments are pasted into the JSON without escaping, so they must not hold quotes or
    // backslashes that would break it. extra goes in as raw members and has to end with a comma
    // unless it is empty.
    void publish(const std::string& version, const std::string& url, const std::string& signature,
                 const std::string& extra = R"("notes":"Faster sync","pub_date":"2026-03-01T08:05:00Z",)") {
        site->set_manifest("{\"version\":\"" + version + "\"," + extra + "\"platforms\":{\"" + kPlatform +
                           "\":{\"url\":\"" + url + "\",\"signature\":\"" + signature + "\"}}}");
    }

    // The call may fill or empty slot, which tests then read directly. Passing false for offered
    // plays an installation that a package manager looks after.
    CheckAnswer run_check(bool offered = true) { return check(offered, updater(), {mutex, slot}); }

    Answer run_install(bool offered = true) {
        // The event is stored before on_progress runs, so a callback that kills the process or
        // moves the clock acts after the chunk was recorded. The restart hook just counts, which
        // keeps the test process running.
        InstallHooks hooks{
            .progress =
                [this](std::uint64_t d, std::optional<std::uint64_t> t) {
                    events.push_back({"progress", d, t});
                    if (on_progress) on_progress();
                },
            .installing = [this] { events.push_back({"installing", 0, std::nullopt}); },
            .restart = [this] { ++restarts; },
        };
        return install(offered, updater(), {mutex, slot}, {program, base / "cache"}, hooks);
    }

    // The program is byte for byte the old one and nothing else was left behind.
    void expect_untouched() {
        EXPECT_EQ(read_file(program), kOldProgram);
        // Comparing the whole set also catches a staging file left beside the program.
        EXPECT_EQ(names_in(base / "app"), std::set<std::string>{"quillora"});
        EXPECT_TRUE(names_in(base / "cache").empty());
        EXPECT_EQ(restarts, 0);
    }

    std::size_t count(const char* kind) const {
        return std::count_if(events.begin(), events.end(), [kind](const Event& e) { return e.kind == kind; });
    }

    UpdateSite* site = nullptr;
    fs::path base, program;
    KeyPair keys;
    std::mutex mutex;
    // The offer kept by the last check, or empty. Tests also fill it by hand to see whether a call
    // keeps it, clears it or installs from it.
    std::optional<Json> slot;
    std::vector<Event> events;
    std::function<void()> on_progress;
    DownloadLimits limits;
    int restarts = 0;
};

// Stands for what a previous check kept. Version 1.1.9 lies between the running 1.1.2 and the
// published 1.2.0, so a slot that was overwritten is easy to tell from one that was kept.
const Json kEarlierOffer = Json{{"version", "1.1.9"}, {"notes", nullptr}, {"pub_date", nullptr},
                                {"url", kPackageUrl}, {"signature", "earlier"}};

}  // namespace

TEST_F(Updates, ANewerReleaseIsAnsweredAndKept) {
    // A check keeps the signature text without verifying it, so a short filler does here. The
    // default date's 08:05:00Z comes back as 8:05:00.0 +00:00:00: the hour loses its leading zero
    // and gains a fraction and a full offset.
    publish("1.2.0", kPackageUrl, "c2ln");
    auto answer = run_check();
    ASSERT_TRUE(answer) << answer.error();
    // The members in this order, as the page reads them.
    EXPECT_EQ(answer->dump(), R"({"version":"1.2.0","notes":"Faster sync","pubDate":"2026-03-01 8:05:00.0 +00:00:00"})");
    ASSERT_TRUE(slot);
    // The address is kept for the install but is not part of the answer compared above.
    EXPECT_EQ((*slot)["url"], kPackageUrl);
    EXPECT_EQ(site->requests(), std::vector<std::string>{"/downloads/desktop-updater.json"});

    // Without notes and date both are null; an explicit :443 on the www name is allowed.
    publish("1.3.0", "https://www.quillora.example:443/downloads/quillora-linux", "c2ln", "");
    answer = run_check();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), R"({"version":"1.3.0","notes":null,"pubDate":null})");
}

TEST_F(Updates, NoContentOrNoNewerReleaseAnswersNullAndEmptiesTheCache) {
    // In semantic version order 1.1.2-rc.1 comes before 1.1.2, so a program already on 1.1.2 is
    // not offered it.
    struct Case {
        const char* what;
        std::function<void()> serve;
    } cases[] = {
        {"204", [&] { site->set_manifest("", 204); }},
        {"the running version", [&] { publish("1.1.2", kPackageUrl, "s"); }},
        {"an older version", [&] { publish("1.0.9", kPackageUrl, "s"); }},
        {"a pre-release of the running version", [&] { publish("1.1.2-rc.1", kPackageUrl, "s"); }},
    };
    for (auto& c : cases) {
        // Filled again in every round, so an empty slot afterwards shows that this check cleared
        // it.
        slot = kEarlierOffer;
        c.serve();
        auto answer = run_check();
        ASSERT_TRUE(answer) << c.what << ": " << answer.error();
        // Null is a successful answer meaning nothing newer, unlike the errors in the next test.
        EXPECT_TRUE(answer->is_null()) << c.what;
        EXPECT_FALSE(slot) << c.what;
    }
}

TEST_F(Updates, BadManifestsFailTheCheckAndKeepTheCache) {
    // The cases fail at different points, such as the HTTP status, the JSON, the version, the
    // platform entry or the date, yet end in the same error. 1.2 has two parts where a semantic
    // version needs three.
    struct Case {
        const char* what;
        std::string body;
        int status;
    } cases[] = {
        {"not JSON", "{\"version\":", 200},
        {"server error", R"({"version":"1.2.0"})", 500},
        {"not found", "", 404},
        {"redirect", "", 302},
        {"no semantic version", R"({"version":"1.2","url":"https://quillora.example/a","signature":"s"})", 200},
        {"no entry for this platform", R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", 200},
        {"a date that does not parse", R"({"version":"1.2.0","pub_date":"soon","url":"https://quillora.example/a","signature":"s"})", 200},
    };
    for (const auto& c : cases) {
        slot = kEarlierOffer;
        site->set_manifest(c.body, c.status);
        auto answer = run_check();
        ASSERT_FALSE(answer) << c.what;
        EXPECT_EQ(answer.error(), kCheckFailed) << c.what;
        // A check that failed says nothing about the earlier offer, so it stays available to an
        // install.
        EXPECT_EQ(slot, kEarlierOffer) << c.what;
    }
}

TEST_F(Updates, AForbiddenDownloadAddressIsRefusedAndTheCachedOfferKept) {
    // Against the permitted address these change, in turn, the scheme, the host, the port and the
    // user info; the last is no URL at all.
    for (const char* url : {"http://quillora.example/downloads/quillora-linux",
                            "https://mirror.example/downloads/quillora-linux",
                            "https://quillora.example:8443/downloads/quillora-linux",
                            "https://me:pw@quillora.example/downloads/quillora-linux", "not a url"}) {
        slot = kEarlierOffer;
        publish("1.2.0", url, "s");
        auto answer = run_check();
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error(), kUrlNotPermitted) << url;
        EXPECT_EQ(slot, kEarlierOffer) << url;

        // An install that checks afresh refuses it the same way, before any download.
        slot.reset();
        // Emptied after the check above, whose own manifest request would otherwise be counted
        // with the install's.
        site->clear_requests();
        auto installed = run_install();
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), kUrlNotPermitted);
        EXPECT_EQ(site->requests(), std::vector<std::string>{"/downloads/desktop-updater.json"});
    }
}

TEST_F(Updates, AnInstallationAPackageManagerOwnsMakesNoRequest) {
    // A newer release is on offer on purpose: without one, a null answer would also come from an
    // ordinary check and prove nothing.
    publish("1.2.0", kPackageUrl, "s");
    slot = kEarlierOffer;
    auto checked = run_check(false);
    ASSERT_TRUE(checked);
    EXPECT_TRUE(checked->is_null());
    auto answer = run_install(false);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kUnavailable);
    // SetUp cleared the log, so an empty one covers both the check and the install.
    EXPECT_TRUE(site->requests().empty());
    EXPECT_EQ(slot, kEarlierOffer);
    expect_untouched();
}

TEST_F(Updates, AnUnusableConfigurationIsNotConfigured) {
    const std::string good_key = keys.pubkey;
    // After the null value and the empty object, one thing is wrong at a time: no endpoint, two
    // endpoints, a plain http endpoint, a public key that does not decode, and no public key.
    const Json configs[] = {
        Json(),
        Json::object(),
        Json{{"endpoints", Json::array()}, {"pubkey", good_key}},
        Json{{"endpoints", Json::array({kEndpoint, kEndpoint})}, {"pubkey", good_key}},
        Json{{"endpoints", Json::array({"http://quillora.example/downloads/desktop-updater.json"})}, {"pubkey", good_key}},
        Json{{"endpoints", Json::array({kEndpoint})}, {"pubkey", "bm90IGEga2V5"}},
        Json{{"endpoints", Json::array({kEndpoint})}},
    };
    for (const auto& c : configs) {
        auto made = make_updater(c, "1.1.2", kPlatform);
        ASSERT_FALSE(made) << c.dump();
        EXPECT_EQ(made.error(), kNotConfigured);
        // check hands on the updater's own error, so a caller need not look at the updater first.
        EXPECT_EQ(check(true, made, {mutex, slot}).error(), kNotConfigured);
    }
    // The running version has to be a full semantic version too; 1.1 lacks its third part.
    EXPECT_FALSE(make_updater(config(good_key), "1.1", kPlatform));
    EXPECT_EQ(make_updater(config(good_key), "1.1.2", kPlatform)->web_host, "quillora.example");
}

TEST_F(Updates, InstallDownloadsWithProgressReplacesTheProgramAndRestarts) {
    std::string package(40'000, '\0');
    // The pattern repeats every 251 bytes, a prime, so it does not line up with power-of-two chunk
    // sizes and a lost, doubled or swapped chunk would change the file. At i = 36 the value is 252
    // % 251 = 1. Zero bytes occur as well, which shows the data is not handled as C strings.
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 % 251);
    publish("1.2.0", kPackageUrl, put_package(package, "timestamp:1\tfile:quillora-linux\tversion:1.2.0"));
    ASSERT_TRUE(run_check());
    // Cleared after the check, so the log holds what the install itself asks for.
    site->clear_requests();

    auto answer = run_install();
    ASSERT_TRUE(answer) << answer.error();

    // The cached offer was used: no second manifest request.
    EXPECT_EQ(site->requests(), std::vector<std::string>{"/downloads/quillora-linux"});
    ASSERT_GE(count("progress"), 2u) << "the site sends the package in pieces";
    EXPECT_EQ(count("installing"), 1u);
    EXPECT_EQ(events.back().kind, "installing");
    // downloaded is a running total and not the size of a chunk: it has to rise with every event
    // and end at 40,000.
    std::uint64_t last = 0;
    for (const auto& e : events) {
        if (e.kind != "progress") continue;
        EXPECT_GT(e.downloaded, last);
        EXPECT_EQ(e.total, package.size());
        last = e.downloaded;
    }
    EXPECT_EQ(last, package.size());

    EXPECT_EQ(read_file(program), package);
    // The new file carries the 0755 that SetUp gave the old program, so it can be started.
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
    EXPECT_EQ(names_in(base / "app"), std::set<std::string>{"quillora"});
    EXPECT_TRUE(names_in(base / "cache").empty());
    EXPECT_EQ(restarts, 1);
    // The install used the offer up, so another one would have to ask the manifest again.
    EXPECT_FALSE(slot);
}

TEST_F(Updates, InstallWithoutAnOfferChecksAgainAndCountsBytesWithoutALength) {
    const std::string package(20'000, 'n');
    // The null signer means the fixture's own keys; false makes the site leave out the length,
    // which is why no event below has a total.
    publish("1.2.0", kPackageUrl, put_package(package, "version:1.2.0", nullptr, false));
    auto answer = run_install();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(site->requests(),
              (std::vector<std::string>{"/downloads/desktop-updater.json", "/downloads/quillora-linux"}));
    ASSERT_GE(count("progress"), 2u);
    for (const auto& e : events) EXPECT_FALSE(e.total);
    // The last event is installing, so the one before it is the final progress and has to show all
    // 20,000 bytes.
    EXPECT_EQ(events[events.size() - 2].downloaded, package.size());
    EXPECT_EQ(read_file(program), package);
    EXPECT_EQ(restarts, 1);
}

TEST_F(Updates, NothingNewerMeansNothingToInstall) {
    site->set_manifest("", 204);
    auto answer = run_install();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kNoUpdate);
    site->set_manifest("{", 200);
    // A manifest that cannot be read keeps the check's own error instead of turning into
    // kNoUpdate, so the two outcomes stay apart.
    EXPECT_EQ(run_install().error(), kCheckFailed);
    expect_untouched();
}

TEST_F(Updates, AMissingPackageFailsBeforeAnyProgress) {
    // The check accepts this address because its host is permitted and it does not ask for the
    // package; the gap shows when the install requests it.
    publish("1.2.0", "https://quillora.example/downloads/absent", "s");
    ASSERT_TRUE(run_check());
    auto answer = run_install();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kInstallFailed);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(slot);
    expect_untouched();

    // The failed install emptied the cache: the next one asks the manifest again.
    site->clear_requests();
    // The result is left unread because the package is still absent; the order of requests is what
    // counts.
    run_install();
    EXPECT_EQ(site->requests().front(), "/downloads/desktop-updater.json");
}

// A package that is not exactly the maker's signed release for this version
// is downloaded (progress and installing are sent) and then refused.
TEST_F(Updates, ARefusedPackageLeavesTheProgramByteIdentical) {
    const std::string package(30'000, 'p');
    const KeyPair other = make_keys(site->folder(), "other");
    // Two cases carry valid signatures by the right key and are still refused. The version in the
    // trusted comment has to match the manifest: with 1.2.0 announced, a package signed as 1.1.9
    // fails, and so does one that names no version. This keeps an old signed release from being
    // installed as a new one.
    struct Case {
        const char* what;
        std::function<std::string()> prepare;  // answers the signature to publish
    } cases[] = {
        {"a tampered byte",
         [&] {
             // Signing comes first because put_package also writes the served file; in the other
             // order it would overwrite the tampered bytes.
             auto signature = put_package(package, "version:1.2.0");
             std::string tampered = package;
             // Flipping 0x20 turns 'p' into 'P', so the length stays right and the signature alone
             // gives the change away.
             tampered[12'345] ^= 0x20;
             site->set_file("quillora-linux", tampered);
             return signature;
         }},
        {"another key", [&] { return put_package(package, "version:1.2.0", &other); }},
        {"an older signed version", [&] { return put_package(package, "timestamp:1\tfile:q\tversion:1.1.9"); }},
        {"no version in the trusted comment", [&] { return put_package(package, "timestamp:1\tfile:q"); }},
        {"a signature that does not decode", [&] { put_package(package, "version:1.2.0"); return std::string("!!"); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        // prepare runs before publish is entered, so the package is on the site by the time the
        // manifest names it.
        publish("1.2.0", kPackageUrl, c.prepare());
        // No check ran in this round and the slot is empty, so the install reads the manifest just
        // published.
        auto answer = run_install();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), kInstallFailed);
        EXPECT_GE(count("progress"), 1u);
        EXPECT_EQ(count("installing"), 1u);
        expect_untouched();
    }
}

// The whole road in a real process: a program installs the signed release
// over its own file and the process restarts from the path it started from.
TEST_F(Updates, AProgramReplacesItselfAndRestartsIntoTheNewVersion) {
    // Works on a copy because the install overwrites the file the helper runs from, and the built
    // helper has to survive for later runs.
    const fs::path self = base / "app" / "quillora-helper";
    fs::copy_file(QUILLORA_OTA_HELPER, self);
    const fs::path marker = base / "restarted";
    // The script stands in for the new version. The helper is started with the key as its first
    // argument and the cache folder as its second, so finding the cache path in the marker shows
    // that the restart passed the arguments on.
    const std::string release = "#!/bin/sh\necho \"restarted as the new version with $2\" > " + marker.string() + "\n";
    publish("1.2.0", kPackageUrl, put_package(release, "timestamp:1\tfile:quillora-linux\tversion:1.2.0"));

    const pid_t pid = fork();
    if (pid == 0) {
        ::setenv("QUILLORA_TEST_SITE_CA", (site->folder() / "ca.pem").c_str(), 1);
        // The variable naming the test authority is set in the child, so the parent's environment
        // stays as it was. The full path is also argv[0].
        execl(self.c_str(), self.c_str(), keys.pubkey.c_str(), (base / "cache").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
    EXPECT_EQ(read_file(self), release);
    // The marker is read as soon as this pid has ended, so the new program has to run in the same
    // process and not in one started beside it.
    EXPECT_EQ(read_file(marker), "restarted as the new version with " + (base / "cache").string() + "\n");
    EXPECT_TRUE(names_in(base / "cache").empty());
}

// A server that sends too much, or sends for too long, is cut off: the
// install fails with the usual sentence and nothing it wrote stays. The
// clock of the time bound is the test's own, moved on by each chunk.
TEST_F(Updates, ADownloadPastItsBoundsIsStoppedAndLeavesNothing) {
    const std::string package(400'000, 'b');
    // Shared ownership keeps the counter alive for as long as a copy of the clock holds it, also
    // inside an updater.
    auto minutes = std::make_shared<std::atomic<int>>(0);
    // The package has 400,000 bytes. In the first case the announced length exceeds the bound of
    // 399,999, so nothing is reported. In the second no length is announced and the running count
    // has to stop it by 100,000. In the third the size fits exactly, but the clock reads 10, 20,
    // 30 and 40 minutes after the first four chunks and so passes the bound of thirty while bytes
    // are still due.
    struct Case {
        const char* what;
        bool with_length;
        std::uint64_t max_bytes;
        bool clock_moves;  // ten minutes pass with every chunk; the bound is thirty
        bool any_progress;
    } cases[] = {
        {"a length announced above the bound", true, package.size() - 1, false, false},
        {"a stream without a length that goes past the bound", false, 100'000, false, true},
        {"a download that takes too long", true, package.size(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        *minutes = 0;
        // Has to be set before run_install, which copies limits into the updater it builds.
        limits = DownloadLimits{.max_bytes = c.max_bytes,
                                .total_time = std::chrono::minutes(30),
                                .clock = [minutes] {
                                    return std::chrono::steady_clock::time_point(std::chrono::minutes(minutes->load()));
                                }};
        on_progress = [&] {
            if (c.clock_moves) *minutes += 10;
        };
        publish("1.2.0", kPackageUrl, put_package(package, "version:1.2.0", nullptr, c.with_length));
        auto answer = run_install();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), kInstallFailed);
        EXPECT_EQ(count("installing"), 0u);
        EXPECT_EQ(count("progress") > 0, c.any_progress);
        for (const auto& e : events) {
            // A chunk that would cross the bound must not be reported, so the count is compared
            // before the event is sent.
            EXPECT_LE(e.downloaded, c.max_bytes);
            EXPECT_LT(e.downloaded, package.size());
        }
        expect_untouched();
    }

    // A package of exactly the bound is no fault.
    events.clear();
    // The callback refers to the loop's case, which no longer exists, so it has to be dropped
    // before the next install.
    on_progress = nullptr;
    limits = DownloadLimits{};
    // The bound is inclusive: 400,000 bytes pass under a limit of 400,000. The package is served
    // without a length, so the running count is what gets compared.
    limits.max_bytes = package.size();
    publish("1.2.0", kPackageUrl, put_package(package, "version:1.2.0", nullptr, false));
    auto answer = run_install();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(read_file(program), package);
}

// An install killed half way leaves a partial download in the cache
// folder (or a staging file beside the program); the next start removes
// them, but neither what a running install is writing (it holds their
// locks) nor files that only look alike.
TEST_F(Updates, TheNextStartRemovesWhatAKilledInstallLeft) {
    const fs::path app = base / "app", cache = base / "cache";
    publish("1.2.0", kPackageUrl, put_package(std::string(200'000, 'k'), "version:1.2.0"));
    // The kill needs a process of its own. SIGKILL cannot be caught, so no destructor or cleanup
    // runs and the partial download stays on disk.
    const pid_t pid = fork();
    if (pid == 0) {
        on_progress = [] { ::raise(SIGKILL); };
        run_install();
        // Reached when no progress event came, in which case the WIFSIGNALED check below fails.
        // _exit also skips the atexit handler, which would stop the site the parent still uses.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    const auto partial = names_in(cache);
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_GT(fs::file_size(cache / *partial.begin() / "package"), 0u);

    // The staging file of a kill while the verified package was being copied.
    write_file(app / ".quillora.update-a1B2c3", "half a program");
    fs::create_directories(cache / "update-0empty");  // killed before the download file was made
    // Look-alikes that stay.
    write_file(app / ".quillora.update-a1b2", "x");
    // Each look-alike breaks one part of the staging name: the suffix a1b2 above has four
    // characters instead of six, this one belongs to another program, and the next lacks the
    // leading dot.
    write_file(app / ".other.update-a1b2c3", "x");
    write_file(app / "quillora.update-a1b2c3", "x");
    // Has the name of a download folder but is a plain file.
    write_file(cache / "update-0afile", "x");
    // A running install's files.
    write_file(app / ".quillora.update-LIVE01", "being copied");
    fs::create_directories(cache / "update-LIVE02");
    write_file(cache / "update-LIVE02" / "package", "being downloaded");
    const int staging_held = ::open((app / ".quillora.update-LIVE01").c_str(), O_RDONLY | O_CLOEXEC);
    const int package_held = ::open((cache / "update-LIVE02" / "package").c_str(), O_RDONLY | O_CLOEXEC);
    // flock belongs to the open file description, so the cleanup's own open of the same file meets
    // this lock even within one process. That lets the test play a running install without a
    // second process.
    ASSERT_EQ(::flock(staging_held, LOCK_EX), 0);
    ASSERT_EQ(::flock(package_held, LOCK_EX), 0);

    remove_install_leftovers({program, cache});
    EXPECT_EQ(names_in(app), (std::set<std::string>{"quillora", ".quillora.update-a1b2", ".other.update-a1b2c3",
                                                    "quillora.update-a1b2c3", ".quillora.update-LIVE01"}));
    // The killed install's folder and the empty one are gone; the held folder and the plain file
    // stay.
    EXPECT_EQ(names_in(cache), (std::set<std::string>{"update-0afile", "update-LIVE02"}));
    EXPECT_EQ(read_file(program), kOldProgram);

    // Once that install is gone too, its files go at the next start.
    ::close(staging_held);
    ::close(package_held);
    // Closing the descriptors released the locks, so the same call now removes what it passed over
    // before.
    remove_install_leftovers({program, cache});
    EXPECT_EQ(names_in(cache), std::set<std::string>{"update-0afile"});
    EXPECT_FALSE(fs::exists(app / ".quillora.update-LIVE01"));
}

// The release step: scripts/sign-release.sh signs a built executable so
// that the program installs it. Its trusted comment always names the
// version (the one given, else the project's); a version that is not a
// semantic one is refused and nothing is written.
TEST_F(Updates, TheReleaseScriptSignsWhatTheProgramInstalls) {
    struct Signed {
        int status;
        std::string signature;  // the base64 line it prints
    };
    auto sign_release = [](const std::string& args) {
        FILE* pipe = ::popen((std::string(QUILLORA_SIGN_RELEASE) + " " + args + " 2>/dev/null").c_str(), "r");
        std::string out;
        char buffer[4096];
        std::size_t n;
        while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        // This is a raw wait status, so compare it with 0 and do not read it as an exit code. It
        // is -1 when the script could not be started.
        const int status = pipe ? ::pclose(pipe) : -1;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return Signed{status, out};
    };
    const std::string package(30'000, 'r');
    const fs::path built = base / "build" / "quillora";
    fs::create_directories(built.parent_path());
    write_file(built, package);
    // The signature covers the bytes and not where they lie, so the site can serve them under
    // another name than the built file's.
    site->set_file("quillora-linux", package);
    const std::string key = "-s " + keys.secret_file.string() + " ";

    auto made = sign_release(key + "-v 1.2.0 " + built.string());
    ASSERT_EQ(made.status, 0);
    auto signature = decode_signature(made.signature);
    ASSERT_TRUE(signature) << made.signature;
    EXPECT_EQ(trusted_version(signature->trusted_comment), "1.2.0");
    // The tabs on both sides show that file is a field of its own and holds the bare name without
    // the build folders.
    EXPECT_NE(signature->trusted_comment.find("\tfile:quillora\t"), std::string::npos) << signature->trusted_comment;
    // What it prints is the signature file it wrote, as the manifest carries it.
    EXPECT_EQ(made.signature, http::base64_encode(read_file(base / "build" / "quillora.minisig")));
    publish("1.2.0", kPackageUrl, made.signature);
    auto answer = run_install();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(read_file(program), package);

    // Without -v it names the project's version.
    made = sign_release(key + "-x " + (base / "default.minisig").string() + " " + built.string());
    ASSERT_EQ(made.status, 0);
    signature = decode_signature(made.signature);
    ASSERT_TRUE(signature);
    EXPECT_EQ(trusted_version(signature->trusted_comment), QUILLORA_PROJECT_VERSION);

    // Refused in turn for a missing third part, a leading v, more text after the version, an empty
    // pre-release and a leading zero.
    for (const char* version : {"1.2", "v1.2.0", "1.2.0 version:9.9.9", "1.2.0-", "01.2.0"}) {
        SCOPED_TRACE(version);
        const fs::path out = base / "refused.minisig";
        // The single quotes keep the version containing a space as one argument. Naming the output
        // with -x gives the test a path that must still be absent afterwards.
        made = sign_release(key + "-v '" + version + "' -x " + out.string() + " " + built.string());
        EXPECT_NE(made.status, 0);
        EXPECT_TRUE(made.signature.empty());
        EXPECT_FALSE(fs::exists(out));
    }
}
