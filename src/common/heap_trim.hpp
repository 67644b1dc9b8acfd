#pragma once

// Keeps the C library's heaps from holding on to what start-up freed.
//
// glibc raises its trim threshold to twice the largest block it ever mapped
// on its own and then freed; after the start (fonts, style, the first layout)
// the WebKit web process was left holding ~6-10 MB of free heap it never gave
// back, and the host ~1-3 MB. A fixed threshold, glibc's own default, gives
// the free top of a heap back as soon as it is over 128 KB.
//
// The script engine's compiler threads hold memory too: each keeps a cache of
// the engine's heap that goes back only when the thread ends, about ten
// seconds after its last compilation. The start compiles enough of the
// interface's code to wake three of them, which then held 5-10 MB of the web
// process for those seconds; one thread compiles the same code as soon as
// the start needs it.
//
// The WebKit processes are started by WebKit from this process's
// environment, so they take the settings from GLIBC_TUNABLES and the
// engine's JSC_ variables; this process sets the trim threshold for itself
// with mallopt. Programs started for the user (a browser for a link) are
// given the environment the program was started with.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::common {

inline constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
inline constexpr std::size_t kHeapTrimThreshold = 128 * 1024;

// The tunables text with the trim threshold added to `current` (null when
// the variable is unset), or nothing when `current` already chooses a trim
// threshold of its own, which is left as it is.
std::optional<std::string> tunables_with_trim(const char* current);

// The script engine's options that keep one compiler thread for every tier,
// each set only where the user has not set that variable.
struct EngineSetting {
    std::string_view variable;
    std::string_view value;
};
inline constexpr EngineSetting kCompilerThreadSettings[] = {
    {"JSC_minNumberOfWorklistThreads", "1"}, {"JSC_maxNumberOfWorklistThreads", "1"},
    {"JSC_numberOfBaselineCompilerThreads", "1"}, {"JSC_numberOfDFGCompilerThreads", "1"},
    {"JSC_numberOfFTLCompilerThreads", "1"},
};

// Sets the threshold for this process and, through the environment, the
// threshold and the compiler threads for the processes it starts. Call first
// in main, before any thread exists (it changes the environment).
void keep_heaps_trimmed();

// A variable keep_heaps_trimmed changed and the value it had before: unset
// (nullopt) or the text.
struct VariableBefore {
    std::string name;
    std::optional<std::string> value;
};
// Every variable keep_heaps_trimmed changed, to be put back for programs
// started for the user; none when it left them all as they were.
std::vector<VariableBefore> environment_before_trim();

}  // namespace quillora::common
