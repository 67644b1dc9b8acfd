// Writes the command table's names as a JSON array of strings to the file
// named by the one argument: the interface's tests compare it with the
// bridge's commands.

#include <cstdio>
#include <fstream>

#include "common/json.hpp"
#include "lib/lib.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.json>\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << quillora::Json(quillora::lib::command_names()).dump(2) << '\n';
    return out.good() ? 0 : 1;
}
