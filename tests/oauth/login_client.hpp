#pragma once

// Clients of the sign-in listener for tests: a raw socket that sends bytes
// (at once or dripped) and reads the reply, and curl.

#include <chrono>
#include <optional>
#include <string>

namespace quillora::test {

// Connects to 127.0.0.1:53682; -1 when nothing listens.
int connect_login_port();
// Sends `bytes`; with a `drip` pause, one byte at a time (stops early when
// the server closes). Then reads the whole reply until the server closes.
std::string exchange(const std::string& bytes, std::chrono::milliseconds drip = std::chrono::milliseconds(0));
// Reads until the server closes the connection (or 20 s pass).
std::string read_all(int fd);
// Whether the server closes the connection without sending a byte (waits up to 20 s).
bool closed_without_reply(int fd);
// `curl -s -i <url>`: the raw reply, head and body.
std::string curl(const std::string& url);
// Debian's Chromium, headless with a fresh profile folder, asking for
// `language`: the document after its scripts ran.
std::string run_browser(const std::string& url, const std::string& language, const std::string& profile);
// Whether 127.0.0.1:53682 can be bound now (nothing listens on it).
bool login_port_free();
// Polls `done` every 10 ms for up to `limit`.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

}  // namespace quillora::test

#include <thread>
template <typename F>
bool quillora::test::eventually(F done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}
