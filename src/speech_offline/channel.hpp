#pragma once

// An unbounded first-in first-out channel with one sending and one receiving
// end. A receiver learns when the sending end is gone; a send to a channel
// whose receiver is gone fails without effect.

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "speech_offline/clock.hpp"

namespace quillora::speech_offline {

template <typename T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    bool sender_alive = true;
    bool receiver_alive = true;
    // Called (under the channel's lock) on every send and when the sender
    // goes, so a receiver busy with other waits can look at once.
    std::function<void()> waker;

    void notify_locked() {
        changed.notify_all();
        if (waker) waker();
    }
};

template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<ChannelCore<T>> core) : m_core(std::move(core)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
        if (!m_core) return;
        std::lock_guard lock(m_core->mutex);
        m_core->sender_alive = false;
        m_core->notify_locked();
    }
    bool send(T value) {
        std::lock_guard lock(m_core->mutex);
        if (!m_core->receiver_alive) return false;
        m_core->queue.push_back(std::move(value));
        m_core->notify_locked();
        return true;
    }

private:
    std::shared_ptr<ChannelCore<T>> m_core;
};

template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : m_core(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
        if (!m_core) return;
        std::lock_guard lock(m_core->mutex);
        m_core->receiver_alive = false;
        m_core->queue.clear();
    }

    // A message, or nothing when none arrived within `limit` or the sender
    // is gone with nothing left to take.
    std::optional<T> receive_for(Clock& clock, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_core->mutex);
        clock.wait_for(lock, m_core->changed, limit,
                       [&] { return !m_core->queue.empty() || !m_core->sender_alive; });
        return take_locked();
    }
    // A message waiting now; `disconnected` tells whether the sender is gone.
    std::optional<T> try_receive(bool& disconnected) {
        std::lock_guard lock(m_core->mutex);
        disconnected = m_core->queue.empty() && !m_core->sender_alive;
        return take_locked();
    }
    // A message or disconnection that came before the waker is reported
    // to it at once.
    void set_waker(std::function<void()> waker) {
        std::lock_guard lock(m_core->mutex);
        m_core->waker = std::move(waker);
        if (m_core->waker && (!m_core->queue.empty() || !m_core->sender_alive)) m_core->waker();
    }

private:
    std::optional<T> take_locked() {
        if (m_core->queue.empty()) return std::nullopt;
        T value = std::move(m_core->queue.front());
        m_core->queue.pop_front();
        return value;
    }
    std::shared_ptr<ChannelCore<T>> m_core;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace quillora::speech_offline
