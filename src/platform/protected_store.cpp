/*
 * Seals small byte strings into self-describing blobs and opens them again with a key kept outside
 * the blob. protect_data asks load_key for a key, from the Secret Service first and the key file
 * second, and notes in the header which one it used; unprotect_data reads that note and asks this
 * one source only, without creating a key. A blob is magic, source byte, nonce, then ciphertext
 * with its tag. Both entry points start libsodium through sodium_ready before they touch a key,
 * and no key is cached between calls.
 */
#include "platform/protected_store.hpp"

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/app_dirs.hpp"

#ifdef QUILLORA_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace quillora::platform {
namespace fs = std::filesystem;
namespace {

// sealed_key_source refuses input that does not begin with these bytes, so changing them makes
// blobs already stored unreadable.
constexpr std::array<std::uint8_t, 4> kMagic = {'Q', 'P', 'S', '1'};
// Four magic bytes and one source byte. The header is stored readable, but it goes into the seal
// as associated data, so a changed byte makes opening fail.
constexpr std::size_t kHeaderSize = kMagic.size() + 1;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Wiped when it goes out of scope.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    // sodium_memzero rather than memset, which the optimiser may drop for an object that is about
    // to die.
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

using KeyResult = std::expected<void, std::string>;

bool sodium_ready() {
    // The static runs sodium_init once even when several threads arrive together. A return of 1
    // means already initialised and counts as ready; a failure is remembered for the rest of the
    // process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// ---- key file ------------------------------------------------------------

bool make_private_dirs(const fs::path& dir) {
    // An existing path ends the recursion, and the missing levels are then made from the top down:
    // with only /home/u present, /home/u/a/b makes a first, then b. New folders get mode 0700;
    // existing ones keep theirs.
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (dir.has_parent_path() && dir.parent_path() != dir && !make_private_dirs(dir.parent_path())) return false;
    // EEXIST means that the name appeared between the stat above and this call, which is as good
    // as having made it.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// A missing file is success with `found` false, a complete key is success with `found` true, and
// the rest are errors. Callers must look at `found`, because success alone does not mean that
// `key` was filled.
KeyResult read_key_file(const fs::path& path, Key& key, bool& found) {
    found = false;
    // O_NOFOLLOW refuses a symbolic link as the last path component; O_NONBLOCK keeps the open
    // from waiting if the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return std::unexpected("key file cannot be opened");
    }
    struct stat st {};
    // One byte longer than a key, so that an overlong file reads as 33 bytes and is refused
    // instead of passing for its first 32.
    std::array<unsigned char, kKeySize + 1> buffer{};
    // Stays -1 when the path is not a regular file, so that the length check below refuses it too.
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(kKeySize)) {
        sodium_memzero(buffer.data(), buffer.size());
        return std::unexpected("key file is damaged");
    }
    std::memcpy(key.bytes.data(), buffer.data(), kKeySize);
    sodium_memzero(buffer.data(), buffer.size());
    found = true;
    return {};
}

// Creates the key file once: a complete temporary file is linked into place,
// which fails if another process got there first (then its key is used).
KeyResult create_key_file(const fs::path& path, Key& key) {
    if (!make_private_dirs(path.parent_path())) return std::unexpected("key folder cannot be created");
    randombytes_buf(key.bytes.data(), key.bytes.size());
    // The process id keeps two processes from writing the same temporary file. It sits in the
    // target folder because a hard link cannot cross file systems.
    const fs::path temp = path.string() + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected("key file cannot be created");
    // Flushed before the final name exists, so that a crash does not leave that name on a key that
    // was only partly written.
    const bool written = ::write(fd, key.bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
    ::close(fd);
    // link fails when the name exists, where rename would replace it and lose a key that blobs may
    // already depend on.
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    // Kept here because the unlink that follows may change errno.
    const int link_err = errno;
    ::unlink(temp.c_str());
    if (!written) return std::unexpected("key file cannot be written");
    if (!linked) {
        if (link_err != EEXIST) return std::unexpected("key file cannot be created");
        bool found = false;
        // Overwrites the key generated above with the one already in place, so that both processes
        // seal with the same key.
        if (auto read = read_key_file(path, key, found); !read || !found) return std::unexpected("key file is damaged");
    }
    if (const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// Without `create` a missing file is an error: a fresh key could not open an existing blob anyway.
KeyResult key_from_file(Key& key, bool create) {
    auto path = key_file_path();
    if (!path) return std::unexpected(path.error());
    bool found = false;
    if (auto read = read_key_file(*path, key, found); !read) return read;
    if (found) return {};
    if (!create) return std::unexpected("no key file");
    return create_key_file(*path, key);
}

// ---- Secret Service -------------------------------------------------------

#ifdef QUILLORA_HAVE_LIBSECRET
const SecretSchema* key_schema() {
    // The entry with a null name ends the attribute list. The schema name and the purpose value
    // identify the stored item, so changing either hides a key stored earlier.
    static const SecretSchema schema = {
        "com.quillora.desktop.DataProtection",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}
constexpr const char* kPurpose = "session-key";

// Cancels the given cancellable when the deadline passes first.
class Deadline {
public:
    // The thread waits until the destructor sets m_finished or the timeout passes. The predicate
    // covers spurious wake-ups and a finish that comes before the wait begins.
    Deadline(GCancellable* cancellable, std::chrono::milliseconds timeout)
        : m_thread([this, cancellable, timeout] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, timeout, [this] { return m_finished; })) g_cancellable_cancel(cancellable);
          }) {}
    // The inner scope gives the mutex back before the join; the thread needs it to leave its wait,
    // so holding it here would deadlock.
    ~Deadline() {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last because members are initialised in order: the mutex, condition and flag must
    // exist before the thread uses them.
    std::thread m_thread;
};

// Releases one GObject reference at the end of its scope. A copy would release the same reference
// again, so pass the raw pointer instead.
template <typename T>
struct GPtr {
    T* p = nullptr;
    ~GPtr() {
        if (p) g_object_unref(p);
    }
};

// Finds (or, with `create`, makes) the key in the default collection. Never
// unlocks anything: a locked or missing collection counts as no Secret Service.
KeyResult key_from_secret_service(Key& key, bool create, std::chrono::milliseconds timeout) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return std::unexpected("no session bus");
    GPtr<GCancellable> cancellable{g_cancellable_new()};
    // One deadline spans all the calls below. Declared after the cancellable, it is destroyed
    // first, so its thread has ended before the cancellable is released.
    Deadline deadline(cancellable.p, timeout);
    GError* error = nullptr;
    GPtr<SecretService> service{secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable.p, &error)};
    if (!service.p) {
        g_clear_error(&error);
        return std::unexpected("Secret Service unavailable");
    }
    GPtr<SecretCollection> collection{
        secret_collection_for_alias_sync(service.p, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable.p, &error)};
    if (!collection.p || secret_collection_get_locked(collection.p)) {
        g_clear_error(&error);
        return std::unexpected("Secret Service has no unlocked default collection");
    }
    // The same attributes serve the search and the store, so a key saved here is one that a later
    // search finds.
    GHashTable* attributes = secret_attributes_build(key_schema(), "purpose", kPurpose, nullptr);
    GList* items = secret_service_search_sync(service.p, key_schema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                                              cancellable.p, &error);
    KeyResult result = std::unexpected("Secret Service search failed");
    // A failed search does not prove that the key is missing, so it must not lead to creation:
    // storing under the same attributes would replace an existing key.
    if (!error) {
        result = std::unexpected("no key in the Secret Service");
        for (GList* it = items; it; it = it->next) {
            SecretValue* value = secret_item_get_secret(SECRET_ITEM(it->data));
            if (!value) continue;
            gsize length = 0;
            const gchar* data = secret_value_get(value, &length);
            // The key is kept as 64 hex digits. Another length or a character that is not hex
            // passes the item over.
            if (length == kKeySize * 2 && sodium_hex2bin(key.bytes.data(), kKeySize, data, length, nullptr, nullptr,
                                                         nullptr) == 0) {
                result = {};
            }
            secret_value_unref(value);
            if (result) break;
        }
        if (!result && create) {
            randombytes_buf(key.bytes.data(), kKeySize);
            // 64 digits and the terminating zero that sodium_bin2hex writes; only the digits are
            // stored.
            std::array<char, kKeySize * 2 + 1> hex{};
            sodium_bin2hex(hex.data(), hex.size(), key.bytes.data(), kKeySize);
            SecretValue* value = secret_value_new(hex.data(), kKeySize * 2, "text/plain");
            if (secret_service_store_sync(service.p, key_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                          "Quillora data protection key", value, cancellable.p, &error)) {
                result = {};
            } else {
                result = std::unexpected("key could not be stored in the Secret Service");
            }
            secret_value_unref(value);
            sodium_memzero(hex.data(), hex.size());
        }
    }
    g_clear_error(&error);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    return result;
}
#else
// Fails at once, so protect_data goes on to the key file, while a blob marked as sealed through
// the Secret Service does not open in such a build.
KeyResult key_from_secret_service(Key&, bool, std::chrono::milliseconds) {
    return std::unexpected("built without Secret Service support");
}
#endif

KeyResult load_key(KeySource source, Key& key, bool create, const ProtectOptions& options) {
    if (source == KeySource::SecretService) {
        if (!options.use_secret_service) return std::unexpected("Secret Service not used");
        return key_from_secret_service(key, create, options.secret_service_timeout);
    }
    return key_from_file(key, create);
}

}  // namespace

std::expected<std::string, std::string> key_file_path() {
    auto dir = app_config_dir();
    if (!dir) return std::unexpected(dir.error());
    return (*dir / "data-protection.key").string();
}

std::expected<std::vector<std::uint8_t>, std::string> protect_data(std::span<const std::uint8_t> plain,
                                                                   const ProtectOptions& options) {
    if (!sodium_ready()) return std::unexpected("libsodium could not start");
    Key key;
    KeySource source = KeySource::SecretService;
    // Any failure here, such as no bus, a locked collection or a timeout, leads to the key file.
    // Only the key file's error reaches the caller.
    if (!load_key(source, key, true, options)) {
        source = KeySource::KeyFile;
        if (auto loaded = load_key(source, key, true, options); !loaded) return std::unexpected(loaded.error());
    }
    // A 10-byte secret takes 5 + 24 + 10 + 16 = 55 bytes.
    std::vector<std::uint8_t> blob(kHeaderSize + kNonceSize + plain.size() + kTagSize);
    std::copy(kMagic.begin(), kMagic.end(), blob.begin());
    // Must be set before the encryption, which authenticates the header as it stands at that
    // moment.
    blob[kMagic.size()] = static_cast<std::uint8_t>(source);
    unsigned char* nonce = blob.data() + kHeaderSize;
    randombytes_buf(nonce, kNonceSize);
    unsigned long long sealed = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceSize, &sealed, plain.data(), plain.size(), blob.data(),
                                               kHeaderSize, nullptr, nonce, key.bytes.data());
    blob.resize(kHeaderSize + kNonceSize + sealed);
    return blob;
}

// Looks at the header alone, so an answer does not show that the blob is intact; only decryption
// does.
std::optional<KeySource> sealed_key_source(std::span<const std::uint8_t> blob) {
    if (blob.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), blob.begin())) return std::nullopt;
    const auto source = static_cast<KeySource>(blob[kMagic.size()]);
    // The cast accepts any byte value, so unknown ones are sorted out here.
    if (source != KeySource::SecretService && source != KeySource::KeyFile) return std::nullopt;
    return source;
}

std::expected<std::vector<std::uint8_t>, std::string> unprotect_data(std::span<const std::uint8_t> blob,
                                                                     const ProtectOptions& options) {
    if (!sodium_ready()) return std::unexpected("libsodium could not start");
    const auto source = sealed_key_source(blob);
    if (!source) return std::unexpected("unknown format");
    // The least is 5 + 24 + 16 = 45 bytes, an empty secret. Without this check the size
    // subtractions below could wrap around.
    if (blob.size() < kHeaderSize + kNonceSize + kTagSize) return std::unexpected("blob is cut short");
    Key key;
    if (auto loaded = load_key(*source, key, false, options); !loaded) return std::unexpected(loaded.error());
    const unsigned char* nonce = blob.data() + kHeaderSize;
    const std::size_t sealed = blob.size() - kHeaderSize - kNonceSize;
    std::vector<std::uint8_t> plain(sealed - kTagSize);
    unsigned long long opened = 0;
    // Checks the tag over ciphertext and header, so a wrong key and a changed byte both end here.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &opened, nullptr, nonce + kNonceSize, sealed,
                                                   blob.data(), kHeaderSize, nonce, key.bytes.data()) != 0) {
        return std::unexpected("blob does not open with this user's key");
    }
    plain.resize(opened);
    return plain;
}

}  // namespace quillora::platform
