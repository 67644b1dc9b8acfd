#include "lib/commands/secret_commands.hpp"

#include "storage/secret_settings.hpp"

namespace quillora::lib {

// The secret store shares the storage lock, so a setting is never written
// while the data folder is being moved or cleared.
Answer read_secret_setting(App&, StorageAccess& storage, std::string name) {
    return storage::read_secret_setting(name, storage.lock);
}
Answer write_secret_setting(App&, StorageAccess& storage, std::string name, std::optional<std::string> value) {
    return storage::write_secret_setting(name, value, storage.lock);
}

}  // namespace quillora::lib
