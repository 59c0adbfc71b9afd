#pragma once

// Where lamp outputs lie in the controllers' channel space, the space an FSEQ sequence's frames
// cover: the FSEQ export puts each output's channels there, and playing a sequence takes them
// from there.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "output/output_settings.h"

namespace np {

// A run of channels of the space, 0-based.
struct TChannelRun {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    std::uint64_t end() const { return start + count; }
    bool operator==(const TChannelRun&) const = default;
};

// `first_channel` when the output has one, else by its protocol: E1.31 from (universe − 1) ×
// channels per universe, Art-Net from port-address × channels per universe, DDP from 0, its
// device's own first channel.
std::uint64_t OutputFirstChannel(const TOutputSettings& output);
// The field that decides it: "first_channel", "universe", or nothing for DDP from 0.
std::string OutputFirstChannelField(const TOutputSettings& output);

// The channels each output sends of frames that cover `space` channels, of which only
// `ranges` hold data (none: all of them). An output runs from its first channel to the end of
// the range holding it (the export writes one range an output), or without ranges to the
// first channel of the next output further on or the end of the space; `cell_count`, when it
// is given, cuts it to three channels a cell. An output whose first channel lies in no range
// or past the space gets an empty run at its first channel.
std::vector<TChannelRun> OutputChannelRuns(const std::vector<TOutputSettings>& outputs,
                                           std::uint64_t space,
                                           std::span<const TChannelRun> ranges = {});

}  // namespace np
