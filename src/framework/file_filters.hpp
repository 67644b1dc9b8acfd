#pragma once

// The file types a page's file field accepts (its `accept` attribute), as
// the filters of the chooser the host opens for it.

#include <string>
#include <string_view>
#include <vector>

namespace quillora::framework {

struct FileFilterSpec {
    std::string name;
    std::vector<std::string> patterns;    // globs on the file name
    std::vector<std::string> mime_types;  // "type/subtype" or "type/*"

    bool operator==(const FileFilterSpec&) const = default;
};

// The filters for a file field's `accept` value: first one of every type it
// names (the one shown when the chooser opens), then one of all files, since
// the field takes whatever file the user picks. None when it names no type.
// File extensions match in any letter case; unknown tokens are skipped.
std::vector<FileFilterSpec> file_chooser_filters(std::string_view accept);

}  // namespace quillora::framework
