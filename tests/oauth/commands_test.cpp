/*
 * Drives the sign-in commands through a recording app: it starts the loopback listener, sends it a
 * callback over real HTTP and follows the resulting event to its window. It then starts and
 * cancels a second listener, and calls a command that answers "unavailable". The steps share one
 * app and one port, so their order matters.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include "lib/states.hpp"
#include "login_client.hpp"
#include "oauth/callback.hpp"
#include "oauth/listener.hpp"
#include "speech/recording_app.hpp"

using namespace quillora;

// The sign-in commands as the dispatcher runs them: the callback goes to
// window `main` only (it carries the authorisation code) and brings that
// window forward.
TEST(SignInCommands, CallbackEventGoesToMainOnly) {
    auto* oauth = new lib::OAuthAccess;
    test::RecordingApp app({{std::type_index(typeid(lib::OAuthAccess)), oauth}});

    auto started = app.call("start_oauth_loopback", "{}");
    ASSERT_TRUE(started.ok) << started.value.dump();
    const std::string redirect = started.value.at("redirectUri").get<std::string>();
    // The first listener is still waiting for its callback, so a second start is refused.
    auto again = app.call("start_oauth_loopback", "{}");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, Json(oauth::kInProgress));

    EXPECT_EQ(test::curl(redirect + "?code=abc"), oauth::ok_reply());
    // Polled, because the browser's reply may arrive before the event is recorded.
    ASSERT_TRUE(test::eventually([&] { return !app.events().empty(); }));
    auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "main");
    EXPECT_EQ(events[0].name, "desktop-oauth-callback");
    EXPECT_EQ(events[0].payload, Json(redirect + "?code=abc"));
    // Bringing the window forward is posted to the UI thread.
    EXPECT_TRUE(test::eventually([&] {
        // Runs what is queued without blocking (FALSE), as the test has no main loop of its own to
        // do so.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        auto lookups = app.window_lookups();
        return std::find(lookups.begin(), lookups.end(), "main") != lookups.end();
    }));

    // The next start needs the port that the finished listener held.
    ASSERT_TRUE(test::eventually([] { return test::login_port_free(); }));
    ASSERT_TRUE(app.call("start_oauth_loopback", "{}").ok);
    auto cancelled = app.call("cancel_oauth_loopback", "{}");
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.value, Json(nullptr));
    EXPECT_TRUE(test::eventually([] { return test::login_port_free(); }));

    auto apple = app.call("apple_reauthorize", "{}");
    EXPECT_FALSE(apple.ok);
    EXPECT_EQ(apple.value, Json("unavailable"));
}
