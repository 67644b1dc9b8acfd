#pragma once

// Workspace, legacy snapshot, session and attachment commands.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/commands/common.hpp"

namespace quillora::lib {

struct AttachmentRef {
    std::string owner_id;
    std::string task_id;
    std::string id;
};

struct SaveAttachmentArgs {
    AttachmentRef ref;
    std::string mime_type;
    std::vector<std::uint8_t> bytes;
};

Answer read_workspace(App& app, StorageAccess& storage);                  // async
Answer write_workspace(App& app, StorageAccess& storage, Json value);     // async
// The two workspace commands as the page's binary requests carry them: the
// stored file's JSON text as the answer, and the document's JSON text as the
// value (every refusal the same as for the value in a call's arguments).
std::expected<std::string, std::string> read_workspace_text(App& app, StorageAccess& storage);  // async
Answer write_workspace_text(App& app, StorageAccess& storage, std::span<const std::uint8_t> text);  // async
Answer read_snapshot(App& app, SnapshotAccess& snapshot);                 // inline
Answer write_snapshot(App& app, SnapshotAccess& snapshot, Json value);    // inline
Answer read_auth(App& app, StorageAccess& storage);                       // async
Answer write_auth(App& app, StorageAccess& storage, std::optional<std::string> session);  // async
Answer save_attachment(App& app, StorageAccess& storage, SaveAttachmentArgs args);        // async
Answer read_attachment(App& app, StorageAccess& storage, AttachmentRef ref);              // async
// read_attachment's answer as its parts, so that its bytes need no JSON tree.
struct AttachmentContent {
    std::string mime_type;
    std::vector<std::uint8_t> bytes;
};
std::expected<AttachmentContent, std::string> read_attachment_content(App& app, StorageAccess& storage, AttachmentRef ref);
// read_attachment's answer with its bytes left in the checked, open file.
struct AttachmentFile {
    std::string mime_type;
    framework::FileBytes bytes;
};
std::expected<AttachmentFile, std::string> open_attachment_content(App& app, StorageAccess& storage, AttachmentRef ref);
// save_attachment for bytes that arrive from the request's body as the command runs.
Answer save_attachment_streamed(App& app, StorageAccess& storage, AttachmentRef ref, std::string mime_type,
                                framework::BodyStream& body);  // async
Answer remove_attachment(App& app, StorageAccess& storage, AttachmentRef ref);            // async
// Copies (owner, task, id) to (owner, target task, id) without the bytes leaving the host.
Answer copy_attachment(App& app, StorageAccess& storage, AttachmentRef ref, std::string target_task_id);  // async
Answer list_attachments(App& app, StorageAccess& storage, std::string owner_id);          // async
Answer purge_attachments(App& app, StorageAccess& storage, std::string owner_id);         // async
// At start, on the blocking pool: removes the staging files that killed
// attachment writes left, and says so on the log.
void remove_abandoned_attachment_writes(StorageAccess& storage);

}  // namespace quillora::lib
