// Figures for the workspace file: a save inside the host (parse the command's
// text, check, canonical write, flush, rename) next to a plain write + fsync +
// rename of the same bytes on the same disk, and a read of the same file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "storage/workspace.hpp"
#include "support/temp_home.hpp"

namespace {
using namespace quillora;
namespace fs = std::filesystem;

// A workspace-shaped document of roughly `bytes` bytes of canonical text.
std::string workspace_text(std::size_t bytes) {
    Json tasks = Json::array();
    Json doc = {{"version", 2}, {"owner", "guest"}, {"settings", {{"locale", "en"}}}, {"timer", nullptr}};
    std::size_t i = 0;
    // Each size check serialises the whole array, so tasks are added 200 at a time. The result
    // overshoots by up to one batch plus the small wrapper added below.
    while (dump_compact(tasks).size() < bytes) {
        for (int k = 0; k < 200; ++k, ++i) {
            // The remainders vary the values from task to task: task 7 gets done false, priority 3
            // and progress 0.5.
            tasks.push_back({{"id", "task-" + std::to_string(i)},
                             {"title", "Buy groceries and call the dentist " + std::to_string(i)},
                             {"notes", std::string(120, 'n')},
                             {"date", "2024-06-11"},
                             {"done", i % 3 == 0},
                             {"priority", static_cast<int>(i % 4)},
                             {"progress", 0.25 * static_cast<double>(i % 5)},
                             {"tags", {"home", "errand"}}});
        }
    }
    doc["accounts"] = {{"guest", {{"tasks", tasks}}}};
    return dump_compact(doc);
}

// Each benchmark function builds its own, so none sees another's files. Only the read benchmark
// passes json on.
struct Fixture {
    test::TempHome home;
    PoisonableMutex lock;
    storage::JsonScratch json;  // kept between calls, as the program keeps it
};

// The argument counts MiB: 5 << 20 asks for at least 5242880 bytes of tasks. Parsing sits inside
// the timed loop because it is part of the save being measured.
void BM_WriteWorkspace(benchmark::State& state) {
    Fixture f;
    const std::string text = workspace_text(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        auto value = parse_strict_json(text);
        auto answer = storage::write_workspace(*value, f.lock);
        if (!answer) state.SkipWithError(answer.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PlainWriteFsyncRename(benchmark::State& state) {
    Fixture f;
    const std::string text = workspace_text(static_cast<std::size_t>(state.range(0)) << 20);
    // Nothing else in this benchmark creates the folder, and open with O_CREAT makes only the
    // file.
    fs::create_directories(f.home.app());
    const fs::path staged = f.home.app() / "plain.pending";
    const fs::path target = f.home.app() / "plain.json";
    for (auto _ : state) {
        const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A short write would time fewer bytes than are reported below, so it counts as an error;
        // a failed open ends here too, as write then returns -1.
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) state.SkipWithError("write");
        ::fsync(fd);
        ::close(fd);
        // The rename takes the staged name away, so the next iteration creates that file anew and
        // replaces the existing target.
        std::rename(staged.c_str(), target.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadWorkspace(benchmark::State& state) {
    Fixture f;
    const std::string text = workspace_text(static_cast<std::size_t>(state.range(0)) << 20);
    // The file is written once, outside the timed loop, so only reads are measured.
    if (!storage::write_workspace(*parse_strict_json(text), f.lock))
        state.SkipWithError("setup");
    for (auto _ : state) {
        auto answer = storage::read_workspace(f.lock, storage::system_file_ops(), &f.json);
        // Keeps the compiler from dropping a result that nobody looks at.
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Wall time is used because a save spends much of its time waiting for the disk, which CPU time
// would leave out.
BENCHMARK(BM_WriteWorkspace)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteFsyncRename)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWorkspace)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
