// Whole exports of the scene of 1,000,000 small shapes from outside: `neonplay-cli export` to
// an 8-bit AVI and to a 720p MP4, each a child process, and the median of its peak resident
// memory (wait4's ru_maxrss, through bench/rss_trampoline) against the scene's body (goal: at most
// twice it). With
// --baseline-cli=PATH (another build of neonplay-cli, e.g. of the commit before a change), the
// same AVI export by it is timed in turn with this build's (goal: a ratio of at most 1), its
// memory shown beside, and the two AVI files compared. Without one, the AVI export is timed
// in turn with `neonplay-cli info` of the scene, which reads it as the export does. The peaks
// of `--version` and `info` are shown beside: the program's own floor and the scene read.
//
// The scene has 40 frames, so that every worker of the export has frames to draw. Run with
// `flock /tmp/bench.lock`; the files are removed at the end. --write-scene=PATH only writes the
// scene to PATH, for measuring single runs by hand.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_scratch.h"
#include "child_process.h"
#include "core/file_io.h"
#include "support/scene_fixtures.h"

namespace {

constexpr std::int64_t kShapes = 1'000'000;
constexpr int kFrames = 40;

std::string baseline_cli;  // empty without --baseline-cli

struct Scene {
    std::string path;
    double body_mib = 0;
};

void WriteScene(const std::string& path) {
    np::test::SceneDraft draft = np::test::ManySmallShapes(kShapes, 2);
    const np::ColorFrameStore eight = std::move(draft.frames);
    draft.frames = np::ColorFrameStore(kFrames, eight.row_count(), eight.col_count());
    for (int f = 0; f < kFrames; ++f)
        for (int r = 0; r < eight.row_count(); ++r)
            for (int c = 0; c < eight.col_count(); ++c)
                draft.frames.At(f, r, c) = eight.At((f * 3 + c) % 8, r, c);
    np::WriteWholeFile(path, draft.File());
}

const Scene& BigScene() {
    static const Scene scene = [] {
        Scene s{np::bench::ScratchPath("scene.pxa")};
        // Made by a child, so that this process stays small.
        if (const pid_t writer = fork(); writer == 0) {
            WriteScene(s.path);
            _exit(0);
        } else {
            int status = 0;
            if (waitpid(writer, &status, 0) != writer || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                std::exit(1);
        }
        const std::vector<std::uint8_t> file = np::ReadWholeFile(s.path);
        std::int32_t body;
        std::memcpy(&body, file.data() + 14, 4);  // UnpackedSize
        s.body_mib = double(body) / (1 << 20);
        return s;
    }();
    return scene;
}

std::vector<std::string> AviExport(const std::string& cli, const char* out) {
    return {cli, "export", BigScene().path, "--out", np::bench::ScratchPath(out), "--quality", "8"};
}

std::vector<std::string> Mp4Export() {
    return {
        NEONPLAY_CLI, "export", BigScene().path, "--out",    np::bench::ScratchPath("scene.mp4"),
        "--size",     "720p",   "--preset",      "veryfast", "--no-audio"};
}

// Peak memory of every run, by what ran.
std::map<std::string, std::vector<double>> peaks;

void Run(const char* what, const std::vector<std::string>& command) {
    peaks[what].push_back(np::bench::RunChildPeak(command).peak_mib);
}

// This build's AVI export timed in turn with the baseline build's.
void BM_SceneAviInTurn(benchmark::State& state) {
    np::bench::TimeInTurn(
        state, [] { Run("AVI export, baseline build", AviExport(baseline_cli, "baseline.avi")); },
        [] { Run("AVI export", AviExport(NEONPLAY_CLI, "scene.avi")); });
}

// Without a baseline build: the AVI export timed in turn with reading the scene alone.
void BM_SceneAviInTurnWithInfo(benchmark::State& state) {
    np::bench::TimeInTurn(
        state,
        [] {
            Run("the scene read (info)", {NEONPLAY_CLI, "info", BigScene().path});
        },
        [] { Run("AVI export", AviExport(NEONPLAY_CLI, "scene.avi")); });
}

void BM_SceneMp4(benchmark::State& state) {
    for (auto _ : state) {
        const np::bench::ChildTimes run = np::bench::RunChildPeak(Mp4Export());
        peaks["MP4 export"].push_back(run.peak_mib);
        state.SetIterationTime(run.wall);
    }
}

void Register(const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseManualTime()
        ->ReportAggregatesOnly(true);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool SameBytes(const std::string& a, const std::string& b) {
    return np::ReadWholeFile(a) == np::ReadWholeFile(b);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kBaselineFlag = "--baseline-cli=";
    constexpr const char* kWriteFlag = "--write-scene=";
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], kWriteFlag, std::strlen(kWriteFlag)) == 0) {
            WriteScene(argv[i] + std::strlen(kWriteFlag));
            return 0;
        }
        if (std::strncmp(argv[i], kBaselineFlag, std::strlen(kBaselineFlag)) == 0)
            baseline_cli = argv[i] + std::strlen(kBaselineFlag);
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    std::printf("scene: %lld shapes, %d frames, body %.1f MiB\n", static_cast<long long>(kShapes),
                kFrames, BigScene().body_mib);
    std::vector<np::bench::RatioGoal> goals;
    if (!baseline_cli.empty()) {
        Register("BM_SceneAviInTurn", BM_SceneAviInTurn);
        goals.push_back({"BM_SceneAviInTurn", "", 1.0, "to the baseline build's, timed in turn"});
    } else {
        Register("BM_SceneAviInTurnWithInfo", BM_SceneAviInTurnWithInfo);
        goals.push_back(
            {"BM_SceneAviInTurnWithInfo", "", 0, "to reading the scene, timed in turn"});
    }
    Register("BM_SceneMp4", BM_SceneMp4);
    np::bench::RunWithRatios(count, args.data(), goals);
    // What any export of the scene starts from: the program itself, and the scene read.
    for (int i = 0; i < 3; ++i) {
        Run("the program alone (--version)", {NEONPLAY_CLI, "--version"});
        Run("the scene read (info)", {NEONPLAY_CLI, "info", BigScene().path});
    }
    const double body = BigScene().body_mib;
    for (const auto& [what, runs] : peaks) {
        const double peak = Median(runs);
        const bool goal =
            what.find("export") != std::string::npos && what.find("baseline") == std::string::npos;
        std::printf("peak RSS of %s: median %.1f MiB of %zu runs = %.2f x the body%s\n",
                    what.c_str(), peak, runs.size(), peak / body,
                    goal ? (peak <= 2 * body ? " (goal <= 2: met)" : " (goal <= 2: MISSED)") : "");
    }
    if (!baseline_cli.empty()) {
        std::printf(
            "AVI of this build and of the baseline build: %s\n",
            SameBytes(np::bench::ScratchPath("scene.avi"), np::bench::ScratchPath("baseline.avi"))
                ? "the same bytes"
                : "DIFFERENT BYTES");
    }
    np::bench::RemoveScratchFolder();
    return 0;
}
