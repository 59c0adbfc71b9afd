/*
 * Turns timed frame samples into figures for how closely each box keeps step with the master.
 * MasterClock takes the master's samples and estimates its frame at a given moment; Walk steps a
 * time grid, sets one box's latest sample against that estimate, and hands each offset to a
 * callback. CompareWithMaster, RecoveryTime and FirstOutOfStep differ only in what their callbacks
 * keep. CountSteps uses no clock: it compares neighbouring packets of one box, in the order given.
 */
#include "fleet_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/byte_reader.h"

namespace np::fleet {

std::int32_t DecodeFrame(std::span<const std::uint8_t> channels) {
    ByteReader in(channels);
    if (in.remaining() < 6) return kDark;
    std::uint8_t c[6];
    for (std::uint8_t& byte : c) byte = in.ReadU8("frame code");
    // The cast matters: ~ works on int, so without it the complement of 0 would be -1 and match no
    // byte. Six zero bytes fail here, since 0 needs 255 as its partner.
    for (int i = 0; i < 3; ++i)
        if (std::uint8_t(~c[i]) != c[3 + i]) return kDark;
    // At most 0xFFFFFF, so a decoded frame can't be mistaken for kDark.
    return std::int32_t(c[0]) << 16 | std::int32_t(c[1]) << 8 | c[2];
}

void EncodeFrame(std::int32_t frame, std::span<std::uint8_t, 6> channels) {
    // Frame 70000 (0x011170) becomes 01 11 70 FE EE 8F; bits above the low 24 are dropped.
    channels[0] = std::uint8_t(frame >> 16);
    channels[1] = std::uint8_t(frame >> 8);
    channels[2] = std::uint8_t(frame);
    for (int i = 0; i < 3; ++i) channels[3 + i] = std::uint8_t(~channels[i]);
}

MasterClock::MasterClock(std::vector<Sample> master, double interval_s, std::int32_t frame_count,
                         double window_s)
    : interval_(interval_s), frames_(frame_count), window_(window_s) {
    // Must come before the unwrapping below, which would take kDark's -1 for a frame number.
    std::erase_if(master, [](const Sample& s) { return s.frame == kDark; });
    std::stable_sort(master.begin(), master.end(),
                     [](const Sample& a, const Sample& b) { return a.t < b.t; });
    master_ = std::move(master);
    unwrapped_.reserve(master_.size());
    // Adds up the wrapped steps, so the numbers run on over the loop: in a show of 100 frames, 98,
    // 99, 0, 1 become 98, 99, 100, 101. Otherwise a median taken across the seam would mix both
    // ends of the show.
    for (std::size_t i = 0; i < master_.size(); ++i)
        unwrapped_.push_back(i == 0 ? master_[0].frame
                                    : unwrapped_[i - 1] +
                                          Offset(master_[i].frame, master_[i - 1].frame));
}

std::optional<double> MasterClock::At(double t) const {
    // The first sample at or after t, so the walk back from it sees only earlier packets.
    auto end = std::lower_bound(master_.begin(), master_.end(), t,
                                [](const Sample& s, double at) { return s.t < at; });
    std::vector<double> says;
    for (auto it = end; it != master_.begin();) {
        --it;
        if (t - it->t > window_) break;
        const std::size_t i = std::size_t(it - master_.begin());
        // At 0.025 s a frame, frame 40 heard at 1.000 says 42 at 1.050.
        says.push_back(unwrapped_[i] + (t - it->t) / interval_);
    }
    if (says.size() < 3) return std::nullopt;
    return Percentile(std::move(says), 0.5);
}

double MasterClock::Offset(double frame, double reference) const {
    double d = frame - reference;
    // Takes off whole shows, so the reference may be many loops on: with 100 frames, 2 against
    // 1099.5 gives 2.5. A frame count of 0 means no wrapping.
    if (frames_ > 0) d -= frames_ * std::round(d / frames_);
    return d;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: a figure that one of the values really had.
    const double rank = std::ceil(p * double(values.size()));
    // Half of 5 values is rank 3, index 2; of 4 values, the lower middle one. The clamp lifts rank
    // 0, from p = 0, to the first value.
    const std::size_t i = std::size_t(std::clamp(rank, 1.0, double(values.size()))) - 1;
    return values[i];
}

namespace {

OffsetStats Summarise(std::vector<double> offsets, OffsetStats stats) {
    if (offsets.empty()) return stats;
    stats.p50 = Percentile(offsets, 0.50);
    stats.p99 = Percentile(offsets, 0.99);
    stats.max = *std::max_element(offsets.begin(), offsets.end());
    return stats;
}

}  // namespace

namespace {

// Calls visit(t, |offset|) at every moment compared, the offset infinite while the box is dark
// or not heard yet, and unreferenced(t) where the master has no clock.
template <class Visit, class Unreferenced>
void Walk(const MasterClock& clock, std::span<const Sample> samples, int box, double from,
          double to, Visit visit, Unreferenced unreferenced) {
    std::vector<Sample> own;
    // Samples before `from` are kept, as the last of them decides what the box shows when the grid
    // starts.
    for (const Sample& s : samples)
        if (s.box == box && s.t < to) own.push_back(s);
    std::stable_sort(own.begin(), own.end(),
                     [](const Sample& a, const Sample& b) { return a.t < b.t; });
    const double interval = clock.interval();
    std::size_t next = 0;
    const Sample* last = nullptr;
    for (std::int64_t i = 0;; ++i) {
        // Multiplied out from the index, so rounding errors don't pile up over a long walk.
        const double t = from + double(i) * kGridStep;
        if (t >= to) break;
        while (next < own.size() && own[next].t <= t) last = &own[next++];
        const std::optional<double> ref = clock.At(t);
        if (!ref) {
            unreferenced(t);
        } else if (!last || last->frame == kDark) {
            visit(t, std::numeric_limits<double>::infinity());
        } else {
            // With a 0.025 s interval, frame 40 heard 0.2 s ago counts as 43: the advance stops at
            // three intervals.
            const double shown =
                last->frame + std::min(t - last->t, kBridgedIntervals * interval) / interval;
            visit(t, std::abs(clock.Offset(shown, *ref)));
        }
    }
}

}  // namespace

OffsetStats CompareWithMaster(const MasterClock& clock, std::span<const Sample> samples, int box,
                              double from, double to) {
    OffsetStats stats;
    std::vector<double> offsets;
    int last_box = 0;
    for (const Sample& s : samples) last_box = std::max(last_box, s.box);
    // All remotes share one pool of offsets. A box number below the highest with no samples is
    // still walked, and its referenced moments count as dark.
    for (int b = box < 0 ? 1 : box; b <= (box < 0 ? last_box : box); ++b)
        Walk(
            clock, samples, b, from, to,
            [&](double, double offset) {
                ++stats.samples;
                if (std::isinf(offset)) ++stats.dark;
                offsets.push_back(offset);
            },
            [&](double) { ++stats.unreferenced; });
    return Summarise(std::move(offsets), stats);
}

std::optional<double> RecoveryTime(const MasterClock& clock, std::span<const Sample> samples,
                                   int box, double heal, double end, double tolerance,
                                   double stay) {
    // The start of the run of moments in step that goes on; found once it lasts `stay`.
    double run = -1, back = -1;
    // A moment without a reference also ends the run, since being in step can't be shown there.
    Walk(
        clock, samples, box, heal, end,
        [&](double t, double offset) {
            if (back >= 0) return;
            if (offset > tolerance) {
                run = -1;
            } else {
                if (run < 0) run = t;
                // Half a grid step of slack keeps rounding in t from delaying the find by a
                // moment.
                if (t - run >= stay - kGridStep / 2) back = run;
            }
        },
        [&](double) { run = -1; });
    if (back < 0) return std::nullopt;
    return back - heal;
}

std::optional<double> FirstOutOfStep(const MasterClock& clock, std::span<const Sample> samples,
                                     int box, double from, double end, double tolerance) {
    double first = -1;
    Walk(
        clock, samples, box, from, end,
        [&](double t, double offset) {
            // A dark box has an infinite offset, so it counts as out of step at once.
            if (first < 0 && offset > tolerance) first = t;
        },
        [](double) {});
    if (first < 0) return std::nullopt;
    return first;
}

Steps CountSteps(std::span<const Sample> samples, int box, double from, double to,
                 std::int32_t frame_count) {
    Steps steps;
    const Sample* last = nullptr;
    for (const Sample& s : samples) {
        if (s.box != box || s.t < from || s.t >= to) continue;
        ++steps.packets;
        // Breaks the chain: the next readable packet only sets a new base, and nothing is counted
        // across the gap.
        if (s.frame == kDark || s.sequence == 0) {
            last = nullptr;
            continue;
        }
        if (last) {
            // Sequence numbers run 1 to 15 and wrap: from 14 to 2 is 3 sent, so 2 lost. Losses are
            // known only modulo 15.
            const int sent = (s.sequence - last->sequence + 15) % 15;  // packets sent since
            if (sent == 0) continue;                                   // a duplicate
            steps.lost += std::size_t(sent - 1);
            std::int64_t moved = std::int64_t(s.frame) - last->frame;
            if (frame_count > 0) {
                // The shorter way round the loop: with 100 frames, 99 to 1 is -98, which becomes
                // 2.
                moved %= frame_count;
                if (moved < -frame_count / 2) moved += frame_count;
                if (moved > frame_count / 2) moved -= frame_count;
            }
            // One frame per packet sent is the norm, so lost packets alone make no jump. Moving 5
            // for 2 sent skips 3; moving -1 for 1 sent repeats 2.
            if (moved != sent) {
                ++steps.jumps;
                if (moved > sent)
                    steps.skipped += std::size_t(moved - sent);
                else
                    steps.repeated += std::size_t(sent - moved);
            }
        }
        last = &s;
    }
    return steps;
}

}  // namespace np::fleet
