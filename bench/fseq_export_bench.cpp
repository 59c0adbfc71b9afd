// FSEQ export of the demo grid show played 100 times over (36,000 frames of 3,456 channels,
// 124 MB of channel data, so the block limit shapes the blocks) with zstd level 3, against the
// zstd program compressing the same raw channel bytes at -3 in the same run. For reference:
// libzstd on the bytes in one call and, on one thread, in independent pieces cut as the
// sequence's blocks (what independent blocks cost: one stream sees the show repeat, blocks do
// not; the export compresses several at once), and
// the export uncompressed (mapping the cells and writing). Files go to a memory file system
// so that the disk does not blur the figures.
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_scratch.h"
#include "core/file_io.h"
#include "export/fseq_export.h"
#include "show/fseq_info.h"
#include "show/color_frames.h"
#include "show/demo_grid.h"

namespace {

constexpr int kRepeats = 100;

std::string Scratch(const char* name) {
    // In memory where there is a memory file system: the disk is not what is measured.
    static const std::string& dir = np::bench::ScratchFolder(
        std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                            : std::filesystem::temp_directory_path());
    return dir + "/" + name;
}

const np::ColorFrameStore& Cells() {
    static const np::ColorFrameStore store = [] {
        const np::GridShow demo = np::MakeDemoGridShow();
        const auto& one = demo.frames;
        np::ColorFrameStore all(one.frame_count() * kRepeats, one.row_count(), one.col_count(),
                                np::ColorFrameStore::Fill::kUninitialized);
        auto out = all.cells().begin();
        for (int k = 0; k < kRepeats; ++k)
            out = std::copy(one.cells().begin(), one.cells().end(), out);
        return all;
    }();
    return store;
}

np::TFseqExportPlan Plan() {
    np::TFseqExportRequest request;
    request.file_name = Scratch("demo.fseq");
    request.end = Cells().frame_count();
    return np::PlanFseqExport(request, Cells().frame_count(),
                              Cells().row_count() * Cells().col_count());
}

// The channel bytes every frame of the export holds, in one file.
const std::string& RawChannels() {
    static const std::string path = [] {
        const np::TFseqExportPlan plan = Plan();
        const np::TChannelMap& map = plan.maps.front();
        const std::size_t cells = std::size_t(Cells().row_count()) * Cells().col_count();
        std::vector<std::uint8_t> raw(std::size_t(Cells().frame_count()) * plan.writer.channels);
        for (int f = 0; f < Cells().frame_count(); ++f)
            map.Map(Cells().cells().subspan(f * cells, cells), raw.data() + f * cells * 3);
        const std::string p = Scratch("raw.bin");
        np::WriteWholeFile(p, raw);
        return p;
    }();
    return path;
}

std::uintmax_t SizeOf(const std::string& path) {
    return std::filesystem::file_size(path);
}

void BM_FseqExportZstd3(benchmark::State& state) {
    const np::TFseqExportPlan plan = Plan();
    for (auto _ : state) np::RunFseqExport(plan, Cells());
    state.counters["file_bytes"] = double(SizeOf(plan.file_name));
    state.SetBytesProcessed(state.iterations() * std::int64_t(SizeOf(RawChannels())));
}

// The same frames uncompressed: what mapping the cells and writing cost.
void BM_FseqExportNone(benchmark::State& state) {
    np::TFseqExportPlan plan = Plan();
    plan.writer.compression = np::TFseqCompression::None;
    for (auto _ : state) np::RunFseqExport(plan, Cells());
    state.SetBytesProcessed(state.iterations() * std::int64_t(SizeOf(RawChannels())));
}

// libzstd on the raw bytes cut into independent pieces the size of the sequence's blocks.
void BM_LibZstd3Pieces(benchmark::State& state) {
    const std::vector<std::uint8_t> raw = np::ReadWholeFile(RawChannels());
    const np::TFseqExportPlan plan = Plan();
    np::RunFseqExport(plan, Cells());
    std::vector<std::size_t> pieces;
    for (const np::TFseqBlock& b : np::ReadFseqInfo(np::ReadWholeFile(plan.file_name)).blocks)
        pieces.push_back(std::size_t(b.frame_count) * plan.writer.channels);
    std::vector<std::uint8_t> out(
        ZSTD_compressBound(*std::max_element(pieces.begin(), pieces.end())));
    std::size_t total = 0;
    for (auto _ : state) {
        total = 0;
        std::size_t at = 0;
        for (std::size_t piece : pieces) {
            total += ZSTD_compress(out.data(), out.size(), raw.data() + at, piece, 3);
            at += piece;
        }
    }
    state.counters["file_bytes"] = double(total);
}

void BM_ZstdProgram3(benchmark::State& state) {
    const std::string& raw = RawChannels();
    const std::string out = Scratch("raw.bin.zst");
    const std::string command = "zstd -3 -T1 -q -f '" + raw + "' -o '" + out + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("zstd failed");
    state.counters["file_bytes"] = double(SizeOf(out));
    state.SetBytesProcessed(state.iterations() * std::int64_t(SizeOf(raw)));
}

void BM_LibZstd3OneCall(benchmark::State& state) {
    const std::vector<std::uint8_t> raw = np::ReadWholeFile(RawChannels());
    std::vector<std::uint8_t> out(ZSTD_compressBound(raw.size()));
    std::size_t size = 0;
    for (auto _ : state) {
        size = ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3);
        benchmark::DoNotOptimize(size);
    }
    state.counters["file_bytes"] = double(size);
    state.SetBytesProcessed(state.iterations() * std::int64_t(raw.size()));
}

BENCHMARK(BM_FseqExportZstd3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseRealTime();
BENCHMARK(BM_FseqExportNone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseRealTime();
BENCHMARK(BM_LibZstd3Pieces)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseRealTime();
BENCHMARK(BM_ZstdProgram3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseRealTime();
BENCHMARK(BM_LibZstd3OneCall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int status = np::bench::RunWithRatios(argc, argv,
                                                {{"BM_FseqExportZstd3", "BM_ZstdProgram3", 1.1},
                                                 {"BM_FseqExportZstd3", "BM_LibZstd3Pieces", 0},
                                                 {"BM_FseqExportNone", "BM_ZstdProgram3", 0},
                                                 {"BM_FseqExportZstd3", "BM_LibZstd3OneCall", 0}});
    np::bench::RemoveScratchFolder();
    return status;
}
