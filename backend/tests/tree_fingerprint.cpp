/*
 * Turns a folder tree into a map of one-line descriptions and compares two such maps as text, so a
 * caller takes one map before an operation, one after, and diffs them.
 */
#include "tree_fingerprint.hpp"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "tokens.hpp"

namespace quillora::backend::testing {
namespace {

std::string describe(const std::filesystem::path& path) {
    struct stat st {};
    // lstat describes a link itself; stat would report its target, and the link branch below would
    // not be reached.
    if (::lstat(path.c_str(), &st) != 0) return "unreadable";
    std::ostringstream out;
    // Only the mode is octal: 0644 owned by 1000:1000 gives "644 1000:1000 ". Without the switch
    // back to decimal, the ids and the later size would print in octal too.
    out << std::oct << (st.st_mode & 07777) << std::dec << " " << st.st_uid << ":" << st.st_gid << " ";
    if (S_ISDIR(st.st_mode)) {
        out << "folder";
    } else if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        out << "link -> " << std::filesystem::read_symlink(path, ec).string();
    } else if (S_ISREG(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        out << "file " << st.st_size << " " << sha256_hex(bytes.str());
    } else {
        out << "other " << (st.st_mode & S_IFMT);
    }
    return out.str();
}

}  // namespace

TreeFingerprint tree_fingerprint(const std::filesystem::path& root) {
    TreeFingerprint out;
    out["."] = describe(root);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        out[std::filesystem::relative(it->path(), root).generic_string()] = describe(it->path());
    }
    return out;
}

std::string tree_difference(const TreeFingerprint& before, const TreeFingerprint& after) {
    std::string out;
    for (const auto& [path, was] : before) {
        auto now = after.find(path);
        if (now == after.end()) out += "removed " + path + " (" + was + ")\n";
        else if (now->second != was) out += "changed " + path + ": " + was + " -> " + now->second + "\n";
    }
    // The first pass walks only the old paths, so new ones need this second pass; a renamed entry
    // shows up as one removed and one added.
    for (const auto& [path, is] : after) {
        if (!before.contains(path)) out += "added " + path + " (" + is + ")\n";
    }
    return out;
}

}  // namespace quillora::backend::testing
