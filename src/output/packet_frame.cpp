#include "output/packet_frame.h"

#include <cstring>

#include "core/errors.h"

namespace np {

void TPacketFrame::Fill(std::span<const TColor> cells) {
    NextSequence();
    for (const TPayload& p : payloads_)
        map_.MapCells(cells, p.first_cell, p.cells, bytes_.data() + p.offset);
}

void TPacketFrame::FillBlack() {
    NextSequence();
    for (const TPayload& p : payloads_) std::memset(bytes_.data() + p.offset, 0, p.channels);
}

std::size_t TPacketFrame::FrameBytes() const {
    std::size_t total = 0;
    for (const TPacketSlot& s : slots_) total += s.length;
    return total;
}

std::uint32_t TPacketFrame::AddPacket(std::uint32_t length, std::int32_t universe) {
    const std::uint32_t offset = std::uint32_t(bytes_.size());
    bytes_.resize(bytes_.size() + length);
    slots_.push_back({offset, length, universe});
    return offset;
}

std::int32_t CellsPerUniverse(const TOutputSettings& settings) {
    if (settings.protocol == TLampProtocol::Ddp) return 480;  // 1440 bytes
    return settings.channels_per_universe / 3;
}

std::int32_t UniverseCount(const TOutputSettings& settings, std::int32_t frame_cells) {
    const std::int32_t cells = TChannelMap(settings.map).CellsUsed(frame_cells);
    const std::int32_t per = CellsPerUniverse(settings);
    if (per <= 0) return 0;
    return (cells + per - 1) / per;
}

TUniverseSplit SplitIntoUniverses(const TOutputSettings& settings, const TChannelMap& map,
                                  std::int32_t frame_cells, std::int32_t max_universe,
                                  const std::string& numbers) {
    TUniverseSplit split;
    split.per = CellsPerUniverse(settings);
    if (split.per <= 0)
        throw Error(Msg::ChannelsHoldNoLamp, {std::to_string(settings.channels_per_universe)});
    split.cells = map.CellsUsed(frame_cells);
    split.universes = (split.cells + split.per - 1) / split.per;
    const std::int32_t last = settings.universe + split.universes - 1;
    if (split.universes > 0 && last > max_universe)
        throw Error(Msg::UniversesGoPast, {numbers, std::to_string(settings.universe),
                                           std::to_string(last), std::to_string(max_universe)});
    return split;
}

std::unique_ptr<TPacketFrame> MakePacketFrame(const TOutputSettings& settings,
                                              std::int32_t frame_cells, const TCid& cid) {
    switch (settings.protocol) {
        case TLampProtocol::Ddp:
            return MakeDdpFrame(settings, frame_cells);
        case TLampProtocol::E131:
            return MakeE131Frame(settings, frame_cells, cid);
        case TLampProtocol::ArtNet:
            return MakeArtNetFrame(settings, frame_cells);
    }
    throw Error("unknown lamp protocol");
}

}  // namespace np
