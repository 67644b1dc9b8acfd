// The asset embedder run on a small built page: the hashes it lists for the
// page's inline scripts and styles, with large bodies and tags written in
// other cases, and script tags that load a file left out.

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string csp_hash(const std::string& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(EmbedAssets, HashesEveryInlineBodyOfAPageHoweverLarge) {
    ASSERT_GE(sodium_init(), 0);
    const fs::path dir = fs::temp_directory_path() / ("embed-assets-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "dist");
    // Bodies far larger than a recursive pattern match can take on its stack.
    std::string style;
    for (int i = 0; i < 12000; ++i) style += ".rule-" + std::to_string(i) + " { color: red; }\n";
    const std::string script = "var start = 1; // " + std::string(300000, 'x') + "\n";
    const std::string small = "document.body.dataset.ready = '</scripted>';";
    std::ofstream(dir / "dist" / "index.html")
        << "<!doctype html><html><head><STYLE media=\"all\">" << style << "</STYLE >"
        << "<script type=\"module\" crossorigin src=\"./assets/main.js\"></script>"
        << "<scripts-are-not-this></scripts-are-not-this>"
        << "</head><body><script>" << script << "</script><Script>" << small << "</script\n></body></html>";
    fs::create_directories(dir / "dist" / "assets");
    std::ofstream(dir / "dist" / "assets" / "main.js") << "export {};";

    const std::string command = std::string(EMBED_ASSETS_PATH) + " '" + (dir / "dist").string() + "' '" +
                                (dir / "out.cpp").string() + "' '" + (dir / "out.bin").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = read(dir / "out.cpp");
    EXPECT_NE(out.find(csp_hash(style)), std::string::npos);
    EXPECT_NE(out.find(csp_hash(script)), std::string::npos);
    EXPECT_NE(out.find(csp_hash(small)), std::string::npos);
    EXPECT_EQ(out.find(csp_hash("")), std::string::npos) << "the file-loading script has no inline body";
    fs::remove_all(dir);
}
