// Runs a benchmark script in the program's main page, in the engine users
// have (WebKitGTK's JavaScriptCore), and prints the lines it answers. The
// script (a bundle, see web/model/bench/run.mjs --webkit) defines
// `__runPageBench()`, which answers the lines it would have printed.
//   xvfb-run -a env GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1 bench/page_bench <script.js>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "page_script.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_bench <script.js>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream script;
    script << in.rdbuf();
    const quillora::bench::BenchPage page = quillora::bench::open_main_page("page_bench");
    const std::string loaded = quillora::bench::run_page_script(page.view, script.str() + "\nreturn null;");
    if (loaded.starts_with("error:")) {
        std::printf("%s\n", loaded.c_str());
        return 1;
    }
    const std::string answer = quillora::bench::run_page_script(page.view, "return await __runPageBench();");
    if (answer.starts_with("error:")) {
        std::printf("%s\n", answer.c_str());
        return 1;
    }
    for (const auto& line : quillora::Json::parse(answer)) std::printf("%s\n", line.get<std::string>().c_str());
    return 0;
}
