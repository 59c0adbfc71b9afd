/*
 * Converts between colour order values and their three-letter names through one shared table.
 */
#include "core/color_order.h"

#include <array>
#include <cctype>
#include <string>

namespace np {
namespace {

// Indexed by the enum's value, so the names must stand in TColorOrder's order: GRB is 2 in both.
constexpr std::array<std::string_view, 6> kOrderNames = {"RGB", "RBG", "GRB", "GBR", "BRG", "BGR"};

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

}  // namespace np
