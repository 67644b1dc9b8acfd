// A program that updates itself the way the real one does: it installs the
// release the test site offers over its own file and restarts from the path
// it was started from. Usage: install_and_restart PUBKEY PRIVATE_ROOT, with
// the test switch QUILLORA_TEST_SITE_CA set. It exits 3 when no restart happened.

#include <cstdio>
#include <mutex>

#include "ota/installation.hpp"
#include "ota/ota.hpp"
#include "ota/restart.hpp"

using namespace quillora;

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const auto executable = ota::startup_executable();
    if (!executable) return 2;
    const Json config{{"endpoints", Json::array({"https://quillora.example/downloads/desktop-updater.json"})},
                      {"pubkey", argv[1]}};
    auto updater = ota::make_updater(config, "1.1.2", "linux-test",
                                     http::site_test_options({"quillora.example", "www.quillora.example"}));
    std::mutex mutex;
    std::optional<Json> slot;
    const std::vector<std::string> args(argv, argv + argc);
    auto answer = ota::install(ota::is_self_managed({.executable = *executable}), updater, {mutex, slot},
                               {*executable, argv[2]}, {.restart = [&] { ota::restart_process(*executable, args); }});
    std::fprintf(stderr, "%s\n", answer ? "the restart did not happen" : answer.error().c_str());
    return 3;
}
