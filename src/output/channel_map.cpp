#include "output/channel_map.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/errors.h"

namespace np {
namespace {

constexpr std::array<std::string_view, 6> kOrderNames = {"RGB", "RBG", "GRB", "GBR", "BRG", "BGR"};

// TColor is 0x00BBGGRR: red at bit 0, green at 8, blue at 16.
constexpr std::uint8_t ShiftOf(char channel) {
    return channel == 'R' ? 0 : channel == 'G' ? 8 : 16;
}

}  // namespace

std::optional<TColorOrder> ParseColorOrder(std::string_view text) {
    if (text.size() != 3) return std::nullopt;
    std::string upper(text);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i < kOrderNames.size(); ++i)
        if (upper == kOrderNames[i]) return TColorOrder(i);
    return std::nullopt;
}

std::string_view ColorOrderName(TColorOrder order) {
    return kOrderNames[std::size_t(order)];
}

TChannelMap::TChannelMap(const TChannelMapSettings& settings) : settings_(settings) {
    if (settings.first_cell < 0 || settings.cell_count < -1 || settings.brightness < 0 ||
        settings.brightness > 100 || !(settings.gamma > 0) || !std::isfinite(settings.gamma))
        throw RangeError();
    const std::string_view name = ColorOrderName(settings.order);
    for (std::size_t i = 0; i < 3; ++i) shifts_[i] = ShiftOf(name[i]);
    const double scale = settings.brightness / 100.0;
    for (int v = 0; v < 256; ++v) {
        double level = v / 255.0;
        if (settings.gamma != 1.0) level = std::pow(level, settings.gamma);
        table_[v] = std::uint8_t(std::lround(level * scale * 255.0));
    }
}

std::int32_t TChannelMap::CellsUsed(std::int32_t frame_cells) const {
    if (settings_.first_cell >= frame_cells) return 0;
    const std::int32_t available = frame_cells - settings_.first_cell;
    return settings_.cell_count < 0 ? available : std::min(settings_.cell_count, available);
}

void TChannelMap::Map(std::span<const TColor> cells, std::uint8_t* out) const {
    MapCells(cells, 0, CellsUsed(std::int32_t(cells.size())), out);
}

void TChannelMap::MapCells(std::span<const TColor> cells, std::int32_t from, std::int32_t used,
                           std::uint8_t* out) const {
    const TColor* cell = cells.data() + settings_.first_cell + from;
    const unsigned s0 = shifts_[0], s1 = shifts_[1], s2 = shifts_[2];
    for (std::int32_t i = 0; i < used; ++i, out += 3) {
        const TColor c = cell[i];
        out[0] = table_[(c >> s0) & 0xFF];
        out[1] = table_[(c >> s1) & 0xFF];
        out[2] = table_[(c >> s2) & 0xFF];
    }
}

}  // namespace np
