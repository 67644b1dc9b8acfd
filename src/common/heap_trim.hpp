#pragma once

// Keeps the C library's heaps from holding on to what start-up freed.
//
// glibc raises its trim threshold to twice the largest block it ever mapped
// on its own and then freed; after the start (fonts, style, the first layout)
// the WebKit web process was left holding ~6-10 MB of free heap it never gave
// back, and the host ~1-3 MB. A fixed threshold, glibc's own default, gives
// the free top of a heap back as soon as it is over 128 KB.
//
// The WebKit processes are started by WebKit from this process's
// environment, so they take the setting from GLIBC_TUNABLES; this process
// sets it for itself with mallopt. Programs started for the user (a browser
// for a link) are given the environment the program was started with.

#include <cstddef>
#include <optional>
#include <string>

namespace quillora::common {

inline constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
inline constexpr std::size_t kHeapTrimThreshold = 128 * 1024;

// The tunables text with the trim threshold added to `current` (null when
// the variable is unset), or nothing when `current` already chooses a trim
// threshold of its own, which is left as it is.
std::optional<std::string> tunables_with_trim(const char* current);

// Sets the threshold for this process and, through the environment, for the
// processes it starts. Call first in main, before any thread exists (it
// changes the environment).
void keep_heaps_trimmed();

// The value GLIBC_TUNABLES had before keep_heaps_trimmed changed it: unset
// (nullopt) or the text, or nothing to restore when it was left as it was.
struct TunablesBefore {
    bool changed = false;
    std::optional<std::string> value;
};
TunablesBefore tunables_before_trim();

}  // namespace quillora::common
