/*
 * Keeps each attachment in one file: a line of JSON naming owner, task, id, type and content size,
 * a newline, then the raw content. The file's name is a hash of owner, task and id, so the
 * per-file commands compute the path, while the owner-wide ones scan the folder and check header
 * against name. A command on one file resolves the path, takes the storage lock and verifies the
 * stored header before it answers, writes or removes. Saving works from memory or from a byte
 * source, and copying feeds an opened file into the streamed save.
 */
#include "attachments/attachments.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "common/file_lock.hpp"
#include "storage/identifiers.hpp"
#include "storage/workspace.hpp"

namespace quillora::attachments {
namespace fs = std::filesystem;
using storage::FileOps;

namespace {

// Compared exactly, so entries must be lower case and without parameters. Reads check the stored
// type too: dropping an entry makes files already saved with that type fail with
// kOwnershipInvalid.
constexpr std::array<std::string_view, 14> kAllowedTypes = {
    "image/png", "image/gif", "image/jpeg", "image/webp", "image/heic", "image/heif", "audio/mp4",
    "audio/wav", "audio/x-wav", "audio/ogg", "audio/mpeg", "audio/webm", "audio/x-m4a", "application/pdf",
};

// Covers the code points with Unicode's White_Space property; the zero-width space U+200B is not
// one of them.
bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Length of the UTF-8 sequence starting with `lead`, 1 for stray bytes.
std::size_t sequence_length(unsigned char lead) {
    // The tests run from the highest range down. 0xE3 gives 3, while a continuation byte such as
    // 0x80 and an impossible lead such as 0xF9 both give 1.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The caller guarantees that i + len stays within `s`; continuation bytes are masked, not checked.
// For E3 80 80 the lead is masked with 0x0F to 3, and two shifts by six bits give 0x3000.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (len == 1) return b0;
    char32_t cp = b0 & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// One forward pass, because a sequence's length is known only from its lead byte. `begin` stays at
// the first character that is not a space, and `end` moves past the latest one.
std::string_view trim_unicode_space(std::string_view s) {
    std::size_t begin = s.size(), end = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = sequence_length(static_cast<unsigned char>(s[i]));
        // A sequence cut off by the end of the text counts as a single byte, otherwise decode_at
        // would read past the view.
        if (i + len > s.size()) len = 1;
        if (!is_unicode_space(decode_at(s, i, len))) {
            begin = std::min(begin, i);
            end = i + len;
        }
        i += len;
    }
    // Text of nothing but spaces leaves begin at s.size() and end at 0, which gives an empty view.
    return begin >= end ? std::string_view() : s.substr(begin, end - begin);
}

// Dumping throws a Json exception on text that is not valid UTF-8; header_line turns that into an
// error answer.
std::string json_string(std::string_view s) { return Json(std::string(s)).dump(); }

// The view borrows the bytes, so it must not outlive their buffer.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads at most the first kHeaderWindow bytes: nullopt when the file cannot be
// opened or read, else the header if it has a usable one.
std::optional<std::optional<AttachmentHeader>> scan_header(const fs::path& path, FileOps& ops) {
    // The two levels of optional keep "could not be read" apart from "has no usable header":
    // list_attachments skips both, but purge_attachments stops on the first.
    int fd = -1;
    if (ops.open_read(path, fd) != 0) return std::nullopt;
    struct stat st {};
    std::array<std::uint8_t, kHeaderWindow> buffer{};
    std::size_t total = 0;
    bool failed = ::fstat(fd, &st) != 0;
    // Anything but a regular file is not read; total stays 0, no newline is found, and the answer
    // is "no usable header" rather than a failure.
    if (!failed && S_ISREG(st.st_mode)) {
        while (total < buffer.size()) {
            std::size_t got = 0;
            if (ops.read(fd, std::span(buffer).subspan(total), got) != 0) {
                failed = true;
                break;
            }
            // A read may return fewer bytes than asked for, so only zero bytes means the end of
            // the file.
            if (got == 0) break;
            total += got;
        }
    }
    // Closed before any of the returns below, so no path leaks the descriptor.
    ops.close(fd);
    if (failed) return std::nullopt;
    const auto head = std::span(buffer).first(total);
    const auto newline = std::find(head.begin(), head.end(), std::uint8_t{0x0A});
    if (newline == head.end()) return std::optional<AttachmentHeader>();
    return parse_header(as_text(std::span(head.begin(), newline)));
}

// The header names this owner and matches the file's name.
bool belongs_to(const AttachmentHeader& header, std::string_view owner_id, const std::string& stem) {
    // Task and id come from the file itself, so they are validated here, while the owner was
    // checked by lock_owner_folder. Recomputing the hash rejects a file whose name does not fit
    // its header, for example one copied under another name.
    return header.owner_id == owner_id && storage::is_valid_identifier(header.task_id) &&
           storage::is_valid_identifier(header.descriptor.id) &&
           stem == storage::hash_parts_hex({header.owner_id, header.task_id, header.descriptor.id});
}

// Stem and extension split at the last dot: "ab.bin" gives "ab" and ".bin".
struct FolderEntry {
    fs::path path;
    std::string stem;
    std::string extension;
};

// Regular entries of the folder (no folders, no links), nullopt when the folder
// is missing; an enumeration failure answers its sentence.
std::expected<std::optional<std::vector<FolderEntry>>, std::string> folder_entries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        // A folder that does not exist counts as holding nothing, so the owner-wide commands
        // succeed on it.
        if (ec == std::errc::no_such_file_or_directory) return std::optional<std::vector<FolderEntry>>();
        return std::unexpected(kFolderNotRead);
    }
    std::vector<FolderEntry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(kFolderNotRead);
        // symlink_status does not follow links, so a link is seen as a link and skipped below,
        // whatever it points to.
        const auto status = it->symlink_status(ec);
        if (ec) return std::unexpected(kFolderNotRead);
        if (fs::is_directory(status) || fs::is_symlink(status)) continue;
        const fs::path& p = it->path();
        entries.push_back({p, p.stem().string(), p.extension().string()});
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // its own check runs. Without this test a listing cut short would pass as complete.
    if (ec) return std::unexpected(kFolderNotRead);
    return std::optional(std::move(entries));
}

}  // namespace

// Cuts the parameters first, then trims, so the space before a semicolon goes too: " Image/PNG ;
// q=1" becomes "image/png". Without a semicolon find gives npos and substr keeps the whole text.
// Only ASCII letters are lowered.
std::string normalize_mime_type(std::string_view type) {
    std::string out(trim_unicode_space(type.substr(0, type.find(';'))));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Expects the result of normalize_mime_type; "Image/PNG" as it stands would be refused.
bool is_allowed_attachment_type(std::string_view normalized) {
    return std::find(kAllowedTypes.begin(), kAllowedTypes.end(), normalized) != kAllowedTypes.end();
}

// The same three identifiers lead to the same path each time, which is how later commands find the
// file without an index.
std::expected<fs::path, std::string> attachment_path(const fs::path& app_dir, std::string_view owner_id,
                                                     std::string_view task_id, std::string_view id) {
    if (!storage::is_valid_identifier(owner_id) || !storage::is_valid_identifier(task_id) ||
        !storage::is_valid_identifier(id)) {
        return std::unexpected(kInvalidIdentifier);
    }
    // Only the hash enters the file name, so the characters of an identifier have no effect on the
    // path's structure.
    return app_dir / kFolderName / (storage::hash_parts_hex({owner_id, task_id, id}) + ".bin");
}

// Dumped strings have their control characters escaped, so the header cannot contain a raw newline
// and the first 0x0A in a file ends it.
std::string serialize_header(const AttachmentHeader& header) {
    return "{\"ownerId\":" + json_string(header.owner_id) + ",\"taskId\":" + json_string(header.task_id) +
           ",\"descriptor\":{\"id\":" + json_string(header.descriptor.id) +
           ",\"mimeType\":" + json_string(header.descriptor.mime_type) +
           ",\"size\":" + std::to_string(header.descriptor.size) + "}}";
}

// Reverses serialize_header; a missing field or one of the wrong type makes the whole header
// unusable.
std::optional<AttachmentHeader> parse_header(std::string_view text) {
    auto parsed = parse_strict_json(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& h = *parsed;
    // Answers a pointer into `parsed`, null for a missing or non-string value. The strings are
    // copied into the result before `parsed` goes out of scope.
    const auto text_of = [](const Json& object, const char* key) -> const std::string* {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const auto owner = text_of(h, "ownerId");
    const auto task = text_of(h, "taskId");
    const auto d = h.find("descriptor");
    if (!owner || !task || d == h.end() || !d->is_object()) return std::nullopt;
    const auto id = text_of(*d, "id");
    const auto mime = text_of(*d, "mimeType");
    const auto size = d->find("size");
    // Accepts only a non-negative integer: -1 and 5.0 are both refused, so the conversion to
    // uint64 below cannot change the value.
    if (!id || !mime || size == d->end() || !size->is_number_unsigned()) return std::nullopt;
    return AttachmentHeader{*owner, *task, {*id, *mime, size->get<std::uint64_t>()}};
}

std::expected<std::optional<StoredAttachment>, std::string> read_attachment_file(const fs::path& path,
                                                                                 std::string_view owner_id,
                                                                                 std::string_view task_id,
                                                                                 std::string_view id, FileOps& ops) {
    auto bytes = storage::read_bounded(path, kMaxFile, ops);
    if (!bytes) return std::unexpected(bytes.error());
    // An empty answer is passed on as success with nothing stored: a save may then write, and a
    // load answers kUnavailable.
    if (!*bytes) return std::optional<StoredAttachment>();
    auto& raw = **bytes;
    // The newline is searched for only within the header window, the same limit that scan_header
    // and open_attachment_file use, so all three agree on which files have a header.
    const auto window_end = raw.begin() + static_cast<std::ptrdiff_t>(std::min(raw.size(), kHeaderWindow));
    const auto newline = std::find(raw.begin(), window_end, std::uint8_t{0x0A});
    if (newline == window_end) return std::unexpected(kMetadataDamaged);
    auto header = parse_header(as_text(std::span(raw.begin(), newline)));
    if (!header) return std::unexpected(kMetadataDamaged);
    // The content starts one past the newline: with a 90-byte header, content_start is 91, and a
    // file of 1091 bytes holds 1000 bytes of content.
    const auto content_start = static_cast<std::size_t>(newline - raw.begin()) + 1;
    const std::uint64_t content_size = raw.size() - content_start;
    // The header must repeat the request, and its size must equal the bytes really present, so a
    // truncated or extended file is refused.
    if (header->owner_id != owner_id || header->task_id != task_id || header->descriptor.id != id ||
        header->descriptor.size != content_size || !is_allowed_attachment_type(header->descriptor.mime_type)) {
        return std::unexpected(kOwnershipInvalid);
    }
    // Drop the header in place rather than copying up to 20 MB.
    raw.erase(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(content_start));
    return std::optional<StoredAttachment>(StoredAttachment{std::move(*header), std::move(raw)});
}

// The same checks as read_attachment_file, but only the header window is read and the content
// stays on disk behind the open descriptor.
std::expected<std::optional<OpenAttachment>, std::string> open_attachment_file(const fs::path& path,
                                                                              std::string_view owner_id,
                                                                              std::string_view task_id,
                                                                              std::string_view id, FileOps& ops) {
    auto opened = storage::open_bounded(path, kMaxFile, ops);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return std::optional<OpenAttachment>();
    storage::BoundedFile& file = **opened;
    std::array<std::uint8_t, kHeaderWindow> window{};
    // A small file is asked for no more than its own size; a large one for no more than the
    // window.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kHeaderWindow));
    std::size_t total = 0;
    while (total < want) {
        std::size_t got = 0;
        if (ops.read(file.fd, std::span(window).subspan(total, want - total), got) != 0)
            return std::unexpected(storage::kNotRead);
        // If the file ends sooner than its reported size, the checks below work on what arrived.
        if (got == 0) break;
        total += got;
    }
    const auto head = std::span(window).first(total);
    const auto newline = std::find(head.begin(), head.end(), std::uint8_t{0x0A});
    if (newline == head.end()) return std::unexpected(kMetadataDamaged);
    auto header = parse_header(as_text(std::span(head.begin(), newline)));
    if (!header) return std::unexpected(kMetadataDamaged);
    const std::uint64_t content_start = static_cast<std::uint64_t>(newline - head.begin()) + 1;
    // Cannot wrap below zero: the newline lies within the bytes read, and those number at most
    // file.size.
    const std::uint64_t content_size = file.size - content_start;
    if (header->owner_id != owner_id || header->task_id != task_id || header->descriptor.id != id ||
        header->descriptor.size != content_size || !is_allowed_attachment_type(header->descriptor.mime_type)) {
        return std::unexpected(kOwnershipInvalid);
    }
    // The reads above have moved the descriptor past the start of the content, so a user must seek
    // to content_offset before reading on.
    return std::optional<OpenAttachment>(OpenAttachment{std::move(*header), std::move(file), content_start});
}

Json descriptor_json(const AttachmentDescriptor& d) {
    Json out = Json::object();
    out["id"] = d.id;
    out["mimeType"] = d.mime_type;
    out["size"] = d.size;
    return out;
}

namespace {

// Every per-file command resolves the file's path, takes the storage lock and
// reads (and verifies) whatever is stored there, holding the lock for the rest
// of the command.
struct LockedAttachment {
    fs::path path;
    // The lock lasts as long as this object, so a command keeps its result in a local variable
    // until its work on the file is done.
    PoisonableMutex::Guard guard;
    std::optional<StoredAttachment> stored;
};

// The file's path, resolved before the storage lock is taken, and the lock.
struct LockedPath {
    fs::path path;
    PoisonableMutex::Guard guard;
};

// The path comes first so that a bad identifier is refused without waiting for the lock.
std::expected<LockedPath, std::string> lock_path(std::string_view owner_id, std::string_view task_id,
                                                 std::string_view id, PoisonableMutex& storage_access) {
    auto dir = storage::app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    auto path = attachment_path(*dir, owner_id, task_id, id);
    if (!path) return std::unexpected(path.error());
    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(storage::kStorageLockFailed);
    return LockedPath{std::move(*path), std::move(*guard)};
}

// A damaged or mismatching file is an error here, so save_attachment does not overwrite it and
// remove_attachment does not delete it.
std::expected<LockedAttachment, std::string> lock_and_read(std::string_view owner_id, std::string_view task_id,
                                                           std::string_view id, PoisonableMutex& storage_access,
                                                           FileOps& ops) {
    auto locked = lock_path(owner_id, task_id, id, storage_access);
    if (!locked) return std::unexpected(locked.error());
    auto stored = read_attachment_file(locked->path, owner_id, task_id, id, ops);
    if (!stored) return std::unexpected(stored.error());
    return LockedAttachment{std::move(locked->path), std::move(locked->guard), std::move(*stored)};
}

// The header line a stored file starts with, its newline included.
std::expected<std::string, std::string> header_line(const AttachmentHeader& header) {
    // Serializing can throw on text that is not valid UTF-8; caught here, it becomes an ordinary
    // error answer.
    try {
        return serialize_header(header) + '\n';
    } catch (const Json::exception&) {
        return std::unexpected(kMetadataNotSaved);
    }
}

}  // namespace

Answer save_attachment(std::string_view owner_id, std::string_view task_id, std::string_view id,
                       std::string_view mime_type, std::span<const std::uint8_t> bytes,
                       PoisonableMutex& storage_access, FileOps& ops) {
    const std::string type = normalize_mime_type(mime_type);
    // Tested before the lock and the disk are touched; empty content is refused as well as content
    // above kMaxContent.
    if (bytes.empty() || bytes.size() > kMaxContent || !is_allowed_attachment_type(type)) {
        return std::unexpected(kUnsupported);
    }
    auto current = lock_and_read(owner_id, task_id, id, storage_access, ops);
    if (!current) return std::unexpected(current.error());
    // Saving is repeatable but does not replace: the same type and bytes answer the stored
    // descriptor without writing, and anything else is refused.
    if (current->stored) {
        const auto& stored = *current->stored;
        if (stored.header.descriptor.mime_type == type &&
            std::equal(stored.content.begin(), stored.content.end(), bytes.begin(), bytes.end())) {
            return descriptor_json(stored.header.descriptor);
        }
        return std::unexpected(kDifferentContent);
    }

    // The size counts the content alone, without the header line, as the reading side expects.
    const AttachmentHeader header{std::string(owner_id), std::string(task_id), {std::string(id), type, bytes.size()}};
    auto line = header_line(header);
    if (!line) return std::unexpected(line.error());
    std::vector<std::uint8_t> file;
    file.reserve(line->size() + bytes.size());
    file.insert(file.end(), line->begin(), line->end());
    file.insert(file.end(), bytes.begin(), bytes.end());
    // `current` still holds the lock, so no other holder of it can store a file between the check
    // above and this write.
    if (auto written = storage::atomic_write(current->path, file, ops); !written) return std::unexpected(written.error());
    return descriptor_json(header.descriptor);
}

// The lock ends with `locked` on return; the caller gets the content in memory and no longer
// depends on the file.
std::expected<StoredAttachment, std::string> load_attachment(std::string_view owner_id, std::string_view task_id,
                                                             std::string_view id, PoisonableMutex& storage_access,
                                                             FileOps& ops) {
    auto locked = lock_and_read(owner_id, task_id, id, storage_access, ops);
    if (!locked) return std::unexpected(locked.error());
    if (!locked->stored) return std::unexpected(kUnavailable);
    return std::move(*locked->stored);
}

Answer read_attachment(std::string_view owner_id, std::string_view task_id, std::string_view id,
                       PoisonableMutex& storage_access, FileOps& ops) {
    auto stored = load_attachment(owner_id, task_id, id, storage_access, ops);
    if (!stored) return std::unexpected(stored.error());
    Json out = Json::object();
    out["mimeType"] = stored->header.descriptor.mime_type;
    // A byte vector becomes a JSON array of numbers, so the bytes 1 and 255 come out as [1,255].
    out["bytes"] = std::move(stored->content);
    return out;
}

// Only the header check runs under the lock; it is released on return, and the caller then reads
// the content through the descriptor.
std::expected<OpenAttachment, std::string> open_attachment(std::string_view owner_id, std::string_view task_id,
                                                           std::string_view id, PoisonableMutex& storage_access,
                                                           FileOps& ops) {
    auto locked = lock_path(owner_id, task_id, id, storage_access);
    if (!locked) return std::unexpected(locked.error());
    auto opened = open_attachment_file(locked->path, owner_id, task_id, id, ops);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return std::unexpected(kUnavailable);
    return std::move(**opened);
}

namespace {

// Fills `buffer` whole from the open file; false when it ends or fails first.
bool read_exactly(int fd, std::span<std::uint8_t> buffer, FileOps& ops) {
    while (!buffer.empty()) {
        std::size_t got = 0;
        // Zero bytes before the buffer is full means that the file ended early, which counts as a
        // failure like a read error. An empty buffer succeeds without a read.
        if (ops.read(fd, buffer, got) != 0 || got == 0) return false;
        buffer = buffer.subspan(got);
    }
    return true;
}

// Whether the stored content equals the `length` bytes arriving from
// `source`, compared block by block; nullopt when the source broke off or
// held a different number of bytes.
std::optional<bool> same_as_stored(OpenAttachment& stored, const storage::ByteSource& source, std::uint64_t length,
                                   FileOps& ops) {
    auto incoming = std::make_unique_for_overwrite<std::uint8_t[]>(storage::kStreamBlock);
    auto kept = std::make_unique_for_overwrite<std::uint8_t[]>(storage::kStreamBlock);
    const bool same_length = stored.header.descriptor.size == length;
    // With unequal lengths the answer is already false and the stored file is not read, but the
    // source is still drained to check that it delivers `length` bytes.
    bool same = same_length;
    std::uint64_t total = 0;
    for (;;) {
        // Asks for one byte more than is due, so that a source that is too long shows itself. With
        // length 10 and total 10, want is 1, and a byte arriving makes total 11, which is refused
        // below.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(storage::kStreamBlock, length - total + 1));
        const auto got = source(std::span(incoming.get(), want));
        if (!got) return std::nullopt;
        if (*got == 0) break;
        total += *got;
        if (total > length) return std::nullopt;
        // Once a block differs, `same` stays false and the stored file is read no further.
        if (same) {
            const auto part = std::span(kept.get(), *got);
            same = read_exactly(stored.file.fd, part, ops) && std::equal(part.begin(), part.end(), incoming.get());
        }
    }
    // A source that ended early gives no verdict, even if all its bytes matched.
    if (total != length) return std::nullopt;
    return same;
}

}  // namespace

Answer save_attachment_stream(std::string_view owner_id, std::string_view task_id, std::string_view id,
                              std::string_view mime_type, const storage::ByteSource& source, std::uint64_t length,
                              PoisonableMutex& storage_access, FileOps& ops) {
    const std::string type = normalize_mime_type(mime_type);
    // `length` is the announced size, checked before any byte is taken from the source.
    if (length == 0 || length > kMaxContent || !is_allowed_attachment_type(type)) return std::unexpected(kUnsupported);
    auto locked = lock_path(owner_id, task_id, id, storage_access);
    if (!locked) return std::unexpected(locked.error());
    // From here the source is used in just one of two ways: compared with the stored content, or
    // written to a new file.
    auto current = open_attachment_file(locked->path, owner_id, task_id, id, ops);
    if (!current) return std::unexpected(current.error());
    if (*current) {
        OpenAttachment& stored = **current;
        // The open file is read from where its content starts.
        if (::lseek(stored.file.fd, static_cast<off_t>(stored.content_offset), SEEK_SET) < 0)
            return std::unexpected(storage::kNotRead);
        const auto same = same_as_stored(stored, source, length, ops);
        if (!same) return std::unexpected(storage::kNotFlushed);
        // The type is compared only after the source has been drained, so a broken source is
        // reported ahead of a type mismatch.
        if (*same && stored.header.descriptor.mime_type == type) return descriptor_json(stored.header.descriptor);
        return std::unexpected(kDifferentContent);
    }

    const AttachmentHeader header{std::string(owner_id), std::string(task_id), {std::string(id), type, length}};
    auto line = header_line(header);
    if (!line) return std::unexpected(line.error());
    // A view into `line`, which must therefore live until the write below has finished.
    const std::span head(reinterpret_cast<const std::uint8_t*>(line->data()), line->size());
    auto written = storage::atomic_write_stream(locked->path, head, source, length, ops);
    if (!written) return std::unexpected(written.error());
    return descriptor_json(header.descriptor);
}

Answer copy_attachment(std::string_view owner_id, std::string_view task_id, std::string_view target_task_id,
                       std::string_view id, PoisonableMutex& storage_access, FileOps& ops) {
    // A bad target id is refused before the source is even opened.
    if (!storage::is_valid_identifier(target_task_id)) return std::unexpected(kInvalidIdentifier);
    // open_attachment has released the lock by the time it returns, which leaves it free for
    // save_attachment_stream to take. Copying to the same task finds the file equal to itself and
    // answers its descriptor without writing.
    auto opened = open_attachment(owner_id, task_id, id, storage_access, ops);
    if (!opened) return std::unexpected(opened.error());
    // The open descriptor keeps the version that was checked, even if the
    // source is removed or replaced before the save below takes the lock.
    if (::lseek(opened->file.fd, static_cast<off_t>(opened->content_offset), SEEK_SET) < 0)
        return std::unexpected(storage::kNotRead);
    const std::uint64_t length = opened->header.descriptor.size;
    // Counts down the content still to hand over, so the source stops at the size in the header.
    // The lambda changes it by reference, which works because the save finishes before this
    // function returns.
    std::uint64_t left = length;
    const int fd = opened->file.fd;
    const storage::ByteSource source = [fd, &left, &ops](std::span<std::uint8_t> buffer) -> std::optional<std::size_t> {
        // Zero bytes is how a source reports its end.
        if (left == 0) return 0;
        const auto part = buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left)));
        std::size_t got = 0;
        if (ops.read(fd, part, got) != 0) return std::nullopt;
        left -= got;
        return got;
    };
    return save_attachment_stream(owner_id, target_task_id, id, opened->header.descriptor.mime_type, source, length,
                                  storage_access, ops);
}

Answer remove_attachment(std::string_view owner_id, std::string_view task_id, std::string_view id,
                         PoisonableMutex& storage_access, FileOps& ops) {
    // Reads and verifies the whole file first, so one whose header or size does not fit is
    // reported instead of removed.
    auto locked = lock_and_read(owner_id, task_id, id, storage_access, ops);
    if (!locked) return std::unexpected(locked.error());
    // A file that is already gone counts as removed, so repeating the command succeeds.
    if (const int err = ops.remove(locked->path); err != 0 && err != ENOENT) return std::unexpected(kNotRemoved);
    return Json(nullptr);
}

namespace {
// The steps both owner-wide commands start with, in order: the storage lock
// (held by the answer), the data folder, the owner check, and the entries of
// the attachment folder (nullopt when it does not exist).
struct OwnerFolder {
    PoisonableMutex::Guard guard;
    std::optional<std::vector<FolderEntry>> entries;
};
std::expected<OwnerFolder, std::string> lock_owner_folder(std::string_view owner_id, PoisonableMutex& storage_access) {
    auto guard = storage_access.lock();
    if (!guard) return std::unexpected(storage::kStorageLockFailed);
    auto dir = storage::app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    // Needed here because the owner-wide commands do not go through attachment_path, which checks
    // the identifiers of the others.
    if (!storage::is_valid_identifier(owner_id)) return std::unexpected(kInvalidOwner);
    auto entries = folder_entries(*dir / kFolderName);
    if (!entries) return std::unexpected(entries.error());
    return OwnerFolder{std::move(*guard), std::move(*entries)};
}
}  // namespace

Answer list_attachments(std::string_view owner_id, PoisonableMutex& storage_access, FileOps& ops) {
    auto folder = lock_owner_folder(owner_id, storage_access);
    if (!folder) return std::unexpected(folder.error());
    Json listing = Json::array();
    if (!folder->entries) return listing;
    for (const FolderEntry& entry : *folder->entries) {
        if (entry.extension != ".bin") continue;
        const auto scanned = scan_header(entry.path, ops);
        // A file that cannot be read, has no usable header or belongs to another owner is left
        // out, so it does not hide the remaining ones.
        if (!scanned || !*scanned || !belongs_to(**scanned, owner_id, entry.stem)) continue;
        const AttachmentHeader& h = **scanned;
        Json item = Json::object();
        item["taskId"] = h.task_id;
        item["id"] = h.descriptor.id;
        // The size stated in the header; the content itself is not read for a listing.
        item["size"] = h.descriptor.size;
        listing.push_back(std::move(item));
    }
    return listing;
}

Answer purge_attachments(std::string_view owner_id, PoisonableMutex& storage_access, FileOps& ops) {
    auto folder = lock_owner_folder(owner_id, storage_access);
    if (!folder) return std::unexpected(folder.error());
    std::uint32_t removed = 0;
    if (!folder->entries) return Json(removed);
    // The entries were collected before the first removal, so deleting files does not disturb a
    // running enumeration.
    for (const FolderEntry& entry : *folder->entries) {
        // Staging files are included because they begin with the same header and can hold the
        // owner's content too.
        if (entry.extension != ".bin" && entry.extension != ".pending") continue;
        const auto scanned = scan_header(entry.path, ops);
        // Unlike the listing, an unreadable file stops the purge, since its owner cannot be ruled
        // out. Files removed before that stay removed.
        if (!scanned) return std::unexpected(kOwnershipNotRead);
        if (!*scanned || !belongs_to(**scanned, owner_id, entry.stem)) continue;
        if (ops.remove(entry.path) != 0) return std::unexpected(kPurgeFailed);
        ++removed;
    }
    return Json(removed);
}

namespace {
// A staging file's name as the atomic writer makes it from an attachment's:
// the 64 hex digits of the attachment file, then ".pending".
bool is_staging_name(const FolderEntry& entry) {
    // A name ending in ".bin.pending" fails, as its stem is then 68 characters long; so do
    // upper-case digits.
    return entry.extension == ".pending" && entry.stem.size() == 64 &&
           std::ranges::all_of(entry.stem, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::chrono::system_clock::time_point modified_at(const struct stat& status) {
    // The cast is needed because the system clock's duration may be coarser than nanoseconds.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}
}  // namespace

std::expected<std::uint32_t, std::string> remove_abandoned_staging(PoisonableMutex& storage_access,
                                                                   std::chrono::system_clock::time_point now,
                                                                   FileOps& ops) {
    auto dir = storage::app_data_dir();
    if (!dir) return std::unexpected(dir.error());
    // Listed without the lock, so an entry may be gone or replaced by its turn; each is therefore
    // examined again under the lock.
    auto entries = folder_entries(*dir / kFolderName);
    if (!entries) return std::unexpected(entries.error());
    std::uint32_t removed = 0;
    if (!*entries) return removed;
    for (const FolderEntry& entry : **entries) {
        if (!is_staging_name(entry)) continue;
        // One file at a time, so that the page's saves wait for one removal at most.
        auto guard = storage_access.lock();
        if (!guard) return std::unexpected(storage::kStorageLockFailed);
        const auto held = hold_file(entry.path);
        // The age comes from the file as it is now, not from the listing. A file that cannot be
        // held is skipped, and one with a modification time in the future has a negative age and
        // is kept.
        if (!held || now - modified_at(held->status()) < kAbandonedStagingAge) continue;
        // A failed removal is just not counted, and the loop goes on with the next entry.
        if (ops.remove(entry.path) == 0) ++removed;
    }
    return removed;
}

}  // namespace quillora::attachments
