#include "export/halftone.h"

#include <algorithm>
#include <vector>

namespace np {
namespace {

constexpr int kCubeLevels = 6;
constexpr int kCubeStep = 51;   // 255 / 5
constexpr int kGreySteps = 45;  // greys at k × 255 / 45; every ninth is already in the cube

int GreyLevel(int k) {
    return (k * 255 + kGreySteps / 2) / kGreySteps;
}

std::array<TColor, kHalftoneColors> BuildPalette() {
    std::array<TColor, kHalftoneColors> table{};
    int n = 0;
    for (int r = 0; r < kCubeLevels; ++r)
        for (int g = 0; g < kCubeLevels; ++g)
            for (int b = 0; b < kCubeLevels; ++b)
                table[n++] = MakeColor(std::uint8_t(r * kCubeStep), std::uint8_t(g * kCubeStep),
                                       std::uint8_t(b * kCubeStep));
    for (int k = 1; k < kGreySteps; ++k) {
        if (k % 9 == 0) continue;
        const auto v = std::uint8_t(GreyLevel(k));
        table[n++] = MakeColor(v, v, v);
    }
    return table;
}

}  // namespace

const std::array<TColor, kHalftoneColors>& HalftonePalette() {
    static const std::array<TColor, kHalftoneColors> table = BuildPalette();
    return table;
}

const HalftoneMapper& HalftoneMapper::Instance() {
    static const HalftoneMapper mapper;
    return mapper;
}

HalftoneMapper::HalftoneMapper() {
    // The cube is separable: the nearest cube colour takes the nearest level in each channel.
    for (int v = 0; v < 256; ++v) {
        const int level = (v + kCubeStep / 2) / kCubeStep;  // no ties: the step is odd
        const int err = v - level * kCubeStep;
        cube_index_[0][v] = std::uint8_t(36 * level);
        cube_index_[1][v] = std::uint8_t(6 * level);
        cube_index_[2][v] = std::uint8_t(level);
        cube_err2_[v] = std::uint32_t(err * err);
    }
    // Every grey of the table, cube greys included, sorted by level. The nearest grey to
    // (r, g, b) is the one nearest to the mean, i.e. minimising |r + g + b − 3 level|.
    struct Grey {
        int level;
        int index;
    };
    std::vector<Grey> greys;
    const auto& table = HalftonePalette();
    for (int i = 0; i < kHalftoneColors; ++i) {
        const TColor c = table[i];
        if (RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c)) greys.push_back({RedOf(c), i});
    }
    std::sort(greys.begin(), greys.end(),
              [](const Grey& a, const Grey& b) { return a.level < b.level; });
    for (int sum = 0; sum <= 765; ++sum) {
        const Grey* best = &greys.front();
        for (const Grey& g : greys) {
            const int d = std::abs(sum - 3 * g.level), bd = std::abs(sum - 3 * best->level);
            if (d < bd || (d == bd && g.index < best->index)) best = &g;
        }
        grey_for_sum_[sum] = {std::uint8_t(best->level), std::uint8_t(best->index)};
    }
}

void HalftoneMapper::MapRow(const std::uint32_t* pixels, int count, std::uint8_t* out) const {
    // Show frames are mostly flat areas: remember the last colour mapped.
    std::uint32_t last = 0;
    std::uint8_t last_index = Map(0, 0, 0);
    for (int x = 0; x < count; ++x) {
        const std::uint32_t p = pixels[x] & 0xFFFFFFu;
        if (p != last) {
            last = p;
            last_index = Map(std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p));
        }
        out[x] = last_index;
    }
}

}  // namespace np
