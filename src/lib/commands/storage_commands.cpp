/*
 * Passes workspace, session, snapshot and attachment commands to their modules together with the
 * lock they share: snapshot.lock for the two snapshot commands, storage.lock for the rest. Most
 * bodies forward the module's answer unchanged. The workspace also travels as plain text, and
 * attachments as raw bytes, an open file or a stream, beside the JSON forms. write_workspace_text
 * tries a direct write first and falls back to write_workspace.
 */
#include "lib/commands/storage_commands.hpp"

#include <chrono>
#include <cstdio>

#include "attachments/attachments.hpp"
#include "framework/args.hpp"
#include "snapshot/snapshot.hpp"
#include "storage/session.hpp"
#include "storage/workspace.hpp"

namespace quillora::lib {

Answer read_workspace(App&, StorageAccess& storage) {
    return storage::read_workspace(storage.lock, storage::system_file_ops(), &storage.json);
}
Answer write_workspace(App&, StorageAccess& storage, Json value) {
    return storage::write_workspace(value, storage.lock);
}
std::expected<std::string, std::string> read_workspace_text(App&, StorageAccess& storage) {
    // Uses the same lock, file operations and storage.json as read_workspace; only the form of the
    // answer differs.
    return storage::read_workspace_text(storage.lock, storage::system_file_ops(), &storage.json);
}
Answer write_workspace_text(App& app, StorageAccess& storage, std::span<const std::uint8_t> bytes) {
    // The view borrows the caller's bytes without a copy, and its length replaces a terminating
    // zero.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto done = storage::write_workspace_text(text, storage.lock))
        return std::move(*done);
    // Not proven sound by the fast reader: read as the same value in a call's
    // arguments is read, so that every refusal keeps its sentence. Only one
    // JSON value may be given (the text must not close the argument object).
    static constexpr const char* kInvalidCall = "invalid call: expected {\"cmd\": text, \"args\": object}";
    // From here text may point into mended, so mended has to stay in scope until args holds its
    // own copy. Without a replacement the original bytes are used.
    const std::optional<std::string> mended = replace_lone_surrogate_escapes(text);
    if (mended) text = *mended;
    // The text is tested alone before it is wrapped: 1,"b":2 is no JSON value, yet wrapped it
    // would give {"value":1,"b":2}, which parses. Empty text is refused here too.
    if (!Json::accept(text)) return std::unexpected(kInvalidCall);
    std::string args = "{\"value\":";
    args.append(text).push_back('}');
    auto parsed = framework::CallArgs::parse(args);
    if (!parsed) return std::unexpected(kInvalidCall);
    framework::ArgReader in(*parsed, "write_workspace");
    auto value = in.any("value");
    if (!value) return std::unexpected(value.error());
    return write_workspace(app, storage, std::move(*value));
}
Answer read_snapshot(App&, SnapshotAccess& snapshot) { return snapshot::read_snapshot(snapshot.lock); }
Answer write_snapshot(App&, SnapshotAccess& snapshot, Json value) {
    return snapshot::write_snapshot(value, snapshot.lock);
}
Answer read_auth(App&, StorageAccess& storage) { return storage::read_auth(storage.lock); }
Answer write_auth(App&, StorageAccess& storage, std::optional<std::string> session) {
    return storage::write_auth(session, storage.lock);
}
Answer save_attachment(App&, StorageAccess& storage, SaveAttachmentArgs args) {
    return attachments::save_attachment(args.ref.owner_id, args.ref.task_id, args.ref.id, args.mime_type, args.bytes,
                                        storage.lock);
}
Answer read_attachment(App&, StorageAccess& storage, AttachmentRef ref) {
    return attachments::read_attachment(ref.owner_id, ref.task_id, ref.id, storage.lock);
}
// Loads the whole content into memory, whereas open_attachment_content answers with the file still
// open.
std::expected<AttachmentContent, std::string> read_attachment_content(App&, StorageAccess& storage, AttachmentRef ref) {
    auto stored = attachments::load_attachment(ref.owner_id, ref.task_id, ref.id, storage.lock);
    if (!stored) return std::unexpected(stored.error());
    return AttachmentContent{std::move(stored->header.descriptor.mime_type), std::move(stored->content)};
}
std::expected<AttachmentFile, std::string> open_attachment_content(App&, StorageAccess& storage, AttachmentRef ref) {
    auto opened = attachments::open_attachment(ref.owner_id, ref.task_id, ref.id, storage.lock);
    if (!opened) return std::unexpected(opened.error());
    const std::uint64_t offset = opened->content_offset;
    const std::uint64_t length = opened->header.descriptor.size;
    // release() gives up the file's ownership, so FileBytes is its holder from here on. The range
    // keeps what precedes the content out of the answer: offset 200 and length 1000 cover bytes
    // 200 to 1199 of the file.
    return AttachmentFile{std::move(opened->header.descriptor.mime_type),
                          framework::FileBytes(opened->file.release(), offset, length)};
}
Answer save_attachment_streamed(App&, StorageAccess& storage, AttachmentRef ref, std::string mime_type,
                                framework::BodyStream& body) {
    // The source reads from the caller's body by reference, so it may be used only while this call
    // runs. The length goes along separately, because the source itself only fills buffers.
    const storage::ByteSource source = [&body](std::span<std::uint8_t> buffer) { return body.read(buffer); };
    return attachments::save_attachment_stream(ref.owner_id, ref.task_id, ref.id, mime_type, source, body.length,
                                               storage.lock);
}
Answer remove_attachment(App&, StorageAccess& storage, AttachmentRef ref) {
    return attachments::remove_attachment(ref.owner_id, ref.task_id, ref.id, storage.lock);
}
Answer copy_attachment(App&, StorageAccess& storage, AttachmentRef ref, std::string target_task_id) {
    // The target task stands before the attachment id here, unlike the order in AttachmentRef. All
    // four are strings, so a swap would still compile.
    return attachments::copy_attachment(ref.owner_id, ref.task_id, target_task_id, ref.id, storage.lock);
}
Answer list_attachments(App&, StorageAccess& storage, std::string owner_id) {
    return attachments::list_attachments(owner_id, storage.lock);
}
Answer purge_attachments(App&, StorageAccess& storage, std::string owner_id) {
    return attachments::purge_attachments(owner_id, storage.lock);
}
// A failed clean-up is only logged and not passed on, so the caller carries on either way; a run
// that removes nothing prints nothing.
void remove_abandoned_attachment_writes(StorageAccess& storage) {
    const auto removed = attachments::remove_abandoned_staging(storage.lock, std::chrono::system_clock::now());
    if (!removed)
        std::fprintf(stderr, "attachments: clean-up of unfinished writes stopped: %s\n", removed.error().c_str());
    else if (*removed > 0)
        std::fprintf(stderr, "attachments: removed %u files of writes that did not finish\n", *removed);
}

}  // namespace quillora::lib
