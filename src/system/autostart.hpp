#pragma once

// Start at login. A Linux build has no package identity, so it always takes
// the start-with-OS plugin's path: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<name>.desktop) that runs this executable with
// the plugin's launch arguments ("--background").

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "framework/app.hpp"

namespace quillora::system {

inline constexpr const char* kAutostartReadFailed = "Startup setting could not be read.";
inline constexpr const char* kAutostartChangeFailed = "Startup setting could not be changed.";

// The Exec value of a desktop entry that runs `program` with `args`: each
// argument quoted when it needs it, '%' doubled, and the whole escaped as a
// desktop-entry string. Fails for text a desktop entry cannot carry (invalid
// UTF-8, control characters other than tab, line feed and carriage return).
std::expected<std::string, std::string> desktop_exec_line(const std::vector<std::string>& argv);

// The plugin's launch manager: whether start at login is enabled, enable,
// disable. Errors carry a technical cause.
class AutostartLauncher {
public:
    AutostartLauncher(std::string app_name, std::filesystem::path autostart_dir, std::filesystem::path program,
                      std::vector<std::string> launch_args);

    std::expected<bool, std::string> is_enabled() const;
    std::expected<void, std::string> enable() const;
    std::expected<void, std::string> disable() const;

    std::filesystem::path entry_path() const;

    // The program the entry starts (its Exec line's first word); none when
    // there is no entry or it names none.
    std::optional<std::filesystem::path> entry_program() const;

    // Keeps start at login pointing at a program that exists. When the entry
    // is on but starts another program, it is written anew for this one if
    // that program is gone (a copy removed since) or if this copy is the
    // one the Debian package installed (`packaged`), which supersedes a copy
    // the user placed. Answers whether the entry was rewritten; an entry that
    // is off stays off.
    std::expected<bool, std::string> adopt_entry(bool packaged) const;

private:
    std::string m_app_name;
    std::filesystem::path m_dir;
    std::filesystem::path m_program;
    std::vector<std::string> m_args;
};

// The start-with-OS plugin registered by run(): its init makes the launcher
// (using $XDG_CONFIG_HOME/autostart and this executable, with the launch
// arguments) a managed state of the application.
framework::Plugin autostart_plugin(std::vector<std::string> launch_args);

// The launcher the plugin set up, or an error when it was not registered.
std::expected<const AutostartLauncher*, std::string> autostart_launcher(framework::App& app);

// The command bodies' work, run on the blocking pool by the callers.
Answer read_autostart(framework::App& app);
Answer write_autostart(framework::App& app, bool enabled);

// Runs `work` on the blocking pool and waits for its answer; `fallback` when
// the work ends without one.
Answer run_blocking(framework::App& app, std::function<Answer()> work, const char* fallback);

}  // namespace quillora::system
