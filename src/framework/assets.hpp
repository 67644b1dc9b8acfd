#pragma once

// The embedded interface assets: a constant table from path ("/index.html")
// to brotli-compressed bytes, with the content-security hash lists, and the
// request routing of the app://localhost asset server.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::framework {

struct AssetRecord {
    const char* key;           // "/assets/main-AbCd1234.js"
    std::size_t offset;        // into the blob
    std::size_t size;          // compressed size
    std::size_t original_size; // uncompressed size
};

struct PageHashes {
    std::vector<std::string> scripts;  // "'sha256-...'" of inline scripts
    std::vector<std::string> styles;   // of inline styles
};

class AssetTable {
public:
    AssetTable() = default;
    AssetTable(const unsigned char* blob, std::span<const AssetRecord> records, std::vector<std::string> script_hashes,
               std::map<std::string, PageHashes> page_hashes);

    // The stored (compressed) bytes of a key, or nothing.
    std::optional<std::span<const unsigned char>> get(std::string_view key) const;
    // The decompressed bytes of a key, or nothing.
    std::optional<std::string> read(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::vector<std::string> keys() const;
    std::size_t size() const { return m_records.size(); }

    const std::vector<std::string>& script_hashes() const { return m_script_hashes; }
    const std::map<std::string, PageHashes>& page_hashes() const { return m_page_hashes; }
    // The script hash list followed by the page's own list.
    std::vector<std::string> csp_script_hashes(std::string_view page_key) const;
    std::vector<std::string> csp_style_hashes(std::string_view page_key) const;

private:
    const AssetRecord* find(std::string_view key) const;
    const unsigned char* m_blob = nullptr;
    std::vector<AssetRecord> m_records;  // sorted by key
    std::vector<std::string> m_script_hashes;
    std::map<std::string, PageHashes> m_page_hashes;
};

// Decompresses one brotli stream whose decompressed size is known.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> data, std::size_t original_size);

// Content type from the file's name.
std::string mime_type_for(std::string_view key);

// The release policy with the page's hashes appended to script-src (and
// style-src). Directives keep their order; sources keep theirs.
std::string csp_with_hashes(std::string_view policy, const std::vector<std::string>& script_hashes,
                            const std::vector<std::string>& style_hashes);

// A page's text with its policy as the first element of its head (a meta
// element, the attribute value escaped), for a page given to the view with
// its load rather than served with the policy as a header. Empty when the
// page has no head tag before any comment or script (something could run or
// load before the policy) or when the policy has a directive a meta element
// ignores (frame-ancestors, report-uri, report-to, sandbox).
std::string page_with_policy(std::string_view page, std::string_view policy);

struct AssetResponse {
    int status = 200;
    std::string key;   // the table key that was served
    std::string mime;
    std::string body;  // decompressed
    std::optional<std::string> csp;
    // "bytes <first>-<last>/<size>" for a part (206), "bytes */<size>" for a
    // range outside the asset (416).
    std::optional<std::string> content_range;
};

// Routes one request path of app://localhost (the raw, still percent-encoded
// path, without query or fragment). A path that escapes with "..", carries a
// NUL or a broken percent escape answers 404; any other unknown path falls
// back to "/index.html".
AssetResponse serve_asset(const AssetTable& table, std::string_view release_csp, std::string_view raw_path);

// Answers a request's Range header (one byte range, as media players send
// to seek): a served asset becomes 206 with just that part and its
// Content-Range, or 416 with an empty body when the range starts past the
// end. Anything else (no header, several ranges, another unit, a malformed
// value) leaves the whole asset, which a server may always send.
void apply_range(AssetResponse& response, std::string_view range_header);

// Percent-decoding; nothing on a broken escape.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace quillora::framework
