#include "output/channel_map.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "core/errors.h"

namespace np {
namespace {

// TColor is 0x00BBGGRR: red at bit 0, green at 8, blue at 16.
constexpr std::uint8_t ShiftOf(char channel) {
    return channel == 'R' ? 0 : channel == 'G' ? 8 : 16;
}

#if defined(__x86_64__)
bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Full brightness, no gamma: the channels are the cells' own bytes, reordered by one byte
// shuffle for four cells. Each 16-byte store reaches 4 bytes past the 12 it means, so the
// vector loop stops while 6 cells (18 bytes) are still to go: the extra bytes always land on
// channels written next.
__attribute__((target("ssse3"))) void ShuffleCells(const TColor* cell, std::int32_t used,
                                                   std::uint8_t* out,
                                                   const std::array<std::uint8_t, 3>& shifts) {
    alignas(16) std::uint8_t pick[16];
    // Each entry is the source byte for one output byte. GRB has shifts 8, 0, 16, so it starts 1,
    // 0, 2, 5, 4, 6; 0x80 makes the shuffle write zero.
    for (int j = 0; j < 16; ++j)
        pick[j] = j < 12 ? std::uint8_t((j / 3) * 4 + shifts[j % 3] / 8) : 0x80;
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(pick));
    std::int32_t i = 0;
    // Five cells have 15 output bytes, one short of a full store, so they go to the loop below.
    // Ten cells take two rounds and leave two.
    for (; i + 6 <= used; i += 4, out += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, mask));
    }
    for (; i < used; ++i, out += 3) {
        const TColor c = cell[i];
        out[0] = std::uint8_t(c >> shifts[0]);
        out[1] = std::uint8_t(c >> shifts[1]);
        out[2] = std::uint8_t(c >> shifts[2]);
    }
}
#endif

}  // namespace

TChannelMap::TChannelMap(const TChannelMapSettings& settings) : settings_(settings) {
    if (settings.first_cell < 0 || settings.cell_count < -1 || settings.brightness < 0 ||
        settings.brightness > 100 || !(settings.gamma > 0) || !std::isfinite(settings.gamma))
        throw RangeError();
    const std::string_view name = ColorOrderName(settings.order);
    for (std::size_t i = 0; i < 3; ++i) shifts_[i] = ShiftOf(name[i]);
    reorders_ = settings.order != TColorOrder::RGB;
    const double scale = settings.brightness / 100.0;
    for (int v = 0; v < 256; ++v) {
        double level = v / 255.0;
        if (settings.gamma != 1.0) level = std::pow(level, settings.gamma);
        table_[v] = std::uint8_t(std::lround(level * scale * 255.0));
        identity_ = identity_ && table_[v] == v;
    }
}

// With first_cell 100 and 170 frame cells, 70 are available: a count of 50 gives 50, while 200 or
// -1 gives 70.
std::int32_t TChannelMap::CellsUsed(std::int32_t frame_cells) const {
    if (settings_.first_cell >= frame_cells) return 0;
    const std::int32_t available = frame_cells - settings_.first_cell;
    return settings_.cell_count < 0 ? available : std::min(settings_.cell_count, available);
}

void TChannelMap::Map(std::span<const TColor> cells, std::uint8_t* out) const {
    MapCells(cells, 0, CellsUsed(std::int32_t(cells.size())), out);
}

// from is counted from first_cell and used is a number of cells, not an end: first_cell 10 and
// from 170 start at cell 180. Nothing is bounds-checked, and out needs 3 * used bytes.
void TChannelMap::MapCells(std::span<const TColor> cells, std::int32_t from, std::int32_t used,
                           std::uint8_t* out) const {
    const TColor* cell = cells.data() + settings_.first_cell + from;
    const unsigned s0 = shifts_[0], s1 = shifts_[1], s2 = shifts_[2];
#if defined(__x86_64__)
    if (identity_ && HasSsse3()) return ShuffleCells(cell, used, out, shifts_);
#endif
    for (std::int32_t i = 0; i < used; ++i, out += 3) {
        const TColor c = cell[i];
        out[0] = table_[(c >> s0) & 0xFF];
        out[1] = table_[(c >> s1) & 0xFF];
        out[2] = table_[(c >> s2) & 0xFF];
    }
}

void TChannelMap::MapChannels(const std::uint8_t* in, std::size_t count, std::uint8_t* out) const {
    if (identity_ && !reorders_) {
        if (count) std::memcpy(out, in, count);
        return;
    }
    // The shift of a channel in TColor is its place in an RGB triple, eight bits apart.
    const std::size_t p0 = shifts_[0] / 8, p1 = shifts_[1] / 8, p2 = shifts_[2] / 8;
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        out[i] = table_[in[i + p0]];
        out[i + 1] = table_[in[i + p1]];
        out[i + 2] = table_[in[i + p2]];
    }
    for (; i < count; ++i) out[i] = table_[in[i]];
}

}  // namespace np
