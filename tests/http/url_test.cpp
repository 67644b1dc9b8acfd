/*
 * Checks parse_url against Node's URL class and against a few fixed expectations. The first test
 * reads url_cases.json, has a node script parse the same file, and compares the two answers index
 * by index; where node is not installed it is skipped. The other two need no outside program: they
 * check the host kind and the refusal of malformed UTF-8.
 */
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/json.hpp"
#include "http/url.hpp"

using quillora::Json;
using quillora::http::parse_url;
using quillora::http::Url;

namespace {

// Returns what the command wrote to standard output. A pipe that cannot be opened gives an empty
// string, as does a command that prints nothing; the exit status is dropped.
std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

Json read_json(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// The same table, parsed by Node's URL and by ours: every field the URL API
// shows must agree, and so must failure.
TEST(UrlParser, AgreesWithNodeOnTheSharedTable) {
    const std::string dir = QUILLORA_HTTP_TEST_DIR;
    // The shell's command -v prints where node is found and nothing otherwise, so empty output
    // means there is no node.
    if (run_command("command -v node").empty()) GTEST_SKIP() << "node is not installed";
    Json cases = read_json(dir + "/url_cases.json");
    std::string oracle = run_command("node " + dir + "/whatwg_url_oracle.mjs " + dir + "/url_cases.json");
    Json expected = Json::parse(oracle);
    // Guards the expected[i] lookups below, which pair the two lists by index.
    ASSERT_EQ(expected.size(), cases.size());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string input = cases[i]["input"];
        std::optional<Url> base;
        if (cases[i].contains("base")) {
            base = parse_url(cases[i]["base"].get<std::string>());
            ASSERT_TRUE(base) << cases[i]["base"];
        }
        auto url = parse_url(input, base ? &*base : nullptr);
        const Json& want = expected[i];
        SCOPED_TRACE("input: " + Json(input).dump());
        if (want.is_null()) {
            // The streamed href() is evaluated only when the check fails, and then url holds a
            // value.
            EXPECT_FALSE(url) << "parsed as " << url->href();
            continue;
        }
        ASSERT_TRUE(url) << "expected " << want["href"];
        EXPECT_EQ(url->href(), want["href"]);
        EXPECT_EQ(url->scheme + ":", want["protocol"]);
        EXPECT_EQ(url->username, want["username"]);
        EXPECT_EQ(url->password, want["password"]);
        EXPECT_EQ(url->host, want["hostname"]);
        EXPECT_EQ(url->port_string(), want["port"]);
        EXPECT_EQ(url->pathname(), want["pathname"]);
        EXPECT_EQ(url->search(), want["search"]);
        EXPECT_EQ(url->hash(), want["hash"]);
        if (url->scheme != "blob") {
            EXPECT_EQ(url->origin(), want["origin"]);
        }
    }
}

TEST(UrlParser, ClassifiesHosts) {
    // 0x7f.1 is an IPv4 address in short form: 0x7f is 127 and the last part fills the remaining
    // three bytes, giving 127.0.0.1.
    struct Case {
        const char* input;
        Url::HostKind kind;
    } cases[] = {
        {"https://example.com/", Url::HostKind::Domain},   {"https://0x7f.1/", Url::HostKind::Ipv4},
        {"https://[::1]/", Url::HostKind::Ipv6},           {"foo://bar/", Url::HostKind::Opaque},
        {"mailto:x@example.com", Url::HostKind::None},     {"file:///tmp", Url::HostKind::Empty},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->host_kind, c.kind) << c.input;
    }
}

TEST(UrlParser, RefusesBytesThatAreNotUtf8) {
    EXPECT_FALSE(parse_url("https://example.com/\xff"));
    // 0xC3 opens a two-byte sequence, but the next byte, ( or 0x28, is no continuation byte.
    EXPECT_FALSE(parse_url("https://ex\xc3(ample.com/"));
    EXPECT_FALSE(parse_url("https://example.com/\xed\xa0\x80"));  // an encoded surrogate
}

}  // namespace
