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
    int sequence = 0;  // the DDP packet's, 1 … 15; 0 for none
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
    double Offset(double frame, double reference) const;
    double interval() const { return interval_; }

  private:
    std::vector<Sample> master_;  // readable ones, by time
    std::vector<double> unwrapped_;
    double interval_;
    std::int32_t frames_;
    double window_;
};

// What a box's lamps show at t, in fractional frames: the last frame that came from it, advanced
// with the time since it came for up to kBridgedIntervals (a lost packet or two), then held, as a
// controller holds its last data. None before its first packet or while that is dark. Lamps
// that stop changing are seen as falling behind, not as missing.
inline constexpr double kBridgedIntervals = 3;
inline constexpr double kGridStep = 0.005;  // the moments compared: every 5 ms

struct OffsetStats {
    std::size_t samples = 0;           // moments compared
    std::size_t dark = 0;              // of them, the box dark or not heard yet: out of step
    std::size_t unreferenced = 0;      // no master packets just before: not compared
    double p50 = 0, p99 = 0, max = 0;  // of |offset| in frames; dark ones count as infinite
};

// |what the box shows − the master's clock| at every kGridStep from `from` to `to` (box < 0:
// every remote). Box 0 gives the floor: the master's own lamps against its steady clock
// (network jitter, loss and the collector), in the same units.
OffsetStats CompareWithMaster(const MasterClock& clock, std::span<const Sample> samples, int box,
                              double from, double to);

// Seconds after `heal` until the box is back within `tolerance` frames: the first moment in
// step from which it stays in step for `stay` seconds (a stray moment later is the steady
// figures' business). None when no such run starts before `end` − `stay`.
std::optional<double> RecoveryTime(const MasterClock& clock, std::span<const Sample> samples,
                                   int box, double heal, double end, double tolerance = 1.0,
                                   double stay = 1.0);

// The first moment from `from` on at which the box is more than `tolerance` frames off.
std::optional<double> FirstOutOfStep(const MasterClock& clock, std::span<const Sample> samples,
                                     int box, double from, double end, double tolerance = 1.0);

// How a box stepped from packet to packet: the DDP sequence tells packets lost on the way from
// frames the box itself skipped or showed again (a visible jump).
struct Steps {
    std::size_t packets = 0, lost = 0;
    std::size_t jumps = 0;     // steps that were not one frame a packet
    std::size_t skipped = 0;   // frames passed over in them
    std::size_t repeated = 0;  // frames shown again or gone back over in them
};
Steps CountSteps(std::span<const Sample> samples, int box, double from, double to,
                 std::int32_t frame_count);

double Percentile(std::vector<double> values, double p);

}  // namespace np::fleet
