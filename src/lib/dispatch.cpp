// The command table's decoders and the dispatcher that runs them.

#include <unordered_map>

#include "common/failure.hpp"
#include "lib/command_table.hpp"

#include "lib/commands/oauth_commands.hpp"
#include "lib/commands/ota_commands.hpp"
#include "lib/commands/reminder_commands.hpp"
#include "lib/commands/secret_commands.hpp"
#include "lib/commands/server_commands.hpp"
#include "lib/commands/shell_commands.hpp"
#include "lib/commands/speech_commands.hpp"
#include "lib/commands/storage_commands.hpp"
#include "lib/commands/widget_commands.hpp"
#include "system/autostart.hpp"
#include "lib/decode.hpp"
#include "lib/lib.hpp"

namespace quillora::lib {
namespace {

using framework::ArgReader;
using framework::CallArgs;
using Run = CommandRun;
using Decoded = DecodedCommand;

// Declares var as the whole std::expected and returns its error from the enclosing function when
// it holds no value, so the value itself is read as *var afterwards. It expands to two statements
// and therefore cannot be the body of an if without braces. The variadic tail lets through commas
// between template arguments, which the preprocessor would otherwise take as separate macro
// arguments, as in the std::map call of d_set_menu_labels.
#define Q_TRY(var, ...)                                     \
    auto var = (__VA_ARGS__);                               \
    if (!var) return std::unexpected(std::move(var.error()))

// Commands without arguments still go through a decoder for uniformity.
template <Answer (*Body)(App&)>
Decoded no_args(App& app, const CallArgs&, const char*) {
    // Body is fixed at compile time, so the closure has only the app reference to hold.
    return Run([&app] { return Body(app); });
}

// The pattern of the decoders that follow: the arguments are read by key, the first failure
// returns before the command's body has run, and the closure holds its own copies of the decoded
// values because these locals are gone by the time the Run is called. The app is held by reference
// and must outlive the Run.
Decoded d_notify(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(title, in.string("title"));
    Q_TRY(body, in.string("body"));
    return Run([&app, t = *title, b = *body] { return notify(app, t, b); });
}
// The stored file's text goes to the page as it is, for one parse there.
Decoded d_read_workspace(App& app, const CallArgs&, const char*) {
    // A responding body gets the responder itself and must answer on both paths, here with the
    // error as JSON or with the text.
    return Run::responding([&app](const framework::Responder& responder) {
        auto text = read_workspace_text(app, app.state<StorageAccess>());
        if (!text) return responder.reject(Json(text.error()));
        responder.resolve_text(std::move(*text));
    });
}
Decoded d_write_workspace(App& app, const CallArgs& a, const char* n) {
    // Both conditions must hold, or text streamed under another key would be stored as the
    // workspace. Calls that do not meet them go on to the JSON form below.
    if (const auto text = a.text_bytes(); text && a.streamed_key == "value") {
        // The body runs at once, inside the call that owns the arguments, so
        // the request's bytes are read where they are instead of copied.
        return Run([&app, text = *text] { return write_workspace_text(app, app.state<StorageAccess>(), text); });
    }
    ArgReader in(a, n);
    Q_TRY(value, in.any("value"));
    return Run([&app, v = *value] { return write_workspace(app, app.state<StorageAccess>(), v); });
}
// The snapshot commands work on SnapshotAccess, not on the StorageAccess of the workspace, and
// their rows are Inline, so they hold up the dispatching thread until they have answered.
Decoded d_read_snapshot(App& app, const CallArgs&, const char*) {
    return Run([&app] { return read_snapshot(app, app.state<SnapshotAccess>()); });
}
Decoded d_write_snapshot(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(value, in.any("value"));
    return Run([&app, v = *value] { return write_snapshot(app, app.state<SnapshotAccess>(), v); });
}
Decoded d_read_auth(App& app, const CallArgs&, const char*) {
    return Run([&app] { return read_auth(app, app.state<StorageAccess>()); });
}
Decoded d_write_auth(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    // The optional is passed on as it is: having no session is not refused here but left to
    // write_auth.
    Q_TRY(session, in.optional_string("session"));
    return Run([&app, s = *session] { return write_auth(app, app.state<StorageAccess>(), s); });
}
Decoded d_read_secret_setting(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(name, in.string("name"));
    return Run([&app, s = *name] { return read_secret_setting(app, app.state<StorageAccess>(), s); });
}
Decoded d_write_secret_setting(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(name, in.string("name"));
    // Only the name is required; an empty value reaches write_secret_setting as an empty optional.
    Q_TRY(value, in.optional_string("value"));
    return Run([&app, s = *name, v = *value] { return write_secret_setting(app, app.state<StorageAccess>(), s, v); });
}
Decoded d_check_cloud_server(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(url, in.string("url"));
    return Run([&app, u = *url] { return check_cloud_server(app, u); });
}
// Only remember is required. Combinations, such as a fingerprint without a url, are not judged
// here and reach set_cloud_server as they came.
Decoded d_set_cloud_server(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(url, in.optional_string("url"));
    Q_TRY(fingerprint, in.optional_string("fingerprint"));
    Q_TRY(remember, in.boolean("remember"));
    return Run([&app, u = *url, f = *fingerprint, r = *remember] { return set_cloud_server(app, u, f, r); });
}
// Reads the three keys that name one attachment, for the save, read, remove and copy decoders. It
// uses the caller's reader, which was built with that command's name, and Q_TRY fits here as well
// because the error type is the same string.
std::expected<AttachmentRef, std::string> attachment_ref(const ArgReader& in) {
    Q_TRY(owner, in.string("ownerId"));
    Q_TRY(task, in.string("taskId"));
    Q_TRY(id, in.string("id"));
    return AttachmentRef{*owner, *task, *id};
}
Decoded d_save_attachment(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(ref, attachment_ref(in));
    Q_TRY(mime, in.string("mimeType"));
    // The reference and the type are decoded before the two paths part, so neither path is reached
    // when one of them fails. The key is checked too, because only a body streamed as "bytes" is
    // the attachment's content.
    if (a.streamed_body && a.streamed_key == "bytes") {
        // The bytes are read from the request as the save writes them.
        return Run([&app, r = *ref, m = *mime, body = a.streamed_body] {
            return save_attachment_streamed(app, app.state<StorageAccess>(), r, m, *body);
        });
    }
    Q_TRY(bytes, in.bytes("bytes"));
    // The closure is mutable so that the body can move the bytes out instead of copying them. That
    // makes this Run good for one call only, which is all run_command makes.
    return Run([&app, args = SaveAttachmentArgs{*ref, *mime, std::move(*bytes)}]() mutable {
        return save_attachment(app, app.state<StorageAccess>(), std::move(args));
    });
}
Decoded d_read_attachment(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(ref, attachment_ref(in));
    return Run::responding([&app, r = *ref](const framework::Responder& responder) {
        // The checked file's content is sent from the open file, not read into memory.
        auto content = open_attachment_content(app, app.state<StorageAccess>(), r);
        if (!content) return responder.reject(Json(content.error()));
        responder.resolve_file(Json{{"mimeType", std::move(content->mime_type)}}, "bytes", std::move(content->bytes));
    });
}
Decoded d_remove_attachment(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(ref, attachment_ref(in));
    return Run([&app, r = *ref] { return remove_attachment(app, app.state<StorageAccess>(), r); });
}
// The reference names the source. For the copy only a task is read, so copy_attachment gets no
// separate owner or id for it.
Decoded d_copy_attachment(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(ref, attachment_ref(in));
    Q_TRY(target, in.string("targetTaskId"));
    return Run([&app, r = *ref, t = *target] { return copy_attachment(app, app.state<StorageAccess>(), r, t); });
}
Decoded d_list_attachments(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(owner, in.string("ownerId"));
    return Run([&app, o = *owner] { return list_attachments(app, app.state<StorageAccess>(), o); });
}
// The owner is the only argument, so a call cannot be narrowed to one task or one attachment.
Decoded d_purge_attachments(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(owner, in.string("ownerId"));
    return Run([&app, o = *owner] { return purge_attachments(app, app.state<StorageAccess>(), o); });
}
Decoded d_set_reminders(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(owner, in.string("ownerId"));
    // When decode_reminders returns an error the decoder stops here, and set_reminders is not
    // called at all. A good list is moved from here into the closure and from there into the
    // command, so this Run is also good for one call.
    Q_TRY(list, in.required<std::vector<ReminderInput>>("reminders", decode_reminders));
    return Run([&app, o = *owner, l = std::move(*list)]() mutable {
        return set_reminders(app, app.state<ReminderAccess>(), o, std::move(l));
    });
}
Decoded d_speech_start(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(locale, in.string("locale"));
    Q_TRY(mode, in.optional_string("mode"));
    return Run([&app, l = *locale, m = *mode] { return speech_start(app, app.state<SpeechState>(), l, m); });
}
// Whether the number belongs to a running session is not checked here; the same holds for
// speech_cancel.
Decoded d_speech_stop(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(session, in.u64("session"));
    return Run([&app, s = *session] { return speech_stop(app, app.state<SpeechState>(), s); });
}
Decoded d_speech_cancel(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(session, in.u64("session"));
    return Run([&app, s = *session] { return speech_cancel(app, app.state<SpeechState>(), s); });
}
Decoded d_open_speech_settings(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(page, in.string("page"));
    return Run([&app, p = *page] { return open_speech_settings(app, p); });
}
Decoded d_start_oauth_loopback(App& app, const CallArgs&, const char*) {
    return Run([&app] { return start_oauth_loopback(app, app.state<OAuthAccess>()); });
}
Decoded d_cancel_oauth_loopback(App& app, const CallArgs&, const char*) {
    return Run([&app] { return cancel_oauth_loopback(app, app.state<OAuthAccess>()); });
}
// The answer goes as its text so that its members reach the page in their
// order (a tree would sort them).
Decoded d_ota_check(App& app, const CallArgs&, const char*) {
    return Run::responding([&app](const framework::Responder& responder) {
        auto info = ota_check(app, app.state<OtaState>());
        if (!info) return responder.reject(Json(info.error()));
        // An indent of -1 keeps the text on one line and false leaves non-ASCII characters as
        // UTF-8. With replace, invalid UTF-8 becomes U+FFFD; the library's default handler would
        // throw, and the page would get the general failure text instead of the answer.
        responder.resolve_text(info->dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
    });
}
Decoded d_ota_install(App& app, const CallArgs&, const char*) {
    return Run([&app] { return ota_install(app, app.state<OtaState>()); });
}
Decoded d_finish_close(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(quit, in.boolean("quit"));
    return Run([&app, q = *quit] { return finish_close(app, q); });
}
Decoded d_open_external(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(url, in.string("url"));
    return Run([&app, u = *url] { return open_external(app, u); });
}
Decoded d_set_tray_labels(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(open, in.string("open"));
    Q_TRY(quit, in.string("quit"));
    Q_TRY(tooltip, in.string("tooltip"));
    Q_TRY(widget, in.optional_string("widget"));
    // TrayLabels is filled by position, so the order here must match its members: exchanging open
    // and quit would still compile and would swap the two labels.
    return Run([&app, l = TrayLabels{*open, *quit, *tooltip, *widget}] { return set_tray_labels(app, l); });
}
Decoded d_set_menu_labels(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(labels, in.required<std::map<std::string, std::string>>("labels", framework::decode_string_map));
    return Run([&app, l = *labels] { return set_menu_labels(app, l); });
}
Decoded d_set_window_buttons(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(visible, in.boolean("visible"));
    return Run([&app, v = *visible] { return set_window_buttons(app, v); });
}
Decoded d_set_autostart(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(enabled, in.boolean("enabled"));
    return Run([&app, e = *enabled] { return set_autostart(app, e); });
}
Decoded d_set_desktop_widget(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(enabled, in.boolean("enabled"));
    return Run([&app, e = *enabled] { return set_desktop_widget(app, e); });
}
Decoded d_publish_desktop_widget(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    // No type is asked for here, so publish_desktop_widget gets the JSON value as it came.
    Q_TRY(state, in.any("state"));
    return Run([&app, s = *state] { return publish_desktop_widget(app, s); });
}
Decoded d_desktop_widget_action(App& app, const CallArgs& a, const char* n) {
    ArgReader in(a, n);
    Q_TRY(action, in.required<WidgetActionInput>("action", decode_widget_action));
    return Run([&app, act = *action] { return desktop_widget_action(app, act); });
}

#undef Q_TRY

// Answers of a task that ends abnormally, where the command names one.
constexpr const char* kSpeechUnavailable = "unavailable";
constexpr const char* kLoginListenerFailed = "Login listener could not start.";

// Each row gives the name, the thread, the decoder and, for some, the text that answers a throw.
// The dispatcher sends only Async rows to another task and treats Inline and Sync alike. Names
// must be unique: of two equal ones the index keeps the first, while command_names would list
// both. A new row also reaches the application context, since run passes command_names to it.
constexpr CommandSpec kCommands[] = {
    {"notify", CommandThread::Inline, d_notify},
    {"read_workspace", CommandThread::Async, d_read_workspace},
    {"write_workspace", CommandThread::Async, d_write_workspace},
    {"read_snapshot", CommandThread::Inline, d_read_snapshot},
    {"write_snapshot", CommandThread::Inline, d_write_snapshot},
    {"read_auth", CommandThread::Async, d_read_auth},
    {"write_auth", CommandThread::Async, d_write_auth},
    {"read_secret_setting", CommandThread::Async, d_read_secret_setting},
    {"write_secret_setting", CommandThread::Async, d_write_secret_setting},
    {"read_cloud_server", CommandThread::Async, no_args<read_cloud_server>},
    {"check_cloud_server", CommandThread::Async, d_check_cloud_server},
    {"set_cloud_server", CommandThread::Async, d_set_cloud_server},
    {"save_attachment", CommandThread::Async, d_save_attachment},
    {"read_attachment", CommandThread::Async, d_read_attachment},
    {"remove_attachment", CommandThread::Async, d_remove_attachment},
    {"copy_attachment", CommandThread::Async, d_copy_attachment},
    {"list_attachments", CommandThread::Async, d_list_attachments},
    {"purge_attachments", CommandThread::Async, d_purge_attachments},
    {"set_reminders", CommandThread::Async, d_set_reminders},
    {"speech_start", CommandThread::Async, d_speech_start, kSpeechUnavailable},
    {"speech_stop", CommandThread::Async, d_speech_stop, kSpeechUnavailable},
    {"speech_cancel", CommandThread::Async, d_speech_cancel, kSpeechUnavailable},
    {"open_speech_settings", CommandThread::Sync, d_open_speech_settings},
    {"start_oauth_loopback", CommandThread::Async, d_start_oauth_loopback, kLoginListenerFailed},
    {"cancel_oauth_loopback", CommandThread::Sync, d_cancel_oauth_loopback},
    {"apple_reauthorize", CommandThread::Async, no_args<apple_reauthorize>},
    {"ota_available", CommandThread::Async, no_args<ota_available>},
    {"ota_check", CommandThread::Async, d_ota_check},
    {"ota_install", CommandThread::Async, d_ota_install},
    {"finish_close", CommandThread::Inline, d_finish_close},
    {"open_external", CommandThread::Sync, d_open_external},
    {"set_tray_labels", CommandThread::Sync, d_set_tray_labels},
    {"set_menu_labels", CommandThread::Sync, d_set_menu_labels},
    {"set_window_buttons", CommandThread::Inline, d_set_window_buttons},
    {"get_autostart", CommandThread::Async, no_args<get_autostart>, system::kAutostartReadFailed},
    {"set_autostart", CommandThread::Async, d_set_autostart, system::kAutostartChangeFailed},
    {"get_desktop_widget", CommandThread::Sync, no_args<get_desktop_widget>},
    {"set_desktop_widget", CommandThread::Async, d_set_desktop_widget},
    {"read_desktop_widget", CommandThread::Inline, no_args<read_desktop_widget>},
    {"publish_desktop_widget", CommandThread::Inline, d_publish_desktop_widget},
    {"desktop_widget_action", CommandThread::Async, d_desktop_widget_action},
};

// Runs a call to its answer on the current thread; nothing it throws escapes.
void run_command(App& app, const CommandSpec& spec, const CallArgs& args, const framework::Responder& responder) {
    // Decoding sits inside the try as well, so an exception thrown while arguments are read still
    // becomes an answer to the page.
    try {
        auto run = spec.decode(app, args, spec.name);
        // An error that decoding returns goes out with its own text; the row's failure text is for
        // exceptions alone.
        if (!run) return responder.reject(Json(run.error()));
        (*run)(responder);
    } catch (...) {
        log_failure(std::string("command ") + spec.name, std::current_exception());
        // A throw in speech_start answers "unavailable", while one in notify, whose row names no
        // text, answers kCommandFailed. The page is not told what was thrown.
        responder.reject(Json(spec.failure ? spec.failure : framework::kCommandFailed));
    }
}

}  // namespace

// The span points at an array that lives as long as the program, which the dispatcher's index
// relies on.
std::span<const CommandSpec> command_table() { return kCommands; }

const std::vector<std::string>& command_names() {
    // Built once, on the first call; C++ makes other threads wait for that, so the thread that
    // builds the context may be the first to ask. The reference stays valid afterwards.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const CommandSpec& spec : kCommands) out.emplace_back(spec.name);
        return out;
    }();
    return names;
}

// The index holds views of the names and pointers to the rows, not copies, so the table must
// outlive the handler and each task it has spawned.
framework::CommandHandler make_dispatcher(std::span<const CommandSpec> table) {
    // Copies of the handler share this one index, which is only read once the loop below has
    // filled it.
    auto index = std::make_shared<std::unordered_map<std::string_view, const CommandSpec*>>();
    for (const CommandSpec& spec : table) index->emplace(spec.name, &spec);
    return [index](App& app, framework::CommandCall& call) {
        auto it = index->find(call.name);
        // False means that the name is not in the table. Nothing has been moved out of the call or
        // answered at this point, so the caller still has it whole.
        if (it == index->end()) return false;
        const CommandSpec& spec = *it->second;
        // These commands run to their end before the handler returns. True says that the call was
        // taken, not that it succeeded, since errors go through the responder.
        if (spec.thread != CommandThread::Async) {
            run_command(app, spec, call.args, call.responder);
            return true;
        }
        // The task may run after this handler has returned, so it must own the arguments instead
        // of referring to the call. They stay in the closure until run_command is done, and the
        // Run of d_write_workspace, which reads the request's text in place, depends on that. The
        // row is held by reference because it belongs to the table.
        app.spawn([&app, &spec, args = std::move(call.args), responder = call.responder] {
            run_command(app, spec, args, responder);
        });
        return true;
    };
}

bool dispatch_command(App& app, framework::CommandCall& call) {
    // The index is built on the first call and reused for the later ones.
    static const framework::CommandHandler handler = make_dispatcher(command_table());
    return handler(app, call);
}

}  // namespace quillora::lib
