/*
 * Sets malloc's trim threshold in the running process and prepares the environment that later
 * child processes inherit. keep_heaps_trimmed records a variable's earlier state in g_before just
 * ahead of each setenv, and environment_before_trim hands out a copy of that list. Choices the
 * user already made are left alone.
 */
#include "common/heap_trim.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace quillora::common {

namespace {

std::vector<VariableBefore> g_before;

constexpr std::string_view kTrimTunable = "glibc.malloc.trim_threshold=";

}  // namespace

std::optional<std::string> tunables_with_trim(const char* current) {
    const std::string setting = std::string(kTrimTunable) + std::to_string(kHeapTrimThreshold);
    if (!current || !*current) return setting;
    const std::string_view text(current);
    // Tunables are "name=value" pairs joined by ':'.
    for (std::size_t start = 0; start <= text.size();) {
        // The last pair has no ':' after it: npos is cut to the text's size, and start then passes
        // that size and ends the loop.
        const std::size_t end = std::min(text.find(':', start), text.size());
        if (text.substr(start, end - start).starts_with(kTrimTunable)) return std::nullopt;
        start = end + 1;
    }
    return std::string(text) + ":" + setting;
}

void keep_heaps_trimmed() {
    const char* current = std::getenv(kTunablesVariable);
    // Without a result the user's own threshold is already in force here.
    if (const auto tunables = tunables_with_trim(current)) {
        // glibc reads its tunables at process start, so the variable set below cannot change this
        // process.
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTrimThreshold));
        // Copied before setenv, which may invalidate the pointer getenv gave.
        g_before.push_back({kTunablesVariable, current ? std::optional<std::string>(current) : std::nullopt});
        setenv(kTunablesVariable, tunables->c_str(), 1);
    }
    for (const EngineSetting& setting : kCompilerThreadSettings) {
        const std::string name(setting.variable);
        if (std::getenv(name.c_str())) continue;  // the user's own choice
        g_before.push_back({name, std::nullopt});
        setenv(name.c_str(), std::string(setting.value).c_str(), 1);
    }
}

std::vector<VariableBefore> environment_before_trim() { return g_before; }

}  // namespace quillora::common
