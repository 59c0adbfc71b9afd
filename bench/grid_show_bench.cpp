// Loading a ~100 MB grid show against inflating the same stream alone with zlib, and rendering a
// 256 × 256 grid of 3 × 3 cells against a memset of the same bitmap.
#include <zlib.h>

#include <chrono>
#include <cstring>

#include "bench_ratio.h"
#include "show/container.h"
#include "show/grid_file.h"
#include "show/show_document.h"

namespace {

// 400 frames × 128 × 512 cells × 4 bytes ≈ 105 MB of cells: moving gradients with sparkle,
// compressible the way real shows are.
const std::vector<std::uint8_t>& BigGridFile() {
    // The file is built on the first call and kept for the whole run, so the benchmarks share the
    // same bytes. They call this before their timing loops, which keeps the generation and
    // compression out of the measured time.
    static const std::vector<std::uint8_t> file = [] {
        np::GridShow show;
        show.frames = np::ColorFrameStore(400, 128, 512);
        show.cell_width = show.cell_height = 1;
        std::uint32_t noise = 12345;
        for (int f = 0; f < 400; ++f)
            for (int r = 0; r < 128; ++r)
                for (int c = 0; c < 512; ++c) {
                    // Unsigned arithmetic wraps modulo 2^32, so this sequence, and with it the
                    // file, comes out the same in each run.
                    noise = noise * 1664525u + 1013904223u;
                    // True when the top five bits are zero, about one cell in 32.
                    const bool spark = (noise >> 27) == 0;
                    // The gradients stay within a byte: the largest values are (511 + 399) / 4 =
                    // 227, (254 + 399) / 4 = 163 and 399 / 2 = 199. Dividing by 4 gives
                    // neighbouring cells equal values, for example c = 60 to 63 at f = 100 all
                    // yield 40.
                    show.frames.At(f, r, c) =
                        spark ? 0x00FFFFFF
                              : np::MakeColor(std::uint8_t((c + f) / 4),
                                              std::uint8_t((r * 2 + f) / 4), std::uint8_t(f / 2));
                }
        return np::WriteGridFile(show);
    }();
    return file;
}

void BM_InflateOnly(benchmark::State& state) {
    np::bench::InflateShowBody(state, BigGridFile());
}

// For reference: libdeflate alone into a buffer that is already in memory.
void BM_InflateAtOnce(benchmark::State& state) {
    const auto& file = BigGridFile();
    std::int32_t size;
    // The unpacked size is a 32-bit integer at offset 14, and the compressed stream follows it at
    // 14 + 4 = 18. The copy avoids an unaligned read.
    std::memcpy(&size, file.data() + 14, 4);
    // The vector zero-fills its storage, so the pages have already been touched when the loop
    // starts.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    const auto packed = std::span(file).subspan(18);
    for (auto _ : state) {
        benchmark::DoNotOptimize(np::InflateWholeBody(packed, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(size));
}

void BM_LoadGridShow(benchmark::State& state) {
    const auto& file = BigGridFile();
    for (auto _ : state) {
        // A fresh document per iteration means that construction and destruction are timed too,
        // and that no iteration reuses the storage of the one before.
        np::TShowDocument doc;
        doc.ReadGridBytes(file);
        benchmark::DoNotOptimize(doc.ColorFrames.cells().data());
    }
    // Throughput here counts packed file bytes, while BM_InflateAtOnce counts unpacked ones.
    // Compare the two by time, not by bytes per second.
    state.SetBytesProcessed(state.iterations() * std::int64_t(file.size()));
}

// The load and the inflate alone with zlib, timed in turn.
void BM_LoadGridShowInTurn(benchmark::State& state) {
    const auto& file = BigGridFile();
    std::vector<std::uint8_t> out = np::bench::ShowBodyBuffer(file);
    np::bench::TimeInTurn(
        state, [&] { np::bench::InflateWithZlib(file, out); },
        [&] {
            np::TShowDocument doc;
            doc.ReadGridBytes(file);
            benchmark::DoNotOptimize(doc.ColorFrames.cells().data());
        });
}

// One document serves the memset and the render benchmarks, so both write to the same bitmap.
// Loading and PrepareGridFrame happen once, on the first call, outside the timed loops.
np::TShowDocument& RenderDocument() {
    static np::TShowDocument doc;
    static bool loaded = false;
    if (!loaded) {
        np::GridShow show;
        // Four frames, which is what the mask & 3 in the render loops relies on.
        show.frames = np::ColorFrameStore(4, 256, 256);
        show.cell_width = show.cell_height = 3;
        // The multiplier is odd, so the low 24 bits differ for all 4 × 256 × 256 = 262,144 cells.
        // No two neighbours share a colour, and the render meets no runs of equal cells.
        for (std::size_t i = 0; i < show.frames.cells().size(); ++i)
            show.frames.cells()[i] = np::TColor(i * 2654435761u) & 0xFFFFFF;
        doc.ReadGridBytes(np::WriteGridFile(show));
        doc.PrepareGridFrame();
        loaded = true;
    }
    return doc;
}

void BM_MemsetBitmap(benchmark::State& state) {
    np::TShowDocument& doc = RenderDocument();
    for (auto _ : state) {
        std::memset(doc.FrameBitmap.bits(), 0, std::size_t(doc.FrameBitmap.sizeInBytes()));
        // Makes the compiler assume the bitmap is read, so it can't drop the memset as a dead
        // store.
        benchmark::ClobberMemory();
    }
}

void BM_RenderGridFrame(benchmark::State& state) {
    np::TShowDocument& doc = RenderDocument();
    int frame = 0;
    for (auto _ : state) {
        // Cycles through frames 0, 1, 2, 3, 0, so consecutive calls ask for different frames.
        doc.RenderGridFrame(frame++ & 3);
        benchmark::ClobberMemory();
    }
}

// The render and the memset of the same bitmap, timed in turn.
void BM_RenderGridFrameInTurn(benchmark::State& state) {
    np::TShowDocument& doc = RenderDocument();
    int frame = 0;
    np::bench::TimeInTurn(
        state,
        [&] {
            std::memset(doc.FrameBitmap.bits(), 0, std::size_t(doc.FrameBitmap.sizeInBytes()));
            benchmark::ClobberMemory();
        },
        [&] {
            doc.RenderGridFrame(frame++ & 3);
            benchmark::ClobberMemory();
        });
}

BENCHMARK(BM_InflateOnly)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_InflateAtOnce)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadGridShow)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Manual time takes only what is reported as the iteration time. One iteration runs both sides, so
// the ordinary clock would add the inflate to the load.
BENCHMARK(BM_LoadGridShowInTurn)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MemsetBitmap)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderGridFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderGridFrameInTurn)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // An entry with an empty second name times its own baseline in turn instead of being paired
    // with another benchmark. The names must match the registered functions exactly.
    return np::bench::RunWithRatios(argc, argv,
                                    {{"BM_LoadGridShow", "BM_InflateOnly", 0.5},
                                     {"BM_LoadGridShowInTurn", "", 0.5},
                                     {"BM_InflateAtOnce", "BM_InflateOnly", 0},
                                     {"BM_RenderGridFrame", "BM_MemsetBitmap", 0},
                                     {"BM_RenderGridFrameInTurn", "", 3.0}});
}
