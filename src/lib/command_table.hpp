#pragma once

// The program's one command table: each command's name, the thread its body
// runs on, its argument decoder, and the answer for a body that ends
// abnormally. The dispatcher, command_names() and the permission manifest
// (through command_names()) all read this table.

#include <expected>
#include <functional>
#include <span>
#include <string>

#include "framework/app.hpp"

namespace quillora::lib {

// Where a command's decoding and body run: inline and sync on the UI thread
// inside the call, async as a task of the worker pool.
enum class CommandThread { Inline, Sync, Async };

// A decoded call's body: it answers a value, or (for large answers) answers
// through the responder itself.
struct CommandRun {
    std::function<Answer()> value;
    std::function<void(const framework::Responder&)> respond;

    template <typename F>
        requires(!std::same_as<std::decay_t<F>, CommandRun>)
    explicit CommandRun(F f) : value(std::move(f)) {}
    template <typename F>
    static CommandRun responding(F f) {
        CommandRun run([] { return Answer(); });
        run.value = nullptr;
        run.respond = std::move(f);
        return run;
    }
    void operator()(const framework::Responder& responder) const {
        if (respond) return respond(responder);
        responder.answer(value());
    }
};

using DecodedCommand = std::expected<CommandRun, std::string>;
using CommandDecoder = DecodedCommand (*)(framework::App&, const framework::CallArgs&, const char* name);

struct CommandSpec {
    const char* name;
    CommandThread thread;
    CommandDecoder decode;
    // The answer when the body throws; null for framework::kCommandFailed.
    const char* failure = nullptr;
};

// The table, in the order the names are listed.
std::span<const CommandSpec> command_table();

// A command handler over `table` (which must outlive it): takes exactly the
// names of the table, decodes, runs the body on the command's thread and
// answers. A body that throws is logged and answered with its failure
// sentence; the exception unwinds through the body's locks first, so a
// poisonable lock it held stays broken.
framework::CommandHandler make_dispatcher(std::span<const CommandSpec> table);

}  // namespace quillora::lib
