// quillora-server: the backend Quillora's cloud client talks to.
//   quillora-server [--config <file.json>]
//   quillora-server move-storage <database|folder> [--config <file.json>]
// Settings come from the file and from QUILLORA_* environment variables.
#include <iostream>
#include <string>

#include <curl/curl.h>

#include "config.hpp"
#include "server.hpp"
#include "storage_move.hpp"

int main(int argc, char** argv) {
    std::filesystem::path config_file;
    std::string move_to;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "move-storage") {
        move_to = argv[2];
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--config" && i + 1 < argc) {
            config_file = argv[++i];
        } else {
            std::cerr << "usage: quillora-server [--config <file.json>]\n"
                         "       quillora-server move-storage <database|folder> [--config <file.json>]\n";
            return 2;
        }
    }
    auto config = quillora::backend::load_config(config_file);
    if (!config) {
        std::cerr << "configuration: " << config.error() << "\n";
        return 2;
    }
    if (!move_to.empty()) return quillora::backend::run_storage_move(std::move(*config), move_to);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return quillora::backend::run_server(std::move(*config));
}
