#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace quillora {

// A mutex that becomes unusable ("poisoned") when a holder fails: if the guard
// is destroyed while an exception unwinds through it, or the holder calls
// poison(), every later lock() answers nullopt. Callers map that to their own
// sentence ("Storage lock failed.").
class PoisonableMutex {
public:
    class Guard {
    public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard(Guard&& other) noexcept
            : m_owner(other.m_owner), m_lock(std::move(other.m_lock)), m_exceptions(other.m_exceptions) {
            other.m_owner = nullptr;
        }
        ~Guard() {
            if (m_owner && std::uncaught_exceptions() > m_exceptions) m_owner->m_poisoned.store(true);
        }
        void poison() {
            if (m_owner) m_owner->m_poisoned.store(true);
        }

    private:
        friend class PoisonableMutex;
        Guard(PoisonableMutex* owner, std::unique_lock<std::mutex> lock)
            : m_owner(owner), m_lock(std::move(lock)), m_exceptions(std::uncaught_exceptions()) {}
        PoisonableMutex* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    [[nodiscard]] std::optional<Guard> lock() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_poisoned.load()) return std::nullopt;
        return Guard(this, std::move(lock));
    }

    bool is_poisoned() const { return m_poisoned.load(); }
    void poison_for_test() { m_poisoned.store(true); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned{false};
};

// A poisonable lock around a value (like ReminderAccess's cached store).
template <typename T>
class PoisonableLocked {
public:
    class Access {
    public:
        T& operator*() { return *m_value; }
        T* operator->() { return m_value; }
        void poison() { m_guard.poison(); }

    private:
        friend class PoisonableLocked;
        Access(PoisonableMutex::Guard guard, T* value) : m_guard(std::move(guard)), m_value(value) {}
        PoisonableMutex::Guard m_guard;
        T* m_value;
    };

    PoisonableLocked() = default;
    explicit PoisonableLocked(T initial) : m_value(std::move(initial)) {}

    [[nodiscard]] std::optional<Access> lock() {
        auto guard = m_mutex.lock();
        if (!guard) return std::nullopt;
        return Access(std::move(*guard), &m_value);
    }

    bool is_poisoned() const { return m_mutex.is_poisoned(); }
    void poison_for_test() { m_mutex.poison_for_test(); }

private:
    PoisonableMutex m_mutex;
    T m_value{};
};

}  // namespace quillora
