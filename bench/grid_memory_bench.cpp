// Peak memory of the commands that read a grid show of about 1 GiB of cells once (`info`,
// `render`, AVI and FSEQ export, and MP4 for reference), each a child process measured by
// wait4's ru_maxrss through bench/rss_trampoline, against a budget of 256 MiB and against the
// cells; the baseline of the same run is `neonplay-cli --version`, the floor of any command. A
// child of this program opens the show as the player does and times its first frame and seeks to
// frames far apart.
//
// The show is written into the build folder and removed at the end (it takes about as much
// disk as its cells compress to); run with `flock /tmp/bench.lock`.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/file_io.h"
#include "show/grid_file.h"
#include "show/grid_load.h"
#include "show/show_document.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kBudgetMiB = 256;
constexpr double kFirstFrameGoalMs = 150;
constexpr int kRuns = 3;
// 4000 frames x 128 x 512 cells of 1 x 1 pixels: 1000 MiB of cells, frames of 1023 x 255.
constexpr int kFrames = 4000, kRows = 128, kCols = 512;

const fs::path& BenchDir() {
    static const fs::path dir = fs::path(NEONPLAY_BENCH_DIR) / "grid-memory";
    return dir;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double CellMiB() {
    return double(kFrames) * kRows * kCols * 4 / (1 << 20);
}

// Moving gradients with sparkle: they compress about sevenfold, not to nothing.
void WriteShow(const fs::path& file) {
    np::GridShow grid;
    grid.frames =
        np::ColorFrameStore(kFrames, kRows, kCols, np::ColorFrameStore::Fill::kUninitialized);
    grid.cell_width = grid.cell_height = 1;
    std::uint32_t noise = 12345;
    for (int f = 0; f < kFrames; ++f)
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const int g = f % 400;
                grid.frames.At(f, r, c) =
                    (noise >> 27) == 0
                        ? 0x00FFFFFF
                        : np::MakeColor(std::uint8_t((c + g + (noise >> 30)) / 4),
                                        std::uint8_t((r * 2 + g) / 4), std::uint8_t(g / 2));
            }
    np::WriteWholeFile(file.string(), np::WriteGridFile(grid));
}

// The child that plays: opens the show as the window does, draws the first frame, waits for
// the body to be read through, then draws frames far apart in an order no cache foresees.
int PlayerChild(const std::string& file) {
    np::TShowDocument doc;
    const auto t0 = Clock::now();
    doc.OpenGridFile(file, np::GridLoadSettings{});
    doc.PrepareGridFrame();
    doc.RenderGridFrame(0);
    const double first_ms = Ms(Clock::now() - t0);
    while (!doc.FinishGridLoad()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double loaded_ms = Ms(Clock::now() - t0);
    std::vector<double> seeks;
    std::uint32_t pick = 7;
    for (int i = 0; i < 30; ++i) {
        pick = pick * 1103515245u + 12345u;
        const std::int32_t frame = std::int32_t((pick >> 8) % std::uint32_t(doc.FrameCount));
        const auto s0 = Clock::now();
        doc.RenderGridFrame(frame);
        seeks.push_back(Ms(Clock::now() - s0));
    }
    std::sort(seeks.begin(), seeks.end());
    std::printf("%.2f %.2f %.2f %.2f\n", first_ms, loaded_ms, Median(seeks), seeks.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--player") return PlayerChild(argv[2]);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path& dir = BenchDir();
    fs::create_directories(dir);
    // The show takes a good part of a GiB of disk: gone however the run ends.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(BenchDir(), ec);
    });
    const fs::space_info space = fs::space(dir);
    if (space.available < (std::uintmax_t(3) << 30)) {
        std::fprintf(stderr, "needs 3 GiB of free disk in %s\n", dir.c_str());
        return 1;
    }
    const fs::path show = dir / "grid-1gib.pxg";
    const fs::path sink = dir / "stdout.txt";
    std::printf("writing %d frames of %d x %d cells (%.0f MiB) ...\n", kFrames, kRows, kCols,
                CellMiB());
    std::fflush(stdout);
    // Written by a child, so that this process stays small.
    if (const pid_t writer = fork(); writer == 0) {
        WriteShow(show);
        _exit(0);
    } else {
        int status = 0;
        waitpid(writer, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    const double file_mib = double(fs::file_size(show)) / (1 << 20);
    std::printf("show file: %.0f MiB\n\n", file_mib);

    const std::string cli = NEONPLAY_CLI;
    const std::string last = std::to_string(kFrames), from = std::to_string(kFrames - 199);
    struct Command {
        const char* name;
        std::vector<std::string> args;
        bool judged = true;  // against the budget; the encoder's own memory is not the show's
    };
    const std::vector<Command> commands = {
        {"--version (baseline)", {cli, "--version"}},
        {"info", {cli, "info", show.string()}},
        {"render last frame",
         {cli, "render", show.string(), "--frame", last, "--out", (dir / "frame.png").string()}},
        {"AVI export, last 200 frames",
         {cli, "export", show.string(), "--out", (dir / "out.avi").string(), "--start", from,
          "--end", last}},
        {"FSEQ export, all frames",
         {cli, "export", show.string(), "--out", (dir / "out.fseq").string()}},
        {"MP4 export, last 200 frames",
         {cli, "export", show.string(), "--out", (dir / "out.mp4").string(), "--start", from,
          "--end", last, "--size", "720p", "--no-audio"},
         false},
    };

    std::printf("%-30s %10s %10s %10s %10s %10s\n", "command", "peak MiB", "/ budget", "/ cells",
                "/ baseline", "seconds");
    double baseline_mib = 0;
    bool met = true;
    for (const Command& c : commands) {
        std::vector<double> peaks, times;
        for (int i = 0; i < kRuns; ++i) {
            const np::bench::ChildTimes run = np::bench::RunChildPeak(c.args, sink.string());
            peaks.push_back(run.peak_mib);
            times.push_back(run.wall);
        }
        const double peak = Median(peaks);
        if (baseline_mib == 0) baseline_mib = peak;
        std::printf("%-30s %10.1f %10.2f %10.3f %10.2f %10.2f%s\n", c.name, peak, peak / kBudgetMiB,
                    peak / CellMiB(), peak / baseline_mib, Median(times),
                    c.judged ? "" : "  (for reference)");
        std::fflush(stdout);
        if (c.judged && peak > kBudgetMiB) met = false;
    }

    std::vector<double> first, loaded, seek, worst, player_peak;
    for (int i = 0; i < kRuns; ++i) {
        // This program again (the trampoline's /proc/self/exe would be the trampoline).
        const np::bench::ChildTimes run =
            np::bench::RunChildPeak({self, "--player", show.string()}, sink.string());
        double f = 0, l = 0, s = 0, w = 0;
        if (FILE* in = std::fopen(sink.c_str(), "r")) {
            if (std::fscanf(in, "%lf %lf %lf %lf", &f, &l, &s, &w) != 4) f = -1;
            std::fclose(in);
        }
        first.push_back(f);
        loaded.push_back(l);
        seek.push_back(s);
        worst.push_back(w);
        player_peak.push_back(run.peak_mib);
    }
    std::printf(
        "\nplayer: first frame %.1f ms (%.2f of %.0f ms), whole body read in %.0f ms,\n"
        "        seek median %.2f ms, slowest %.2f ms (%.2f of %.0f ms), peak %.1f MiB "
        "(%.2f of the budget)\n",
        Median(first), Median(first) / kFirstFrameGoalMs, kFirstFrameGoalMs, Median(loaded),
        Median(seek), Median(worst), Median(worst) / kFirstFrameGoalMs, kFirstFrameGoalMs,
        Median(player_peak), Median(player_peak) / kBudgetMiB);
    if (Median(first) > kFirstFrameGoalMs || Median(worst) > kFirstFrameGoalMs) met = false;
    std::printf("%s\n", met ? "all within the goals" : "goal missed");

    return 0;
}
