/*
 * Turns the outcomes of the loopback listener and of the Apple sign-in into command answers: an
 * error sentence passes through, success becomes JSON. Start and cancel both reach the login state
 * through login_access, so they work on the same generation and listener_active. The start answers
 * with the redirect address at once; the callback or the timeout follows later as an event.
 */
#include "lib/commands/oauth_commands.hpp"

#include "apple_auth/apple_auth.hpp"
#include "oauth/listener.hpp"
#include "system/quit.hpp"

namespace quillora::lib {

namespace {
oauth::LoginAccess login_access(OAuthAccess& oauth) { return {oauth.generation, oauth.listener_active}; }
}  // namespace

Answer start_oauth_loopback(App& app, OAuthAccess& oauth) {
    // The hooks are moved into the listener and hold app by reference, so app must outlive the
    // listening.
    oauth::ListenerHooks hooks{
        .on_callback =
            [&app](const std::string& url) {
                app.emit_to("main", oauth::kCallbackEvent, Json(url));
                app.run_on_ui([&app] { system::show_main_window(app); });
            },
        .on_timeout = [&app] { app.emit(oauth::kTimeoutEvent, Json(nullptr)); },
    };
    auto redirect = oauth::start_oauth_loopback(login_access(oauth), std::move(hooks),
                                                [&app](std::function<void()> task) { app.spawn_blocking(std::move(task)); });
    if (!redirect) return std::unexpected(std::move(redirect.error()));
    return Json{{"redirectUri", std::move(*redirect)}};
}

Answer cancel_oauth_loopback(App&, OAuthAccess& oauth) {
    auto done = oauth::cancel_oauth_loopback(login_access(oauth));
    if (!done) return std::unexpected(std::move(done.error()));
    return Json(nullptr);
}

Answer apple_reauthorize(App&) {
    auto done = apple_auth::apple_reauthorize();
    if (!done) return std::unexpected(std::move(done.error()));
    return Json(nullptr);
}

}  // namespace quillora::lib
