// Mail through a real SMTP relay (aiosmtpd, STARTTLS and a login required):
// the codes of sign-up, reset and e-mail change in the asker's language, and
// what the flows answer when mail is off, refused, untrusted or stuck.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.hpp"
#include "mail.hpp"
#include "tokens.hpp"

namespace quillora::backend::testing {
namespace {

// Exercises the backend's mail code against a scripted SMTP relay run as a child process, and
// against a socket that never answers. A Relay owns a scratch folder with its certificate, port
// file, log and received messages; its settings() go into a server's environment, and messages()
// reads back what arrived. The two end-to-end tests check failure() first, then start a server,
// drive the HTTP auth routes and feed the mailed codes back to it. The other two call
// mail_language and compose_mail directly and need no relay.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The relay script on a loopback port, with a certificate of its own.
class Relay {
public:
    // A certificate that cannot be made, or a relay that writes no port within 30 seconds, leaves
    // port at 0. The constructor does not report this itself, so a test must check failure()
    // before it uses settings().
    Relay() {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/quillora-relay-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        cert = m_dir + "/cert.pem";
        std::string key = m_dir + "/key.pem";
        // The server connects by address, so the certificate needs an IP entry in subjectAltName
        // to match. It is self-signed, which is why settings() can hand out the same file as the
        // CA file, and -nodes leaves the key readable without a passphrase.
        std::string make_cert = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                key + " -out " + cert + " >/dev/null 2>&1";
        if (std::system(make_cert.c_str()) != 0) return;
        // Made fresh for each relay; the end-to-end tests search the server's log for this exact
        // value.
        password = "relay-secret-" + random_hex(6);
        std::string port_file = m_dir + "/port";
        m_out = m_dir + "/messages.jsonl";
        m_pid = ::fork();
        // In the child: the parent-death signal outlives exec, so the relay ends even if the test
        // process dies without running the destructor. Its output goes to relay.log, which
        // failure() quotes, and the exit with 127 is reached only when exec fails.
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            int fd = ::open((m_dir + "/relay.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execl("/usr/bin/python3", "python3", QUILLORA_SMTP_RELAY_SCRIPT, "--cert", cert.c_str(), "--key",
                    key.c_str(), "--user", user.c_str(), "--password", password.c_str(), "--port-file",
                    port_file.c_str(), "--out", m_out.c_str(), nullptr);
            ::_exit(127);
        }
        // The relay reports its port through a file, so the parent polls for it every 50 ms. The
        // steady clock keeps the limit independent of changes to the wall time.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             port == 0 && std::chrono::steady_clock::now() < deadline;) {
            // slurp gives an empty string for a file that does not exist yet, so "not written" and
            // "not there" both mean another wait.
            std::string p = slurp(port_file);
            if (!p.empty()) port = std::stoi(p);
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Relay() {
        // m_pid is still -1 if the certificate step or the fork failed, and kill(-1) would signal
        // every process this user may signal. Waiting for the child reaps it and makes sure it no
        // longer writes into the folder removed next.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string failure() const { return port ? "" : "the relay did not start: " + slurp(m_dir + "/relay.log"); }
    // Reads the whole file again on each call, one JSON object per line in the order written.
    // Tests take back() straight after an HTTP answer, so they rely on the server having handed
    // over the mail before it answers.
    std::vector<Json> messages() const {
        std::vector<Json> out;
        std::istringstream lines(slurp(m_out));
        for (std::string line; std::getline(lines, line);) out.push_back(*parse_strict_json(line));
        return out;
    }
    // The settings that send through this relay.
    std::vector<std::pair<std::string, std::string>> settings() const {
        // Later cases start from this working set and break one part of it, so an entry added here
        // reaches them too.
        return {{"QUILLORA_SMTP_HOST", "127.0.0.1"},     {"QUILLORA_SMTP_PORT", std::to_string(port)},
                {"QUILLORA_SMTP_USER", user},            {"QUILLORA_SMTP_PASSWORD", password},
                {"QUILLORA_MAIL_FROM", "noreply@quillora.test"}, {"QUILLORA_SMTP_CA_FILE", cert}};
    }

    int port = 0;
    std::string cert;
    std::string user = "relay-user";
    std::string password;

private:
    std::string m_dir;
    std::string m_out;
    pid_t m_pid = -1;
};

// A relay that takes the connection and never says a word.
struct SilentRelay {
    int fd = -1;
    int port = 0;
    // Nothing calls accept: the kernel completes the handshake for connections in the listen
    // backlog, so a client connects and then waits in vain for a greeting. The failure is
    // therefore a timeout and not a refused connection.
    SilentRelay() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port asks the kernel for any free one; getsockname after bind tells which it
        // chose, in network byte order.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~SilentRelay() { ::close(fd); }
};

// Takes the first six digits in a row, wherever they stand: "12345678" would give "123456". A mail
// text that puts another long number before the code would break the callers.
std::string code_in(const Json& mail) {
    std::smatch m;
    // The match refers into the searched string, so the text must live in a named variable until
    // m[1] has been copied out.
    std::string text = mail["text"];
    return std::regex_search(text, m, std::regex("([0-9]{6})")) ? m[1].str() : "";
}

// The cases pin down that quality outranks position ("en;q=0.5, zh-TW" gives Traditional Chinese,
// as a missing q counts as 1), that q=0 rules a language out, and that an unsupported language is
// passed over while a later one is supported.
TEST(Mail, LanguageFollowsTheFirstSupportedPreference) {
    struct Case {
        const char* header;
        MailLanguage language;
    } cases[] = {
        {"", MailLanguage::English},
        {"en-GB", MailLanguage::English},
        {"zh-TW", MailLanguage::TraditionalChinese},
        {"zh-Hant-HK", MailLanguage::TraditionalChinese},
        {"zh_HK", MailLanguage::TraditionalChinese},
        {"zh", MailLanguage::TraditionalChinese},
        {"zh-CN", MailLanguage::SimplifiedChinese},
        {"zh-Hans-CN", MailLanguage::SimplifiedChinese},
        {"zh-SG", MailLanguage::SimplifiedChinese},
        {"fr-FR", MailLanguage::English},
        {"fr, zh-CN;q=0.8, en;q=0.5", MailLanguage::SimplifiedChinese},
        {"en;q=0.5, zh-TW", MailLanguage::TraditionalChinese},
        {"zh-CN;q=0, zh-TW;q=0.3", MailLanguage::TraditionalChinese},
    };
    for (const auto& c : cases) EXPECT_EQ(mail_language(c.header), c.language) << c.header;
}

// Plain ASCII goes as 7-bit text in CRLF lines; anything else, or a line
// longer than a mail line may be, as base64.
TEST(Mail, PlainAsciiGoesAsSevenBitTextAndTheRestAsBase64) {
    // The last case is pure ASCII, but its link alone has 30 + 1000 = 1030 characters, more than
    // the 998 a mail line may hold before its CRLF, so length alone must switch it to base64.
    struct Case {
        const char* what;
        MailMessage message;
        const char* encoding;
        const char* charset;
    } cases[] = {
        {"English", {"a@example.test", MailKind::Recovery, "123456", "", MailLanguage::English}, "7bit", "us-ascii"},
        {"English with a link",
         {"a@example.test", MailKind::EmailChange, "123456", "https://cloud.example.test/auth/v1/verify?token=123456",
          MailLanguage::English},
         "7bit", "us-ascii"},
        {"Chinese", {"a@example.test", MailKind::Recovery, "123456", "", MailLanguage::SimplifiedChinese}, "base64", "utf-8"},
        {"a link longer than a mail line",
         {"a@example.test", MailKind::EmailChange, "123456", "https://cloud.example.test/?r=" + std::string(1000, 'x'),
          MailLanguage::English},
         "base64", "utf-8"},
    };
    for (const auto& c : cases) {
        std::string mail = compose_mail(c.message, "noreply@quillora.test", 1'800'000'000);
        // The first blank line ends the headers, and the 4 skipped below are its CRLF CRLF.
        // Without a blank line head would be the whole mail and the next substr would throw,
        // failing the test.
        std::string head = mail.substr(0, mail.find("\r\n\r\n"));
        std::string body = mail.substr(head.size() + 4);
        EXPECT_NE(head.find(std::string("Content-Transfer-Encoding: ") + c.encoding), std::string::npos) << c.what << "\n" << head;
        EXPECT_NE(head.find(std::string("charset=") + c.charset), std::string::npos) << c.what;
        // Finds a line feed that follows anything but a carriage return, so a single bare one
        // between lines is enough to fail.
        EXPECT_FALSE(std::regex_search(body, std::regex("[^\r]\n"))) << c.what << ": every line ends in CRLF";
        // Only a 7-bit body shows the code and the link as they are; in base64 neither could be
        // found by a plain search.
        if (std::string(c.encoding) == "7bit") {
            EXPECT_NE(body.find("123456"), std::string::npos) << c.what;
            EXPECT_NE(body.find(c.message.link), std::string::npos) << c.what;
        }
    }
}

// The three flows run in order on one server, and each needs the one before: the account confirmed
// first is the one that is reset, and the second must be confirmed to get the session that changes
// its address.
TEST(Mail, CodesGoThroughTheRelayInTheAskersLanguage) {
    Relay relay;
    ASSERT_EQ(relay.failure(), "");
    ServerOptions o;
    o.database_url = shared().database_url();
    o.test_switch = false;
    o.env = relay.settings();
    o.env.push_back({"QUILLORA_EMAIL_CONFIRMATION", "1"});
    auto s = Server::start(o);
    ASSERT_TRUE(s->error.empty()) << s->error;
    // The start-up line names host, port, user and sender; the last check of the test makes sure
    // the password is not logged along with them.
    EXPECT_NE(s->log().find("mail goes out through 127.0.0.1:" + std::to_string(relay.port) +
                            " (STARTTLS) as relay-user from noreply@quillora.test"),
              std::string::npos)
        << s->log();

    // Sign-up: no session until the mailed code comes back; English without a preference.
    std::string email = unique_email("mailed");
    auto signed_up = s->json("POST", "/auth/v1/signup", {{"email", email}, {"password", "a long password"}}, anon(*s));
    ASSERT_EQ(signed_up.status, 200) << signed_up.body;
    EXPECT_FALSE(signed_up.json().contains("access_token"));
    Json mail = relay.messages().back();
    EXPECT_EQ(mail["to"], Json::array({email}));
    EXPECT_EQ(mail["from"], "noreply@quillora.test");
    EXPECT_EQ(mail["login"], relay.user);
    EXPECT_EQ(mail["subject"], "Confirm your Quillora account");
    EXPECT_EQ(mail["transfer_encoding"], "7bit") << "plain ASCII goes as it is";
    auto confirmed = s->json("POST", "/auth/v1/verify", {{"email", email}, {"token", code_in(mail)}, {"type", "signup"}}, anon(*s));
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    EXPECT_TRUE(confirmed.json().contains("access_token"));

    // Reset, asked for in Traditional Chinese.
    http::Headers zh_tw = anon(*s);
    zh_tw.emplace("Accept-Language", "zh-TW,zh;q=0.9");
    ASSERT_EQ(s->json("POST", "/auth/v1/recover", {{"email", email}}, zh_tw).status, 200);
    mail = relay.messages().back();
    EXPECT_EQ(mail["subject"], "Quillora 密碼重設碼");
    EXPECT_EQ(mail["transfer_encoding"], "base64");
    // code_in takes any six digits, so searching for them together with the words before them
    // proves they are the announced code.
    EXPECT_NE(mail["text"].get<std::string>().find("密碼重設碼是 " + code_in(mail)), std::string::npos) << mail.dump();
    EXPECT_EQ(s->json("POST", "/auth/v1/verify", {{"email", email}, {"token", code_in(mail)}, {"type", "recovery"}}, anon(*s)).status, 200);

    // E-mail change of another account, in Simplified Chinese, with the link.
    std::string second = unique_email("changer");
    ASSERT_EQ(s->json("POST", "/auth/v1/signup", {{"email", second}, {"password", "a long password"}}, anon(*s)).status, 200);
    auto second_session = s->json("POST", "/auth/v1/verify",
                                  {{"email", second}, {"token", code_in(relay.messages().back())}, {"type", "signup"}}, anon(*s));
    ASSERT_EQ(second_session.status, 200);
    std::string target = unique_email("moved");
    http::Headers zh_cn = bearer(*s, second_session.json()["access_token"].get<std::string>());
    // French is not supported, so the weaker zh-CN entry has to win over the English default.
    zh_cn.emplace("Accept-Language", "fr, zh-CN;q=0.8");
    ASSERT_EQ(s->json("PUT", "/auth/v1/user", {{"email", target}}, zh_cn).status, 200);
    mail = relay.messages().back();
    // The mail must go to the new address, not the current one, since reading it there is what
    // proves the change; the code is then verified against that new address without a session.
    EXPECT_EQ(mail["to"], Json::array({target}));
    EXPECT_EQ(mail["subject"], "确认你的 Quillora 新电子邮件地址");
    EXPECT_NE(mail["text"].get<std::string>().find("/auth/v1/verify?type=email_change&token=" + code_in(mail)), std::string::npos);
    EXPECT_EQ(s->json("POST", "/auth/v1/verify", {{"email", target}, {"token", code_in(mail)}, {"type", "email_change"}}, anon(*s)).status, 200);

    // Two sign-up confirmations, one reset and one address change; verifying a code sends nothing.
    EXPECT_EQ(relay.messages().size(), 4u);
    EXPECT_EQ(s->log().find(relay.password), std::string::npos) << "the relay's password is never logged";
}

TEST(Mail, WithoutAWorkingRelayTheServerStartsAndTheFlowsSaySo) {
    Relay relay;
    ASSERT_EQ(relay.failure(), "");
    SilentRelay silent;
    // Copies the working settings and applies the changes: a known name gets the new value, or is
    // removed when that value is empty, and an unknown name is appended. In the last case the port
    // is replaced and the timeout added.
    auto with = [&](std::vector<std::pair<std::string, std::string>> changes) {
        auto env = relay.settings();
        for (const auto& [k, v] : changes) {
            auto it = std::find_if(env.begin(), env.end(), [&](const auto& e) { return e.first == k; });
            if (it == env.end()) env.emplace_back(k, v);
            else if (v.empty()) env.erase(it);
            else it->second = v;
        }
        return env;
    };
    // says is looked for in the start-up log and code in the answer to a reset. The texts for a
    // failing relay stop at the colon because the port differs from run to run.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        const char* says;
        const char* code;
    } cases[] = {
        {"no relay set up", {}, "mail is off: no smtp_host is set, so sign-up confirmation, password reset and e-mail change answer 503",
         "mail_not_configured"},
        {"a wrong password", with({{"QUILLORA_SMTP_PASSWORD", "not the password"}}), "mail fails: the relay 127.0.0.1:",
         "mail_failed"},
        {"a relay certificate no authority signed", with({{"QUILLORA_SMTP_CA_FILE", ""}}), "mail fails: the relay 127.0.0.1:",
         "mail_failed"},
        {"a relay that never answers",
         with({{"QUILLORA_SMTP_PORT", std::to_string(silent.port)}, {"QUILLORA_SMTP_TIMEOUT_SECONDS", "2"}}),
         "mail fails: the relay 127.0.0.1:", "mail_failed"},
    };
    // Made through the shared server, which uses the same database, because the servers below
    // cannot confirm a new account.
    User existing = sign_up(shared(), "nomail");
    for (const auto& c : cases) {
        ServerOptions o;
        o.database_url = shared().database_url();
        o.test_switch = false;
        o.env = c.env;
        o.env.push_back({"QUILLORA_EMAIL_CONFIRMATION", "1"});
        auto s = Server::start(o);
        ASSERT_TRUE(s->error.empty()) << c.what << ": " << s->error;
        // The log is read before the first request goes out, so the trouble has to be reported at
        // start-up.
        EXPECT_NE(s->log().find(c.says), std::string::npos) << c.what << ": " << s->log();

        auto reset = s->json("POST", "/auth/v1/recover", {{"email", existing.email}}, anon(*s));
        EXPECT_EQ(reset.status, 503) << c.what;
        EXPECT_EQ(reset.json()["error_code"], c.code) << c.what << ": " << reset.body;

        // A sign-up whose confirmation cannot be sent leaves no account behind.
        std::string email = unique_email("unsent");
        auto signed_up = s->json("POST", "/auth/v1/signup", {{"email", email}, {"password", "a long password"}}, anon(*s));
        EXPECT_EQ(signed_up.status, 503) << c.what;
        // Signing in with the credentials just used shows whether an account stayed behind; the
        // answer must be that for credentials nobody has.
        auto sign_in = s->json("POST", "/auth/v1/token?grant_type=password", {{"email", email}, {"password", "a long password"}},
                               anon(*s));
        EXPECT_EQ(sign_in.json()["error_code"], "invalid_credentials") << c.what;
        EXPECT_EQ(s->log().find(relay.password), std::string::npos) << c.what;
    }
    // Two of the cases do reach this relay and stop at the certificate or the login, so it must
    // have recorded no mail.
    EXPECT_TRUE(relay.messages().empty());
}

}  // namespace
}  // namespace quillora::backend::testing
