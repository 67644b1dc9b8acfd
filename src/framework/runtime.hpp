#pragma once

// Threads of the framework: the UI thread (the GTK main loop), and pools of
// threads started as needed, one for async commands (at most a thread per
// core) and one for blocking work.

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

// Threads for work off the UI thread: an idle thread takes the task, or a
// new thread starts (up to `max_threads`, after which tasks queue in order of
// arrival). Idle threads end after a while, so a pool holds no thread, nor
// its stack and heap, that its work does not need: a start that runs a few
// calls at once does not keep a thread for every core. Threads are detached;
// the pool must live for the whole process (never destroy one).
class ThreadPool {
public:
    explicit ThreadPool(std::size_t max_threads);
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
