#include "fleet_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace np::fleet {

std::int32_t DecodeFrame(std::span<const std::uint8_t> channels) {
    if (channels.size() < 6) return kDark;
    for (int i = 0; i < 3; ++i)
        if (std::uint8_t(~channels[i]) != channels[3 + i]) return kDark;
    return std::int32_t(channels[0]) << 16 | std::int32_t(channels[1]) << 8 | channels[2];
}

void EncodeFrame(std::int32_t frame, std::span<std::uint8_t, 6> channels) {
    channels[0] = std::uint8_t(frame >> 16);
    channels[1] = std::uint8_t(frame >> 8);
    channels[2] = std::uint8_t(frame);
    for (int i = 0; i < 3; ++i) channels[3 + i] = std::uint8_t(~channels[i]);
}

MasterClock::MasterClock(std::vector<Sample> master, double interval_s, std::int32_t frame_count,
                         double window_s)
    : interval_(interval_s), frames_(frame_count), window_(window_s) {
    std::erase_if(master, [](const Sample& s) { return s.frame == kDark; });
    std::stable_sort(master.begin(), master.end(),
                     [](const Sample& a, const Sample& b) { return a.t < b.t; });
    master_ = std::move(master);
    unwrapped_.reserve(master_.size());
    for (std::size_t i = 0; i < master_.size(); ++i)
        unwrapped_.push_back(i == 0 ? master_[0].frame
                                    : unwrapped_[i - 1] +
                                          Offset(master_[i].frame, master_[i - 1].frame));
}

std::optional<double> MasterClock::At(double t) const {
    auto end = std::lower_bound(master_.begin(), master_.end(), t,
                                [](const Sample& s, double at) { return s.t < at; });
    std::vector<double> says;
    for (auto it = end; it != master_.begin();) {
        --it;
        if (t - it->t > window_) break;
        const std::size_t i = std::size_t(it - master_.begin());
        says.push_back(unwrapped_[i] + (t - it->t) / interval_);
    }
    if (says.size() < 3) return std::nullopt;
    return Percentile(std::move(says), 0.5);
}

double MasterClock::Offset(std::int32_t frame, double reference) const {
    double d = frame - reference;
    if (frames_ > 0) d -= frames_ * std::round(d / frames_);
    return d;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: a figure that one of the values really had.
    const double rank = std::ceil(p * double(values.size()));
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

OffsetStats CompareWithMaster(const MasterClock& clock, std::span<const Sample> samples, int box,
                              double from, double to) {
    OffsetStats stats;
    std::vector<double> offsets;
    for (const Sample& s : samples) {
        if (s.box == 0 || (box >= 0 && s.box != box) || s.t < from || s.t >= to) continue;
        const std::optional<double> ref = clock.At(s.t);
        if (!ref) {
            ++stats.unreferenced;
            continue;
        }
        ++stats.samples;
        if (s.frame == kDark) {
            ++stats.dark;
            offsets.push_back(std::numeric_limits<double>::infinity());
        } else {
            offsets.push_back(std::abs(clock.Offset(s.frame, *ref)));
        }
    }
    return Summarise(std::move(offsets), stats);
}

OffsetStats MasterFloor(const MasterClock& clock, std::span<const Sample> master, double from,
                        double to) {
    OffsetStats stats;
    std::vector<double> offsets;
    for (const Sample& s : master) {
        if (s.box != 0 || s.frame == kDark || s.t < from || s.t >= to) continue;
        const std::optional<double> ref = clock.At(s.t);
        if (!ref) {
            ++stats.unreferenced;
            continue;
        }
        ++stats.samples;
        offsets.push_back(std::abs(clock.Offset(s.frame, *ref)));
    }
    return Summarise(std::move(offsets), stats);
}

std::optional<double> RecoveryTime(const MasterClock& clock, std::span<const Sample> samples,
                                   int box, double heal, double end, double tolerance) {
    std::optional<double> back;  // the first packet in step after the last one out of step
    bool was_out = false;
    for (const Sample& s : samples) {
        if (s.box != box || s.t < heal || s.t >= end) continue;
        const std::optional<double> ref = clock.At(s.t);
        if (!ref) continue;
        if (s.frame == kDark || std::abs(clock.Offset(s.frame, *ref)) > tolerance) {
            was_out = true;
            back.reset();
        } else if (!back) {
            back = s.t;
        }
    }
    if (!back) return std::nullopt;
    return was_out ? *back - heal : 0.0;
}

}  // namespace np::fleet
