#pragma once

// A stand-in for the maker's download site on 127.0.0.1:443 (HTTPS with a
// certificate authority made at test time), and minisign keys and
// signatures made with Debian's minisign. Nothing secret is kept: every key
// lives in a temporary folder for one test run.

#include <filesystem>
#include <string>
#include <vector>

#include "http/fetch.hpp"

namespace quillora::ota::testing {

inline constexpr const char* kSiteHost = "quillora.example";
inline constexpr const char* kEndpoint = "https://quillora.example/downloads/desktop-updater.json";

struct KeyPair {
    std::filesystem::path public_file, secret_file;
    std::string pubkey;  // base64 of the public key file, as the configuration holds it
};

class UpdateSite {
public:
    // Starts the server (once per test binary); fails the calling test with
    // the reason when it cannot, for example when port 443 is taken.
    static UpdateSite& get();

    const std::filesystem::path& folder() const { return m_folder; }
    // The connection settings the test switch gives for the site's two names.
    http::EngineOptions transport() const;

    void set_manifest(const std::string& body, int status = 200);
    void set_file(const std::string& name, const std::string& bytes, bool with_length = true);
    std::vector<std::string> requests() const;
    void clear_requests();

    std::string start_error;

private:
    UpdateSite();
    std::filesystem::path m_folder;
    int m_pid = -1;
};

// A minisign key pair in `folder` (made once per name).
KeyPair make_keys(const std::filesystem::path& folder, const std::string& name);
// base64 of the signature file of `file` with `trusted_comment` ("-l": the legacy algorithm).
std::string sign(const KeyPair& keys, const std::filesystem::path& file, const std::string& trusted_comment,
                 bool legacy = false);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quillora::ota::testing
