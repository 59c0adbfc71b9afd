// The switch between two shows of the box, seen from the player itself: the server's player
// thread and show box in this process loop a playlist of short shows at 40 frames a second to
// a DDP receiver on loopback, the box saving its state to disk at every switch as `serve` does.
// Prints, for the first frame of each show against the other frames of the same run (the
// baseline): how late the player handed it to the lamps after its tick, and the step between
// frames as the receiver heard it. The goal: a switch is one more tick, no later than any
// other frame (ratio of the medians about 1; every first frame due one interval after the
// last frame before it). NEONPLAY_SWITCHES sets the number of switches (default 200).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "box/box_clock.h"
#include "box_bench_shows.h"
#include "server/box_director.h"
#include "server/player_thread.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/udp_receiver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kShows = 10;
constexpr int kFramesPerShow = 8;  // a switch every 200 ms
constexpr int kIntervalMs = 25;
constexpr int kRows = 16, kCols = 24;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Spread {
    std::vector<double> values;
    double At(double q) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, std::size_t(q * double(values.size())))];
    }
    double Worst() { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

}  // namespace

int main() {
    const char* setting = std::getenv("NEONPLAY_SWITCHES");
    const int switches = setting ? std::max(10, std::atoi(setting)) : 200;

    np::test::TempDir dir;
    np::bench::WriteLoopingShows(dir, "bench", kShows, kFramesPerShow, kRows, kCols);
    // The box's log lines go to a file, as to the journal, not over the figures.
    if (!std::freopen((dir.path() / "log.txt").c_str(), "w", stderr)) return 1;

    np::test::UdpReceiver lamps;
    np::TOutputSettings ddp;
    ddp.protocol = np::TLampProtocol::Ddp;
    ddp.host = "127.0.0.1";
    ddp.port = lamps.port();
    np::TSystemBoxClock clock;
    np::TBoxDirector director(dir.path().string(), clock,
                              (dir.path() / ".neonplay-state.json").string());
    std::mutex mutex;
    std::vector<np::TShownFrame> frames;
    std::vector<np::test::UdpReceiver::Arrival> heard;
    const std::size_t want = std::size_t(switches + 1) * kFramesPerShow;
    {
        np::TPlayerThread player(
            {ddp}, [](np::TShowDocument& doc, const std::string& path) { doc.ReadGridFile(path); },
            nullptr, nullptr, 0, &director);
        director.SetWake([&player] { player.RequestDecision(); });
        player.SetInterval(kIntervalMs);
        player.SetFrameTrace([&](const np::TShownFrame& frame) {
            std::lock_guard lock(mutex);
            frames.push_back(frame);
        });
        director.StartPlaylist("bench");
        while (heard.size() < want) {
            std::vector<np::test::UdpReceiver::Arrival> got =
                lamps.ReceiveTimed(want - heard.size(), 2000ms);
            if (got.empty()) break;
            heard.insert(heard.end(), std::make_move_iterator(got.begin()),
                         std::make_move_iterator(got.end()));
        }
        director.SetWake(nullptr);
    }

    // The player's side: how late each frame went after its tick, and the grid at switches.
    Spread sent_first, sent_other;
    std::size_t off_grid = 0, seen_switches = 0;
    const auto interval = std::chrono::milliseconds(kIntervalMs);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const bool first = frames[i].position == 1;
        (first ? sent_first : sent_other).values.push_back(Ms(frames[i].posted - frames[i].due));
        if (i == 0 || !first) continue;
        ++seen_switches;
        if (frames[i].due - frames[i - 1].due != interval) ++off_grid;
    }
    // The receiver's side: the step between frames heard, at switches and within a show.
    Spread step_switch, step_other;
    std::size_t black = 0;
    for (std::size_t i = 1; i < heard.size(); ++i) {
        const auto& p = heard[i].packet;
        if (p.size() < 13 || heard[i - 1].packet.size() < 13) continue;
        if (p[10] == 0) ++black;
        const bool switched = p[10] != heard[i - 1].packet[10];
        (switched ? step_switch : step_other).values.push_back(Ms(heard[i].at - heard[i - 1].at));
    }

    std::printf("switch: %d shows of %d frames looping at %d ms a frame, %zu switches\n", kShows,
                kFramesPerShow, kIntervalMs, seen_switches);
    std::printf("first frames off the grid        %zu (goal 0), %zu black frames heard\n", off_grid,
                black);
    std::printf("sent after its tick, other frames  median %.3f ms, p99 %.3f ms, worst %.3f ms\n",
                sent_other.At(0.5), sent_other.At(0.99), sent_other.Worst());
    std::printf("sent after its tick, first frames  median %.3f ms, p99 %.3f ms, worst %.3f ms\n",
                sent_first.At(0.5), sent_first.At(0.99), sent_first.Worst());
    std::printf("heard step, within a show          median %.3f ms, p99 %.3f ms, worst %.3f ms\n",
                step_other.At(0.5), step_other.At(0.99), step_other.Worst());
    std::printf("heard step, at a switch            median %.3f ms, p99 %.3f ms, worst %.3f ms\n",
                step_switch.At(0.5), step_switch.At(0.99), step_switch.Worst());
    const double ratio = step_other.At(0.5) > 0 ? step_switch.At(0.5) / step_other.At(0.5) : 0;
    std::printf("switch step / frame step (medians) %.3f (goal <= 1.02)\n", ratio);
    return off_grid == 0 && black == 0 && ratio <= 1.02 && seen_switches > 0 ? 0 : 1;
}
