// Opening a 1 GiB grid show in the real window: the time from the open dialog's answer to frame 1
// painted on the screen, loading in the background, against the whole load before the first
// frame (the way small shows open) in the same run. Run it under Xvfb.
//
// The show is made once in NEONPLAY_BENCH_DIR (default /tmp/neonplay-open-bench) and kept there for
// the next run; delete it when done.
#include <zlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "app/display_widget.h"
#include "app/main_window.h"
#include "bench_ratio.h"
#include "core/byte_writer.h"
#include "core/color.h"
#include "show/container.h"
#include "show/grid_file.h"
#include "show/show_document.h"

namespace {

// 16384 frames × 128 × 128 cells × 4 bytes = 1 GiB of cells: moving gradients with sparkle,
// compressible the way real shows are.
constexpr int kFrames = 16384, kRows = 128, kCols = 128, kCell = 3;

std::string BenchDir() {
    const QByteArray dir = qgetenv("NEONPLAY_BENCH_DIR");
    return dir.isEmpty() ? std::string("/tmp/neonplay-open-bench") : dir.toStdString();
}

// Written as a stream, a frame at a time, so that making it needs no gigabytes of memory.
void WriteBigShow(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string part = path + ".part";
    std::ofstream out(part, std::ios::binary);
    out.write(reinterpret_cast<const char*>(np::kGridMagic.data()), np::kGridMagic.size());
    out.write("\0\0\0\0\0\0\0\0", 8);  // BodyCrc and UnpackedSize, once known
    z_stream zs{};
    deflateInit(&zs, Z_DEFAULT_COMPRESSION);
    std::vector<std::uint8_t> packed(1 << 20);
    std::uint32_t crc = 0;
    std::uint64_t unpacked = 0;
    auto feed = [&](std::span<const std::uint8_t> bytes, int flush) {
        crc = std::uint32_t(crc32_z(crc, bytes.data(), bytes.size()));
        unpacked += bytes.size();
        zs.next_in = const_cast<Bytef*>(bytes.data());
        zs.avail_in = uInt(bytes.size());
        do {
            zs.next_out = packed.data();
            zs.avail_out = uInt(packed.size());
            deflate(&zs, flush);
            out.write(reinterpret_cast<const char*>(packed.data()),
                      std::streamsize(packed.size() - zs.avail_out));
        } while (zs.avail_out == 0 || (flush == Z_FINISH && zs.avail_in > 0));
    };
    np::ByteWriter header;
    header.WriteI32(kFrames);
    for (int v : {kRows, kCols, kCell, kCell, 0}) header.WriteU16(std::uint16_t(v));
    feed(header.bytes(), Z_NO_FLUSH);
    std::vector<std::uint8_t> frame(std::size_t(kRows) * kCols * 4);
    std::uint32_t noise = 12345;
    for (int f = 0; f < kFrames; ++f) {
        std::uint8_t* p = frame.data();
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c, p += 4) {
                noise = noise * 1664525u + 1013904223u;
                const np::TColor color =
                    (noise >> 27) == 0
                        ? 0x00FFFFFF
                        : np::MakeColor(std::uint8_t((c + f) / 4), std::uint8_t((r * 2 + f) / 4),
                                        std::uint8_t(f / 2));
                std::memcpy(p, &color, 4);
            }
        feed(frame, f + 1 == kFrames ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&zs);
    np::ByteWriter sizes;
    sizes.WriteU32(crc);
    sizes.WriteI32(std::int32_t(unpacked));
    out.seekp(std::streamoff(np::kGridMagic.size()));
    out.write(reinterpret_cast<const char*>(sizes.bytes().data()), 8);
    out.close();
    std::filesystem::rename(part, path);
}

const std::string& BigShow() {
    static const std::string path = [] {
        const std::string file = BenchDir() + "/big_show.pxg";
        if (!std::filesystem::exists(file)) {
            std::printf("making %s ...\n", file.c_str());
            WriteBigShow(file);
        }
        std::printf("%s: %.1f MB for a 1 GiB body\n", file.c_str(),
                    double(std::filesystem::file_size(file)) / 1e6);
        return file;
    }();
    return path;
}

std::vector<double> g_background_ms;

// Opens the show through the open command, its dialog answering at once, and times the wait
// until frame 1 is painted on the window.
void OpenToFirstFrame(benchmark::State& state, bool background) {
    const QString file = QString::fromStdString(BigShow());
    for (auto _ : state) {
        np::TMainFrm window;
        if (!background)
            window.GridLoading.background_from = std::numeric_limits<std::uint64_t>::max();
        window.show();
        while (!window.DXDraw1->isVisible()) QApplication::processEvents();
        QApplication::processEvents();
        const std::int64_t paints = window.DXDraw1->PaintCount();
        QElapsedTimer clock;
        window.OpenDialogHook = [&] {
            clock.start();  // the dialog has closed
            return std::optional<QString>(file);
        };
        window.open->click();
        while (window.DXDraw1->PaintCount() == paints || window.DXDraw1->PresentCount() == 0)
            QApplication::processEvents();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        if (background) g_background_ms.push_back(seconds * 1e3);
        if (window.Document().FrameCount != kFrames ||
            window.DXDraw1->Shown().pixel(0, 0) != window.Document().FrameBitmap.pixel(0, 0))
            state.SkipWithError("frame 1 is not what is on the window");
        state.counters["loading_after"] = window.LoadingShow() ? 1 : 0;
    }
}

// For reference: the whole show loaded in the background, until the window has it all (zlib's
// streaming inflate, slower than the whole-buffer one, is what gives frames as they come).
void BM_AllFramesInBackground(benchmark::State& state) {
    const QString file = QString::fromStdString(BigShow());
    for (auto _ : state) {
        np::TMainFrm window;
        window.show();
        QElapsedTimer clock;
        window.OpenDialogHook = [&] {
            clock.start();
            return std::optional<QString>(file);
        };
        window.open->click();
        while (window.LoadingShow()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (window.Document().LoadedFrames() != kFrames) state.SkipWithError("not all loaded");
    }
}

void BM_FirstFrameWholeLoad(benchmark::State& state) {
    OpenToFirstFrame(state, false);
}

void BM_FirstFrameInBackground(benchmark::State& state) {
    OpenToFirstFrame(state, true);
}

BENCHMARK(BM_FirstFrameWholeLoad)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AllFramesInBackground)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FirstFrameInBackground)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BigShow();
    const int status =
        np::bench::RunWithRatios(argc, argv,
                                 {{"BM_FirstFrameInBackground", "BM_FirstFrameWholeLoad", 0.0},
                                  {"BM_AllFramesInBackground", "BM_FirstFrameWholeLoad", 0.0}});
    if (!g_background_ms.empty()) {
        std::sort(g_background_ms.begin(), g_background_ms.end());
        const double median = g_background_ms[g_background_ms.size() / 2];
        std::printf(
            "frame 1 of the 1 GiB show on the window after %.1f ms, median of %zu "
            "(goal <= 150 ms: %s)\n",
            median, g_background_ms.size(), median <= 150 ? "met" : "MISSED");
    }
    return status;
}
