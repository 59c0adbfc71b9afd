// The layout file reader over arbitrary bytes: it may refuse them with its own error, never
// crash; what it accepts must map frames of any length onto its cells.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "show/channel_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const np::TChannelLayout layout =
            np::TChannelLayout::FromJson(std::span<const std::uint8_t>(data, size));
        std::vector<np::TColor> cells(std::size_t(layout.Cols()) * std::size_t(layout.Rows()));
        // A frame shorter than the layout, one that ends inside a cell, and the whole of it.
        const std::size_t whole =
            std::size_t(std::min<std::uint64_t>(layout.ChannelsUsed(), 1 << 20));
        std::vector<std::uint8_t> channels(whole, 0x7F);
        for (std::size_t length : {std::size_t(0), whole / 2 + 1, whole})
            layout.Map(std::span(channels).first(std::min(length, whole)), cells);
    } catch (const np::LayoutError&) {
    }
    return 0;
}
