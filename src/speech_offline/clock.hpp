#pragma once

// Timed waits of the offline sessions go through a Clock, so that tests can
// let time pass without sleeping.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quillora::speech_offline {

class Clock {
public:
    virtual ~Clock() = default;
    // Waits on `cv` (with `lock` held) until `ready` answers true or `limit`
    // has passed; answers `ready()` at the end.
    virtual bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::chrono::milliseconds limit, const std::function<bool()>& ready) = 0;
};

class SteadyClock final : public Clock {
public:
    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::milliseconds limit,
                  const std::function<bool()>& ready) override {
        return cv.wait_for(lock, limit, ready);
    }
};

}  // namespace quillora::speech_offline
