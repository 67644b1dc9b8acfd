/*
 * Hands tasks to GLib's default main context or to a pool whose detached threads start on demand
 * and leave after ten seconds without work.
 */
#include "framework/runtime.hpp"

#include <glib.h>

#include <chrono>

#include "common/failure.hpp"

namespace quillora::framework {

void post_ui(Task task) {
    auto* boxed = new Task(std::move(task));
    // On the thread that owns the default context the task runs at once, inside this call, so
    // callers must not count on a delay.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<Task*>(data); });
}

ThreadPool::ThreadPool(std::size_t max_threads) : m_max(max_threads == 0 ? 1 : max_threads) {}

void ThreadPool::spawn(Task task) {
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
        // With one idle thread and two queued tasks, 1 < 2 starts another thread, up to m_max.
        if (m_idle < m_queue.size() && m_live < m_max) {
            ++m_live;
            start = true;
        }
    }
    // Detached threads keep using this pool, so it has to outlive them.
    if (start) std::thread([this] { work(); }).detach();
    else m_ready.notify_one();
}

std::size_t ThreadPool::live_threads() {
    std::lock_guard lock(m_mutex);
    return m_live;
}

void ThreadPool::work() {
    using namespace std::chrono_literals;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            ++m_idle;
            const bool got = m_ready.wait_for(lock, 10s, [this] { return !m_queue.empty(); });
            --m_idle;
            if (!got) {
                --m_live;
                return;
            }
        }
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        // An exception leaving a detached thread would end the process. The lock is free here, so
        // a task may call spawn().
        try {
            task();
        } catch (...) {
            log_failure("pool task", std::current_exception());
        }
        lock.lock();
    }
}

}  // namespace quillora::framework
