#include "common/heap_trim.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillora::common {
namespace {

TEST(HeapTrim, TunablesGainTheTrimThresholdUnlessTheUserChoseOne) {
    struct Case {
        const char* current;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.trim_threshold=131072"},
        {"", "glibc.malloc.trim_threshold=131072"},
        // The user's other tunables are kept, in their order.
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.trim_threshold=131072"},
        {"glibc.malloc.arena_max=2:glibc.pthread.rseq=0",
         "glibc.malloc.arena_max=2:glibc.pthread.rseq=0:glibc.malloc.trim_threshold=131072"},
        // A threshold of the user's own, anywhere in the list, wins.
        {"glibc.malloc.trim_threshold=0", std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.trim_threshold=999999", std::nullopt},
        // Names that only look alike are not the threshold.
        {"glibc.malloc.trim_thresholds=1", "glibc.malloc.trim_thresholds=1:glibc.malloc.trim_threshold=131072"},
        {"xglibc.malloc.trim_threshold=1", "xglibc.malloc.trim_threshold=1:glibc.malloc.trim_threshold=131072"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tunables_with_trim(c.current), c.expected) << (c.current ? c.current : "(unset)");
}

}  // namespace
}  // namespace quillora::common
