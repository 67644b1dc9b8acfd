#include "common/heap_trim.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string_view>

namespace quillora::common {

namespace {

TunablesBefore g_before;

constexpr std::string_view kTrimTunable = "glibc.malloc.trim_threshold=";

}  // namespace

std::optional<std::string> tunables_with_trim(const char* current) {
    const std::string setting = std::string(kTrimTunable) + std::to_string(kHeapTrimThreshold);
    if (!current || !*current) return setting;
    const std::string_view text(current);
    // Tunables are "name=value" pairs joined by ':'.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        if (text.substr(start, end - start).starts_with(kTrimTunable)) return std::nullopt;
        start = end + 1;
    }
    return std::string(text) + ":" + setting;
}

void keep_heaps_trimmed() {
    const char* current = std::getenv(kTunablesVariable);
    const auto tunables = tunables_with_trim(current);
    if (!tunables) return;  // the user's own threshold, already in force here
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTrimThreshold));
    g_before.changed = true;
    if (current) g_before.value = current;
    setenv(kTunablesVariable, tunables->c_str(), 1);
}

TunablesBefore tunables_before_trim() { return g_before; }

}  // namespace quillora::common
