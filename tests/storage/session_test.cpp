/*
 * Checks that the login session and the secret setting are stored encrypted, come back unchanged
 * and are refused when damaged. A session text is checked for size and form, sealed with a key
 * kept under the config folder, and written under the data folder; reading goes the other way and
 * checks the decrypted text again. Calls take the lock explicitly, so a test can poison it.
 * Refusals are followed by a look at the file, which must keep its bytes.
 */
#include "storage/session.hpp"

#include <gtest/gtest.h>

#include "faulty_ops.hpp"
#include "storage/secret_settings.hpp"
#include "support/temp_home.hpp"

namespace quillora::storage {
namespace {
namespace fs = std::filesystem;
using testing::FaultyOps;
using namespace test;  // temporary home and file helpers

// Keeps these tests on the key file, so they do not depend on a secret service running on the
// machine.
const platform::ProtectOptions kKeyFileOnly{.use_secret_service = false};
constexpr const char* kRestore = "Windows could not protect or restore this session.";

// The uneven spacing is deliberate input: a store that parsed and rewrote the JSON would lose it
// and fail the byte comparison.
const std::string kSession =
    R"({ "refresh_token" : "rt-secret-123", "access_token":"at-456", "expires_at": 1718000000, "user":{"id":"u1"}})";

TEST(Session, NoFileReadsNullAndDeletingNothingIsFine) {
    TempHome home;
    PoisonableMutex lock;
    EXPECT_EQ(*read_auth(lock, kKeyFileOnly), Json(nullptr));
    // nullopt asks for deletion; with no file there it still succeeds and answers null.
    EXPECT_EQ(*write_auth(std::nullopt, lock, kKeyFileOnly), Json(nullptr));
}

TEST(Session, RoundTripIsByteIdenticalAndNothingIsOnDiskInTheClear) {
    TempHome home;
    PoisonableMutex lock;
    ASSERT_EQ(*write_auth(kSession, lock, kKeyFileOnly), Json(nullptr));
    // The session comes back as one JSON string holding the original text, not as a parsed object.
    EXPECT_EQ(*read_auth(lock, kKeyFileOnly), Json(kSession));

    const std::string blob = file_text(home.app() / "auth-session.dpapi");
    // Key names and short values are searched for as well as the tokens, so a partly readable blob
    // fails too.
    for (const char* secret : {"rt-secret-123", "at-456", "refresh_token", "u1"}) {
        EXPECT_EQ(blob.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(fs::status(home.app() / "auth-session.dpapi").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const fs::path key = home.root() / "config" / "com.quillora.desktop" / "data-protection.key";
    // The key file holds 32 raw bytes and, like the blob, may be read and written by its owner
    // only.
    EXPECT_EQ(fs::file_size(key), 32u);
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Session, SizeLimitIsInclusive) {
    TempHome home;
    PoisonableMutex lock;
    const std::string frame = R"({"p":""})";
    // The frame takes 8 bytes and the filler the rest, so the text is valid JSON of exactly
    // kSessionTextLimit bytes.
    const std::string exact = R"({"p":")" + std::string(kSessionTextLimit - frame.size(), 'x') + R"("})";
    ASSERT_EQ(exact.size(), kSessionTextLimit);
    ASSERT_TRUE(write_auth(exact, lock, kKeyFileOnly));
    EXPECT_EQ(read_auth(lock, kKeyFileOnly)->get<std::string>(), exact);
    const std::string before = file_text(home.app() / "auth-session.dpapi");
    // A trailing space keeps the JSON valid, so size is the only ground for this refusal.
    EXPECT_EQ(write_auth(exact + " ", lock, kKeyFileOnly).error(), "Session is too large.");
    EXPECT_EQ(file_text(home.app() / "auth-session.dpapi"), before);
}

TEST(Session, BadSessionTextsAreRefusedAndTheStoredFileKept) {
    TempHome home;
    PoisonableMutex lock;
    ASSERT_TRUE(write_auth(kSession, lock, kKeyFileOnly));
    const std::string before = file_text(home.app() / "auth-session.dpapi");
    // A repeated key counts as invalid JSON, while valid JSON that is not an object gets its own
    // sentence.
    const std::pair<std::string, const char*> cases[] = {
        {"", "Session is not valid JSON."},
        {"{", "Session is not valid JSON."},
        {R"({"a":1,"a":2})", "Session is not valid JSON."},
        {"null", "Session is not an object."},
        {"[]", "Session is not an object."},
        {"1", "Session is not an object."},
        {R"("text")", "Session is not an object."},
    };
    for (const auto& [text, sentence] : cases) {
        EXPECT_EQ(write_auth(text, lock, kKeyFileOnly).error(), sentence) << text;
    }
    // None of the refused texts may reach the file, so it still holds the blob of the first write.
    EXPECT_EQ(file_text(home.app() / "auth-session.dpapi"), before);
}

TEST(Session, BlobsThatDoNotOpenWithThisUsersKeyAreRefusedAndKept) {
    TempHome home;
    PoisonableMutex lock;
    ASSERT_TRUE(write_auth(kSession, lock, kKeyFileOnly));
    const fs::path file = home.app() / "auth-session.dpapi";
    const std::string blob = file_text(file);

    std::string tampered = blob;
    // One flipped bit in the middle must be enough to make the blob fail to open.
    tampered[tampered.size() / 2] ^= 0x01;
    std::string relabelled = blob;
    relabelled[4] = 1;  // claims the Secret Service's key
    // Each content is written over the file in turn. The unknown format swaps the first four bytes
    // and keeps the length, and the plain session shows that unencrypted text is not accepted as a
    // fallback.
    const std::pair<const char*, std::string> cases[] = {
        {"tampered", tampered},
        {"truncated", blob.substr(0, blob.size() - 1)},
        {"header only", blob.substr(0, 5)},
        {"unknown format", "XXXX" + blob.substr(4)},
        {"relabelled", relabelled},
        {"empty", ""},
        {"plain session", kSession},
    };
    for (const auto& [name, content] : cases) {
        write_file(file, content);
        EXPECT_EQ(read_auth(lock, kKeyFileOnly).error(), kRestore) << name;
        // A failed read must not delete or rewrite the file, since it may still open under the
        // right key.
        EXPECT_EQ(file_text(file), content) << name;
    }

    // The same blob in another profile, which has a key of its own.
    write_file(file, blob);
    ::setenv("XDG_CONFIG_HOME", (home.root() / "other-config").c_str(), 1);
    PoisonableMutex other_lock;
    ASSERT_TRUE(write_auth(std::string("{}"), other_lock, kKeyFileOnly));  // creates the other key
    // The write above replaced the file with a blob of the other key, so the first profile's blob
    // is put back before reading.
    write_file(file, blob);
    EXPECT_EQ(read_auth(other_lock, kKeyFileOnly).error(), kRestore);
}

TEST(Session, DecryptedBytesMustBeUtf8AndAValidSession) {
    TempHome home;
    PoisonableMutex lock;
    const fs::path file = home.app() / "auth-session.dpapi";
    // Encrypts arbitrary bytes with the key read_auth will use, going around the checks in
    // write_auth. The blobs then open correctly, and the checks made after decryption are the ones
    // that answer.
    const auto seal = [](std::string_view text) {
        auto blob = platform::protect_data(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                           kKeyFileOnly);
        return std::string(blob->begin(), blob->end());
    };
    write_file(file, seal("{\"a\":\"\xFF\"}"));
    EXPECT_EQ(read_auth(lock, kKeyFileOnly).error(), "Stored session is damaged; the original file was preserved.");
    write_file(file, seal("[]"));
    EXPECT_EQ(read_auth(lock, kKeyFileOnly).error(), "Session is not an object.");
    write_file(file, seal(""));
    EXPECT_EQ(read_auth(lock, kKeyFileOnly).error(), "Session is not valid JSON.");

    // One byte over the file limit is refused with the sentence of the bounded read, not with a
    // decryption error.
    write_file(file, std::string(kSessionFileLimit + 1, 'x'));
    EXPECT_EQ(read_auth(lock, kKeyFileOnly).error(),
              "Stored data is invalid or too large; the original file was preserved.");
    EXPECT_EQ(fs::file_size(file), kSessionFileLimit + 1);
}

TEST(Session, DeletingRemovesTheFileAndItsStagingFile) {
    TempHome home;
    PoisonableMutex lock;
    ASSERT_TRUE(write_auth(kSession, lock, kKeyFileOnly));
    // A failed write leaves the last blob in the staging file.
    FaultyOps failing(FaultyOps::Step::Rename, EIO);
    // The failed rename comes after staging, so a sealed session now exists under both names.
    ASSERT_FALSE(write_auth(kSession, lock, kKeyFileOnly, failing));
    ASSERT_TRUE(fs::exists(home.app() / "auth-session.pending"));

    FaultyOps cannot_remove(FaultyOps::Step::Remove, EIO);
    EXPECT_EQ(write_auth(std::nullopt, lock, kKeyFileOnly, cannot_remove).error(), "Session could not be removed.");
    // When removal fails the session is still there, and the caller gets an error instead of a
    // false success.
    EXPECT_TRUE(fs::exists(home.app() / "auth-session.dpapi"));

    // Deletion has to cover the staging file as well, or a sealed copy of the session would
    // outlive the sign-out.
    ASSERT_EQ(*write_auth(std::nullopt, lock, kKeyFileOnly), Json(nullptr));
    EXPECT_FALSE(fs::exists(home.app() / "auth-session.dpapi"));
    EXPECT_FALSE(fs::exists(home.app() / "auth-session.pending"));
    EXPECT_EQ(*read_auth(lock, kKeyFileOnly), Json(nullptr));
}

TEST(Session, PoisonedLock) {
    TempHome home;
    PoisonableMutex lock;
    lock.poison_for_test();
    EXPECT_EQ(read_auth(lock, kKeyFileOnly).error(), "Storage lock failed.");
    EXPECT_EQ(write_auth(kSession, lock, kKeyFileOnly).error(), "Storage lock failed.");
    // The lock is tested before anything is created, so not even the data folder appears.
    EXPECT_FALSE(fs::exists(home.app()));
}

TEST(SecretSetting, OnlyTheKnownNameIsKeptProtectedAndDeletable) {
    TempHome home;
    PoisonableMutex lock;
    EXPECT_EQ(*read_secret_setting("ownDeepSeekKey", lock, kKeyFileOnly), Json(nullptr));
    ASSERT_EQ(*write_secret_setting("ownDeepSeekKey", "sk-live-abc", lock, kKeyFileOnly), Json(nullptr));
    EXPECT_EQ(*read_secret_setting("ownDeepSeekKey", lock, kKeyFileOnly), Json("sk-live-abc"));
    // Goes through the files in the data folder rather than one known name, so a clear copy left
    // beside the main file would be found.
    for (const auto& entry : fs::directory_iterator(home.app())) {
        EXPECT_EQ(file_text(entry.path()).find("sk-live-abc"), std::string::npos) << entry.path();
    }
    ASSERT_EQ(*write_secret_setting("ownDeepSeekKey", std::nullopt, lock, kKeyFileOnly), Json(nullptr));
    EXPECT_EQ(*read_secret_setting("ownDeepSeekKey", lock, kKeyFileOnly), Json(nullptr));

    // The first name differs from the accepted one only in the case of one letter, and "../x"
    // would lead out of the folder if names became paths.
    for (const char* name : {"ownDeepseekKey", "", "../x", "refreshToken"}) {
        EXPECT_EQ(read_secret_setting(name, lock, kKeyFileOnly).error(), "Unknown secret setting.") << name;
        EXPECT_EQ(write_secret_setting(name, "v", lock, kKeyFileOnly).error(), "Unknown secret setting.") << name;
    }
}

}  // namespace
}  // namespace quillora::storage
