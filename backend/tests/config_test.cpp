// The settings file and the environment variables that override it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "config.hpp"

namespace quillora::backend {
namespace {

// Checks how the server's settings are loaded, by writing JSON to a temporary file, setting
// environment variables and comparing the result of load_config. That result is either the
// settings or an error text, so tests look at which it is before reading from it. The file and the
// variables are tied to objects on the stack: they must be alive when load_config runs, and they
// are cleared away at the end of their scope so that the next test starts without them.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const std::string& text) {
        // mkstemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/quillora-config-XXXXXX";
        int fd = ::mkstemp(tmpl);
        ::close(fd);
        path = tmpl;
        // The unnamed stream is closed at the end of this statement, so the text is in the file
        // before load_config opens it.
        std::ofstream(path) << text;
    }
    ~TempFile() { std::filesystem::remove(path); }
};

// The 1 makes setenv replace a value that is already there. The destructor removes the variable
// and does not bring an earlier value back. Only the pointer to the name is kept, so pass a
// literal.
struct Env {
    const char* name;
    Env(const char* n, const char* v) : name(n) { ::setenv(n, v, 1); }
    ~Env() { ::unsetenv(name); }
};

TEST(Config, FileValuesAndEnvironmentOverrides) {
    TempFile file(R"({"data_dir": "/tmp/q-data", "port": 9443, "ai_url": "http://127.0.0.1:1/v1",
                      "storage_quota_objects": 5, "email_confirmation": true, "keep_alive_seconds": 7,
                      "max_connections": 900, "guess_limit_address": 20})");
    // The file says 9443 and 900, the environment 9444 and 800; the environment must win for both.
    Env port("QUILLORA_PORT", "9444");
    Env cap("QUILLORA_MAX_CONNECTIONS", "800");
    auto c = load_config(file.path);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->data_dir, "/tmp/q-data");
    EXPECT_EQ(c->port, 9444);
    EXPECT_EQ(c->ai_url, "http://127.0.0.1:1/v1");
    // Neither model is named in the file, and the vision model then equals the general one.
    EXPECT_EQ(c->ai_vision_model, c->ai_model);
    EXPECT_EQ(c->storage_quota_objects, 5);
    EXPECT_TRUE(c->email_confirmation);
    EXPECT_EQ(c->guess_limit_address, 20);
    // Not in the file, so this is the default; setting the limit per address to 20 leaves the one
    // per account alone.
    EXPECT_EQ(c->guess_limit_account, 5);
    EXPECT_FALSE(c->test_switch);
    EXPECT_EQ(c->keep_alive_seconds, 7);
    EXPECT_EQ(c->max_connections, 800);
    EXPECT_EQ(c->max_connections_per_address, 256);
}

TEST(Config, RefusesBadFilesAndTheTestSwitchInProduction) {
    // `error` is a piece to be found in the message, not the whole of it. Most pieces name the
    // setting, so an administrator can see which one to correct. 4294967297 is 2^32 + 1: cut to 32
    // bits it would become 1 and pass, so the range has to be checked on the full number.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"port": "many"})", "wrong type"},
        {R"({"port": 70000})", "port"},
        {R"({"port": 1, "port": 2})", "not a JSON object"},
        {R"([])", "not a JSON object"},
        {R"({"test_switch": true, "production": true})", "refused in a production configuration"},
        {R"({"pool_size": 0})", "pool_size"},
        {R"({"port": 8443, "smtp_hots": "mail.example"})", "configuration key \"smtp_hots\" is not a setting"},
        {R"({"smtp_port": 0})", "smtp_port"},
        {R"({"mail_from": "a@b.test\r\nBcc: x@y.test"})", "mail_from must be one line"},
        {R"({"max_connections": 0})", "max_connections must lie between 1 and"},
        {R"({"max_connections_per_address": -5})", "max_connections_per_address must lie between 1 and"},
        {R"({"handshake_timeout_seconds": 0})", "handshake_timeout_seconds"},
        {R"({"head_timeout_seconds": -1})", "head_timeout_seconds"},
        {R"({"body_timeout_seconds": 0})", "body_timeout_seconds"},
        {R"({"write_timeout_seconds": 0})", "write_timeout_seconds"},
        {R"({"keep_alive_seconds": 0})", "keep_alive_seconds"},
        {R"({"keep_alive_seconds": "5"})", "wrong type"},
        {R"({"guess_limit_account": 0})", "guess_limit_account (QUILLORA_GUESS_LIMIT_ACCOUNT) must lie between 1"},
        {R"({"guess_limit_account_address": -5})", "guess_limit_account_address (QUILLORA_GUESS_LIMIT_ACCOUNT_ADDRESS)"},
        {R"({"guess_limit_address": 4294967297})", "guess_limit_address"},
        {R"({"reset_codes_per_hour": "five"})", "configuration key \"reset_codes_per_hour\" has the wrong type"},
        {R"({"site_url": "cloud.example.org"})", "site_url must be an address beginning with https://"},
        {R"({"listen_address": "0.0.0.0", "smtp_host": "smtp.example.org", "mail_from": "q@example.org"})",
         "site_url must be set when listen_address is \"0.0.0.0\""},
    };
    for (const auto& k : cases) {
        TempFile file(k.text);
        auto c = load_config(file.path);
        // Must stop the test here, because error() may only be read when loading failed.
        ASSERT_FALSE(c) << k.text;
        EXPECT_NE(c.error().find(k.error), std::string::npos) << k.text << ": " << c.error();
    }
    {
        Env zero("QUILLORA_MAX_CONNECTIONS_PER_ADDRESS", "0");
        // An empty path means no file, so the bad value can only come from the environment.
        auto c = load_config({});
        ASSERT_FALSE(c);
        EXPECT_NE(c.error().find("max_connections_per_address"), std::string::npos) << c.error();
    }
    // A limit from the environment is checked as one from the file.
    for (const char* value : {"0", "-1"}) {
        Env limit("QUILLORA_RESET_CODES_PER_HOUR", value);
        auto c = load_config("");
        ASSERT_FALSE(c) << value;
        EXPECT_NE(c.error().find("reset_codes_per_hour (QUILLORA_RESET_CODES_PER_HOUR) must lie between 1 and 1000000"),
                  std::string::npos)
            << c.error();
    }
    // One half is in the file and the other in the environment, so the two must be merged before
    // the combination is checked.
    TempFile production(R"({"production": true})");
    Env on("QUILLORA_TEST_SWITCH", "1");
    EXPECT_FALSE(load_config(production.path));
}

// JSON has no comments: keys that begin with "//" are notes, and only those.
TEST(Config, KeysThatBeginWithTwoSlashesAreNotes) {
    // "//port" holds text where a port must be a number, and it stands beside the real key: notes
    // are skipped without a type check.
    TempFile notes(R"({"//": "about the file", "//port": "a number", "port": 9443, "//tls_cert": null})");
    auto c = load_config(notes.path);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->port, 9443);
    // Near misses: a single slash, slashes at the end, and a space before them. Each must be
    // refused as an unknown key, or a mistyped setting would be ignored without a word.
    for (const char* text : {R"({"/port": 9443})", R"({"port//": 9443})", R"({" //port": 9443})"}) {
        TempFile file(text);
        auto refused = load_config(file.path);
        ASSERT_FALSE(refused) << text;
        EXPECT_NE(refused.error().find("is not a setting"), std::string::npos) << text << ": " << refused.error();
    }
}

// The example the package installs as /etc/quillora-server/settings.json
// holds only keys the server knows, and starts as it is: a self-signed
// certificate and no mail until an administrator names them.
TEST(Config, TheDeploymentExampleIsAValidSettingsFile) {
    // The folder comes from a macro set by the build, so the test reads the example itself and
    // fails when a key in it is no longer known.
    auto c = load_config(std::filesystem::path(QUILLORA_DEPLOY_DIR) / "settings.example.json");
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->production);
    EXPECT_EQ(c->data_dir, "/var/lib/quillora-server");
    EXPECT_TRUE(c->tls_cert.empty() && c->tls_key.empty());
    EXPECT_TRUE(c->smtp_host.empty());
    EXPECT_FALSE(c->email_confirmation);
    EXPECT_EQ(c->smtp_port, 587);
}

}  // namespace
}  // namespace quillora::backend
