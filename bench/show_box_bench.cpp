// What the show box costs the player at a switch: Decide and UpcomingShow on a schedule of 20
// and of 500 entries, each call against the 25 ms frame interval of a 40 fps show (a switch
// must happen within one). The stepping of a 20-entry shuffle playlist is shown beside them.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "box/show_box.h"

namespace {

using namespace std::chrono;
// Serves two purposes: the divisor of every ratio below, and the unit by which BoxDecide moves its
// clock.
constexpr auto kFrame = milliseconds(25);

// Writes a playlist and a schedule to disk and returns their folder. The entry count is part of
// the folder's name, so the 20 and 500 entry runs do not overwrite each other. Callers use it as
// the box's constructor argument, so the time zone is set before they convert a local time.
std::string Folder(int entries) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("neonplay-box-bench-" + std::to_string(entries)))
            .string();
    std::filesystem::create_directories(dir);
    np::TPlaylist evening{np::TPlaylistMode::Loop, {}};
    for (int i = 0; i < 20; ++i)
        evening.entries.push_back({"show" + std::to_string(i) + ".pxg", 1, 0});
    np::WritePlaylist(dir, "evening", evening);
    np::TSchedule schedule;
    for (int i = 0; i < entries; ++i) {
        np::TScheduleEntry e;
        e.playlist = "evening";
        // One day bit per entry, from bit 0 to bit 6 in turn, so 500 entries put 71 or 72 on each
        // day.
        e.days = std::uint8_t(1u << (i % 7));
        // Since 37 and 24 share no factor, 24 entries in a row start in 24 different hours. Entry
        // 5 gives 185 % 24 = 17 and minute 5, so 17:05.
        e.start_s = (i * 37 % 24) * 3600 + i % 60 * 60;
        // Wraps past midnight: entry 11 starts at 23:11 (83460 s) and ends at 4260 s, which is
        // 01:11, so its end is less than its start.
        e.end_s = (e.start_s + 2 * 3600) % 86400;
        e.end_mode = i % 2 ? np::TEndMode::Stop : np::TEndMode::Finish;
        schedule.entries.push_back(e);
    }
    np::WriteSchedule(dir, schedule);
    return dir;
}

// Each call of `step` against the frame interval, as the counter "ratio".
template <class Step>
void AgainstTheFrame(benchmark::State& state, Step step) {
    long calls = 0;
    const auto start = steady_clock::now();
    for (auto _ : state) {
        step();
        ++calls;
    }
    // The mean over the whole loop: 1000 calls in 2 ms are 2 µs each, a ratio of 0.00008.
    const duration<double> per_call = (steady_clock::now() - start) / double(calls);
    state.counters["ratio"] = per_call / duration<double>(kFrame);
}

void BoxDecide(benchmark::State& state, int entries) {
    np::TShowBox box(Folder(entries), 1);
    np::TBoxTime now = np::InstantOfLocal({2027, 1, 4}, 18 * 3600);
    box.ReloadSchedule(now);
    AgainstTheFrame(state, [&] {
        benchmark::DoNotOptimize(box.Decide(now));
        // 25 ms × 40 is one second, so 3600 calls cross an hour of the schedule and meet entries
        // starting and ending.
        now += kFrame * 40;  // a second of play between the calls
    });
}
void BoxDecide20(benchmark::State& state) {
    BoxDecide(state, 20);
}
void BoxDecide500(benchmark::State& state) {
    BoxDecide(state, 500);
}
BENCHMARK(BoxDecide20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BoxDecide500)->Unit(benchmark::kMicrosecond);

void BoxUpcoming(benchmark::State& state, int entries) {
    np::TShowBox box(Folder(entries), 1);
    const np::TBoxTime now = np::InstantOfLocal({2027, 1, 4}, 18 * 3600);
    box.ReloadSchedule(now);
    // Decides once outside the timing; after that the instant stays fixed, unlike in BoxDecide.
    box.Decide(now);
    AgainstTheFrame(state, [&] { benchmark::DoNotOptimize(box.UpcomingShow(now + minutes(5))); });
}
void BoxUpcoming20(benchmark::State& state) {
    BoxUpcoming(state, 20);
}
void BoxUpcoming500(benchmark::State& state) {
    BoxUpcoming(state, 500);
}
BENCHMARK(BoxUpcoming20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BoxUpcoming500)->Unit(benchmark::kMicrosecond);

void ShuffleStep(benchmark::State& state) {
    np::TPlaylist list{np::TPlaylistMode::Shuffle, {}};
    for (int i = 0; i < 20; ++i) list.entries.push_back({"s.pxg", 1, 0});
    np::TPlaylistCursor cursor(list, 1);
    AgainstTheFrame(state, [&] {
        cursor.Advance();
        benchmark::DoNotOptimize(cursor.Following());
    });
}
BENCHMARK(ShuffleStep);

}  // namespace

int main(int argc, char** argv) {
    const std::string frame = "to the 25 ms frame interval";
    // In frame intervals, 0.04 is 1 ms, 0.2 is 5 ms and 0.001 is 25 µs. The names must match the
    // registered benchmarks.
    return np::bench::RunWithRatios(argc, argv,
                                    {{"BoxDecide20", "", 0.04, frame},
                                     {"BoxDecide500", "", 0.2, frame},
                                     {"BoxUpcoming20", "", 0.04, frame},
                                     {"BoxUpcoming500", "", 0.2, frame},
                                     {"ShuffleStep", "", 0.001, frame}});
}
