#pragma once

// The program's entry and its one-time assembly.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace quillora::lib {

// The launch argument the start-with-login entry passes.
inline constexpr const char* kBackgroundArg = "--background";

// Registers plugins, states and handlers, builds the context on its own
// thread, builds the application and runs the event loop. Never returns.
[[noreturn]] void run(int argc, char** argv);

// The setup step, once the event loop runs and window `main` exists.
std::expected<void, std::string> setup_app(framework::App& app);

// True when one argument, the program path included, is exactly "--background".
bool has_background_arg(const std::vector<std::string>& args);

// Window `main`, or null.
std::shared_ptr<framework::Window> main_window(framework::App& app);

// A second start of the program: show, unminimize and focus `main`.
void on_second_instance(framework::App& app, const std::vector<std::string>& args, const std::string& cwd);

void ignore_menu_event(framework::App& app, const framework::MenuEvent& event);

// The window event handler (close and quit handshake); see setup_hooks.hpp.
void on_window_event(framework::App& app, framework::WindowEvent& event);

// The one command handler: takes every name of the command table, decodes
// its arguments and runs its body. Answers whether it took the call.
bool dispatch_command(framework::App& app, framework::CommandCall& call);

// The names the dispatcher takes, in table order.
const std::vector<std::string>& command_names();

// When the web process gives its memory back, for a stored workspace of
// `workspace_bytes` (0 when there is none). See lib.cpp.
framework::WebMemoryRelease web_memory_for_workspace(std::uintmax_t workspace_bytes);

// Builder with plugins, states and handlers registered in order (used by run
// and by tests that check the order).
framework::Builder make_builder(std::vector<std::string> args);

}  // namespace quillora::lib
