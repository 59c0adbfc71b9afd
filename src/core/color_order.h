#pragma once

#include <optional>
#include <string_view>

namespace np {

// The order in which a cell's three channels go out. Controllers wired for WS2811 strips
// usually want GRB.
enum class TColorOrder { RGB, RBG, GRB, GBR, BRG, BGR };

// "RGB", "grb", … (case-insensitive); nothing for any other text.
std::optional<TColorOrder> ParseColorOrder(std::string_view text);
std::string_view ColorOrderName(TColorOrder order);

}  // namespace np
