#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/poison_lock.hpp"
#include "storage/files.hpp"

// Task attachments: one file per attachment in attachments-v1, named by the
// hash of its owner, task and id, holding a one-line JSON header, a line feed
// and the raw content. Every file is checked against the ids it is asked for.
namespace quillora::attachments {

inline constexpr const char* kFolderName = "attachments-v1";
inline constexpr std::uint64_t kMaxContent = 20'971'520;
inline constexpr std::size_t kHeaderWindow = 2'048;
inline constexpr std::uint64_t kMaxFile = kMaxContent + kHeaderWindow;

inline constexpr const char* kInvalidIdentifier = "Invalid attachment identifier.";
inline constexpr const char* kInvalidOwner = "Invalid attachment owner.";
inline constexpr const char* kUnsupported = "Attachment type or size is unsupported (maximum 20 MB).";
inline constexpr const char* kDifferentContent = "Attachment ID already exists with different content.";
inline constexpr const char* kMetadataNotSaved = "Attachment metadata could not be saved.";
inline constexpr const char* kMetadataDamaged = "Attachment metadata is damaged.";
inline constexpr const char* kOwnershipInvalid = "Attachment ownership or content is invalid.";
inline constexpr const char* kUnavailable = "Attachment is unavailable on this computer.";
inline constexpr const char* kNotRemoved = "Attachment could not be removed.";
inline constexpr const char* kFolderNotRead = "Attachment folder could not be read.";
inline constexpr const char* kOwnershipNotRead = "Attachment ownership could not be read.";
inline constexpr const char* kPurgeFailed = "Account attachments could not be removed. Retry account cleanup.";

// A staging file left this long without a write is taken for one whose write
// was killed: each new attachment has a name of its own, so nothing would
// ever write it again.
inline constexpr std::chrono::hours kAbandonedStagingAge{24};

struct AttachmentDescriptor {
    std::string id;
    std::string mime_type;
    std::uint64_t size = 0;
};

struct AttachmentHeader {
    std::string owner_id;
    std::string task_id;
    AttachmentDescriptor descriptor;
};

struct StoredAttachment {
    AttachmentHeader header;
    std::vector<std::uint8_t> content;
};

std::string normalize_mime_type(std::string_view type);
bool is_allowed_attachment_type(std::string_view normalized);

std::expected<std::filesystem::path, std::string> attachment_path(const std::filesystem::path& app_dir,
                                                                  std::string_view owner_id, std::string_view task_id,
                                                                  std::string_view id);

// The header line: compact JSON with keys in the order ownerId, taskId, descriptor.
std::string serialize_header(const AttachmentHeader& header);
// nullopt when the text is not a usable header.
std::optional<AttachmentHeader> parse_header(std::string_view text);

// Reads and checks a whole attachment file: nullopt when there is none.
std::expected<std::optional<StoredAttachment>, std::string> read_attachment_file(
    const std::filesystem::path& path, std::string_view owner_id, std::string_view task_id, std::string_view id,
    storage::FileOps& ops = storage::system_file_ops());

// A checked attachment file left open so that its content can be streamed
// instead of read into memory.
struct OpenAttachment {
    AttachmentHeader header;
    storage::BoundedFile file;
    std::uint64_t content_offset = 0;  // where the content starts in the file
};

// read_attachment_file's checks and sentences, reading only the header
// window: the content's length is taken from the open file's size, and the
// open file keeps the version that was checked even if it is replaced later.
std::expected<std::optional<OpenAttachment>, std::string> open_attachment_file(
    const std::filesystem::path& path, std::string_view owner_id, std::string_view task_id, std::string_view id,
    storage::FileOps& ops = storage::system_file_ops());

Json descriptor_json(const AttachmentDescriptor& descriptor);

// The commands. Each answers a JSON value or one sentence.
Answer save_attachment(std::string_view owner_id, std::string_view task_id, std::string_view id,
                       std::string_view mime_type, std::span<const std::uint8_t> bytes,
                       PoisonableMutex& storage_access, storage::FileOps& ops = storage::system_file_ops());

// The verified content; read_attachment wraps it as {mimeType, bytes}.
std::expected<StoredAttachment, std::string> load_attachment(std::string_view owner_id, std::string_view task_id,
                                                             std::string_view id, PoisonableMutex& storage_access,
                                                             storage::FileOps& ops = storage::system_file_ops());
// read_attachment with its content left in the open file.
std::expected<OpenAttachment, std::string> open_attachment(std::string_view owner_id, std::string_view task_id,
                                                           std::string_view id, PoisonableMutex& storage_access,
                                                           storage::FileOps& ops = storage::system_file_ops());

// save_attachment for `length` content bytes that arrive from `source`: the
// same steps and sentences, with the bytes written to the staging file, or
// compared with a stored file, as they arrive. A body that breaks off or
// differs from `length` leaves no file behind and answers the atomic writer's
// flush sentence.
Answer save_attachment_stream(std::string_view owner_id, std::string_view task_id, std::string_view id,
                              std::string_view mime_type, const storage::ByteSource& source, std::uint64_t length,
                              PoisonableMutex& storage_access, storage::FileOps& ops = storage::system_file_ops());

Answer read_attachment(std::string_view owner_id, std::string_view task_id, std::string_view id,
                       PoisonableMutex& storage_access, storage::FileOps& ops = storage::system_file_ops());
// Copies the attachment (owner, task, id) to (owner, target task, id) inside
// the store: the source is checked and opened as read_attachment does, then
// saved under the target as save_attachment_stream saves (with the stored
// type), so an identical file there is kept and a different one refused. The
// content never leaves the host, which matters for files of megabytes.
Answer copy_attachment(std::string_view owner_id, std::string_view task_id, std::string_view target_task_id,
                       std::string_view id, PoisonableMutex& storage_access,
                       storage::FileOps& ops = storage::system_file_ops());
Answer remove_attachment(std::string_view owner_id, std::string_view task_id, std::string_view id,
                         PoisonableMutex& storage_access, storage::FileOps& ops = storage::system_file_ops());
Answer list_attachments(std::string_view owner_id, PoisonableMutex& storage_access,
                        storage::FileOps& ops = storage::system_file_ops());
Answer purge_attachments(std::string_view owner_id, PoisonableMutex& storage_access,
                         storage::FileOps& ops = storage::system_file_ops());

// The start's clean-up of every owner's abandoned staging files: those of the
// attachment folder last written more than kAbandonedStagingAge before `now`.
// Each is removed under the storage lock and its own file lock, so a write
// under way, in this process or another, keeps its file. Answers how many
// went, or the folder's sentences; a file that cannot be removed stays.
std::expected<std::uint32_t, std::string> remove_abandoned_staging(
    PoisonableMutex& storage_access, std::chrono::system_clock::time_point now,
    storage::FileOps& ops = storage::system_file_ops());

}  // namespace quillora::attachments
