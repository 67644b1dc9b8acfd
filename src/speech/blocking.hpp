#pragma once

// Handing work to the blocking pool and waiting for it, for command bodies
// that must not block a worker of the asynchronous runtime.

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

namespace quillora::speech {

// Puts a task on the blocking pool (the application's spawn_blocking).
using BlockingPoster = std::function<void(std::function<void()>)>;

// Runs `work` through `post` and waits for it. Nothing when the task did not
// complete normally: it threw, it could not be posted, or the pool dropped it
// without running it.
template <typename F>
auto await_blocking(const BlockingPoster& post, F work) -> std::optional<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    try {
        // Only the task holds the promise, so a dropped task breaks it.
        post([promise = std::move(promise), work = std::move(work)]() mutable {
            try {
                promise->set_value(work());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quillora::speech
