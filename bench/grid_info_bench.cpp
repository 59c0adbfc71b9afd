// `neonplay-cli info` of a grid show of about 1 GiB of cells (it inflates the body and checks
// its CRC-32) against `zlib-flate -uncompress` of the same zlib stream, both as programs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/byte_writer.h"
#include "core/file_io.h"
#include "show/container.h"
#include "show/grid_file.h"

namespace {

namespace fs = std::filesystem;

// 4000 frames × 128 × 512 cells: the moving gradients with sparkle of the load benchmark, ten
// times over. Made once and kept in the temporary folder between runs.
const fs::path& BigGridShow() {
    // Runs once per process; later calls only return the path.
    static const fs::path path = [] {
        const fs::path dir = fs::temp_directory_path() / "neonplay-bench";
        fs::create_directories(dir);
        const fs::path file = dir / "grid-1gib.pxg";
        // Both files must be there to be reused, and their content is not compared. After a change
        // to the cells below or to the file format, delete them so that they are made again.
        if (fs::exists(file) && fs::exists(dir / "grid-1gib.z")) return file;
        constexpr int kFrames = 4000, kRows = 128, kCols = 512;
        // The fields add up to 4 + 5 × 2 = 14 bytes, and the cells are written from
        // kGridHeaderSize on, so the two must agree.
        np::ByteWriter header;
        header.WriteI32(kFrames);
        header.WriteU16(kRows);
        header.WriteU16(kCols);
        header.WriteU16(1);
        header.WriteU16(1);
        header.WriteU16(0);
        std::vector<std::uint8_t> body(header.bytes().begin(), header.bytes().end());
        // 4000 × 128 × 512 cells of 4 bytes are 1,048,576,000 bytes.
        body.resize(body.size() + std::size_t(kFrames) * kRows * kCols * 4);
        auto* cell = reinterpret_cast<np::TColor*>(body.data() + np::kGridHeaderSize);
        std::uint32_t noise = 12345;
        for (int f = 0; f < kFrames; ++f)
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kCols; ++c) {
                    // Steps for every cell, so the sparkle does not repeat with the gradients.
                    noise = noise * 1664525u + 1013904223u;
                    // One cell in 32 on average, where the top five bits are zero, turns white.
                    // Otherwise f = 450, r = 10, c = 100 gives g = 50 and the parts 37, 17 and 25.
                    // The largest parts are 227, 163 and 199, so the casts lose nothing.
                    const int g = f % 400;  // the gradients repeat every 400 frames
                    *cell++ = (noise >> 27) == 0 ? 0x00FFFFFF
                                                 : np::MakeColor(std::uint8_t((c + g) / 4),
                                                                 std::uint8_t((r * 2 + g) / 4),
                                                                 std::uint8_t(g / 2));
                }
        const std::vector<std::uint8_t> show = np::WriteContainer(np::kGridMagic, body);
        np::WriteWholeFile(file.string(), show);
        // The show without its container header, so both programs inflate the same bytes.
        np::WriteWholeFile((dir / "grid-1gib.z").string(),
                           std::span(show).subspan(np::kContainerHeaderSize));
        return file;
    }();
    return path;
}

std::string ZlibFlateCommand() {
    const fs::path body = BigGridShow().parent_path() / "grid-1gib.z";
    // The output is discarded, which keeps disk writes out of the baseline.
    return "zlib-flate -uncompress < '" + body.string() + "' > /dev/null";
}

std::string CliInfoCommand() {
    return std::string("'") + NEONPLAY_CLI + "' info '" + BigGridShow().string() + "' > /dev/null";
}

// Ends the whole run on a failure, a program that is not installed included, so that no ratio
// comes from a command that did not do its work.
void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void BM_ZlibFlate(benchmark::State& state) {
    for (auto _ : state) Run(ZlibFlateCommand());
}

void BM_CliInfo(benchmark::State& state) {
    for (auto _ : state) Run(CliInfoCommand());
}

// The two programs run in turn.
void BM_CliInfoInTurn(benchmark::State& state) {
    // The baseline comes first, as TimeInTurn expects.
    np::bench::TimeInTurn(
        state, [] { Run(ZlibFlateCommand()); }, [] { Run(CliInfoCommand()); });
}

// Real time, because the work happens in child processes. Reporting aggregates only still hands
// the medians to the recorder.
BENCHMARK(BM_ZlibFlate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CliInfo)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CliInfoInTurn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    BigGridShow();  // made before anything is timed
    // A goal of 0.6 means that info may take 1.2 s where zlib-flate takes 2 s.
    return np::bench::RunWithRatios(
        argc, argv, {{"BM_CliInfo", "BM_ZlibFlate", 0.6}, {"BM_CliInfoInTurn", "", 0.6}});
}
