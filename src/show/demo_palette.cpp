/*
 * Turns hue, saturation and value into a TColor and dims a TColor channel by channel; both
 * functions are stateless and round to the nearest byte.
 */
#include "show/demo_palette.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace np {

TColor HsvColor(double hue_degrees, double saturation, double value) {
    double h = std::fmod(hue_degrees, 360.0);
    if (h < 0) h += 360.0;
    value = std::clamp(value, 0.0, 1.0);
    const double c = value * saturation;
    const double x = c * (1 - std::fabs(std::fmod(h / 60.0, 2.0) - 1));
    const double m = value - c;
    const double rgb[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    // A tiny negative hue plus 360 can round to exactly 360, and int(h / 60) would then be 6, past
    // the table.
    const double* p = rgb[std::min(5, int(h / 60.0))];
    auto channel = [m](double v) { return std::uint8_t(std::lround((v + m) * 255)); };
    return MakeColor(channel(p[0]), channel(p[1]), channel(p[2]));
}

TColor ScaledColor(TColor color, double v) {
    v = std::clamp(v, 0.0, 1.0);
    auto s = [v](std::uint8_t x) { return std::uint8_t(std::lround(x * v)); };
    return MakeColor(s(RedOf(color)), s(GreenOf(color)), s(BlueOf(color)));
}

}  // namespace np
