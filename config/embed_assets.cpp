// Build-time generator of the embedded asset table: every file of the
// interface's build output becomes one brotli-compressed entry (identical
// files share one stored value), every script contributes the CSP hash of its
// bytes, and every page the hashes of its inline scripts and styles.
//
//   embed_assets <dist folder> <output .cpp> <output blob>

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string csp_hash(const std::string& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

std::string compress(const std::string& data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) size = data.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        std::cerr << "brotli compression failed\n";
        std::exit(1);
    }
    out.resize(size);
    return out;
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

bool is_script(const std::string& key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Each element <tag ...>body</tag> of a page, as (attributes, body); scanned by
// hand because a regular expression recurses once per character of a body and
// overflows the stack on a large inline style or script.
std::vector<std::pair<std::string, std::string>> elements(const std::string& html, const std::string& tag) {
    const std::string lower = lower_ascii(html);
    const std::string open = "<" + tag, close = "</" + tag;
    std::vector<std::pair<std::string, std::string>> found;
    std::size_t at = 0;
    while ((at = lower.find(open, at)) != std::string::npos) {
        const std::size_t after = at + open.size();
        if (after < lower.size() && is_name_char(lower[after])) {
            at = after;
            continue;
        }
        const std::size_t head_end = lower.find('>', after);
        if (head_end == std::string::npos) break;
        std::size_t end = head_end + 1, tail = std::string::npos;
        while ((end = lower.find(close, end)) != std::string::npos) {
            tail = end + close.size();
            while (tail < lower.size() && std::isspace(static_cast<unsigned char>(lower[tail]))) ++tail;
            if (tail < lower.size() && lower[tail] == '>') break;
            end += close.size();
        }
        if (end == std::string::npos) break;
        found.emplace_back(html.substr(after, head_end - after), html.substr(head_end + 1, end - head_end - 1));
        at = tail + 1;
    }
    return found;
}

// Inline <script> (without src) and <style> element bodies of a page.
void inline_hashes(const std::string& html, std::vector<std::string>& scripts, std::vector<std::string>& styles) {
    static const std::regex has_src(R"(\bsrc\s*=)", std::regex::icase);
    for (const auto& [attributes, body] : elements(html, "script")) {
        if (std::regex_search(attributes, has_src)) continue;
        scripts.push_back(csp_hash(body));
    }
    for (const auto& [attributes, body] : elements(html, "style")) styles.push_back(csp_hash(body));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: embed_assets <dist> <out.cpp> <out.bin>\n";
        return 2;
    }
    if (sodium_init() < 0) return 1;
    const fs::path dist = argv[1];
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file()) continue;
        std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
        files.emplace_back(std::move(key), entry.path());
    }
    std::sort(files.begin(), files.end());
    bool has_index = false;
    for (auto& f : files) has_index |= f.first == "/index.html";
    if (!has_index) {
        std::cerr << "embed_assets: " << dist << " has no index.html\n";
        return 1;
    }

    std::string blob;
    std::map<std::string, std::pair<std::size_t, std::size_t>> stored;  // content → (offset, size)
    std::ostringstream records, hashes, pages;
    std::vector<std::string> script_hashes;
    for (auto& [key, path] : files) {
        const std::string data = read(path);
        auto it = stored.find(data);
        if (it == stored.end()) {
            const std::string packed = compress(data);
            it = stored.emplace(data, std::pair{blob.size(), packed.size()}).first;
            blob += packed;
            while (blob.size() % 16) blob += '\0';
        }
        records << "    {" << c_string(key) << ", " << it->second.first << "u, " << it->second.second << "u, "
                << data.size() << "u},\n";
        if (is_script(key)) script_hashes.push_back(csp_hash(data));
        if (key.ends_with(".html")) {
            std::vector<std::string> s, st;
            inline_hashes(data, s, st);
            pages << "    {" << c_string(key) << ", {{";
            for (auto& h : s) pages << c_string(h) << ", ";
            pages << "}, {";
            for (auto& h : st) pages << c_string(h) << ", ";
            pages << "}}},\n";
        }
    }
    std::sort(script_hashes.begin(), script_hashes.end());
    for (auto& h : script_hashes) hashes << "        " << c_string(h) << ",\n";

    {
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out << blob;
    }
    const std::string blob_path = fs::absolute(argv[3]).string();
    std::ofstream cpp(argv[2], std::ios::trunc);
    cpp << "// Generated by embed_assets from the interface's build output. Do not edit.\n"
        << "#include \"config/app_context.hpp\"\n\n"
        << "asm(\".section .rodata\\n.balign 16\\n.global quillora_asset_blob\\nquillora_asset_blob:\\n.incbin "
        << "\\\"" << c_string(blob_path).substr(1, c_string(blob_path).size() - 2) << "\\\"\\n.byte 0\\n.previous\\n\");\n"
        << "extern \"C\" const unsigned char quillora_asset_blob[];\n\n"
        << "namespace quillora::config {\nnamespace {\n"
        << "const framework::AssetRecord kRecords[] = {\n" << records.str() << "};\n}  // namespace\n\n"
        << "framework::AssetTable embedded_assets() {\n"
        << "    std::vector<std::string> scripts = {\n" << hashes.str() << "    };\n"
        << "    std::map<std::string, framework::PageHashes> pages = {\n" << pages.str() << "    };\n"
        << "    return framework::AssetTable(quillora_asset_blob, kRecords, std::move(scripts), std::move(pages));\n"
        << "}\n\n}  // namespace quillora::config\n";
    return 0;
}
