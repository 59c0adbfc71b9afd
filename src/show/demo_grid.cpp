#include "show/demo_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "show/demo_palette.h"

namespace np {
namespace {

constexpr int kRows = 24;
constexpr int kCols = 48;
constexpr int kSegment = 90;  // frames per program
constexpr double kPi = 3.14159265358979323846;

TColor RainbowSweep(int t, int r, int c) {
    return HsvColor(c * 7.5 + r * 3.0 - t * 8.0, 1.0, 1.0);
}

// Three comets run along a serpentine path through every cell, tails fading out.
TColor CometChase(int t, int r, int c) {
    constexpr int kPath = kRows * kCols;
    const int along = r * kCols + (r % 2 == 0 ? c : kCols - 1 - c);
    double best = 0;
    double hue = 0;
    for (int k = 0; k < 3; ++k) {
        const int head = (t * 13 + k * kPath / 3) % kPath;
        const int behind = ((head - along) % kPath + kPath) % kPath;
        const double v = 1.0 - behind / 60.0;
        if (v > best) best = v, hue = 190 + k * 60 + behind * 1.5;
    }
    return best > 0 ? HsvColor(hue, 1.0 - 0.5 * best * best * best, best * best) : 0;
}

TColor Ripples(int t, int r, int c) {
    const double d = std::hypot(r - (kRows - 1) / 2.0, (c - (kCols - 1) / 2.0) * 0.8);
    const double wave = 0.5 + 0.5 * std::cos(d * 0.7 - t * 0.4);
    return HsvColor(t * 4.0 + d * 6.0, 0.9, wave * wave);
}

constexpr const char* kGlyphs[] = {
    // 5 × 7 letters of the sign, one string of 35 cells each.
    "10001110011010110011100011000110001",  // N
    "11111100001000011110100001000011111",  // E
    "01110100011000110001100011000101110",  // O
    "10001110011010110011100011000110001",  // N
    "11110100011000111110100001000010000",  // P
    "10000100001000010000100001000011111",  // L
    "01110100011000111111100011000110001",  // A
    "10001100010101000100001000010000100",  // Y
};

// "NEONPLAY" in letters three cells per dot, scrolling over a twinkling night blue.
TColor ScrollingSign(int t, int r, int c) {
    constexpr int kScale = 3;
    constexpr int kAdvance = 6 * kScale;
    const int x = c - (kCols - t * 2);
    const int y = r - 1;
    if (x >= 0 && y >= 0 && y < 7 * kScale) {
        const int letter = x / kAdvance;
        const int gx = (x % kAdvance) / kScale;
        if (letter < 8 && gx < 5 && kGlyphs[letter][(y / kScale) * 5 + gx] == '1')
            return HsvColor(300 - x * 2.5 + t * 3, 0.85, 1.0);
    }
    const std::uint32_t hash =
        std::uint32_t(r * 7919 + c * 104729 + (t / 6) * 15485863) * 2654435761u;
    const double twinkle = (hash >> 24) > 248 ? 0.6 : 0.0;
    return HsvColor(230, 0.8 - twinkle, 0.12 + twinkle + 0.04 * std::sin(r * 0.5 + t * 0.1));
}

}  // namespace

GridShow MakeDemoGridShow() {
    TColor (*const programs[])(int, int, int) = {RainbowSweep, CometChase, Ripples, ScrollingSign};
    const int frames = kSegment * int(std::size(programs));
    GridShow show;
    show.frames = ColorFrameStore(frames, kRows, kCols);
    show.cell_width = 12;
    show.cell_height = 12;
    for (int f = 0; f < frames; ++f) {
        const int t = f % kSegment;
        // Each program fades in and out over its first and last eight frames.
        const double fade = std::min({1.0, (t + 1) / 8.0, (kSegment - t) / 8.0});
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                show.frames.At(f, r, c) = ScaledColor(programs[f / kSegment](t, r, c), fade);
            }
    }
    return show;
}

}  // namespace np
