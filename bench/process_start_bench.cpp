// Whole processes of the commands that should start at once (`--version`, `--help`, `info` and
// `render` of a tiny show, the thumbnailer), each timed from spawn to exit, against a C++
// program that links only the C++ runtime (bench/start_baseline.cpp) started the same way.
// The goal is an absolute 20 ms per process; the ratio to the baseline shows what loading and
// linking our libraries add.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "child_process.h"
#include "core/file_io.h"
#include "show/grid_file.h"

namespace {

namespace fs = std::filesystem;

constexpr double kGoalSeconds = 0.020;

const fs::path& Scratch() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / "neonplay-bench-start";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// 10 frames of an 8 × 8 grid: small enough that reading it costs nothing next to the start.
const fs::path& TinyShow() {
    static const fs::path path = [] {
        constexpr int kFrames = 10, kRows = 8, kCols = 8;
        np::GridShow grid;
        grid.frames = np::ColorFrameStore(kFrames, kRows, kCols);
        grid.cell_width = grid.cell_height = 1;
        for (int f = 0; f < kFrames; ++f)
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kCols; ++c) {
                    const int i = (f * kRows + r) * kCols + c;
                    grid.frames.At(f, r, c) =
                        np::MakeColor(std::uint8_t(i), std::uint8_t(i * 3), 0x80);
                }
        const fs::path file = Scratch() / "tiny.pxg";
        np::WriteWholeFile(file.string(), np::WriteGridFile(grid));
        return file;
    }();
    return path;
}

void Run(const std::vector<std::string>& args) {
    np::bench::RunChild(args);
}

const std::vector<std::string> kBaseline = {NEONPLAY_START_BASELINE};

void Time(benchmark::State& state, const std::vector<std::string>& args) {
    Run(args);  // warms the page cache
    np::bench::TimeInTurn(
        state, [] { Run(kBaseline); }, [&] { Run(args); });
}

void BM_Baseline(benchmark::State& state) {
    Run(kBaseline);
    for (auto _ : state) Run(kBaseline);
}
void BM_Version(benchmark::State& state) {
    Time(state, {NEONPLAY_CLI, "--version"});
}
void BM_Help(benchmark::State& state) {
    Time(state, {NEONPLAY_CLI, "--help"});
}
void BM_Info(benchmark::State& state) {
    Time(state, {NEONPLAY_CLI, "info", TinyShow().string()});
}
void BM_Render(benchmark::State& state) {
    Time(state, {NEONPLAY_CLI, "render", TinyShow().string(), "--frame", "3", "--out",
                 (Scratch() / "frame.png").string()});
}
void BM_Thumbnailer(benchmark::State& state) {
    Time(state,
         {NEONPLAY_THUMBNAILER, TinyShow().string(), (Scratch() / "thumb.png").string(), "128"});
}

#define START_BENCH(fn)                 \
    BENCHMARK(fn)                       \
        ->Unit(benchmark::kMillisecond) \
        ->Iterations(1)                 \
        ->Repetitions(30)               \
        ->UseManualTime()               \
        ->ReportAggregatesOnly(true)

BENCHMARK(BM_Baseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(30)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);
START_BENCH(BM_Version);
START_BENCH(BM_Help);
START_BENCH(BM_Info);
START_BENCH(BM_Render);
START_BENCH(BM_Thumbnailer);

}  // namespace

int main(int argc, char** argv) {
    TinyShow();  // made before anything is timed
    np::TuneAllocator();
    benchmark::Initialize(&argc, argv);
    np::bench::MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    std::printf("\n");
    const auto& medians = recorder.medians();
    if (auto b = medians.find("BM_Baseline"); b != medians.end())
        std::printf("%-16s median %7.2f ms = %.2f x the 20 ms goal\n", "BM_Baseline", b->second,
                    b->second / (kGoalSeconds * 1e3));
    for (const char* name : {"BM_Version", "BM_Help", "BM_Info", "BM_Render", "BM_Thumbnailer"}) {
        auto m = medians.find(name);
        auto r = recorder.paired().find(name);
        if (m == medians.end() || r == recorder.paired().end()) continue;
        const double ratio_to_goal = m->second / (kGoalSeconds * 1e3);
        std::printf("%-16s median %7.2f ms = %.2f x the 20 ms goal (%s), %.2f x the baseline\n",
                    name, m->second, ratio_to_goal, ratio_to_goal <= 1 ? "met" : "MISSED",
                    r->second);
    }
    benchmark::Shutdown();
    return 0;
}
