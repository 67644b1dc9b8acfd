#pragma once

// Threads of the framework: the UI thread (the GTK main loop), a fixed worker
// pool for async commands, and a growable pool for blocking work.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillora::framework {

using Task = std::function<void()>;

// Runs `task` on the UI thread (the thread that runs the GTK main loop).
// Safe to call from any thread; from the UI thread it runs on a later turn.
void post_ui(Task task);

// A fixed set of worker threads taking tasks in order of arrival, started by
// the first task (so that start-up does not wait for them). Threads are
// detached and live for the whole process; so must the pool (never destroy one).
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    void spawn(Task task);
    std::size_t thread_count() const { return m_threads; }

private:
    void work();
    std::size_t m_threads;
    std::once_flag m_started;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Task> m_queue;
};

// Blocking work: an idle thread takes the task, or a new thread starts (up to
// `max_threads`, after which tasks queue). Idle threads end after a while.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = 512);
    void spawn(Task task);
    std::size_t live_threads();

private:
    void work();
    std::size_t m_max;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Task> m_queue;
    std::size_t m_live = 0;
    std::size_t m_idle = 0;
};

}  // namespace quillora::framework
