// 300 frames of the demo scene exported to 1080p H.264 (preset medium, CRF 18), against the ffmpeg
// program doing the same work on the same composed frames in the same run: scaling ×2 by
// nearest neighbour onto black, BT.709 conversion to yuv420p, libx264, MP4 with the index in
// front. And the scaler alone, in pixels per second, against a copy of the same picture.
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_scratch.h"
#include "core/app_icon.h"
#include "core/file_io.h"
#include "export/export_loop.h"
#include "export/frame_scaler.h"
#include "export/video_export.h"
#include "show/demo_scene.h"
#include "show/show_document.h"

namespace {

// Shared by the plan, the stored frames and the item counts, so that our export and ffmpeg encode
// equally many frames.
constexpr int kFrames = 300;

std::string Scratch(const char* name) {
    return np::bench::ScratchPath(name);
}

// Built on the first call and kept until the process ends. That first call must come after main
// has made the QGuiApplication, because the scene draws text.
np::TShowDocument& Demo() {
    static np::TShowDocument* doc = [] {
        auto* d = new np::TShowDocument;
        d->ReadSceneBytes(np::WriteDemoScene(np::MakeDemoScene()));
        return d;
    }();
    return *doc;
}

// The demo's frames as export composes them (640 × 405, band and icon), drawn once.
const std::vector<QImage>& ComposedFrames() {
    static const std::vector<QImage> frames = [] {
        std::unique_ptr<np::TExportFrameSource> source = np::MakeExportSource(Demo());
        np::TExportBitmap bitmap(source->FrameSize(), np::IconPicture());
        std::vector<QImage> out;
        for (int i = 0; i < kFrames; ++i) {
            bitmap.Compose(*source, i);
            // The one bitmap is composed again for every frame, so each result needs a deep copy
            // of its own. At 640 × 405 × 4 bytes, 300 of them hold about 311 MB.
            out.push_back(bitmap.Bitmap().copy());
        }
        return out;
    }();
    return frames;
}

// Hands out the stored composed frames: the export without the scene's drawing.
class StoredFrames : public np::TExportFrameSource {
  public:
    std::int32_t FrameCount() const override { return kFrames; }
    QSize FrameSize() const override { return ComposedFrames()[0].size(); }
    // The index goes unchecked into the stored list, so it must lie within 0 to 299.
    void RenderFrame(std::int32_t index, QImage& target) override {
        np::CopyFrameInto(ComposedFrames()[std::size_t(index)], target);
    }
};

// The same settings as the ffmpeg command below: 1080p, medium, CRF 18. The band is a parameter
// because the stored frames already carry it and must not get a second one, while the live scene
// still needs it.
np::TVideoPlan Plan(QSize frame_size, bool band) {
    np::TVideoRequest request;
    request.file_name = Scratch("ours.mp4");
    request.end = kFrames;
    request.size = "1080p";
    request.preset = "medium";
    request.crf = 18;
    request.band = band;
    return np::PlanVideoExport(request, frame_size, kFrames);
}

// Times the whole path, with the scene's drawing and composing in every pass. Only the source and
// the plan are made beforehand.
void BM_ExportDemoScene(benchmark::State& state) {
    std::unique_ptr<np::TExportFrameSource> source = np::MakeExportSource(Demo());
    const np::TVideoPlan plan = Plan(source->FrameSize(), true);
    for (auto _ : state) np::RunVideoExport(plan, *source, np::IconPicture());
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ExportComposedFrames(benchmark::State& state) {
    StoredFrames source;
    // Asking for the frame size composes all 300 frames if that has not happened yet, which keeps
    // their drawing out of the timed loop.
    const np::TVideoPlan plan = Plan(source.FrameSize(), false);
    for (auto _ : state) np::RunVideoExport(plan, source, np::IconPicture());
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_FfmpegProgram(benchmark::State& state) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    const std::string raw = Scratch("composed.bgra");
    {
        // The inner scope frees this second copy of the frames, about 311 MB, before ffmpeg runs.
        std::vector<std::uint8_t> bytes;
        // Rows go in one after another without headers, width × 4 bytes each, so any padding at a
        // row's end stays out. On a little-endian machine a 32-bit pixel lies in memory as blue,
        // green, red, alpha, hence bgra in the command.
        for (const QImage& f : ComposedFrames())
            for (int y = 0; y < f.height(); ++y)
                bytes.insert(bytes.end(), f.constScanLine(y),
                             f.constScanLine(y) + std::size_t(f.width()) * 4);
        np::WriteWholeFile(raw, bytes);
    }
    const QSize size = ComposedFrames()[0].size();
    // Raw video carries no size, format or rate, so all three stand before the input; 300 frames
    // at 20 a second make 15 s. The filter numbers are fixed for a 640 × 405 frame: doubled it is
    // 1280 × 810, and the margins are (1920 - 1280) / 2 = 320 and (1080 - 810) / 2 = 135. Another
    // frame size needs new numbers here. The -y lets each repetition overwrite the last file
    // without asking.
    const std::string command =
        "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(size.width()) + "x" +
        std::to_string(size.height()) + " -r 20 -i " + raw +
        " -vf scale=1280:810:flags=neighbor,pad=1920:1080:320:135:black,"
        "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"
        " -c:v libx264 -preset medium -crf 18 -colorspace bt709 -color_primaries bt709"
        " -color_trc bt709 -color_range tv -movflags +faststart " +
        Scratch("ffmpeg.mp4");
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            // SkipWithError does not leave a range-for loop by itself, so the break is needed; the
            // raw file is still removed below.
            state.SkipWithError("ffmpeg failed");
            break;
        }
    std::filesystem::remove(raw);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The 640 × 405 frame ×2 into 1920 × 1080; items are output picture pixels.
void BM_ScaleTo1080p(benchmark::State& state) {
    const QImage& frame = ComposedFrames()[100];
    // Made once outside the loop, so that any setup in the constructor is not counted.
    np::TFrameScaler scaler(frame.size(), {1920, 1080});
    for (auto _ : state) benchmark::DoNotOptimize(scaler.Scale(frame).constBits());
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

// The yardstick for the scaler: one plain copy of 1920 × 1080 × 4 = 8,294,400 bytes, counted in
// the same items as BM_ScaleTo1080p.
void BM_CopyA1080pPicture(benchmark::State& state) {
    const QImage from(1920, 1080, QImage::Format_RGB32);
    QImage to(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        std::memcpy(to.bits(), from.constBits(), std::size_t(from.sizeInBytes()));
        benchmark::DoNotOptimize(to.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

// 3840 × 2160 shrunk to 1280 × 720 by area averaging; items are output pixels.
void BM_ShrinkTo720p(benchmark::State& state) {
    QImage frame(3840, 2160, QImage::Format_RGB32);
    // qRgb keeps the low 8 bits of each value, so pixel (300, 10) becomes red 44, green 10, blue
    // 38. Each output pixel covers 3 × 3 of these.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) frame.setPixel(x, y, qRgb(x, y, x ^ y));
    np::TFrameScaler scaler(frame.size(), {1280, 720});
    for (auto _ : state) benchmark::DoNotOptimize(scaler.Scale(frame).constBits());
    state.SetItemsProcessed(state.iterations() * 1280 * 720);
}

}  // namespace

// One export per repetition. Wall time is needed for a fair comparison, because ffmpeg works in a
// child process whose CPU time is not this process's.
BENCHMARK(BM_ExportDemoScene)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_ExportComposedFrames)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_FfmpegProgram)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_ScaleTo1080p)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_CopyA1080pPicture)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ShrinkTo720p)->Unit(benchmark::kMillisecond)->Repetitions(3);

int main(int argc, char** argv) {
    // The demo's text needs fonts, and fonts a GUI application; nothing is shown.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform plugin in this constructor, so the variable has to be set before it.
    QGuiApplication app(argc, argv);
    const int status =
        np::bench::RunWithRatios(argc, argv,
                                 {{"BM_ExportDemoScene", "BM_FfmpegProgram", 1.0},
                                  {"BM_ExportComposedFrames", "BM_FfmpegProgram", 1.0},
                                  {"BM_ScaleTo1080p", "BM_CopyA1080pPicture", 0}});
    np::bench::RemoveScratchFolder();
    // Returned only after the cleanup, so the exit code is still that of the benchmarks.
    return status;
}
