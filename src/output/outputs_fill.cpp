/*
 * Divides a show's cells among the enabled outputs in a single pass, carrying the cells left, the
 * outputs left and the previous output from one step to the next.
 */
#include "output/outputs_fill.h"

#include <algorithm>

namespace np {
namespace {

std::int64_t LampsPerUniverse(const TOutputSettings& s) {
    // One lamp per unit makes the rounding in FillOutputsForShow do nothing for DDP.
    if (s.protocol == TLampProtocol::Ddp) return 1;
    return std::max<std::int64_t>(s.channels_per_universe / 3, 1);
}

bool SameController(const TOutputSettings& a, const TOutputSettings& b) {
    return a.protocol == b.protocol && a.multicast == b.multicast && a.host == b.host &&
           a.port == b.port;
}

}  // namespace

std::int32_t UniversesTaken(const TOutputSettings& s, std::int32_t cells) {
    if (s.protocol == TLampProtocol::Ddp || cells <= 0) return 0;
    const std::int64_t per = LampsPerUniverse(s);
    return std::int32_t((std::int64_t(cells) + per - 1) / per);
}

void FillOutputsForShow(std::vector<TOutputsFileEntry>& entries, std::int32_t cells) {
    std::int64_t left = std::max(cells, 0);
    std::int64_t next = 0;
    std::int64_t outputs = std::count_if(entries.begin(), entries.end(),
                                         [](const TOutputsFileEntry& e) { return e.enabled; });
    const TOutputSettings* previous = nullptr;
    for (TOutputsFileEntry& entry : entries) {
        if (!entry.enabled) continue;
        TOutputSettings& s = entry.settings;
        const std::int64_t per = LampsPerUniverse(s);
        // The divisor is at least 1, as the count and this loop select the same entries. For 1000
        // cells, three outputs and 510 channels (170 lamps), shares of 334, 330 and 320 become
        // 340, 340 and 320.
        const std::int64_t share = (left + outputs - 1) / outputs;
        const std::int64_t count = std::min(left, (share + per - 1) / per * per);
        // Reads the previous output's values after they were set, so runs of universes chain.
        if (previous && s.protocol != TLampProtocol::Ddp && SameController(*previous, s))
            s.universe = previous->universe + UniversesTaken(*previous, previous->map.cell_count);
        s.map.first_cell = std::int32_t(next);
        s.map.cell_count = std::int32_t(count);
        next += count;
        left -= count;
        --outputs;
        previous = &s;
    }
}

}  // namespace np
