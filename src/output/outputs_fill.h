#pragma once

#include <cstdint>
#include <vector>

#include "output/outputs_config.h"

namespace np {

// Lays the enabled outputs of `entries`, in their order, over a show of `cells` cells, one
// after the other: each takes an even share of the cells still left, rounded up to whole
// universes of its own (channels per universe ÷ 3 lamps; DDP has no universes), the last the
// rest; each starts at the cell after the previous one's last. An output to the same
// controller (protocol and host) as the one before goes on with the universe after that one's
// last; another controller keeps its first universe. Outputs left with no cell get a count
// of 0. Disabled outputs stay as they are.
void FillOutputsForShow(std::vector<TOutputsFileEntry>& entries, std::int32_t cells);

// The universes an output of `cells` cells takes (0 for DDP).
std::int32_t UniversesTaken(const TOutputSettings& settings, std::int32_t cells);

}  // namespace np
