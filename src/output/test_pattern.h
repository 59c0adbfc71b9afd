#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "output/output_settings.h"

namespace np {

// What an installer lights to check the wiring before any show.
enum class TTestPatternKind { Off, All, Rgb, Chase, Count };

std::optional<TTestPatternKind> ParseTestPattern(std::string_view name);
std::string_view TestPatternName(TTestPatternKind kind);  // "off", "all", "rgb", "chase", "count"

inline constexpr std::int32_t kDefaultTestLevel = 100;  // percent
inline constexpr std::int32_t kDefaultTestIntervalMs = 500;
inline constexpr std::int32_t kMinTestIntervalMs = 20;
inline constexpr std::int32_t kMaxTestIntervalMs = 10000;
// A held 测试 button lights its output white at this level.
inline constexpr std::int32_t kHeldTestLevel = 20;
// The frame of outputs that give no count, where nothing else says: one E1.31 universe.
inline constexpr std::int32_t kDefaultTestLamps = 170;

struct TTestPatternSettings {
    TTestPatternKind kind = TTestPatternKind::All;
    std::int32_t level = kDefaultTestLevel;  // 0 … 100
    std::int32_t interval_ms = kDefaultTestIntervalMs;
};

// The frames of a pattern over the lamps [first, first + count) of a frame of `frame_cells`
// cells, lamp 0 being `first`; the cells outside stay black. Every lit channel is
// round(255 × level / 100).
//  all    every lamp white;
//  rgb    every lamp red, then green, then blue, then white, one step each;
//  chase  one lamp white at a time, lamp 0 first;
//  count  lamp 0 white, every 100th blue, every other 50th green, every other 10th red, the
//         rest dim white (an eighth of the level), so lamp 37 is the 7th after the 3rd red;
//  off    black.
class TTestPattern {
  public:
    // Raises RangeError for a level outside 0 … 100, an interval outside the bounds, or a range
    // that does not lie inside the frame. A count of −1 takes every cell from `first` on.
    TTestPattern(const TTestPatternSettings& settings, std::int32_t frame_cells,
                 std::int32_t first = 0, std::int32_t count = -1);

    const TTestPatternSettings& settings() const { return settings_; }
    std::int32_t FrameCells() const { return frame_cells_; }
    // Steps before the frames repeat: 1 for the still patterns.
    std::int64_t Period() const;
    // The step shown `elapsed_ms` after the start.
    std::int64_t StepAt(std::int64_t elapsed_ms) const {
        return elapsed_ms / settings_.interval_ms;
    }

    // The frame of `step` (taken modulo the period); `out` holds FrameCells() cells.
    void Frame(std::int64_t step, std::span<TColor> out) const;
    std::vector<TColor> Frame(std::int64_t step) const;

    // The colour the count pattern gives lamp `index` at `level` percent.
    static TColor CountColor(std::int32_t index, std::int32_t level);
    // A channel at `level` percent: round(255 × level / 100).
    static std::uint8_t ChannelAt(std::int32_t level);

  private:
    TTestPatternSettings settings_;
    std::int32_t frame_cells_;
    std::int32_t first_;
    std::int32_t count_;
};

// The cells of a frame for `outputs`: the furthest lamp an output with a count takes, or
// `open_cells` where an output without a count (which runs to the frame's end) asks for more.
std::int32_t OutputsCellCount(const std::vector<TOutputSettings>& outputs, std::int32_t open_cells);

// A pattern over every lamp of `outputs`, or over those of output `only` (0-based) with the
// others black. Raises RangeError for an output that does not exist.
TTestPattern PatternForOutputs(const TTestPatternSettings& settings,
                               const std::vector<TOutputSettings>& outputs, std::int32_t open_cells,
                               std::optional<std::int32_t> only = {});

}  // namespace np
