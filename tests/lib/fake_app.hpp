/*
 * Supplies a stub App whose state table is filled by the test. Emitted events and handle_call are
 * dropped without a trace, so a call sent that way gets no answer.
 */
#pragma once

// An application without GTK, for unit tests of the dispatcher: async work
// runs inline, windows do not exist.

#include "framework/app.hpp"

namespace quillora::test {

class FakeApp final : public framework::App {
public:
    // The pointers are not owned: each must stay valid while the app is used and point to an
    // object of the type it is listed under.
    explicit FakeApp(std::vector<std::pair<std::type_index, void*>> states = {})
        : App(std::make_shared<const framework::AppContext>(), {"quillora"}) {
        for (auto& [t, p] : states) m_states.emplace(t, p);
    }
    std::shared_ptr<framework::Window> window(std::string_view) override { return nullptr; }
    std::vector<std::shared_ptr<framework::Window>> windows() override { return {}; }
    std::expected<std::shared_ptr<framework::Window>, std::string> create_window(const framework::WindowConfig&) override {
        return std::unexpected(std::string("no windows here"));
    }
    void emit(std::string, OrderedJson) override {}
    void emit_to(std::string, std::string, OrderedJson) override {}
    // The task has finished by the time spawn returns.
    void spawn(framework::Task task) override { task(); }
    void spawn_blocking(framework::Task task) override { task(); }
    void handle_call(std::string_view, bool, std::string, framework::CallArgs, framework::Responder) override {}
    [[noreturn]] void run() override { std::abort(); }
};

}  // namespace quillora::test
