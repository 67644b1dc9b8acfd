/*
 * Looks up brotli-compressed assets by key and turns a request path into a finished response.
 * serve_asset decodes and checks the path, picks a key, has the table decompress it, then adds the
 * content type and, for .html keys, the policy extended with the page's hashes. apply_range works
 * on that finished response, since it cuts the decompressed body and leaves any status but 200
 * alone. page_with_policy is a separate route that writes the policy into the page text instead of
 * a response field.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

#include "common/ascii.hpp"

namespace quillora::framework {

// Copies the records but not what they point to: the blob and the key strings must outlive the
// table. Each record's offset and size must lie inside the blob, whose length the table does not
// know.
AssetTable::AssetTable(const unsigned char* blob, std::span<const AssetRecord> records,
                       std::vector<std::string> script_hashes, std::map<std::string, PageHashes> page_hashes)
    : m_blob(blob), m_records(records.begin(), records.end()), m_script_hashes(std::move(script_hashes)),
      m_page_hashes(std::move(page_hashes)) {
    // find halves its way through the records, so they must be in order of key text. Comparing the
    // bare pointers would order them by address.
    std::sort(m_records.begin(), m_records.end(),
              [](const AssetRecord& a, const AssetRecord& b) { return std::string_view(a.key) < std::string_view(b.key); });
}

const AssetRecord* AssetTable::find(std::string_view key) const {
    // lower_bound answers the first key not less than the wanted one. For "/b" among "/a" and "/c"
    // it stops at "/c", so the equality test is what tells a hit from a neighbour.
    auto it = std::lower_bound(m_records.begin(), m_records.end(), key,
                               [](const AssetRecord& r, std::string_view k) { return std::string_view(r.key) < k; });
    if (it == m_records.end() || std::string_view(it->key) != key) return nullptr;
    return &*it;
}

std::optional<std::span<const unsigned char>> AssetTable::get(std::string_view key) const {
    const AssetRecord* r = find(key);
    if (!r) return std::nullopt;
    return std::span<const unsigned char>(m_blob + r->offset, r->size);
}

std::optional<std::string> AssetTable::read(std::string_view key) const {
    const AssetRecord* r = find(key);
    if (!r) return std::nullopt;
    return brotli_decompress(std::span<const unsigned char>(m_blob + r->offset, r->size), r->original_size);
}

std::vector<std::string> AssetTable::keys() const {
    std::vector<std::string> out;
    for (const AssetRecord& r : m_records) out.emplace_back(r.key);
    return out;
}

std::vector<std::string> AssetTable::csp_script_hashes(std::string_view page_key) const {
    std::vector<std::string> out = m_script_hashes;
    // serve_asset passes the table key it settled on, so a request for "/" finds the hashes stored
    // under "/index.html". A page without an entry gets the shared list alone.
    if (auto it = m_page_hashes.find(std::string(page_key)); it != m_page_hashes.end())
        out.insert(out.end(), it->second.scripts.begin(), it->second.scripts.end());
    return out;
}

std::vector<std::string> AssetTable::csp_style_hashes(std::string_view page_key) const {
    if (auto it = m_page_hashes.find(std::string(page_key)); it != m_page_hashes.end()) return it->second.styles;
    return {};
}

// The buffer gets the recorded size up front, and the decoder may not write beyond it. A longer
// stream fails for lack of room, and a shorter one leaves decoded below original_size; both answer
// nothing, as damaged input does.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> data, std::size_t original_size) {
    std::string out(original_size, '\0');
    std::size_t decoded = original_size;
    if (original_size == 0) {
        // An empty file still has a (tiny) stream; decode into a scratch byte.
        unsigned char scratch[1];
        // n goes in as the room available, 1, and comes back as the number of bytes written.
        // Anything but 0 contradicts the recorded size.
        std::size_t n = sizeof scratch;
        if (BrotliDecoderDecompress(data.size(), data.data(), &n, scratch) != BROTLI_DECODER_RESULT_SUCCESS || n != 0)
            return std::nullopt;
        return std::string();
    }
    if (BrotliDecoderDecompress(data.size(), data.data(), &decoded, reinterpret_cast<uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != original_size)
        return std::nullopt;
    return out;
}

std::string mime_type_for(std::string_view key) {
    // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension and
    // gets the octet-stream type, while "/a/Logo.PNG" is lowered to png and gives image/png.
    const auto slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::map<std::string, std::string, std::less<>> types = {
        {"html", "text/html"},          {"htm", "text/html"},
        {"js", "text/javascript"},      {"mjs", "text/javascript"},
        {"css", "text/css"},            {"json", "application/json"},
        {"map", "application/json"},    {"webmanifest", "application/manifest+json"},
        {"png", "image/png"},           {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
        {"webp", "image/webp"},         {"avif", "image/avif"},
        {"svg", "image/svg+xml"},       {"ico", "image/vnd.microsoft.icon"},
        {"mp4", "video/mp4"},           {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},          {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},           {"woff", "font/woff"},
        {"woff2", "font/woff2"},        {"ttf", "font/ttf"},
        {"otf", "font/otf"},            {"txt", "text/plain"},
        {"wasm", "application/wasm"},   {"xml", "application/xml"},
    };
    if (auto it = types.find(ext); it != types.end()) return it->second;
    return "application/octet-stream";
}

// Splits the policy at semicolons, extends directives by name and joins them again. "default-src
// 'self'; script-src 'self'" with the script hash 'sha256-A' becomes "default-src 'self';
// script-src 'self' 'sha256-A'". Empty parts, as after a trailing semicolon, vanish.
std::string csp_with_hashes(std::string_view policy, const std::vector<std::string>& script_hashes,
                            const std::vector<std::string>& style_hashes) {
    std::vector<std::string> directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        std::string_view part = policy.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) directives.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    auto append = [&](std::string_view name, const std::vector<std::string>& sources) {
        if (sources.empty()) return;
        for (std::string& d : directives) {
            const std::string_view view(d);
            // The name must match whole, so script-src-elem is not taken for script-src. view is
            // not used once d grows, because appending may move the text it points to.
            if (view.substr(0, view.find(' ')) == name) {
                for (const std::string& s : sources) d += " " + s;
                return;
            }
        }
        std::string d(name);
        for (const std::string& s : sources) d += " " + s;
        directives.push_back(std::move(d));
    };
    append("script-src", script_hashes);
    append("style-src", style_hashes);
    std::string out;
    for (std::size_t i = 0; i < directives.size(); ++i) {
        if (i) out += "; ";
        out += directives[i];
    }
    return out;
}

std::string page_with_policy(std::string_view page, std::string_view policy) {
    // A meta element ignores these: a policy that has one must go as a header.
    for (std::size_t start = 0; start < policy.size();) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view part = policy.substr(start, end - start);
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
        const std::string name = ascii_lower(part.substr(0, part.find_first_of(" \t")));
        if (name == "frame-ancestors" || name == "report-uri" || name == "report-to" || name == "sandbox") return {};
        start = end + 1;
    }
    // The search runs on a lowercase copy of the first 4096 bytes, while the output is cut from
    // the original; lowering keeps the length, so offsets hold in both. A head tag that does not
    // open and close within those bytes gives an empty result.
    const std::string lower = ascii_lower(page.substr(0, std::min<std::size_t>(page.size(), 4096)));
    std::size_t head = lower.find("<head");
    // Any character other than '>' or white space after "<head" means a longer name such as
    // <header>, so the search goes on behind it.
    while (head != std::string::npos && head + 5 < lower.size() && lower[head + 5] != '>' &&
           !std::isspace(static_cast<unsigned char>(lower[head + 5])))
        head = lower.find("<head", head + 5);
    if (head == std::string::npos) return {};
    const std::string_view before = std::string_view(lower).substr(0, head);
    if (before.find("<!--") != std::string_view::npos || before.find("<script") != std::string_view::npos) return {};
    const std::size_t open_end = lower.find('>', head);
    if (open_end == std::string::npos) return {};
    std::string escaped;
    escaped.reserve(policy.size());
    for (char c : policy) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '"': escaped += "&quot;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    std::string out;
    out.reserve(page.size() + escaped.size() + 64);
    out.append(page.substr(0, open_end + 1));
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    out += escaped;
    out += "\">";
    out.append(page.substr(open_end + 1));
    return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) { return ascii_hex_value(static_cast<unsigned char>(c)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        // Moves onto the second digit, and the loop's own step goes past it. Decoded characters
        // are not read again, so "%2541" becomes "%41" and not "A".
        i += 2;
    }
    return out;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view release_csp, std::string_view raw_path) {
    AssetResponse response;
    std::string_view path = raw_path;
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Decoding comes before the checks, so that an escaped "%2e%2e" is seen as "..". Segments are
    // compared whole: "a/../b" is refused, but a name such as "a..b" passes.
    auto decoded = percent_decode(path);
    auto refuse = [&] {
        response.status = 404;
        response.mime = "text/plain";
        response.body = "Not found";
        return response;
    };
    if (!decoded) return refuse();
    std::string p = std::move(*decoded);
    if (p.find('\0') != std::string::npos || p.find('\\') != std::string::npos) return refuse();
    // No segment may climb out of the asset root.
    for (std::size_t start = 0; start <= p.size();) {
        auto end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        if (p.compare(start, end - start, "..") == 0) return refuse();
        start = end + 1;
    }
    if (p.empty()) p = "index.html";
    else if (p.front() == '/') p.erase(0, 1);
    std::string key = "/" + p;
    // "/about" may be served from "/about.html" or "/about/index.html", tried in that order after
    // the plain key. A path that matches none gets /index.html with status 200.
    if (!table.contains(key)) {
        if (table.contains(key + ".html")) key += ".html";
        else if (table.contains(key + "/index.html")) key += "/index.html";
        else key = "/index.html";
    }
    // Nothing here means that the stored stream did not decode, or that the table has no
    // /index.html to fall back on.
    auto body = table.read(key);
    if (!body) {
        response.status = 500;
        response.mime = "text/plain";
        response.body = "Asset could not be read";
        return response;
    }
    response.key = key;
    response.body = std::move(*body);
    response.mime = mime_type_for(key);
    if (key.size() >= 5 && key.ends_with(".html"))
        response.csp = csp_with_hashes(release_csp, table.csp_script_hashes(key), table.csp_style_hashes(key));
    return response;
}

}  // namespace quillora::framework

namespace quillora::framework {

namespace {
// A run of decimal digits as a byte position; nothing for an empty or overlong run.
std::optional<std::uint64_t> position(std::string_view digits) {
    // At most 18 digits keep value below 10^18, well under the 64-bit limit, so the multiplication
    // cannot overflow.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}
}  // namespace

void apply_range(AssetResponse& response, std::string_view range_header) {
    if (response.status != 200) return;
    std::string_view value = trimmed(range_header);
    if (value.size() < 6 || ascii_lower(value.substr(0, 6)) != "bytes=") return;
    value = trimmed(value.substr(6));
    if (value.find(',') != std::string_view::npos) return;
    const auto dash = value.find('-');
    if (dash == std::string_view::npos) return;
    const std::string_view first_text = trimmed(value.substr(0, dash));
    const std::string_view last_text = trimmed(value.substr(dash + 1));
    // Taken before the body is cleared or cut, because Content-Range reports the whole size for
    // 416 and 206 alike.
    const std::uint64_t size = response.body.size();
    std::uint64_t first = 0, last = 0;
    if (first_text.empty()) {
        // A suffix: the last N bytes.
        const auto suffix = position(last_text);
        if (!suffix) return;
        if (*suffix == 0 || size == 0) {
            response.status = 416;
        } else {
            // A suffix longer than the asset means all of it: "-500" of 200 bytes gives 0 to 199,
            // and of 2000 bytes 1500 to 1999. The test for size 0 above keeps size - 1 from
            // wrapping round.
            first = size - std::min(*suffix, size);
            last = size - 1;
        }
    } else {
        const auto from = position(first_text);
        if (!from) return;
        std::optional<std::uint64_t> to;
        if (!last_text.empty()) {
            to = position(last_text);
            if (!to || *to < *from) return;
        }
        // Covers an empty asset too, where any start is past the end; in the else branch size is
        // at least 1.
        if (*from >= size) {
            response.status = 416;
        } else {
            first = *from;
            last = std::min(to.value_or(size - 1), size - 1);
        }
    }
    if (response.status == 416) {
        response.body.clear();
        response.content_range = "bytes */" + std::to_string(size);
        return;
    }
    response.status = 206;
    // last is inclusive, hence the + 1: "bytes=0-99" of 1000 bytes takes 100 bytes and reports
    // "bytes 0-99/1000".
    response.body = response.body.substr(first, last - first + 1);
    response.content_range =
        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

}  // namespace quillora::framework
