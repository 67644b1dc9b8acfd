/*
 * Writes the server's coded mails in three languages and hands them to an SMTP relay through
 * libcurl. mail_language picks the language from a request header; compose_mail fills a text from
 * the table and wraps it in headers; Mailer::send passes the result to talk, which runs one
 * blocking SMTP conversation. Mailer::check uses the same talk without a mail, so both meet the
 * same TLS, login and timeout settings. Mailer's methods are const and each conversation has its
 * own curl handle, so calls share nothing but the settings copied at construction.
 */
#include "mail.hpp"

#include <algorithm>
#include <ctime>
#include <vector>

#include <curl/curl.h>
#include <sodium.h>

#include "tokens.hpp"

namespace quillora::backend {
namespace {

struct MailText {
    const char* subject;
    const char* body;  // {code} and {link} are filled in
};

// Index: [kind][language], in the order of the enums.
const MailText kTexts[3][3] = {
    {
        {"Confirm your Quillora account",
         "Your Quillora confirmation code is {code}.\n\n"
         "Enter it in Quillora to finish creating your account. The code is valid for one hour.\n\n"
         "If you did not sign up, you can ignore this message.\n"},
        {"確認你的 Quillora 帳號",
         "你的 Quillora 確認碼是 {code}。\n\n"
         "請在 Quillora 中輸入此確認碼以完成帳號建立，確認碼一小時內有效。\n\n"
         "如果你沒有註冊，請忽略這封郵件。\n"},
        {"确认你的 Quillora 账号",
         "你的 Quillora 确认码是 {code}。\n\n"
         "请在 Quillora 中输入此确认码以完成账号创建，确认码一小时内有效。\n\n"
         "如果你没有注册，请忽略这封邮件。\n"},
    },
    {
        {"Your Quillora password reset code",
         "Your code to reset your Quillora password is {code}.\n\n"
         "Enter it in Quillora to choose a new password. The code is valid for one hour.\n\n"
         "If you did not ask for this, you can ignore this message; your password stays as it is.\n"},
        {"Quillora 密碼重設碼",
         "你的 Quillora 密碼重設碼是 {code}。\n\n"
         "請在 Quillora 中輸入此重設碼並設定新密碼，重設碼一小時內有效。\n\n"
         "如果這不是你提出的要求，請忽略這封郵件，你的密碼不會改變。\n"},
        {"Quillora 密码重置码",
         "你的 Quillora 密码重置码是 {code}。\n\n"
         "请在 Quillora 中输入此重置码并设置新密码，重置码一小时内有效。\n\n"
         "如果这不是你提出的请求，请忽略这封邮件，你的密码不会改变。\n"},
    },
    {
        {"Confirm your new e-mail address for Quillora",
         "Your code to confirm this address for your Quillora account is {code}.\n\n"
         "Enter it in Quillora, or open this link:\n{link}\n\n"
         "The code is valid for one hour. If you did not ask for this, you can ignore this message.\n"},
        {"確認你的 Quillora 新電子郵件地址",
         "為你的 Quillora 帳號確認此地址的確認碼是 {code}。\n\n"
         "請在 Quillora 中輸入確認碼，或開啟此連結：\n{link}\n\n"
         "確認碼一小時內有效。如果這不是你提出的要求，請忽略這封郵件。\n"},
        {"确认你的 Quillora 新电子邮件地址",
         "为你的 Quillora 账号确认此地址的确认码是 {code}。\n\n"
         "请在 Quillora 中输入确认码，或打开此链接：\n{link}\n\n"
         "确认码一小时内有效。如果这不是你提出的请求，请忽略这封邮件。\n"},
    },
};

// The search resumes after the inserted text, so a replacement that contains `what` ("\n" to
// "\r\n") is not replaced again. `what` must not be empty: it would match at every position and
// the loop would not end.
std::string replace_all(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

std::string base64(const std::string& bytes) {
    // The length sodium gives includes a closing NUL, which the resize below cuts off: 3 bytes
    // need room for 5 characters and leave 4.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::string_view(out.c_str()).size());
    return out;
}

bool ascii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Text that may go as it is (7bit, RFC 5322): ASCII without NUL or carriage
// returns, in lines of at most 998 characters.
bool seven_bit(const std::string& text) {
    std::size_t line = 0;
    for (char c : text) {
        // A carriage return is refused because compose_mail turns every "\n" into "\r\n"
        // afterwards; one already there would be doubled.
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0' || c == '\r') return false;
        line = c == '\n' ? 0 : line + 1;
        if (line > 998) return false;
    }
    return true;
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char above 0x7F may be, hence
    // the cast.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Expects a tag already in lower case with hyphens, as mail_language makes it. The Simplified tags
// must be tested before the general "zh-" prefix, which would take them too: "zh-hans-hk" is
// Simplified, "zh-hk" and a bare "zh" are Traditional.
std::optional<MailLanguage> supported(const std::string& tag) {
    if (tag == "en" || tag.starts_with("en-")) return MailLanguage::English;
    if (tag == "zh-cn" || tag == "zh-sg" || tag.starts_with("zh-hans")) return MailLanguage::SimplifiedChinese;
    if (tag == "zh" || tag.starts_with("zh-")) return MailLanguage::TraditionalChinese;
    return std::nullopt;
}

// Reports every byte as taken, since libcurl treats a smaller count as a write error and ends the
// transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// How far the upload has come. The text is borrowed and must outlive the transfer; it is null when
// there is no mail to send, and then feed is not installed.
struct Reader {
    const std::string* text;
    size_t offset = 0;
};

// Hands libcurl the next piece, bounded by its buffer and by what is left. Once all is sent n is
// 0, which libcurl reads as the end of the mail.
size_t feed(char* buffer, size_t size, size_t count, void* user) {
    auto* r = static_cast<Reader*>(user);
    size_t n = std::min(size * count, r->text->size() - r->offset);
    std::copy_n(r->text->data() + r->offset, n, buffer);
    r->offset += n;
    return n;
}

}  // namespace

std::string public_address(const Config& config, int port) {
    std::string site = config.site_url;
    while (site.ends_with('/')) site.pop_back();
    if (!site.empty()) return site;
    bool v6 = config.listen_address.find(':') != std::string::npos;
    return "https://" + (v6 ? "[" + config.listen_address + "]" : config.listen_address) + ":" + std::to_string(port);
}

// For "fr,zh_TW;q=0.8,en;q=0.9" the order becomes fr (1.0), en (0.9), zh-tw (0.8); fr has no
// texts, so the answer is English.
MailLanguage mail_language(const std::string& accept_language) {
    struct Choice {
        std::string tag;
        double q;
    };
    std::vector<Choice> choices;
    size_t start = 0;
    while (start <= accept_language.size()) {
        size_t comma = accept_language.find(',', start);
        std::string item = accept_language.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Past the last item start becomes size + 1, which ends the loop; size itself would still
        // pass its condition.
        start = comma == std::string::npos ? accept_language.size() + 1 : comma + 1;
        std::string tag = item.substr(0, item.find(';'));
        tag.erase(std::remove(tag.begin(), tag.end(), ' '), tag.end());
        double q = 1.0;
        if (auto at = item.find(";q="); at != std::string::npos) q = std::atof(item.c_str() + at + 3);
        // A weight of 0 means the language is not wanted, and atof also gives 0 for text that is
        // no number; both drop the item.
        if (!tag.empty() && q > 0) choices.push_back({lower(replace_all(tag, "_", "-")), q});
    }
    // Stable, so languages of equal weight keep the order the header gave them.
    std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) { return a.q > b.q; });
    for (const auto& c : choices) {
        if (auto l = supported(c.tag)) return *l;
    }
    return MailLanguage::English;
}

std::string compose_mail(const MailMessage& message, const std::string& from, std::int64_t now_s) {
    // The enum values are the indexes, so a new kind or language, or a changed order, must be
    // matched in kTexts.
    const MailText& text = kTexts[static_cast<int>(message.kind)][static_cast<int>(message.language)];
    std::string body = replace_all(replace_all(text.body, "{code}", message.code), "{link}", message.link);
    std::string subject = text.subject;
    // Headers must be ASCII, so other subjects become one RFC 2047 encoded word, which may hold 75
    // characters. The longest here, 43 bytes, takes 60 in base64 and 72 with its frame; a subject
    // over 45 bytes would have to be split.
    if (!ascii(subject)) subject = "=?UTF-8?B?" + base64(subject) + "?=";
    std::time_t t = static_cast<std::time_t>(now_s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // Fixed English names, because strftime's follow the process locale while mail dates must be
    // English. For now_s = 0 the date is "Thu, 01 Jan 1970 00:00:00 +0000".
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[64];
    std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // Without an "@" the substring starts at the end and is empty, which selects the fallback name
    // below.
    std::string domain = from.substr(from.find('@') == std::string::npos ? from.size() : from.find('@') + 1);
    if (domain.empty()) domain = "quillora-server";
    // Judged after the code and link are filled in, since a long or non-ASCII link can turn an
    // English mail to base64, and before the line ends become "\r\n", which seven_bit would
    // refuse.
    bool plain = seven_bit(body);
    std::string out = "From: Quillora <" + from + ">\r\nTo: <" + message.to + ">\r\nSubject: " + subject +
                      "\r\nDate: " + date + "\r\nMessage-ID: <" + random_hex(16) + "@" + domain +
                      ">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + (plain ? "us-ascii" : "utf-8") +
                      "\r\nContent-Transfer-Encoding: " + (plain ? "7bit" : "base64") +
                      "\r\nAuto-Submitted: auto-generated\r\n\r\n";
    if (plain) return out + replace_all(body, "\n", "\r\n");
    std::string encoded = base64(body);
    // MIME allows base64 lines of at most 76 characters: 200 characters go out as 76, 76 and 48.
    for (size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
    return out;
}

Mailer::Mailer(const Config& c)
    : m_host(c.smtp_host), m_port(c.smtp_port), m_user(c.smtp_user), m_password(c.smtp_password),
      m_from(c.mail_from), m_ca_file(c.smtp_ca_file.string()), m_timeout_seconds(c.smtp_timeout_seconds) {}

// The brackets keep the colons of an IPv6 host apart from the port: "::1" and 587 give
// "[::1]:587". Both the URL and the messages use this form.
std::string Mailer::relay() const {
    bool v6 = m_host.find(':') != std::string::npos;
    return (v6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
}

// One SMTP conversation: with a payload it sends that mail to `to`; without,
// it greets, starts TLS, authenticates, says NOOP and leaves.
std::expected<void, std::string> Mailer::talk(const std::string* payload, const std::string* to) const {
    // Checked before the handle exists, so this return has nothing to release. From curl_easy_init
    // on, every path must reach the cleanup below.
    if (m_from.empty()) return std::unexpected("smtp_host is set but mail_from is not");
    CURL* curl = curl_easy_init();
    if (!curl) return std::unexpected("libcurl could not start");
    char error[CURL_ERROR_SIZE] = {0};
    std::string url = std::string(m_port == 465 ? "smtps://" : "smtp://") + relay();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, m_ca_file.c_str());
    if (!m_user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.c_str());
    }
    // Keeps libcurl from using signals for its timeouts, which does not suit a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_timeout_seconds));
    // Bounds the whole conversation, connecting included, and so how long a caller of send or
    // check is blocked.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(m_timeout_seconds));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    std::string from = "<" + m_from + ">";
    curl_slist* rcpt = nullptr;
    Reader reader{payload};
    // `to` is read only with a payload, so the two are given together or both left null.
    if (payload) {
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
        rcpt = curl_slist_append(rcpt, ("<" + *to + ">").c_str());
        // libcurl keeps the pointers to this list and to the reader rather than copies, so both
        // must last until curl_easy_perform returns.
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, feed);
        curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(payload->size()));
    } else {
        // Without a recipient or a command of its own libcurl would send HELP; NOOP changes
        // nothing at the relay.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
    }
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK) return {};
    // The buffer starts empty and libcurl fills it only when it has details; otherwise the general
    // text for the code is used. It is a local array, so it can still be read after the cleanup.
    return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
}

// Success and failure both come back as a sentence, and an unconfigured mailer as an empty string.
// Success shows that the relay can be reached and accepts the login if one is set, not that it
// will accept a given sender or recipient.
std::string Mailer::check() const {
    if (!configured()) return "";
    auto r = talk(nullptr, nullptr);
    if (!r) {
        return "mail fails: the relay " + relay() + " answered: " + r.error() +
               "; sign-up confirmation, password reset and e-mail change answer 503 \"mail_failed\" until it works";
    }
    return "mail goes out through " + relay() + (m_port == 465 ? " (TLS)" : " (STARTTLS)") +
           (m_user.empty() ? "" : " as " + m_user) + " from " + m_from;
}

// Blocks until the relay has answered or the timeout has passed, and does not retry. Success means
// the relay took the mail, not that it was delivered. The relay's own words go into the detail
// alone, apart from the client's message.
std::expected<void, MailFailure> Mailer::send(const MailMessage& message, std::int64_t now_s) const {
    if (!configured()) {
        return std::unexpected(MailFailure{"mail_not_configured",
                                           "This server has no mail set up, so it cannot send the code. "
                                           "Ask its operator to set up mail.",
                                           "no smtp_host is set"});
    }
    std::string payload = compose_mail(message, m_from, now_s);
    if (auto r = talk(&payload, &message.to); !r) {
        return std::unexpected(MailFailure{"mail_failed", "The server could not send the mail. Try again later.",
                                           "the relay " + relay() + " answered: " + r.error()});
    }
    return {};
}

}  // namespace quillora::backend
