// Whole exports from outside, process start included, each timed in turn with its baseline:
// - MP4: `neonplay-cli export` of the demo.pxa to 1080p H.264 (preset medium, CRF 18)
//   against the ffmpeg program doing the same to the same composed frames (scaled ×2 by
//   nearest neighbour onto black, BT.709 yuv420p, libx264 with its own thread count, MP4 with
//   the index in front). The counters "cores" and "ffmpeg_cores" are each one's CPU time over
//   its wall time.
// - AVI 8-bit: `neonplay-cli export --quality 8` of a 640 × 480 grid show against
//   `dd conv=fsync` writing as many bytes to the same folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_scratch.h"
#include "child_process.h"
#include "core/app_icon.h"
#include "core/file_io.h"
#include "export/export_loop.h"
#include "show/demo_scene.h"
#include "show/grid_file.h"
#include "show/show_document.h"

namespace {

std::string Scratch(const char* name) {
    return np::bench::ScratchPath(name);
}

using np::bench::ChildTimes;
using np::bench::RunChild;

bool HasProgram(const char* command) {
    return std::system(command) == 0;
}

// --- MP4 ---

constexpr int kVideoFrames = 300;

const std::string& DemoFile() {
    static const std::string path = [] {
        const std::string p = Scratch("demo.pxa");
        np::WriteWholeFile(p, np::WriteDemoScene(np::MakeDemoScene()));
        return p;
    }();
    return path;
}

// The demo's frames as the export composes them (frame and band), as raw BGRA.
QSize WriteComposedFrames(const std::string& path) {
    np::TShowDocument doc;
    doc.ReadSceneBytes(np::ReadWholeFile(DemoFile()));
    std::unique_ptr<np::TExportFrameSource> source = np::MakeExportSource(doc);
    np::TExportBitmap bitmap(source->FrameSize(), np::IconPicture());
    std::vector<std::uint8_t> bytes;
    QSize size;
    for (int i = 0; i < kVideoFrames; ++i) {
        bitmap.Compose(*source, i);
        const QImage& f = bitmap.Bitmap();
        size = f.size();
        for (int y = 0; y < f.height(); ++y)
            bytes.insert(bytes.end(), f.constScanLine(y),
                         f.constScanLine(y) + std::size_t(f.width()) * 4);
    }
    np::WriteWholeFile(path, bytes);
    return size;
}

void BM_Mp4ExportVsFfmpeg(benchmark::State& state) {
    if (!HasProgram("ffmpeg -version >/dev/null 2>&1")) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    const std::string raw = Scratch("composed.bgra");
    const QSize size = WriteComposedFrames(raw);
    // The composed frame ×2 centred in 1920 × 1080, as the export fits it.
    const int w2 = size.width() * 2, h2 = size.height() * 2;
    const std::vector<std::string> ffmpeg = {
        "ffmpeg",
        "-v",
        "error",
        "-y",
        "-f",
        "rawvideo",
        "-pix_fmt",
        "bgra",
        "-s",
        std::to_string(size.width()) + "x" + std::to_string(size.height()),
        "-r",
        "20",
        "-i",
        raw,
        "-vf",
        "scale=" + std::to_string(w2) + ":" + std::to_string(h2) +
            ":flags=neighbor,pad=1920:1080:" + std::to_string((1920 - w2) / 2) + ":" +
            std::to_string((1080 - h2) / 2) +
            ":black,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
        "-c:v",
        "libx264",
        "-preset",
        "medium",
        "-crf",
        "18",
        "-colorspace",
        "bt709",
        "-color_primaries",
        "bt709",
        "-color_trc",
        "bt709",
        "-color_range",
        "tv",
        "-movflags",
        "+faststart",
        Scratch("ffmpeg.mp4")};
    const std::vector<std::string> ours = {
        NEONPLAY_CLI, "export", DemoFile(), "--out", Scratch("ours.mp4"), "--size", "1080p",
        "--preset",   "medium", "--crf",    "18",    "--no-audio"};
    RunChild(ffmpeg);  // warms the page cache and the libraries
    RunChild(ours);
    ChildTimes theirs_total, ours_total;
    auto add = [](ChildTimes& total, ChildTimes t) {
        total.wall += t.wall;
        total.cpu += t.cpu;
    };
    np::bench::TimeInTurn(
        state, [&] { add(theirs_total, RunChild(ffmpeg)); },
        [&] { add(ours_total, RunChild(ours)); });
    state.counters["cores"] = ours_total.wall > 0 ? ours_total.cpu / ours_total.wall : 0;
    state.counters["ffmpeg_cores"] =
        theirs_total.wall > 0 ? theirs_total.cpu / theirs_total.wall : 0;
    ::unlink(raw.c_str());
    ::unlink(Scratch("ffmpeg.mp4").c_str());
    ::unlink(Scratch("ours.mp4").c_str());
}

// --- AVI ---

constexpr int kAviFrames = 500;

// 500 frames of an 80 × 60 grid drawn with 8 × 8 pixel cells: a 640 × 480 frame.
const std::string& GridFile() {
    static const std::string path = [] {
        constexpr int kRows = 60, kCols = 80;
        np::GridShow grid;
        grid.frames = np::ColorFrameStore(kAviFrames, kRows, kCols);
        grid.cell_width = grid.cell_height = 8;
        for (int f = 0; f < kAviFrames; ++f)
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kCols; ++c)
                    grid.frames.At(f, r, c) = np::MakeColor(
                        std::uint8_t(c * 3 + f), std::uint8_t(r * 4), std::uint8_t((c ^ r) + f));
        const std::string p = Scratch("grid.pxg");
        np::WriteWholeFile(p, np::WriteGridFile(grid));
        return p;
    }();
    return path;
}

std::int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : 0;
}

void BM_Avi8ExportVsDd(benchmark::State& state) {
    const std::string out = Scratch("export.avi");
    const std::vector<std::string> ours = {NEONPLAY_CLI, "export",    GridFile(), "--out",
                                           out,          "--quality", "8"};
    RunChild(ours);
    const std::int64_t bytes = FileSize(out);
    // As many bytes as the AVI file, in 1 MiB writes, made durable before dd exits.
    const std::vector<std::string> dd = {"dd",
                                         "if=/dev/zero",
                                         "of=" + Scratch("dd.bin"),
                                         "bs=1048576",
                                         "count=" + std::to_string(bytes),
                                         "iflag=count_bytes",
                                         "conv=fsync",
                                         "status=none"};
    RunChild(dd);
    np::bench::TimeInTurn(
        state, [&] { RunChild(dd); }, [&] { RunChild(ours); });
    state.counters["MiB"] = double(bytes) / (1 << 20);
    ::unlink(out.c_str());
    ::unlink(Scratch("dd.bin").c_str());
}

#define PROCESS_BENCH(fn, reps) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(reps)->UseManualTime()

PROCESS_BENCH(BM_Mp4ExportVsFfmpeg, 11);
PROCESS_BENCH(BM_Avi8ExportVsDd, 15);

}  // namespace

int main(int argc, char** argv) {
    // The demo's text needs fonts, and fonts a GUI application; nothing is shown.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const int status = np::bench::RunWithRatios(
        argc, argv,
        {{"BM_Mp4ExportVsFfmpeg", "", 1.0, "to the ffmpeg program, timed in turn"},
         {"BM_Avi8ExportVsDd", "", 1.1, "to dd conv=fsync of as many bytes, timed in turn"}});
    np::bench::RemoveScratchFolder();
    return status;
}
