#include "lib/commands/storage_commands.hpp"

#include "snapshot/snapshot.hpp"
#include "storage/session.hpp"
#include "storage/workspace.hpp"

namespace quillora::lib {

Answer read_workspace(App&, StorageAccess& storage) { return storage::read_workspace(storage.lock); }
Answer write_workspace(App&, StorageAccess& storage, Json value) {
    return storage::write_workspace(value, storage.lock);
}
Answer read_snapshot(App&, SnapshotAccess& snapshot) { return snapshot::read_snapshot(snapshot.lock); }
Answer write_snapshot(App&, SnapshotAccess& snapshot, Json value) {
    return snapshot::write_snapshot(value, snapshot.lock);
}
Answer read_auth(App&, StorageAccess& storage) { return storage::read_auth(storage.lock); }
Answer write_auth(App&, StorageAccess& storage, std::optional<std::string> session) {
    return storage::write_auth(session, storage.lock);
}
Answer save_attachment(App&, StorageAccess&, SaveAttachmentArgs) { return not_available_yet(); }
Answer read_attachment(App&, StorageAccess&, AttachmentRef) { return not_available_yet(); }
Answer remove_attachment(App&, StorageAccess&, AttachmentRef) { return not_available_yet(); }
Answer list_attachments(App&, StorageAccess&, std::string) { return not_available_yet(); }
Answer purge_attachments(App&, StorageAccess&, std::string) { return not_available_yet(); }

}  // namespace quillora::lib
