/*
 * Turns start at login on and off by writing, reading and removing one XDG desktop entry. The
 * plugin's init builds an AutostartLauncher from the config folder and the running executable,
 * lets it adopt an existing entry and hands it to the application as managed state, where
 * read_autostart and write_autostart find it. The launcher caches nothing: its methods go to the
 * entry file on each call, so a change made by the desktop's own settings is seen. Launcher errors
 * carry a technical cause, which those two functions print to stderr before they answer a fixed
 * sentence.
 */
#include "system/autostart.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>

#include "common/app_dirs.hpp"
#include "common/failure.hpp"
#include "common/package_marker.hpp"

namespace quillora::system {
namespace {

// Characters that make an argument need quotes (Desktop Entry "Exec" key).
bool reserved(char c) {
    // strchr also finds the string's terminating zero, so a zero byte counts as reserved.
    return std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr;
}

// The first pass decides whether quotes are needed, the second copies and escapes. An empty
// argument gets quotes, since it would otherwise vanish from the line. Percent signs are doubled
// with or without quotes: 50% off becomes "50%% off".
std::string quote_argument(const std::string& arg) {
    bool needs = arg.empty();
    for (char c : arg)
        if (reserved(c)) needs = true;
    std::string out;
    if (needs) out += '"';
    for (char c : arg) {
        if (needs && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';  // a literal percent sign, not a field code
        out += c;
    }
    if (needs) out += '"';
    return out;
}

// The string-value escapes, applied on top of the quoting.
std::string escape_string_value(const std::string& value) {
    // Backslashes added by quote_argument are doubled here: the argument a$b is quoted as "a\$b"
    // and stored as "a\\$b". Reading the key undoes this layer first and the quoting second.
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Writes a sibling file, flushes it and renames it over the target, so a reader finds either the
// old entry or the complete new one, not a half-written file.
std::expected<void, std::string> write_file_durably(const std::filesystem::path& path, const std::string& data) {
    // It must be in the target's folder, since a rename cannot cross file systems. The name is
    // fixed, so O_TRUNC clears what an interrupted run left behind.
    const std::filesystem::path tmp = path.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected("cannot create " + tmp.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved now, because close and unlink may overwrite errno.
            const std::string cause = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return std::unexpected("cannot write " + tmp.string() + ": " + cause);
        }
        // A write may take only part of the data; the loop goes on from here.
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return std::unexpected("cannot flush " + tmp.string());
    }
    // The data is flushed before this step, so that a power loss cannot leave the final name on an
    // entry whose content never reached the disk.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string cause = std::strerror(errno);
        ::unlink(tmp.c_str());
        return std::unexpected("cannot replace " + path.string() + ": " + cause);
    }
    // The rename is a change to the folder, so the folder is flushed too. A failure here is
    // ignored, as the new entry is already in place.
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}


}  // namespace

// Checks and quotes argument by argument, then escapes the joined line once. One bad argument
// fails the whole line, so no shortened command is ever answered.
std::expected<std::string, std::string> desktop_exec_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!g_utf8_validate(arg.data(), static_cast<gssize>(arg.size()), nullptr))
            return std::unexpected("an argument is not valid UTF-8");
        // Unsigned, because the bytes of a multi-byte UTF-8 character are 0x80 and up; as signed
        // values they would be negative and fall under the 0x20 test.
        for (unsigned char c : arg)
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
                return std::unexpected("an argument holds a control character");
        if (!line.empty()) line += ' ';
        line += quote_argument(arg);
    }
    return escape_string_value(line);
}

AutostartLauncher::AutostartLauncher(std::string app_name, std::filesystem::path autostart_dir,
                                     std::filesystem::path program, std::vector<std::string> launch_args)
    : m_app_name(std::move(app_name)),
      m_dir(std::move(autostart_dir)),
      m_program(std::move(program)),
      m_args(std::move(launch_args)) {}

// The methods that read, write and remove the entry all meet at this path. An entry written under
// another app name is therefore not seen.
std::filesystem::path AutostartLauncher::entry_path() const { return m_dir / (m_app_name + ".desktop"); }

// A missing file is the normal "off" state, while a file that cannot be read or parsed is an
// error. An entry that loads is on unless one of two keys turns it off.
std::expected<bool, std::string> AutostartLauncher::is_enabled() const {
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    const bool loaded = g_key_file_load_from_file(file, entry_path().c_str(), G_KEY_FILE_NONE, &error);
    std::expected<bool, std::string> result;
    if (!loaded) {
        if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) result = false;
        else result = std::unexpected(std::string(error->message));
        g_error_free(error);
    } else {
        // An entry marked Hidden counts as removed, as desktop sessions read it;
        // GNOME's own switch for an entry is X-GNOME-Autostart-enabled, which
        // its session honours too.
        const gboolean hidden = g_key_file_get_boolean(file, "Desktop Entry", "Hidden", nullptr);
        // g_key_file_get_boolean answers FALSE both for a false value and for a missing key. The
        // error tells them apart, so an entry without the GNOME key still counts as on.
        GError* gnome_error = nullptr;
        const gboolean gnome_enabled =
            g_key_file_get_boolean(file, "Desktop Entry", "X-GNOME-Autostart-enabled", &gnome_error);
        const bool gnome_off = !gnome_error && !gnome_enabled;
        if (gnome_error) g_error_free(gnome_error);
        result = !hidden && !gnome_off;
    }
    g_key_file_free(file);
    return result;
}

// The Exec line is built before the disk is touched, so an argument it cannot carry leaves folder
// and entry as they were. The entry is written whole, so keys from an earlier one, such as Hidden,
// do not survive.
std::expected<void, std::string> AutostartLauncher::enable() const {
    std::vector<std::string> argv = {m_program.string()};
    argv.insert(argv.end(), m_args.begin(), m_args.end());
    auto exec = desktop_exec_line(argv);
    if (!exec) return std::unexpected(exec.error());
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    if (ec) return std::unexpected("cannot create " + m_dir.string() + ": " + ec.message());
    // TryExec holds one bare path, so it gets the string escapes but neither the quotes nor the
    // doubled percent signs of Exec.
    std::ostringstream entry;
    // TryExec: a session skips the entry once the program is removed.
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Version=1.0\n"
          << "Name=" << m_app_name << "\n"
          << "Icon=" << kAppIdentifier << "\n"
          << "TryExec=" << escape_string_value(m_program.string()) << "\n"
          << "Exec=" << *exec << "\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    return write_file_durably(entry_path(), entry.str());
}

// Undoes the layers of desktop_exec_line in reverse: the key file reader removes the string
// escapes, the shell parser the quotes, and the loop the doubled percent signs. A failure at the
// first two steps, or on loading, answers none.
std::optional<std::filesystem::path> AutostartLauncher::entry_program() const {
    GKeyFile* file = g_key_file_new();
    std::optional<std::filesystem::path> program;
    if (g_key_file_load_from_file(file, entry_path().c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr) && argv[0]) {
            // The search resumes after the percent sign that was kept, so that it is not paired
            // again: a%%%%b becomes a%%b, not a%b.
            std::string first = argv[0];
            // "%%" is a literal percent sign in an Exec line.
            for (std::size_t at = first.find("%%"); at != std::string::npos; at = first.find("%%", at + 1))
                first.erase(at, 1);
            program = first;
        }
        // Both calls accept null, so a missing Exec key or a failed parse needs no branch of its
        // own.
        g_strfreev(argv);
        g_free(exec);
    }
    g_key_file_free(file);
    return program;
}

// Paths are compared as text, so an entry that reaches this same program through a symbolic link
// counts as starting another one.
std::expected<bool, std::string> AutostartLauncher::adopt_entry(bool packaged) const {
    auto enabled = is_enabled();
    if (!enabled) return std::unexpected(enabled.error());
    if (!*enabled) return false;
    const auto started = entry_program();
    if (started && *started == m_program) return false;
    std::error_code ec;
    // A relative path, a folder or a file without execute permission counts as gone, as does an
    // entry that names no program. The error code keeps is_regular_file from throwing.
    const bool exists = started && started->is_absolute() && std::filesystem::is_regular_file(*started, ec) &&
                        ::access(started->c_str(), X_OK) == 0;
    if (exists && !packaged) return false;
    if (auto written = enable(); !written) return std::unexpected(written.error());
    return true;
}

// Removing a file that does not exist is no error here, so turning the setting off twice succeeds.
std::expected<void, std::string> AutostartLauncher::disable() const {
    std::error_code ec;
    std::filesystem::remove(entry_path(), ec);
    if (ec) return std::unexpected("cannot remove " + entry_path().string() + ": " + ec.message());
    return {};
}

framework::Plugin autostart_plugin(std::vector<std::string> launch_args) {
    framework::Plugin plugin{"autostart", {}, {}};
    plugin.init = [launch_args = std::move(launch_args)](framework::App& app) -> std::expected<void, std::string> {
        std::error_code ec;
        // This link gives the executable's absolute path however the program was started. The
        // fallback, the first argument, may be relative.
        std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) program = app.args().empty() ? std::filesystem::path() : std::filesystem::path(app.args().front());
        const std::string& product = app.context().config.product_name;
        auto config_home = xdg_config_home();
        if (!config_home) {
            // The program still starts; the two commands answer their failure sentences.
            std::fprintf(stderr, "autostart: %s\n", kConfigFolderUnavailable);
            return {};
        }
        std::filesystem::path dir = *config_home / "autostart";
        // A managed state: it lives for the whole process, like the blocking
        // threads that read it.
        const bool packaged = carries_package_marker(program);
        // The path is moved into the launcher, so the package check above has to come first.
        auto* launcher = new AutostartLauncher(product.empty() ? "Quillora" : product, std::move(dir),
                                               std::move(program), launch_args);
        // An entry left by another copy is taken over where it would start
        // nothing, and by the package's copy from one the user placed; a
        // failure leaves the entry as it was and the program starts.
        if (auto adopted = launcher->adopt_entry(packaged); !adopted)
            std::fprintf(stderr, "autostart: %s\n", adopted.error().c_str());
        // A launcher that manage refuses still belongs to this function and is freed here.
        if (!app.manage(launcher)) delete launcher;
        return {};
    };
    return plugin;
}

// This also fails when init ended early for want of a config folder, since no launcher was managed
// then.
std::expected<const AutostartLauncher*, std::string> autostart_launcher(framework::App& app) {
    const AutostartLauncher* launcher = app.try_state<AutostartLauncher>();
    if (!launcher) return std::unexpected(std::string("the start-with-OS plugin is not registered"));
    return launcher;
}

Answer read_autostart(framework::App& app) {
    // No package identity on this platform: the plugin decides.
    auto launcher = autostart_launcher(app);
    if (!launcher) return std::unexpected(std::string(kAutostartReadFailed));
    auto enabled = (*launcher)->is_enabled();
    if (!enabled) {
        std::fprintf(stderr, "autostart: %s\n", enabled.error().c_str());
        return std::unexpected(std::string(kAutostartReadFailed));
    }
    return Json(*enabled);
}

Answer write_autostart(framework::App& app, bool enabled) {
    auto launcher = autostart_launcher(app);
    if (!launcher) return std::unexpected(std::string(kAutostartChangeFailed));
    auto done = enabled ? (*launcher)->enable() : (*launcher)->disable();
    if (!done) {
        std::fprintf(stderr, "autostart: %s\n", done.error().c_str());
        return std::unexpected(std::string(kAutostartChangeFailed));
    }
    return Json(nullptr);
}

// Blocks the calling thread until the work is done. The promise sits behind a shared pointer
// because the task must stay copyable to fit a std::function, and a promise cannot be copied.
Answer run_blocking(framework::App& app, std::function<Answer()> work, const char* fallback) {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
    app.spawn_blocking([promise, work = std::move(work)] {
        try {
            promise->set_value(work());
        } catch (...) {
            // The waiting caller answers with its fallback sentence.
            promise->set_exception(std::current_exception());
        }
    });
    try {
        // Whatever the work threw is thrown again here and turns into the fallback. An error the
        // work returned passes through with its own sentence.
        return future.get();
    } catch (...) {
        log_failure("startup setting", std::current_exception());
        return std::unexpected(std::string(fallback));
    }
}

}  // namespace quillora::system
