// Playback of a 1280 × 720 show at the fastest interval (20 ms) for 10 s in the real window:
// ticks on time and frames presented, against an idle 20 ms timer of the same run. Per-tick
// work (render + present) is timed against a memset of the same frame bitmap.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/display_widget.h"
#include "app/main_window.h"
#include "bench_ratio.h"
#include "core/file_io.h"
#include "show/grid_file.h"
#include "show/show_document.h"

namespace {

// Sets the idle timer's interval and the limit for a late tick. Playback gets its 20 ms from
// MoveSpeed(2) instead, so the two must be changed together.
constexpr int kIntervalMs = 20;
constexpr int kRunMs = 10000;

// 128 × 72 cells of 9 × 9 pixels: a 1279 × 719 frame.
const std::string& ShowFile() {
    // The lambda runs on the first call only; later calls return the same path, so all the
    // benchmarks open one file and main removes it once at the end.
    static const std::string path = [] {
        np::GridShow show;
        // The order is frames, rows, columns. With 9-pixel cells and one pixel between them, the
        // width is 128 × 10 − 1 = 1279 and the height 72 × 10 − 1 = 719.
        show.frames = np::ColorFrameStore(600, 72, 128);
        show.cell_width = show.cell_height = 9;
        // Each channel wraps at 256: at c = 127, f = 599 the first one is 853, stored as 85. Since
        // f enters all three, every cell changes from one frame to the next and no tick redraws an
        // identical picture.
        for (int f = 0; f < 600; ++f)
            for (int r = 0; r < 72; ++r)
                for (int c = 0; c < 128; ++c)
                    show.frames.At(f, r, c) =
                        np::MakeColor(std::uint8_t(c * 2 + f), std::uint8_t(r * 3 + f),
                                      std::uint8_t((c + r + f) * 5));
        // The process id keeps two runs at the same time from overwriting each other's show.
        const std::string file = "/tmp/neonplay-bench-" + std::to_string(::getpid()) + ".pxg";
        np::WriteWholeFile(file, np::WriteGridFile(show));
        return file;
    }();
    return path;
}

// The first tick has no gap before it, so n ticks give n − 1 gaps to judge.
struct TickStats {
    int ticks = 0;
    int late = 0;  // gaps over 1.5 intervals
    qint64 worst_gap_ms = 0;
};

// Counts the timeouts of `timer` during one run of the event loop.
TickStats CountTicks(QTimer& timer) {
    TickStats stats;
    QElapsedTimer clock;
    // Elapsed time is never negative, so −1 can mark that no tick has come yet.
    qint64 previous = -1;
    auto connection = QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (previous >= 0) {
            const qint64 gap = now - previous;
            stats.worst_gap_ms = std::max(stats.worst_gap_ms, gap);
            // Whole-number form of gap > 1.5 × interval: a gap of 30 ms gives 60 > 60 and is on
            // time, 31 ms gives 62 and is late.
            if (gap * 2 > kIntervalMs * 3) ++stats.late;
        }
        previous = now;
        ++stats.ticks;
    });
    // The slot reads this clock, but it cannot run before the loop below does, so connecting first
    // is fine.
    clock.start();
    QEventLoop loop;
    // A coarse timer may be off by 5 %, which over 10 s is 500 ms or 25 ticks; the precise type
    // keeps the tick count comparable between runs.
    QTimer::singleShot(kRunMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    // The slot holds references to this function's locals, and the timer outlives the call, so the
    // connection must go before returning.
    QObject::disconnect(connection);
    return stats;
}

void Report(benchmark::State& state, const TickStats& s) {
    state.counters["ticks"] = s.ticks;
    state.counters["expected"] = kRunMs / kIntervalMs;
    state.counters["late"] = s.late;
    state.counters["worst_gap_ms"] = double(s.worst_gap_ms);
}

// Kept outside the benchmarks because main compares the two runs after both have finished.
TickStats g_idle, g_play;
std::int64_t g_presented = 0, g_painted = 0;

void BM_IdleTimer20ms(benchmark::State& state) {
    for (auto _ : state) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kIntervalMs);
        timer.start();
        g_idle = CountTicks(timer);
    }
    Report(state, g_idle);
}

void BM_Playback20ms(benchmark::State& state) {
    for (auto _ : state) {
        np::TMainFrm window;
        window.show();
        window.OpenFile(QString::fromStdString(ShowFile()));
        window.Controller().XunhuanClick();  // loop, so the run never ends early
        window.Controller().MoveSpeed(2);    // 20 ms
        // Listens to the window's own timer, so whatever holds up the event loop during playback
        // shows as a gap.
        g_play = CountTicks(*window.Timer1);
        g_presented = window.DXDraw1->PresentCount();
        g_painted = window.DXDraw1->PaintCount();
    }
    Report(state, g_play);
    state.counters["presented"] = double(g_presented);
    state.counters["painted"] = double(g_painted);
}

// Shared by the two per-tick benchmarks. The window is never deleted, so no widget destructor runs
// after main's QApplication is gone.
np::TMainFrm& TickWindow() {
    static np::TMainFrm* window = [] {
        auto* w = new np::TMainFrm;
        w->show();
        w->OpenFile(QString::fromStdString(ShowFile()));
        // The benchmark library may ask for far more ticks than the show's 600 frames, so the show
        // has to loop.
        w->Controller().XunhuanClick();
        w->Timer1->stop();  // ticks are driven by hand below
        return w;
    }();
    return *window;
}

void BM_MemsetFrame(benchmark::State& state) {
    QImage& bitmap = TickWindow().Document().FrameBitmap;
    for (auto _ : state) {
        std::memset(bitmap.bits(), 0, std::size_t(bitmap.sizeInBytes()));
        benchmark::ClobberMemory();
    }
}

// Calls the tick handler directly and processes no events in between, so a repaint that is only
// posted for later is not part of the time.
void BM_TickWork(benchmark::State& state) {
    np::TPlaybackController& c = TickWindow().Controller();
    for (auto _ : state) {
        c.Timer1Timer();
        benchmark::ClobberMemory();
    }
}

// One iteration already lasts 10 s, so the count is fixed rather than left to the library.
BENCHMARK(BM_IdleTimer20ms)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_Playback20ms)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_MemsetFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TickWork)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A display
    // or platform that is already set is left alone.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int status =
        np::bench::RunWithRatios(argc, argv, {{"BM_TickWork", "BM_MemsetFrame", 8.0}});
    // Stays 0 when a filter on the command line leaves out the idle benchmark; the ratio would
    // then divide by zero.
    if (g_idle.ticks > 0) {
        std::printf(
            "ratio playback ticks / idle ticks = %.3f (%d / %d; late %d vs %d; goal: no "
            "missed tick: %s)\n",
            double(g_play.ticks) / g_idle.ticks, g_play.ticks, g_idle.ticks, g_play.late,
            g_idle.late, g_play.late <= g_idle.late ? "met" : "MISSED");
        std::printf("frames presented %lld, painted %lld of %d ticks\n", (long long)g_presented,
                    (long long)g_painted, g_play.ticks);
    }
    std::remove(ShowFile().c_str());
    return status;
}
