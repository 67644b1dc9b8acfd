#pragma once

// The one-shot loopback listener that receives the browser's sign-in
// callback on 127.0.0.1:53682. The managed state (generation counter and
// listener-active flag) is passed in by reference and must live as long as
// any listener thread, i.e. for the whole process.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "common/poison_lock.hpp"
#include "speech/blocking.hpp"

namespace quillora::oauth {

using speech::BlockingPoster;
using std::chrono::milliseconds;

inline constexpr const char* kLockFailed = "Login listener lock failed.";
inline constexpr const char* kInProgress = "Another browser login is in progress. Try again after it finishes.";
inline constexpr const char* kPortUnavailable = "The local login port is unavailable. Close the other login and retry.";
inline constexpr const char* kCouldNotStart = "Login listener could not start.";

inline constexpr const char* kCallbackEvent = "desktop-oauth-callback";
inline constexpr const char* kTimeoutEvent = "desktop-oauth-timeout";

struct LoginAccess {
    std::atomic<std::uint64_t>& generation;
    PoisonableLocked<bool>& active;
};

struct ListenerTimes {
    milliseconds limit{180'000};
    milliseconds idle_pause{100};    // longest wait for a connection between checks
    milliseconds read_timeout{2'000};
    // A connection is judged on what it sent by then, so a client that
    // drips bytes cannot hold a place for long.
    milliseconds connection_deadline{5'000};
    // Connections served side by side; beyond it the longest open one is
    // closed without a reply.
    std::size_t max_connections = 32;
    int bind_attempts = 30;
    milliseconds bind_pause{100};
};

struct ListenerHooks {
    // An accepted callback: the callback URL, for window `main` only (it
    // carries the authorisation code), and bring that window forward.
    std::function<void(const std::string& callback_url)> on_callback;
    // The listener stopped without a callback while still the current one.
    std::function<void()> on_timeout;
};

// Starts a listener thread the way std::thread does; throws std::system_error
// when no thread can be started.
using ThreadStarter = std::function<void(std::function<void()>)>;
void start_detached_thread(std::function<void()> body);

// Answers the redirect URI "http://127.0.0.1:53682/auth/<32 hex digits>" or
// one of the four sentences above.
std::expected<std::string, std::string> start_oauth_loopback(LoginAccess access, ListenerHooks hooks,
                                                             const BlockingPoster& post, ListenerTimes times = {},
                                                             const ThreadStarter& start_thread = start_detached_thread);

// Ends the current listener without an event; answers kLockFailed when the
// flag's lock is broken (the generation has moved on regardless).
std::expected<void, std::string> cancel_oauth_loopback(LoginAccess access);

// A listening socket on 127.0.0.1:53682 (SO_REUSEADDR, never SO_REUSEPORT),
// after at most `attempts` tries `pause` apart; nothing when all failed.
std::optional<int> bind_login_listener(int attempts, milliseconds pause);

}  // namespace quillora::oauth
