/*
 * Turns output settings into stretches of one channel space. A start follows from an output's own
 * settings, but an end can depend on the other outputs, so the starts are all gathered before any
 * run is built.
 */
#include "output/channel_space.h"

#include <algorithm>

namespace np {

std::uint64_t OutputFirstChannel(const TOutputSettings& o) {
    if (o.first_channel) return *o.first_channel;
    // Negative settings count as 0 before the cast, which would wrap them to huge numbers. E1.31
    // universe 3 with 510 channels each starts at 2 × 510 = 1020.
    const std::uint64_t per = std::uint64_t(std::max(o.channels_per_universe, 0));
    if (o.protocol == TLampProtocol::E131) return std::uint64_t(std::max(o.universe - 1, 0)) * per;
    if (o.protocol == TLampProtocol::ArtNet) return std::uint64_t(std::max(o.universe, 0)) * per;
    return 0;
}

std::string OutputFirstChannelField(const TOutputSettings& o) {
    if (o.first_channel) return "first_channel";
    return o.protocol == TLampProtocol::Ddp ? "" : "universe";
}

std::vector<TChannelRun> OutputChannelRuns(const std::vector<TOutputSettings>& outputs,
                                           std::uint64_t space,
                                           std::span<const TChannelRun> ranges) {
    std::vector<std::uint64_t> firsts;
    for (const TOutputSettings& o : outputs) firsts.push_back(OutputFirstChannel(o));
    std::vector<TChannelRun> runs;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::uint64_t first = firsts[i];
        std::uint64_t end = first;
        if (!ranges.empty()) {
            for (const TChannelRun& r : ranges)
                if (first >= r.start && first < r.end()) end = r.end();
        } else {
            end = space;
            // Outputs with equal starts do not cut each other: starts 0, 510, 510 in 1020 channels
            // give runs of 510 each, the last two identical.
            for (const std::uint64_t other : firsts)
                if (other > first) end = std::min(end, other);
        }
        end = std::min(end, space);
        if (outputs[i].map.cell_count >= 0)
            end = std::min(end, first + std::uint64_t(outputs[i].map.cell_count) * 3);
        // A start past the space leaves `end` below `first`; the unsigned difference would wrap.
        runs.push_back({first, end > first ? end - first : 0});
    }
    return runs;
}

}  // namespace np
