// Runs one sign-in listener with the real 180-second limit and reports when
// its time-out event came; not part of the test suite (it takes three
// minutes). Run: build/tests/oauth/oauth_full_limit_run
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "oauth/listener.hpp"

using namespace quillora;

int main() {
    static std::atomic<std::uint64_t> generation{0};
    static PoisonableLocked<bool> active{false};
    static std::mutex mutex;
    static std::condition_variable cv;
    static bool timed_out = false;
    const auto began = std::chrono::steady_clock::now();
    auto redirect = oauth::start_oauth_loopback(
        {generation, active},
        {[](const std::string&) { std::puts("unexpected callback"); },
         [] {
             std::lock_guard lock(mutex);
             timed_out = true;
             cv.notify_all();
         }},
        [](std::function<void()> task) { std::thread(std::move(task)).detach(); });
    if (!redirect) {
        std::printf("start failed: %s\n", redirect.error().c_str());
        return 1;
    }
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(200), [] { return timed_out; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("time-out event: %s after %.2f s; listener active: %s\n", timed_out ? "yes" : "no", seconds,
                **active.lock() ? "yes" : "no");
    return timed_out && seconds >= 180.0 && seconds < 181.0 ? 0 : 1;
}
