#include "export/halftone.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Show frames are mostly flat areas: remember the last colour mapped, and pass over runs
    // of it four pixels at a time.
    std::uint32_t last = 0;
    std::uint8_t last_index = Map(0, 0, 0);
    int x = 0;
    while (x < count) {
#if defined(__SSE2__)
        const __m128i colour = _mm_set1_epi32(int(last));
        const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
        const std::uint32_t four = 0x01010101u * last_index;
        for (; x + 4 <= count; x += 4) {
            const __m128i p =
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x)), rgb);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(p, colour)) != 0xFFFF) break;
            std::memcpy(out + x, &four, 4);
        }
        if (x >= count) break;
#endif
        const std::uint32_t p = pixels[x] & 0xFFFFFFu;
        if (p != last) {
            last = p;
            last_index = Map(std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p));
        }
        out[x++] = last_index;
    }
}

}  // namespace np
