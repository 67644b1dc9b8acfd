/*
 * Checks that a lock reports poisoning through an empty lock() result, after its holder leaves by
 * an exception or calls poison() on the guard.
 */
#include "common/poison_lock.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillora {
namespace {

TEST(PoisonableMutex, PoisonedWhenHolderThrows) {
    PoisonableMutex m;
    { ASSERT_TRUE(m.lock().has_value()); }
    try {
        // g is still alive when the throw leaves this block, so it is destroyed during unwinding.
        auto g = m.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(m.is_poisoned());
    EXPECT_FALSE(m.lock().has_value());
}

TEST(PoisonableLocked, GivesAccessToValueUntilPoisoned) {
    PoisonableLocked<int> v(41);
    {
        auto a = v.lock();
        ASSERT_TRUE(a);
        **a += 1;
    }
    EXPECT_EQ(**v.lock(), 42);
    {
        auto a = v.lock();
        a->poison();
    }
    EXPECT_FALSE(v.lock().has_value());
}

}  // namespace
}  // namespace quillora
