/*
 * Checks minisign decoding and verification against signatures made by the real minisign tool,
 * then feeds hand-written keys, signatures and trusted comments to the parsers. The first test
 * takes key pairs and signatures from the helpers in update_site.hpp and passes them through
 * check, which chains decoding, digesting and verifying. The other two tests work on string
 * literals and need neither the tool nor a folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "ota/minisign.hpp"
#include "update_site.hpp"

using namespace quillora;
using namespace quillora::ota;
using namespace quillora::ota::testing;
namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test binaries running side by side apart. The destructor
// removes the folder with the keys in it, also when an ASSERT leaves the test early.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("quillora-minisign-" + std::to_string(getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

// Hands verify both the digest and the whole bytes, because a prehashed signature covers a hash of
// the file and a legacy one covers the file itself. A key or signature that does not decode also
// answers false, so false alone does not tell which step refused.
bool check(const std::string& pubkey, const std::string& signature, const std::string& bytes) {
    auto key = decode_public_key(pubkey);
    auto sig = decode_signature(signature);
    if (!key || !sig) return false;
    FileDigest digest;
    std::vector<std::uint8_t> whole(bytes.begin(), bytes.end());
    digest.update(whole);
    return verify(*key, *sig, digest.finish(), std::span<const std::uint8_t>(whole));
}

}  // namespace

// Signatures made by Debian's minisign verify here exactly when the bytes,
// the key and the trusted comment are the signed ones.
TEST(Minisign, VerifiesWhatMinisignSigned) {
    Folder dir;
    const auto keys = make_keys(dir.path, "maker");
    const auto other = make_keys(dir.path, "other");
    const std::string bytes(100'000, 'q');
    write_file(dir.path / "package", bytes);

    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string signature = sign(keys, dir.path / "package", "timestamp:1\tfile:package\tversion:1.2.0", legacy);
        ASSERT_TRUE(decode_signature(signature));
        EXPECT_EQ(decode_signature(signature)->prehashed, !legacy);
        EXPECT_TRUE(check(keys.pubkey, signature, bytes));

        std::string tampered = bytes;
        // Flips one bit, turning this 'q' (0x71) into 'p' (0x70); the length stays the same.
        tampered[54'321] ^= 1;
        EXPECT_FALSE(check(keys.pubkey, signature, tampered));
        EXPECT_FALSE(check(keys.pubkey, signature, bytes + "x"));
        EXPECT_FALSE(check(other.pubkey, signature, bytes));

        // A trusted comment changed after signing breaks the global signature.
        auto text = http::base64_decode(signature).value();
        // Both strings are 13 characters long, so a single digit of the comment changes and the
        // rest keeps its place.
        text.replace(text.find("version:1.2.0"), 13, "version:1.9.0");
        EXPECT_FALSE(check(keys.pubkey, http::base64_encode(text), bytes));
    }
}

TEST(Minisign, ReadsTheVersionFieldOfTheTrustedComment) {
    EXPECT_EQ(trusted_version("timestamp:1\tfile:q\tversion:1.2.0"), "1.2.0");
    EXPECT_EQ(trusted_version("version:1.2.0\tfile:q"), "1.2.0");
    // An empty version field still counts as a field, unlike the missing ones below.
    EXPECT_EQ(trusted_version("version:"), "");
    EXPECT_FALSE(trusted_version("timestamp:1\tfile:q"));
    EXPECT_FALSE(trusted_version("timestamp:1 version:1.2.0"));  // fields are tab-separated
    EXPECT_FALSE(trusted_version("xversion:1.2.0"));
}

TEST(Minisign, RefusesMalformedKeysAndSignatures) {
    const std::string key_line = "RWQ/k66m5FMAZ9hJXChCtdyiCPIYxHqwBsjMpXMKpTGajTGvDKd9V7qt";
    EXPECT_TRUE(parse_public_key("untrusted comment: k\n" + key_line + "\n"));
    // Carriage returns and a missing final newline are both accepted.
    EXPECT_TRUE(parse_public_key("untrusted comment: k\r\n" + key_line));
    EXPECT_FALSE(parse_public_key(key_line));
    // Four base64 characters carry three bytes, so the rest is still valid base64 but the key
    // comes out three bytes short.
    EXPECT_FALSE(parse_public_key("untrusted comment: k\n" + key_line.substr(4) + "\n"));
    EXPECT_FALSE(parse_public_key("untrusted comment: k\n" + key_line + "\nextra\n"));
    EXPECT_FALSE(decode_public_key("not base64!"));
    EXPECT_FALSE(parse_signature("untrusted comment: s\nRUQ=\ntrusted comment: t\nAAAA\n"));
    EXPECT_FALSE(decode_signature(""));
}
