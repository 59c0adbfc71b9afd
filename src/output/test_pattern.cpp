/*
 * Builds still or stepping colour frames for checking lamp wiring, and works out which cells of a
 * frame they cover. The constructor checks the settings and fixes the lit range; Frame then blacks
 * the whole frame and paints only that range, so it depends on nothing but the settings and the
 * step. PatternForOutputs sizes the frame with OutputsCellCount and narrows the range when a
 * single output is asked for.
 */
#include "output/test_pattern.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/errors.h"

namespace np {
namespace {

constexpr std::array<std::pair<TTestPatternKind, std::string_view>, 5> kNames = {{
    {TTestPatternKind::Off, "off"},
    {TTestPatternKind::All, "all"},
    {TTestPatternKind::Rgb, "rgb"},
    {TTestPatternKind::Chase, "chase"},
    {TTestPatternKind::Count, "count"},
}};

}  // namespace

std::optional<TTestPatternKind> ParseTestPattern(std::string_view name) {
    for (const auto& [kind, text] : kNames)
        if (text == name) return kind;
    return std::nullopt;
}

// A kind missing from the table is named "off".
std::string_view TestPatternName(TTestPatternKind kind) {
    for (const auto& [k, text] : kNames)
        if (k == kind) return text;
    return "off";
}

TTestPattern::TTestPattern(const TTestPatternSettings& settings, std::int32_t frame_cells,
                           std::int32_t first, std::int32_t count)
    : settings_(settings), frame_cells_(frame_cells), first_(first), count_(count) {
    if (settings.level < 0 || settings.level > 100) throw RangeError("level", settings.level);
    if (settings.interval_ms < kMinTestIntervalMs || settings.interval_ms > kMaxTestIntervalMs)
        throw RangeError("interval", settings.interval_ms);
    if (frame_cells < 0) throw RangeError("cell count", frame_cells);
    if (first < 0 || first > frame_cells) throw RangeError("first cell", first);
    // −1 becomes the rest of the frame: 100 cells from cell 30 give 70. Other negative counts are
    // refused.
    if (count_ < 0) {
        if (count_ != -1) throw RangeError("lamp count", count);
        count_ = frame_cells - first;
    }
    // Compared with the cells left instead of adding first and count, a sum that could overflow.
    if (count_ > frame_cells - first) throw RangeError("lamp count", count);
}

std::int64_t TTestPattern::Period() const {
    switch (settings_.kind) {
        case TTestPatternKind::Rgb:
            return 4;
        case TTestPatternKind::Chase:
            // At least 1 even with no lamps, because Frame divides by the period.
            return std::max<std::int64_t>(count_, 1);
        default:
            return 1;
    }
}

std::uint8_t TTestPattern::ChannelAt(std::int32_t level) {
    // Adding 50 before the division rounds to the nearest: level 50 gives 12800 / 100 = 128, level
    // 20 gives 51.
    return std::uint8_t((255 * std::clamp(level, 0, 100) + 50) / 100);
}

TColor TTestPattern::CountColor(std::int32_t index, std::int32_t level) {
    const std::uint8_t on = ChannelAt(level);
    if (index == 0) return MakeColor(on, on, on);
    // The largest step is tested first, since 100 is also a multiple of 50 and 10. Lamp 150 is
    // green, lamp 110 red.
    if (index % 100 == 0) return MakeColor(0, 0, on);
    if (index % 50 == 0) return MakeColor(0, on, 0);
    if (index % 10 == 0) return MakeColor(on, 0, 0);
    // Dim, not dark: a lamp that stays dark is then a fault, not part of the code.
    const std::uint8_t dim = on == 0 ? 0 : std::uint8_t(std::max(1, (on + 4) / 8));
    return MakeColor(dim, dim, dim);
}

void TTestPattern::Frame(std::int64_t step, std::span<TColor> out) const {
    std::fill(out.begin(), out.end(), TColor(0));
    // Cut to the span given, so a shorter one is not written past its end.
    const std::int32_t end = std::min<std::int32_t>(first_ + count_, std::int32_t(out.size()));
    if (first_ >= end) return;
    const std::uint8_t on = ChannelAt(settings_.level);
    const TColor white = MakeColor(on, on, on);
    const auto lit = out.subspan(first_, end - first_);
    // The second modulo brings negative steps into range: with a period of 4, step −1 becomes 3.
    step = ((step % Period()) + Period()) % Period();
    switch (settings_.kind) {
        case TTestPatternKind::Off:
            break;
        case TTestPatternKind::All:
            std::fill(lit.begin(), lit.end(), white);
            break;
        case TTestPatternKind::Rgb: {
            const TColor steps[] = {MakeColor(on, 0, 0), MakeColor(0, on, 0), MakeColor(0, 0, on),
                                    white};
            std::fill(lit.begin(), lit.end(), steps[step]);
            break;
        }
        case TTestPatternKind::Chase:
            // When the span was cut short, the lit lamp may lie beyond it, and the frame stays
            // black for that step.
            if (std::size_t(step) < lit.size()) lit[std::size_t(step)] = white;
            break;
        case TTestPatternKind::Count:
            for (std::size_t i = 0; i < lit.size(); ++i)
                lit[i] = CountColor(std::int32_t(i), settings_.level);
            break;
    }
}

std::vector<TColor> TTestPattern::Frame(std::int64_t step) const {
    std::vector<TColor> out(static_cast<std::size_t>(frame_cells_));
    Frame(step, out);
    return out;
}

std::int32_t OutputsCellCount(const std::vector<TOutputSettings>& outputs,
                              std::int32_t open_cells) {
    // Summed in 64 bits, so a first cell plus a count cannot wrap before the check below. No
    // outputs give 0.
    std::int64_t cells = 0;
    for (const TOutputSettings& o : outputs)
        cells = std::max<std::int64_t>(
            cells,
            o.map.cell_count < 0 ? open_cells : std::int64_t(o.map.first_cell) + o.map.cell_count);
    if (cells > std::numeric_limits<std::int32_t>::max()) throw RangeError("cell count", cells);
    return std::int32_t(cells);
}

TTestPattern PatternForOutputs(const TTestPatternSettings& settings,
                               const std::vector<TOutputSettings>& outputs, std::int32_t open_cells,
                               std::optional<std::int32_t> only) {
    const std::int32_t cells = OutputsCellCount(outputs, open_cells);
    if (!only) return TTestPattern(settings, cells);
    if (*only < 0 || std::size_t(*only) >= outputs.size()) throw RangeError("output", *only);
    // An output lies where a show's frame puts it: cut at the frame's end, none beyond it.
    const TChannelMapSettings& map = outputs[std::size_t(*only)].map;
    // An output without a count may begin past the frame's end. With 170 cells and a first cell of
    // 200, first becomes 170 and the count 0, which the constructor accepts.
    const std::int32_t first = std::min(map.first_cell, cells);
    const std::int32_t count =
        map.cell_count < 0 ? cells - first : std::min(map.cell_count, cells - first);
    return TTestPattern(settings, cells, first, count);
}

}  // namespace np
