// The show box left alone: `neonplay-cli serve` looping a playlist of 20 shows at 40 frames a
// second to a DDP receiver on loopback for 10 minutes (NEONPLAY_SOAK_SECONDS; 20 for a quick
// look) while five pages poll it as the page does. Prints the late frames (goal 0), the
// server's resident memory after the first minute against the end (goal: at most 5 % more),
// and the worst gap at a switch between shows against the frame interval, the baseline of the
// same run (goal: at most 1, the next show's first frame where the next frame was due).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "box_bench_shows.h"
#include "server_bench_clients.h"
#include "support/grid_fixture.h"
#include "support/http_client.h"
#include "support/udp_receiver.h"

namespace {

using np::bench::Clock;
using np::bench::StatusNumber;
using namespace std::chrono_literals;

constexpr int kShows = 20;
constexpr int kFramesPerShow = 120;    // 3 s at 40 fps
constexpr int kRows = 16, kCols = 24;  // 1152 channels: one DDP packet a frame
constexpr int kIntervalMs = 25;
constexpr int kPages = 5;

// What the receiver saw: each frame's show and when it came, the switches between shows.
struct Watch {
    std::uint64_t frames = 0, black = 0, switches = 0, out_of_order = 0;
    std::uint64_t switches_past_tick = 0;  // the next show's first frame came a tick late or more
    double worst_gap_ms = 0, sum_gap_ms = 0;
    std::vector<double> steps_ms;  // between frames of one show: the interval as it arrives
    int show = -1, frame = -1;
    Clock::time_point last{};

    void See(const np::test::UdpReceiver::Arrival& a) {
        const auto& p = a.packet;
        if (p.size() < 13) return;
        ++frames;
        const int s = p[10], f = p[11] | (p[12] << 8);
        if (s == 0) {
            ++black;
            return;
        }
        const double since = std::chrono::duration<double, std::milli>(a.at - last).count();
        if (show >= 0 && s != show) {
            ++switches;
            worst_gap_ms = std::max(worst_gap_ms, since);
            if (since >= 1.5 * kIntervalMs) ++switches_past_tick;
            sum_gap_ms += since;
            if (f != 0) ++out_of_order;
        } else if (show >= 0) {
            if (f != frame + 1) ++out_of_order;
            steps_ms.push_back(since);
        }
        show = s;
        frame = f;
        last = a.at;
    }
};

}  // namespace

int main() {
    const char* setting = std::getenv("NEONPLAY_SOAK_SECONDS");
    const int seconds = setting ? std::max(10, std::atoi(setting)) : 600;
    const auto run = std::chrono::seconds(seconds);
    // The first minute settles the memory; a short run takes its first third.
    const auto settle = std::min<Clock::duration>(60s, run / 3);

    np::test::TempDir dir;
    np::bench::WriteLoopingShows(dir, "soak", kShows, kFramesPerShow, kRows, kCols);
    np::test::UdpReceiver lamps;
    std::ofstream(dir.path() / "lamps.json")
        << "{\"outputs\": [{\"protocol\": \"ddp\", \"host\": \"127.0.0.1\", \"port\": "
        << lamps.port() << "}]}";

    np::test::ShowServerProcess server(
        NEONPLAY_CLI_PATH, {"--shows", dir.path().string(), "--outputs",
                            (dir.path() / "lamps.json").string(), "--audio-device", "none"});
    if (!server.up()) {
        std::fprintf(stderr, "server did not start:\n%s\n", server.Output().c_str());
        return 1;
    }
    const std::uint16_t port = server.port();
    np::test::Post(port, "/api/speed", "{\"interval\": " + std::to_string(kIntervalMs) + "}");
    np::test::Post(port, "/api/playlist", R"({"name": "soak"})");

    const Clock::time_point start = Clock::now(), end = start + run;
    std::atomic<bool> done{false};
    Watch watch;
    std::thread receiver([&] {
        while (!done)
            for (const auto& a : lamps.ReceiveTimed(1000, 100ms)) watch.See(a);
    });
    // The pages: the status twice a second, the lists and the plan now and then.
    std::atomic<int> failures{0};
    std::vector<std::thread> pages;
    for (int i = 0; i < kPages; ++i)
        pages.emplace_back([&, i] {
            Clock::time_point next = Clock::now() + std::chrono::milliseconds(100 * i);
            for (int k = 0; Clock::now() < end; ++k) {
                std::this_thread::sleep_until(next);
                next += 500ms;
                if (np::test::Get(port, "/api/status").status != 200) ++failures;
                if (k % 20 == 0 && (np::test::Get(port, "/api/playlists").status != 200 ||
                                    np::test::Get(port, "/api/schedule").status != 200))
                    ++failures;
            }
        });

    std::this_thread::sleep_until(start + settle);
    const std::size_t settled_kib = server.ResidentKib();
    const std::string before = np::test::Get(port, "/api/status").body;
    std::size_t peak_kib = settled_kib;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(1s);
        peak_kib = std::max(peak_kib, server.ResidentKib());
    }
    for (std::thread& t : pages) t.join();
    const std::size_t end_kib = server.ResidentKib();
    const std::string after = np::test::Get(port, "/api/status").body;
    std::this_thread::sleep_for(200ms);
    done = true;
    receiver.join();

    std::sort(watch.steps_ms.begin(), watch.steps_ms.end());
    const auto step = [&](double q) {
        return watch.steps_ms.empty()
                   ? 0.0
                   : watch.steps_ms[std::min(watch.steps_ms.size() - 1,
                                             std::size_t(q * double(watch.steps_ms.size())))];
    };
    const std::uint64_t late_ticks =
        StatusNumber(after, "lateTicks") - StatusNumber(before, "lateTicks");
    const double growth =
        settled_kib ? 100.0 * (double(end_kib) - double(settled_kib)) / double(settled_kib) : 0.0;
    const double worst = watch.worst_gap_ms / kIntervalMs;
    std::printf("soak: %d shows of %d frames looping at %d ms a frame for %d s, %d pages polling\n",
                kShows, kFramesPerShow, kIntervalMs, seconds, kPages);
    std::printf("frames received             %llu, %llu black, %llu out of order\n",
                (unsigned long long)watch.frames, (unsigned long long)watch.black,
                (unsigned long long)watch.out_of_order);
    std::printf("late ticks after settling   %llu (goal 0)\n", (unsigned long long)late_ticks);
    std::printf("late frames at the output   %s (whole run)\n",
                np::test::JsonField(after, "lateFrames").c_str());
    // Arrival on a loaded machine jitters: a switch is fair to judge against the steps within a
    // show heard in the same run.
    std::printf("frame step as received      median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                step(0.5), step(0.99), watch.steps_ms.empty() ? 0.0 : watch.steps_ms.back());
    std::printf("switches between shows      %llu, mean gap %.2f ms\n",
                (unsigned long long)watch.switches,
                watch.switches ? watch.sum_gap_ms / double(watch.switches) : 0.0);
    std::printf("worst switch gap            %.2f ms = %.2f frame intervals (goal <= 1)\n",
                watch.worst_gap_ms, worst);
    std::printf("switches off the next tick  %llu (goal 0: a gap of 1.5 intervals or more)\n",
                (unsigned long long)watch.switches_past_tick);
    if (watch.switches && step(0.5) > 0)
        std::printf("switch gap / median step    mean %.3f, worst %.3f\n",
                    watch.sum_gap_ms / double(watch.switches) / step(0.5),
                    watch.worst_gap_ms / step(0.5));
    std::printf(
        "resident memory             %zu KiB settled, %zu KiB at the end, %zu KiB peak: "
        "%+.2f %% (goal <= 5 %%)\n",
        settled_kib, end_kib, peak_kib, growth);
    std::printf("page requests failed        %d\n", failures.load());
    std::printf("server still running        %s\n", server.running() ? "yes" : "NO");
    // A gap within the tick's own jitter counts as one interval.
    const bool ok = late_ticks == 0 && growth <= 5.0 && worst <= 1.0 + 0.2 &&
                    watch.switches_past_tick == 0 && failures == 0 && watch.black == 0 &&
                    server.running();
    return ok ? 0 : 1;
}
