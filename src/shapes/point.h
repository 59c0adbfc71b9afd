#pragma once

#include <cstdint>
#include <vector>

namespace np {

// A point in whole pixels unless the owner says hundredths; X then Y in memory and in files.
struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};
using TPoints = std::vector<TPoint>;

// One path point type per point: 6 move-to, 2 line-to, 4 Bezier-to, plus 1 to close the figure.
using TPointTypes = std::vector<std::uint8_t>;

constexpr std::uint8_t kPtMoveTo = 6;
constexpr std::uint8_t kPtLineTo = 2;
constexpr std::uint8_t kPtBezierTo = 4;
constexpr std::uint8_t kPtCloseFigure = 1;

// Rectangle with exclusive Right and Bottom.
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

}  // namespace np
