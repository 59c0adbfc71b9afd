// The drawn preview of a scene as the show server makes it on its sockets' thread: the demo
// scene drawn, scaled to a phone's width and compressed, against drawing the frame alone (what
// the window does per frame), and against the 40 ms between two preview frames.
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <filesystem>

#include "bench_ratio.h"
#include "core/file_io.h"
#include "server/scene_picture.h"
#include "show/demo_scene.h"
#include "show/show_document.h"

namespace {

using namespace np;

constexpr int kPhoneWidth = 750;  // 375 px at two device pixels

struct DemoFile {
    std::string path;
    DemoFile() {
        path = (std::filesystem::temp_directory_path() /
                ("neonplay-preview-bench-" + std::to_string(getpid()) + ".pxa"))
                   .string();
        WriteWholeFile(path, WriteDemoScene(MakeDemoScene()));
    }
    ~DemoFile() { std::filesystem::remove(path); }
};

const DemoFile& Demo() {
    static const DemoFile file;
    return file;
}

void BM_PictureAgainstDrawing(benchmark::State& state) {
    TShowDocument document;
    document.ReadSceneFile(Demo().path);
    document.PrepareFrame();
    TScenePicture picture;
    std::int32_t frame = 0;
    const std::int32_t frames = document.FrameCount;
    bench::TimeInTurn(
        state, [&] { document.RenderFrame(frame % frames); },
        [&] {
            benchmark::DoNotOptimize(
                picture.Encode(Demo().path, frame % frames + 1, PictureWidthFor(kPhoneWidth)));
            ++frame;
        });
}
BENCHMARK(BM_PictureAgainstDrawing)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PictureAgainstPeriod(benchmark::State& state) {
    TScenePicture picture;
    std::int32_t frame = 0;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(
            picture.Encode(Demo().path, frame % 300 + 1, PictureWidthFor(kPhoneWidth)));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++frame;
    }
    state.counters["ratio"] = total / double(state.iterations()) / 0.040;
}
BENCHMARK(BM_PictureAgainstPeriod)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // The demo scene's lettering needs the fonts of a GUI application; no screen is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return np::bench::RunWithRatios(
        argc, argv,
        {{"BM_PictureAgainstDrawing", "", 6.0},
         {"BM_PictureAgainstPeriod", "", 0.25, "to the 40 ms between preview frames"}});
}
