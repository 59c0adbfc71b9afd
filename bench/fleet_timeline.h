#pragma once

// What the fleet collector heard, and how far each remote was from the master at each moment.
// Times are seconds on the collector's clock, at the arrival of each box's lamp packet.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace np::fleet {

inline constexpr std::int32_t kDark = -1;  // a packet without a readable frame (black lamps)

struct Sample {
    double t = 0;
    int box = 0;  // 0 is the master
    std::int32_t frame = kDark;
};

// The frame coded in a box's lamps: the first cell carries the frame number in its three bytes
// (high byte first), the second its complement, so that black or torn data reads as dark.
std::int32_t DecodeFrame(std::span<const std::uint8_t> channels);
// The six channels that DecodeFrame reads back as `frame` (0 … 2^24 − 1).
void EncodeFrame(std::int32_t frame, std::span<std::uint8_t, 6> channels);

// The master's frame as a steady clock: each of its recent packets (frame m at time t) says
// "m + (now − t) / interval"; the median of those from the last `window` seconds is the
// reference, so one late or lost packet moves it little.
class MasterClock {
  public:
    MasterClock(std::vector<Sample> master, double interval_s, std::int32_t frame_count,
                double window_s = 0.4);
    // The master's fractional frame at `t` (not wrapped into the show), from packets before t;
    // none when fewer than three came in the window before t.
    std::optional<double> At(double t) const;
    // frame − reference, wrapped into half a show either way (a looping show).
    double Offset(std::int32_t frame, double reference) const;

  private:
    std::vector<Sample> master_;  // readable ones, by time
    std::vector<double> unwrapped_;
    double interval_;
    std::int32_t frames_;
    double window_;
};

struct OffsetStats {
    std::size_t samples = 0;           // remote packets compared
    std::size_t dark = 0;              // of them without a frame: counted as out of step
    std::size_t unreferenced = 0;      // no master packets just before: not compared
    double p50 = 0, p99 = 0, max = 0;  // of |offset| in frames; dark ones count as infinite
};

// |remote − master| over remote samples with from ≤ t < to (box < 0: every remote).
OffsetStats CompareWithMaster(const MasterClock& clock, std::span<const Sample> samples, int box,
                              double from, double to);
// The master against its own clock, each packet left out of its own reference: the
// measurement's floor (network jitter and the collector), in the same units.
OffsetStats MasterFloor(const MasterClock& clock, std::span<const Sample> master, double from,
                        double to);

// Seconds after `heal` until the box is back within `tolerance` frames for good (up to `end`):
// the arrival of its first packet in step after its last one out of step. None when it is still
// out of step at the end or sent nothing in step after the heal.
std::optional<double> RecoveryTime(const MasterClock& clock, std::span<const Sample> samples,
                                   int box, double heal, double end, double tolerance = 1.0);

double Percentile(std::vector<double> values, double p);

}  // namespace np::fleet
