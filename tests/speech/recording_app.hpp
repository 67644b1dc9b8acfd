/*
 * Drives the real command dispatcher without windows or an event loop. call() parses the
 * arguments, hands the call to dispatch_command and blocks on a future that the responder fills,
 * usually from a thread started by spawn or spawn_blocking. Emitted events and window lookups can
 * arrive from those threads, so one mutex guards both records and the readers return copies.
 */
#pragma once

// An application without a toolkit for tests of the command wiring: async
// and blocking work run on threads of their own, events and window lookups
// are recorded, and a call's answer can be awaited.

#include <future>
#include <mutex>
#include <thread>

#include "framework/app.hpp"
#include "lib/lib.hpp"

namespace quillora::test {

class RecordingApp final : public framework::App {
public:
    struct Event {
        std::string target;  // a window label, or "*" for every window
        std::string name;
        Json payload;
    };
    // The pointers are stored as they are and the app never frees them, so the caller must keep
    // each state alive as long as the app.
    explicit RecordingApp(std::vector<std::pair<std::type_index, void*>> states)
        : App(std::make_shared<const framework::AppContext>(), {"quillora"}) {
        for (auto& [t, p] : states) m_states.emplace(t, p);
    }
    std::shared_ptr<framework::Window> window(std::string_view label) override {
        std::lock_guard lock(m_mutex);
        m_lookups.emplace_back(label);
        // The lookup is recorded but finds nothing, so code under test takes its path for a
        // missing window.
        return nullptr;
    }
    std::vector<std::shared_ptr<framework::Window>> windows() override { return {}; }
    std::expected<std::shared_ptr<framework::Window>, std::string> create_window(const framework::WindowConfig&) override {
        return std::unexpected(std::string("no windows here"));
    }
    void emit(std::string event, OrderedJson payload) override { record("*", std::move(event), payload); }
    void emit_to(std::string label, std::string event, OrderedJson payload) override {
        record(std::move(label), std::move(event), payload);
    }
    // A detached thread is never joined, so whatever a task uses, this app included, must outlive
    // it.
    void spawn(framework::Task task) override { std::thread(std::move(task)).detach(); }
    void spawn_blocking(framework::Task task) override { std::thread(std::move(task)).detach(); }
    // Drops the call and never answers its responder; tests go through call() instead.
    void handle_call(std::string_view, bool, std::string, framework::CallArgs, framework::Responder) override {}
    [[noreturn]] void run() override { std::abort(); }

    std::vector<Event> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> window_lookups() {
        std::lock_guard lock(m_mutex);
        return m_lookups;
    }

    struct Outcome {
        bool ok = false;
        Json value;
    };
    // Dispatches one call from window `main` and waits for its answer.
    Outcome call(const std::string& name, const std::string& args_text) {
        auto args = framework::CallArgs::parse(args_text);
        if (!args) return {false, Json("unparsable arguments")};
        // Shared with the responder, so an answer that comes after the timeout still has a promise
        // to fill. Answering the same call twice would throw from set_value.
        auto answer = std::make_shared<std::promise<Outcome>>();
        auto future = answer->get_future();
        framework::CommandCall c{name, *args, "main", {},
                                 framework::Responder::from_function([answer](bool ok, const Json& value) {
                                     answer->set_value({ok, value});
                                 })};
        if (!lib::dispatch_command(*this, c)) return {false, Json("not taken")};
        // A command that never answers becomes a failed outcome after 30 seconds and does not hang
        // the test run.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {false, Json("no answer")};
        return future.get();
    }

private:
    void record(std::string target, std::string name, const OrderedJson& payload) {
        std::lock_guard lock(m_mutex);
        // Goes through text to turn the ordered JSON into the type that Event holds.
        m_events.push_back({std::move(target), std::move(name), Json::parse(payload.dump())});
    }
    std::mutex m_mutex;
    std::vector<Event> m_events;
    std::vector<std::string> m_lookups;
};

}  // namespace quillora::test
