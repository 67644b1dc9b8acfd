/*
 * Turns a comma-separated accept value into file chooser filters. Each token is trimmed and
 * lowercased, then judged by its syntax alone: a dotted extension becomes a glob pattern, a media
 * type is passed on as it is, and anything else is dropped. The helpers keep no state; the loop in
 * file_chooser_filters gathers their results into one named filter.
 */
#include "framework/file_filters.hpp"

#include <algorithm>
#include <cctype>

namespace quillora::framework {

namespace {

constexpr std::string_view kSpaces = " \t\n\f\r";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kSpaces);
    // Text of spaces alone must leave here, since substr throws when it starts at npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_token_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// "type/subtype" of token characters, or "type/*": what a field may name
// besides extensions.
bool is_media_type(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
    if (!std::isalnum(static_cast<unsigned char>(text.front()))) return false;
    const auto type = text.substr(0, slash), subtype = text.substr(slash + 1);
    if (!std::ranges::all_of(type, is_token_char)) return false;
    return subtype == "*" || std::ranges::all_of(subtype, is_token_char);
}

// ".json" and nothing that a glob or a path would read otherwise.
bool is_extension(std::string_view text) {
    return text.size() > 1 && text.front() == '.' &&
           std::ranges::all_of(text.substr(1), [](char c) {
               // A second dot fails, so ".tar.gz" is no extension; an asterisk would act as a
               // wildcard in the glob.
               return is_token_char(c) && c != '*' && c != '.' && c != '/' && c != '\\';
           });
}

// "*.[jJ][sS][oO][nN]": the same name in any letter case, in a form the
// desktop's file chooser portal reads too.
std::string any_case_pattern(std::string_view extension) {
    std::string pattern = "*.";
    // The leading dot is skipped because the pattern already has one: ".mp3" gives "*.[mM][pP]3".
    for (char c : extension.substr(1)) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

}  // namespace

std::vector<FileFilterSpec> file_chooser_filters(std::string_view accept) {
    FileFilterSpec named;
    std::vector<std::string> seen;
    std::size_t start = 0;
    // With <=, an empty value or a trailing comma yields one last empty token, which neither test
    // accepts.
    while (start <= accept.size()) {
        const auto comma = std::min(accept.find(',', start), accept.size());
        const std::string token = lower(trim(accept.substr(start, comma - start)));
        start = comma + 1;
        // Tokens are compared in lower case, so ".JPG,.jpg" adds one pattern.
        if (std::ranges::find(seen, token) != seen.end()) continue;
        if (is_extension(token)) {
            named.patterns.push_back(any_case_pattern(token));
        } else if (is_media_type(token)) {
            named.mime_types.push_back(token);
        } else {
            continue;
        }
        // Only recognised tokens get here, so an empty list below means no type was named.
        seen.push_back(token);
        named.name += (named.name.empty() ? "" : ", ") + (token.front() == '.' ? "*" + token : token);
    }
    if (seen.empty()) return {};
    return {std::move(named), FileFilterSpec{"All files", {"*"}, {}}};
}

}  // namespace quillora::framework
