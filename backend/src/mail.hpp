#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "config.hpp"

namespace quillora::backend {

enum class MailKind { Signup, Recovery, EmailChange };
enum class MailLanguage { English, TraditionalChinese, SimplifiedChinese };

// The language a request's Accept-Language asks for, among those the mails
// are written in: the first supported one in the order of preference, else English.
MailLanguage mail_language(const std::string& accept_language);

struct MailMessage {
    std::string to;
    MailKind kind = MailKind::Signup;
    std::string code;
    std::string link;  // empty: the mail carries the code only
    MailLanguage language = MailLanguage::English;
};

// Where users reach the server, the start of every link in a mail: the
// configured site_url, else the address and port it listens on.
std::string public_address(const Config& config, int port);

// The whole message as it goes to the relay (headers, blank line, body: 7-bit text
// when it is plain ASCII in short lines, else base64).
std::string compose_mail(const MailMessage& message, const std::string& from, std::int64_t now_s);

struct MailFailure {
    std::string code;  // "mail_not_configured" or "mail_failed"
    std::string message;  // for the client
    std::string detail;   // for the server's log: what the relay said
};

// Mail through the configured SMTP relay with libcurl: TLS always (STARTTLS,
// or implicit TLS on port 465), the relay's certificate checked, the password
// given to libcurl only and never written anywhere.
class Mailer {
public:
    explicit Mailer(const Config& config);
    bool configured() const { return !m_host.empty(); }
    // Greets and authenticates without sending; the sentence the server prints at start.
    std::string check() const;
    std::expected<void, MailFailure> send(const MailMessage& message, std::int64_t now_s) const;

private:
    std::expected<void, std::string> talk(const std::string* payload, const std::string* to) const;
    std::string relay() const;

    std::string m_host;
    int m_port;
    std::string m_user;
    std::string m_password;
    std::string m_from;
    std::string m_ca_file;
    int m_timeout_seconds;
};

}  // namespace quillora::backend
