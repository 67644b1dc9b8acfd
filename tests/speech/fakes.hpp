#pragma once

// Test doubles for dictation: latches, a blocking pool whose tasks the test
// starts by hand, engines that log what was done to them, and a clock whose
// time passes only when the test says so.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "speech/blocking.hpp"
#include "speech/engine.hpp"
#include "speech_offline/clock.hpp"

namespace quillora::test {

class Latch {
public:
    void release() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_open; });
    }
    bool is_open() {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// A record of events in the order they happened; waits for one to appear.
class Log {
public:
    void add(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
        m_cv.notify_all();
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    void await(const std::string& entry) {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_entries;
};

// Tasks wait until the test starts them, each on a thread of its own.
class ManualPool {
public:
    speech::BlockingPoster poster() {
        return [this](std::function<void()> task) {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
            m_cv.notify_all();
        };
    }
    void await_tasks(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_tasks.size() >= count; });
    }
    void run(std::size_t index) {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_tasks.size() > index; });
        std::thread(m_tasks[index]).detach();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::function<void()>> m_tasks;
};

// Time stands still until advance(); waits poll it every 2 ms of real time.
class FakeClock final : public speech_offline::Clock {
public:
    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::milliseconds limit,
                  const std::function<bool()>& ready) override {
        std::chrono::milliseconds deadline;
        {
            std::lock_guard guard(m_mutex);
            deadline = m_now + limit;
            ++m_sleepers;
        }
        bool answer = false;
        for (;;) {
            if (ready()) {
                answer = true;
                break;
            }
            {
                std::lock_guard guard(m_mutex);
                if (m_now >= deadline) break;
            }
            cv.wait_for(lock, std::chrono::milliseconds(2));
        }
        std::lock_guard guard(m_mutex);
        --m_sleepers;
        return answer;
    }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard guard(m_mutex);
        m_now += by;
    }
    // Waits (in real time) until `count` waits are in progress.
    void await_sleepers(int count) {
        for (;;) {
            {
                std::lock_guard guard(m_mutex);
                if (m_sleepers >= count) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    std::mutex m_mutex;
    std::chrono::milliseconds m_now{0};
    int m_sleepers = 0;
};

}  // namespace quillora::test
