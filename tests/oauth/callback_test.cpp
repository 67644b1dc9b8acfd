/*
 * Feeds raw HTTP request texts to the login callback parser with one fixed path, and checks the
 * URL it answers or that it answers none. The form decoder, the rule that a code or error must be
 * present, and the two replies are then checked directly. No socket is opened: strings go in and
 * strings come out. Many refused requests differ from an accepted one in a single detail, so the
 * two tables together mark the border of what counts as a callback.
 */
#include <gtest/gtest.h>

#include "oauth/callback.hpp"

using namespace quillora::oauth;

namespace {

// The tests cut this by position: substr(1) drops the leading slash and substr(6) leaves the 32
// digits after "/auth/". A path of another shape would change what those cases test.
const std::string kPath = "/auth/0123456789abcdef0123456789abcdef";
// Must stay below kPath, as constants in one file are initialised in order. The parser is given
// only the path, and the Host line in get() has no port, so the port in the answered URL comes
// from neither.
const std::string kRedirect = "http://127.0.0.1:53682" + kPath;

// The target goes in raw, so a case can carry a quote, a "#" or an absolute URL exactly as
// written.
std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

}  // namespace

// Accepted requests answer the normalised URL, not the raw target.
TEST(LoginCallback, AcceptsTheFourNamesWithACodeOrError) {
    // An empty url marks a request that must be refused. In the last case "/auth/../auth/0123..."
    // folds back to kPath, so it is accepted and answered with the plain path.
    struct Case {
        std::string request;
        std::string url;
    } table[] = {
        {get(kPath + "?code=abc"), kRedirect + "?code=abc"},
        {get(kPath + "?error=access_denied&error_description=no+way&error_code=403"),
         kRedirect + "?error=access_denied&error_description=no+way&error_code=403"},
        {get(kPath + "?code=&error=x"), kRedirect + "?code=&error=x"},
        {get(kPath + "?c%6Fde=abc"), kRedirect + "?c%6Fde=abc"},  // the name is judged decoded
        {get(kPath + "?code=a\"b<c>"), kRedirect + "?code=a%22b%3Cc%3E"},
        {get(kPath + "?&&code=abc&"), kRedirect + "?&&code=abc&"},  // empty pieces are skipped
        {"GET " + kPath + "?code=x", kRedirect + "?code=x"},       // no line end, no version
        {"GET " + kPath + "?code=x HTTP/1.1\n", kRedirect + "?code=x"},
        {"GET\t" + kPath + "?code=x\xE3\x80\x80HTTP/1.1\r\n", kRedirect + "?code=x"},  // U+3000 separates
        {"  GET " + kPath + "?code=x", kRedirect + "?code=x"},
        {"GET " + kPath + "/./?code=x", ""},  // normalisation keeps the trailing slash: no match
        {"GET /auth/../" + kPath.substr(1) + "?code=x", kRedirect + "?code=x"},
    };
    for (const auto& c : table) {
        auto url = parse_login_callback(c.request, kPath);
        if (c.url.empty()) {
            EXPECT_FALSE(url) << c.request;
        } else {
            // Ends the test here on a refusal, because the next line reads the value.
            ASSERT_TRUE(url) << c.request;
            EXPECT_EQ(*url, c.url) << c.request;
        }
    }
}

// The path must match exactly: one digit less, one digit more or a change of case is refused. So
// is an unknown or repeated name, even beside a good code, and a query in which neither code nor
// error has a value.
TEST(LoginCallback, RejectsMalformedRequests) {
    const std::string table[] = {
        "",
        "\r\n",
        "POST " + kPath + "?code=x HTTP/1.1\r\n\r\n",
        "get " + kPath + "?code=x HTTP/1.1\r\n\r\n",
        "GET\r\n\r\n",
        get("http://127.0.0.1:53682" + kPath + "?code=x"),  // absolute form
        get("*"),
        get("//evil.example" + kPath + "?code=x"),
        get("/"),
        get(kPath.substr(0, kPath.size() - 1) + "?code=x"),
        get(kPath + "0?code=x"),
        get("/AUTH/" + kPath.substr(6) + "?code=x"),
        get("/auth/0123456789ABCDEF0123456789abcdef?code=x"),
        get(kPath),
        get(kPath + "?"),
        get(kPath + "?code="),
        get(kPath + "?code"),
        get(kPath + "?code=a&code=b"),
        get(kPath + "?code=a&c%6Fde=b"),  // a duplicate after decoding
        get(kPath + "?code=a&state=s"),
        get(kPath + "?code=a&Code=b"),
        get(kPath + "?error_description=x"),
        get(kPath + "?code=x#frag"),
        get(kPath + "?code=x#"),
        "GET " + kPath + "\n?code=x HTTP/1.1\r\n",  // the query is on the next line
    };
    for (const auto& request : table) EXPECT_FALSE(parse_login_callback(request, kPath)) << request;
}

TEST(LoginCallback, FormParserDecodesLikeTheStandard) {
    // Splitting at "&" gives seven pieces; the empty one between "1" and "b" is dropped, which
    // leaves six pairs. A piece without "=" is a name with an empty value, while "=v" keeps its
    // empty name.
    auto pairs = parse_form_urlencoded("a=1&&b=x+y%20z&c&=v&d=%zz%4&e=%E4%BD%A0");
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"a", "1"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"b", "x y z"}));
    EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"c", ""}));
    EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"", "v"}));
    // "%zz" and "%4" are not a percent sign with two hex digits, so they stay as they are instead
    // of failing the whole text.
    EXPECT_EQ(pairs[4], (std::pair<std::string, std::string>{"d", "%zz%4"}));
    EXPECT_EQ(pairs[5], (std::pair<std::string, std::string>{"e", "\xE4\xBD\xA0"}));
    // error_code does not stand in for error, and an empty code counts as none; a single space is
    // enough, since the value is not trimmed.
    EXPECT_FALSE(has_code_or_error({{"code", ""}, {"error_code", "1"}}));
    EXPECT_TRUE(has_code_or_error({{"code", " "}}));
}

TEST(LoginCallback, RepliesHaveTheExactHeadAndLength) {
    const std::string head =
        "Content-Type: text/html; charset=utf-8\r\n"
        "Cache-Control: no-store\r\n"
        "Referrer-Policy: no-referrer\r\n"
        "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; base-uri 'none'; "
        "frame-ancestors 'none'\r\n";
    // The length is that of the sentence at the end: 26 bytes. It must change along with the
    // wording.
    EXPECT_EQ(bad_request_reply(), "HTTP/1.1 400 Bad Request\r\n" + head +
                                       "Content-Length: 26\r\nConnection: close\r\n\r\nInvalid Quillora callback.");
    std::string ok = ok_reply();
    ASSERT_TRUE(ok.starts_with("HTTP/1.1 200 OK\r\n" + head + "Content-Length: "));
    auto body_at = ok.find("\r\n\r\n") + 4;
    // "Content-Length: " is 16 characters long, so this lands on the first digit; stoul then stops
    // at the line end. The length is compared in bytes, which matters because the page holds
    // Chinese text of several bytes a character.
    auto length_at = ok.find("Content-Length: ") + 16;
    EXPECT_EQ(std::stoul(ok.substr(length_at)), ok.size() - body_at);
    std::string body = ok.substr(body_at);
    for (const char* part : {"<!doctype html>", "<meta charset=\"utf-8\">", "<title>Quillora</title>",
                             "<p id=\"m\">Login received. Return to Quillora.</p>", "已收到登录，请返回 Quillora。",
                             "已收到登入，請返回 Quillora。", "/^zh-(cn|sg|hans)/", "history.replaceState"})
        EXPECT_NE(body.find(part), std::string::npos) << part;
}
