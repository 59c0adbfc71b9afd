// The window with music, on a sound server of its own with a null sink whose monitor is
// recorded: the time from Play to the first sound heard, against the sound player started
// alone in the same run, and the memory a one-hour music file adds while it plays and seeks.
#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/music_room.h"
#include "audio/audio_decoder.h"
#include "audio/audio_player.h"
#include "bench_ratio.h"
#include "support/grid_fixture.h"
#include "support/sound_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

np::test::SoundServer* g_sound = nullptr;
np::test::TempDir* g_dir = nullptr;

// A 20 s show at 40 ms beside music clicking every second from its start.
std::string ClickShow() {
    static const std::string show = [] {
        np::test::MakeClickMusic(g_dir->path() / "click.wav", 20, 1.0);
        return g_dir->Write("click.pxg", np::test::FixtureGridFile(500, 2, 2));
    }();
    return show;
}

// The median time from each Play to the first click the monitor heard after it (1 s for a
// Play that brought none), as the benchmark's time and against the 100 ms allowed.
void Report(benchmark::State& state, const np::test::MonitorRecording& monitor,
            const std::vector<Clock::time_point>& starts) {
    const std::vector<Clock::time_point> onsets = monitor.Onsets(0.5f, 100ms);
    std::vector<double> latencies;
    for (const Clock::time_point start : starts) {
        double latency = 1.0;
        for (const Clock::time_point t : onsets)
            if (t >= start - 20ms) {
                latency = std::chrono::duration<double>(t - start).count();
                break;
            }
        latencies.push_back(latency);
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? 1.0 : latencies[latencies.size() / 2];
    state.counters["median_ms"] = median * 1000;
    state.counters["worst_ms"] = latencies.empty() ? 1000 : latencies.back() * 1000;
    state.counters["ratio"] = median / 0.1;
}

// Lets the event loop run for `ms`.
void Run(int ms) {
    QTest::qWait(ms);
}

void BM_SoundAfterPlayAlone(benchmark::State& state) {
    np::TAudioPlayer player;
    player.Load(np::TAudioDecoder::Open((g_dir->path() / "click.wav").string()));
    // One recording throughout: a click counts after silence, which the pauses give.
    np::test::MonitorRecording monitor;
    std::vector<Clock::time_point> starts;
    for (auto _ : state) {
        Run(300);
        starts.push_back(Clock::now());
        player.Play(0);
        Run(400);
        player.Stop();
        state.SetIterationTime(0.4);
    }
    monitor.Stop();
    Report(state, monitor, starts);
}

void BM_SoundAfterPlayInTheWindow(benchmark::State& state) {
    np::TMainFrm window;
    window.show();
    window.OpenFile(QString::fromStdString(ClickShow()));
    window.Stop->click();
    np::test::MonitorRecording monitor;
    std::vector<Clock::time_point> starts;
    for (auto _ : state) {
        Run(300);
        starts.push_back(Clock::now());
        window.Play->click();
        Run(400);
        window.Stop->click();
        state.SetIterationTime(0.4);
    }
    monitor.Stop();
    Report(state, monitor, starts);
}

std::size_t ResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

double g_grown_mb = -1;

// Plays a show with an hour of music, seeking through it, and reports what the resident
// memory grew by against the 50 MB allowed.
void BM_OneHourMusic(benchmark::State& state) {
    static const std::string made = np::test::MakeClickMusic(
        g_dir->path() / "hour.ogg", 3600, 1.0, 44100, 2, {"-c:a", "libvorbis", "-q:a", "2"});
    const std::string show = g_dir->Write("hour.pxg", np::test::FixtureGridFile(500, 2, 2));
    for (auto _ : state) {
        np::TMainFrm window;
        window.show();
        window.OpenFile(QString::fromStdString(ClickShow()));  // music of its own, short
        Run(500);
        const std::size_t before = ResidentKib();
        window.OpenFile(QString::fromStdString(show));
        for (const int frame : {1, 200, 480, 90, 300}) {
            window.Controller().MovePosition(frame);
            Run(600);
        }
        const std::size_t after = ResidentKib();
        g_grown_mb = double(after > before ? after - before : 0) / 1024.0;
        state.SetIterationTime(g_grown_mb / 50.0);
        state.counters["rss_growth_mb"] = g_grown_mb;
        state.counters["ratio"] = g_grown_mb / 50.0;
        state.counters["music_made"] = made.empty() ? 1 : 0;
    }
}

BENCHMARK(BM_SoundAfterPlayAlone)->UseManualTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_SoundAfterPlayInTheWindow)->UseManualTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_OneHourMusic)->UseManualTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    char folder[] = "/tmp/neonplay-music-bench-XXXXXX";
    if (::mkdtemp(folder)) ::setenv("XDG_CONFIG_HOME", folder, 1);
    QApplication app(argc, argv);
    np::test::SoundServer sound;
    np::test::TempDir dir;
    if (!sound.ok()) {
        std::fprintf(stderr, "ui_music_bench: %s\n", sound.error().c_str());
        return 1;
    }
    g_sound = &sound;
    g_dir = &dir;
    ClickShow();
    const int status = np::bench::RunWithRatios(
        argc, argv,
        {{"BM_SoundAfterPlayAlone", "", 1.0, "the sound player alone against 100 ms"},
         {"BM_SoundAfterPlayInTheWindow", "", 1.0, "a budget of 100 ms from Play to the sound"},
         {"BM_OneHourMusic", "", 1.0, "resident memory growth against 50 MB"}});
    std::filesystem::remove_all(folder);
    return status;
}
