/*
 * Runs a temporary HTTPS site for the update tests and makes the keys and signatures they use. The
 * constructor creates a certificate authority and a leaf certificate with openssl, then forks a
 * Python server and waits for its ready line. After that the site is steered through files in its
 * www folder: the setters write them and requests reads the log back. A failed start still yields
 * an object, with the reason in start_error, so callers have to look there first.
 */
#include "update_site.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillora::ota::testing {
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so requests answers an empty list when
// there is no log.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

namespace {
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
}  // namespace

UpdateSite& UpdateSite::get() {
    static UpdateSite* site = new UpdateSite();  // lives until the test binary exits
    return *site;
}

UpdateSite::UpdateSite() {
    m_folder = fs::temp_directory_path() / ("quillora-update-site-" + std::to_string(getpid()));
    // Process ids come round again, so a folder left under the same name is removed first.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder / "www");
    const std::string d = m_folder.string();
    // TLS clients match the host against these names, so each host the tests connect to has to be
    // listed here.
    write_file(m_folder / "leaf.ext", std::string("subjectAltName=DNS:") + kSiteHost + ",DNS:www." + kSiteHost + "\n");
    // Joined with && so that the first failure stops the chain: the authority, then the leaf's key
    // and request, then the leaf signed by the authority. -nodes leaves the keys without a
    // passphrase, as nobody is there to type one.
    if (!run("cd " + d +
             " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
             " -days 2 -subj /CN=quillora-update-test-ca"
             " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout leaf.key -out leaf.csr"
             " -subj /CN=quillora.example"
             " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 2"
             " -extfile leaf.ext")) {
        start_error = "openssl could not make the test certificates";
        return;
    }
    int out[2];
    if (pipe(out) != 0) {
        start_error = "pipe failed";
        return;
    }
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl("/usr/bin/python3", "python3", QUILLORA_OTA_TEST_DIR "/update_site.py", (d + "/leaf.pem").c_str(),
              (d + "/leaf.key").c_str(), (d + "/www").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent has to drop its write end, or the read below would not see end of file when the
    // child dies without answering.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // Reading ended at a newline or at end of file, so a server that exits early lands here with
    // an empty or partial line.
    if (line != "ready") {
        start_error = "the test site on 127.0.0.1:443 did not start: " + (line.empty() ? "no answer" : line) +
                      " (the tests need port 443 free and the right to bind it)";
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return;
    }
    // Registered after the server has answered, so the early returns leave no handler behind. It
    // ends the server before deleting the folder it works in. Forked children that leave through
    // _exit skip it and so do not stop the parent's site.
    std::atexit([] {
        auto& site = get();
        if (site.m_pid > 0) {
            kill(site.m_pid, SIGTERM);
            waitpid(site.m_pid, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(site.m_folder, ignored);
    });
}

http::EngineOptions UpdateSite::transport() const {
    ::setenv("QUILLORA_TEST_SITE_CA", (m_folder / "ca.pem").c_str(), 1);
    auto options = http::site_test_options({kSiteHost, std::string("www.") + kSiteHost});
    ::unsetenv("QUILLORA_TEST_SITE_CA");
    return options;
}

void UpdateSite::set_manifest(const std::string& body, int status) {
    // Body and status are two separate writes, so call this between requests and not during one.
    write_file(m_folder / "www" / "manifest.json", body);
    write_file(m_folder / "www" / "manifest.status", std::to_string(status));
}

void UpdateSite::set_file(const std::string& name, const std::string& bytes, bool with_length) {
    write_file(m_folder / "www" / name, bytes);
    const auto marker = m_folder / "www" / (name + ".nolength");
    // A marker from an earlier call has to go, or it would still stand beside a file meant to be
    // sent with its length.
    if (with_length) fs::remove(marker);
    else write_file(marker, "");
}

std::vector<std::string> UpdateSite::requests() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(m_folder / "www" / "requests.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

void UpdateSite::clear_requests() { write_file(m_folder / "www" / "requests.log", ""); }

KeyPair make_keys(const fs::path& folder, const std::string& name) {
    KeyPair keys{folder / (name + ".pub"), folder / (name + ".key"), ""};
    // An existing public file means the pair is reused, so one name in one folder keeps giving the
    // same keys. -W makes them without a password, which lets sign run unattended.
    if (!fs::exists(keys.public_file))
        run("minisign -G -W -p " + keys.public_file.string() + " -s " + keys.secret_file.string());
    keys.pubkey = http::base64_encode(read_file(keys.public_file));
    return keys;
}

std::string sign(const KeyPair& keys, const fs::path& file, const std::string& trusted_comment, bool legacy) {
    const fs::path folder = keys.secret_file.parent_path();
    const fs::path signature = folder / "last.minisig";
    // Without this, a failed minisign run would hand back the previous call's signature.
    fs::remove(signature);
    // The comment goes through a file so that its tabs survive the shell.
    write_file(folder / "comment.txt", trusted_comment);
    run("minisign -S -W " + std::string(legacy ? "-l " : "") + "-s " + keys.secret_file.string() + " -m " +
        file.string() + " -x " + signature.string() + " -t \"$(cat " + (folder / "comment.txt").string() + ")\"");
    return http::base64_encode(read_file(signature));
}

}  // namespace quillora::ota::testing
