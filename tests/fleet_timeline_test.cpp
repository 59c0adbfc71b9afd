// The fleet benchmark's reading of the boxes' lamps and its comparison with the master: a fault
// here would make the benchmark's figures say the fleet is in step when it is not.
#include "fleet_timeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace np::fleet {
namespace {

constexpr double kInterval = 0.025;

TEST(FleetFrameCode, ReadsBackWhatWasCodedAndNothingFromDarkOrTornLamps) {
    for (std::int32_t frame : {0, 1, 255, 256, 65537, 12345, 0xFFFFFE}) {
        std::array<std::uint8_t, 6> c{};
        EncodeFrame(frame, c);
        EXPECT_EQ(DecodeFrame(c), frame);
        std::array<std::uint8_t, 6> torn = c;
        torn[1] ^= 0x10;
        EXPECT_EQ(DecodeFrame(torn), kDark) << frame;
    }
    const std::array<std::uint8_t, 6> black{};
    EXPECT_EQ(DecodeFrame(black), kDark);
    const std::array<std::uint8_t, 5> short_data{0, 0, 1, 255, 255};
    EXPECT_EQ(DecodeFrame(short_data), kDark);
}

// A box that shows frame `first` at `start` and one more every interval, its packets arriving
// with up to ±`jitter` s of network delay; every `lose`-th packet is lost.
std::vector<Sample> Box(int box, double start, std::int32_t first, double seconds,
                        std::int32_t frame_count, double jitter, int lose, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> delay(-jitter, jitter);
    std::vector<Sample> out;
    for (int k = 0; k * kInterval < seconds; ++k) {
        if (lose > 0 && k % lose == lose - 1) continue;
        const std::int32_t frame = (first - 1 + k) % frame_count + 1;
        out.push_back({start + k * kInterval + 0.01 + delay(random), box, frame});
    }
    return out;
}

std::vector<Sample> Merge(std::vector<Sample> a, const std::vector<Sample>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end(), [](const Sample& x, const Sample& y) { return x.t < y.t; });
    return a;
}

TEST(FleetComparison, MeasuresHowFarARemoteIsFromTheMasterInFrames) {
    struct Case {
        double behind_s;      // the remote shows each frame this much later
        std::int32_t frames;  // the show's length (wrap)
        double expected;      // |offset| in frames
    } cases[] = {
        {0, 20000, 0},      {0.0125, 20000, 0.5},  // half a frame late
        {-0.050, 20000, 2},                        // two frames ahead
        {0.100, 120, 4},  // a short show: the comparison crosses the loop's wrap
        {0.3, 20000, 12},
    };
    for (const Case& c : cases) {
        const std::vector<Sample> master = Box(0, 0, 1, 10, c.frames, 0.002, 37, 1);
        const std::vector<Sample> remote = Box(1, c.behind_s, 1, 10, c.frames, 0.002, 41, 2);
        const MasterClock clock(master, kInterval, c.frames);
        const std::vector<Sample> all = Merge(master, remote);
        const OffsetStats s = CompareWithMaster(clock, all, 1, 1, 10);
        EXPECT_NEAR(s.p50, c.expected, 0.12) << c.behind_s;
        EXPECT_NEAR(s.max, c.expected, 0.3) << c.behind_s;
        EXPECT_EQ(s.samples, 1800u);  // every 5 ms
        EXPECT_EQ(s.dark, 0u);
        // The floor is the jitter alone: well under a frame.
        EXPECT_LT(CompareWithMaster(clock, all, 0, 1, 10).p99, 0.25);
    }
}

TEST(FleetComparison, DarkLampsCountAsOutOfStepAndGapsInTheMasterAreNotCompared) {
    std::vector<Sample> master = Box(0, 0, 1, 10, 20000, 0, 0, 1);
    // The master is not heard from 4 s to 6 s.
    std::erase_if(master, [](const Sample& s) { return s.t > 4 && s.t < 6; });
    std::vector<Sample> remote = Box(1, 0, 1, 10, 20000, 0, 0, 2);
    for (Sample& s : remote)
        if (s.t > 8 && s.t < 8.1) s.frame = kDark;
    const MasterClock clock(master, kInterval, 20000);
    const OffsetStats s = CompareWithMaster(clock, Merge(master, remote), 1, 1, 10);
    EXPECT_NEAR(double(s.dark), 20, 1);  // 0.1 s of moments
    EXPECT_TRUE(std::isinf(s.max));
    EXPECT_NEAR(s.p50, 0, 0.01);
    // 2 s less the window that still reaches back, and until three packets are in, every 5 ms.
    EXPECT_NEAR(double(s.unreferenced), (2 - 0.4 + 3 * kInterval) / kGridStep, 10);
}

TEST(FleetComparison, LampsThatStopChangingFallBehindThoughNothingIsDark) {
    const std::vector<Sample> master = Box(0, 0, 1, 10, 20000, 0, 0, 1);
    std::vector<Sample> remote = Box(1, 0, 1, 10, 20000, 0, 0, 2);
    // A remote that holds its frame sends nothing new for 0.3 s; two lost packets are bridged.
    std::erase_if(
        remote, [](const Sample& s) { return (s.t > 5 && s.t < 5.3) || (s.t > 7 && s.t < 7.06); });
    const MasterClock clock(master, kInterval, 20000);
    const std::vector<Sample> all = Merge(master, remote);
    const OffsetStats s = CompareWithMaster(clock, all, 1, 1, 10);
    EXPECT_EQ(s.dark, 0u);
    // From the last packet before the hold (4.985 s) to the first after it (5.31 s).
    EXPECT_NEAR(s.max, (5.31 - 4.985 - kBridgedIntervals * kInterval) / kInterval, 0.5);
    EXPECT_LE(CompareWithMaster(clock, all, 1, 6, 10).max, 1e-9);
    EXPECT_NEAR(*RecoveryTime(clock, all, 1, 5, 10), 0.3, kInterval);
    // Held after three bridged frames, and a frame further behind the master after one more.
    EXPECT_NEAR(*FirstOutOfStep(clock, all, 1, 1, 10), 4.985 + 4 * kInterval, kGridStep);
}

TEST(FleetRecovery, TimesTheReturnWithinOneFrameAfterTheHeal) {
    const double heal = 5;
    struct Case {
        double out_until;  // the remote is 10 frames off (or dark) until then
        bool dark;
        double glitch_at;  // one packet two frames off, later
        std::optional<double> expected;
    } cases[] = {
        {0, false, 0, 0.0},             // never out of step after the heal
        {5.3, false, 0, 0.3},           // back 0.3 s after the heal
        {5.5, true, 0, 0.5},            // black until then
        {5.3, false, 8, 0.3},           // a stray moment out of step long after does not count
        {5.3, false, 5.8, 0.8 + 0.05},  // one within the second after does
        {20, false, 0, std::nullopt},   // still out at the end
    };
    for (const Case& c : cases) {
        const std::vector<Sample> master = Box(0, 0, 1, 12, 20000, 0, 0, 1);
        std::vector<Sample> remote = Box(1, 0, 1, 12, 20000, 0, 0, 2);
        for (Sample& s : remote) {
            if (s.t < c.out_until) s.frame = c.dark ? kDark : s.frame + 10;
            if (c.glitch_at > 0 && s.t >= c.glitch_at && s.t < c.glitch_at + kInterval)
                s.frame -= 2;
        }
        const MasterClock clock(master, kInterval, 20000);
        const std::optional<double> back = RecoveryTime(clock, Merge(master, remote), 1, heal, 12);
        ASSERT_EQ(back.has_value(), c.expected.has_value()) << c.out_until;
        if (back) {
            EXPECT_NEAR(*back, *c.expected, kInterval) << c.out_until << " " << c.glitch_at;
        }
    }
}

TEST(FleetRecovery, AStrayPacketInStepDoesNotEndTheRecovery) {
    const std::vector<Sample> master = Box(0, 0, 1, 12, 20000, 0, 0, 1);
    std::vector<Sample> remote = Box(1, 0, 1, 12, 20000, 0, 0, 2);
    for (Sample& s : remote) {
        if (s.t < 6 && !(s.t > 5.2 && s.t < 5.23)) s.frame += 10;
    }
    const MasterClock clock(master, kInterval, 20000);
    const std::optional<double> back = RecoveryTime(clock, Merge(master, remote), 1, 5, 12);
    ASSERT_TRUE(back);
    EXPECT_NEAR(*back, 1.0, kInterval);
}

TEST(FleetSteps, TellsPacketsLostOnTheWayFromFramesTheBoxSkippedOrShowedAgain) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int32_t, int>> packets;  // frame, DDP sequence
        Steps expected;                                     // packets, lost, jumps, skipped, again
    } cases[] = {
        {"steady, the sequence round its 15",
         {{13, 13}, {14, 14}, {15, 15}, {16, 1}, {17, 2}},
         {5, 0, 0, 0, 0}},
        {"two packets lost", {{10, 10}, {11, 11}, {14, 14}, {15, 15}}, {4, 2, 0, 0, 0}},
        {"a frame skipped", {{10, 10}, {12, 11}, {13, 12}}, {3, 0, 1, 1, 0}},
        {"a frame shown again", {{10, 10}, {10, 11}, {11, 12}}, {3, 0, 1, 0, 1}},
        {"back two frames, a packet lost between", {{10, 10}, {8, 12}}, {2, 1, 1, 0, 4}},
        {"the show loops", {{99, 4}, {100, 5}, {1, 6}, {2, 7}}, {4, 0, 0, 0, 0}},
        {"a duplicate", {{10, 10}, {10, 10}, {11, 11}}, {3, 0, 0, 0, 0}},
        {"dark between", {{10, 10}, {kDark, 11}, {20, 12}}, {3, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<Sample> samples;
        for (std::size_t i = 0; i < c.packets.size(); ++i)
            samples.push_back({double(i) * kInterval, 1, c.packets[i].first, c.packets[i].second});
        samples.push_back({0.001, 0, 50, 3});  // another box's packet is not a step
        std::stable_sort(samples.begin(), samples.end(),
                         [](const Sample& a, const Sample& b) { return a.t < b.t; });
        const Steps s = CountSteps(samples, 1, 0, 10, 100);
        EXPECT_EQ(s.packets, c.expected.packets) << c.what;
        EXPECT_EQ(s.lost, c.expected.lost) << c.what;
        EXPECT_EQ(s.jumps, c.expected.jumps) << c.what;
        EXPECT_EQ(s.skipped, c.expected.skipped) << c.what;
        EXPECT_EQ(s.repeated, c.expected.repeated) << c.what;
    }
}

}  // namespace
}  // namespace np::fleet
