/*
 * Checks that build_context_on_thread runs the given builder on a separate thread, hands its
 * context back, and turns an exception into an error result instead of letting it escape.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "lib/context_thread.hpp"

using namespace quillora;

TEST(ContextThread, BuildsOnItsOwnNamedThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    std::string name;
    pthread_t builder{};
    // Runs on the new thread and writes the test's locals by reference; they are read only after
    // the call has returned a result.
    auto result = lib::build_context_on_thread({}, [&](framework::AssetTable) {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        builder = pthread_self();
        framework::AppContext ctx;
        ctx.config.product_name = "built";
        return ctx;
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->config.product_name, "built");
    EXPECT_EQ(stack, 8u * 1024 * 1024);
    EXPECT_EQ(name, "app-context");
    EXPECT_FALSE(pthread_equal(builder, pthread_self()));
}

TEST(ContextThread, FailureOnTheThreadIsReported) {
    auto result = lib::build_context_on_thread({}, [](framework::AssetTable) -> framework::AppContext {
        // The exception's what() text ends up after the fixed sentence in error().
        throw std::logic_error("bad constant");
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the generated application context failed during creation: bad constant");
}
