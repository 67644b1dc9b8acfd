/*
 * Checks that data is sealed with a key from the Secret Service when one answers and from a key
 * file otherwise, and that a blob opens with the source that sealed it. main registers an
 * environment that creates a temporary home, starts a private bus, exports its address and runs
 * the fake service before the first test. The tests share that home, its key file and the address
 * variable, so their order matters: the first one expects that no key file exists yet.
 */
#include "platform/protected_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "support/private_bus.hpp"
#include "support/temp_home.hpp"

namespace quillora::platform {
namespace {
namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A private session bus with the fake Secret Service on it, shared by the
// tests of one process (the Secret Service client is a per-process object).
class SecretServiceBus : public ::testing::Environment {
public:
    void SetUp() override {
        m_home.emplace(test::TempHome::Options{}, "quillora-keys");
        // An exception becomes a fatal failure, after which GoogleTest skips the tests instead of
        // running them without the service.
        try {
            m_bus.emplace();
            ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().c_str(), 1);
            const std::string fake = std::string(QUILLORA_TEST_DIR) + "/protected_store_fake_secrets.py";
            m_bus->start_service({"/usr/bin/python3", fake}, "org.freedesktop.secrets");
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    // Undoes the set-up in reverse order.
    void TearDown() override {
        m_bus.reset();
        m_home.reset();
    }
    static fs::path key_file() { return *key_file_path(); }

private:
    std::optional<test::TempHome> m_home;
    std::optional<test::PrivateBus> m_bus;
};

// Forces the key file although the fake service is running.
const ProtectOptions kKeyFileOnly{.use_secret_service = false};

TEST(ProtectedStore, UsesTheSecretServiceWhenOneAnswers) {
    auto blob = protect_data(bytes_of("refresh-token-xyz"));
    ASSERT_TRUE(blob) << blob.error();
    EXPECT_EQ(sealed_key_source(*blob), KeySource::SecretService);
    EXPECT_FALSE(fs::exists(SecretServiceBus::key_file())) << "no key file while the Secret Service serves";
    // The sealed bytes must not contain the plain text.
    EXPECT_EQ(std::string(blob->begin(), blob->end()).find("refresh-token-xyz"), std::string::npos);

    // The same key is found again: a second blob opens, and so does the first.
    auto second = protect_data(bytes_of("other"));
    EXPECT_EQ(*unprotect_data(*second), bytes_of("other"));
    EXPECT_EQ(*unprotect_data(*blob), bytes_of("refresh-token-xyz"));
    // Without the Secret Service its blobs cannot be opened.
    EXPECT_FALSE(unprotect_data(*blob, kKeyFileOnly));
}

TEST(ProtectedStore, BlobsOpenWithTheKeySourceThatSealedThem) {
    auto from_file = protect_data(bytes_of("sealed with the file"), kKeyFileOnly);
    ASSERT_TRUE(from_file) << from_file.error();
    EXPECT_EQ(sealed_key_source(*from_file), KeySource::KeyFile);
    // Exactly mode 0600: the owner may read and write, nobody else has access.
    EXPECT_EQ(fs::status(SecretServiceBus::key_file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Opened while the Secret Service is available too.
    EXPECT_EQ(*unprotect_data(*from_file), bytes_of("sealed with the file"));
}

TEST(ProtectedStore, FallsBackToTheKeyFileWithoutABus) {
    // Copied into a string, because the pointer from getenv may not survive the unsetenv. SetUp
    // has set the variable, so it is not null here.
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto blob = protect_data(bytes_of("no bus"));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Asserted only after the address is restored; a failed assertion leaves the test at once and
    // would strip later tests of their bus.
    ASSERT_TRUE(blob) << blob.error();
    EXPECT_EQ(sealed_key_source(*blob), KeySource::KeyFile);
    EXPECT_EQ(*unprotect_data(*blob), bytes_of("no bus"));
}

// A new key could not open blobs sealed with the old one, so sealing has to fail instead. The size
// still being 31 shows the file was not rewritten.
TEST(ProtectedStore, ADamagedKeyFileIsNeverReplaced) {
    ASSERT_TRUE(protect_data(bytes_of("x"), kKeyFileOnly));
    const fs::path key = SecretServiceBus::key_file();
    fs::resize_file(key, 31);
    EXPECT_FALSE(protect_data(bytes_of("x"), kKeyFileOnly));
    EXPECT_EQ(fs::file_size(key), 31u);
    // Removes the damaged file so that it cannot fail later tests in the shared home.
    fs::remove(key);
}

}  // namespace
}  // namespace quillora::platform

// The environment has to be registered before RUN_ALL_TESTS, hence a main of its own. GoogleTest
// takes ownership of the object and deletes it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new quillora::platform::SecretServiceBus);
    return RUN_ALL_TESTS();
}
