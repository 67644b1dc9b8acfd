// The page-side host object, window.__QUILLORA_HOST__: web/host/hostObject.js
// (embedded at build time) followed by the call that installs it with the
// window's label, binary commands and call secret, given to pages of the
// host's own origin only as a document-start script.

#include <sys/random.h>

#include <string>

#include "common/json.hpp"
#include "framework/app.hpp"

namespace quillora::framework {

extern const char* const kHostObjectScript;

std::string page_shim_script(std::string_view window_label,
                             const std::map<std::string, std::string, std::less<>>& binary_commands,
                             const std::set<std::string, std::less<>>& text_commands,
                             std::string_view secret) {
    Json binary = Json::object();
    for (const auto& [command, key] : binary_commands) binary[command] = key;
    Json text = Json::array();
    for (const auto& command : text_commands) text.push_back(command);
    const Json config = {
        {"label", std::string(window_label)}, {"binary", binary}, {"text", text}, {"secret", std::string(secret)}};
    std::string script = "(function () {\n";
    script += kHostObjectScript;
    script += "\ninstallQuilloraHost(window, " + config.dump() + ");\n})();\n";
    return script;
}

std::string new_call_secret() {
    unsigned char bytes[kCallSecretBytes];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

bool same_secret(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size() || expected.empty()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

}  // namespace quillora::framework
