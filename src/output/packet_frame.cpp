/*
 * Fills the packets of a laid-out frame and chooses the layout for each protocol. A fill first
 * advances the sequence numbers, then writes numbers and payloads into a buffer whose size was
 * settled at layout. Layouts for cells are reduced to a channel count and passed to the channel
 * makers, so both kinds share one path. The universe arithmetic that checks a layout's range is
 * here too.
 */
#include "output/packet_frame.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/errors.h"

namespace np {

void TPacketFrame::Fill(const TFrameContent& content) {
    Start();
    FillPackets(content, 0, slots_.size());
}

// Relies on Start having run once for this frame: it writes the current sequence numbers but does
// not advance them.
void TPacketFrame::FillPackets(const TFrameContent& content, std::size_t from, std::size_t to) {
    // Takes the whole range, including packets after the data ones; the loop below stops at the
    // last payload.
    Number(from, to);
    // The data packets come first: packet i carries payload i.
    for (std::size_t i = from; i < std::min(to, payloads_.size()); ++i) {
        const TPayload& p = payloads_[i];
        std::uint8_t* out = bytes_.data() + p.offset;
        switch (content.kind) {
            case TFrameContent::TKind::Cells:
                // Payload positions are in channels, the map's in cells, hence the division by
                // three.
                map_.MapCells(content.cells, std::int32_t(p.first_channel / 3),
                              std::int32_t(p.channels / 3), out);
                break;
            case TFrameContent::TKind::Channels: {
                const std::span<const std::uint8_t> channels = content.channels;
                // The test comes before the subtraction, which would wrap for a payload starting
                // past the end. With 2000 channels given, a payload of 1440 starting at 1440 gets
                // 560.
                const std::size_t have =
                    p.first_channel < channels.size()
                        ? std::min<std::size_t>(p.channels, channels.size() - p.first_channel)
                        : 0;
                map_.MapChannels(channels.data() + (have ? p.first_channel : 0), have, out);
                // Clears up to the room, not just the channels, so stale bytes and padding both
                // become 0.
                std::memset(out + have, 0, p.room - have);
                break;
            }
            case TFrameContent::TKind::Black:
                std::memset(out, 0, p.channels);
                break;
        }
    }
}

std::size_t TPacketFrame::FrameBytes() const {
    std::size_t total = 0;
    for (const TPacketSlot& s : slots_) total += s.length;
    return total;
}

// Callers get an offset rather than a pointer because a later resize may move the buffer. The
// added bytes start as 0.
std::uint32_t TPacketFrame::AddPacket(std::uint32_t length, std::int32_t universe) {
    const std::uint32_t offset = std::uint32_t(bytes_.size());
    bytes_.resize(bytes_.size() + length);
    slots_.push_back({offset, length, universe});
    return offset;
}

std::int32_t ChannelsPerUniverse(const TOutputSettings& settings) {
    if (settings.protocol == TLampProtocol::Ddp) return 1440;
    // Drops a partial lamp: 512 channels give 510, and fewer than 3 give 0, which
    // SplitIntoUniverses refuses.
    return settings.channels_per_universe / 3 * 3;
}

TUniverseSplit SplitIntoUniverses(const TOutputSettings& settings, std::uint64_t channels,
                                  std::int32_t max_universe, const std::string& numbers) {
    const std::int32_t per = ChannelsPerUniverse(settings);
    if (per <= 0)
        throw Error(Msg::ChannelsHoldNoLamp, {std::to_string(settings.channels_per_universe)});
    // Rounds up, so 1000 channels at 510 each take 2 universes.
    const std::uint64_t universes = (channels + std::uint64_t(per) - 1) / std::uint64_t(per);
    // The last universe is inclusive: starting at 5 with 2 universes gives 6. With no channels the
    // subtraction can wrap, which is why the check below first asks for at least one universe.
    const std::uint64_t last = std::uint64_t(settings.universe) + universes - 1;
    if (universes > 0 && last > std::uint64_t(max_universe))
        throw Error(Msg::UniversesGoPast, {numbers, std::to_string(settings.universe),
                                           std::to_string(last), std::to_string(max_universe)});
    // Past max_universe any layout is refused above; the packets' bytes must stay addressable.
    if (channels > std::uint64_t(INT32_MAX)) throw RangeError();
    // The casts lose nothing: channels fit in 31 bits by now, and there are never more universes
    // than channels.
    return {std::uint32_t(channels), std::uint32_t(per), std::int32_t(universes)};
}

namespace {

std::uint64_t CellChannels(const TOutputSettings& settings, std::int32_t frame_cells) {
    return TChannelMap(settings.map).ChannelCount(frame_cells);
}

}  // namespace

std::unique_ptr<TPacketFrame> MakeDdpFrame(const TOutputSettings& settings,
                                           std::int32_t frame_cells) {
    return MakeDdpChannelFrame(settings, CellChannels(settings, frame_cells));
}

std::unique_ptr<TPacketFrame> MakeE131Frame(const TOutputSettings& settings,
                                            std::int32_t frame_cells, const TCid& cid) {
    return MakeE131ChannelFrame(settings, CellChannels(settings, frame_cells), cid);
}

std::unique_ptr<TPacketFrame> MakeArtNetFrame(const TOutputSettings& settings,
                                              std::int32_t frame_cells) {
    return MakeArtNetChannelFrame(settings, CellChannels(settings, frame_cells));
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
    // Reached only when the protocol holds a value outside the enumerators handled above.
    throw Error("unknown lamp protocol");
}

std::unique_ptr<TPacketFrame> MakeChannelPacketFrame(const TOutputSettings& settings,
                                                     std::uint64_t channels, const TCid& cid) {
    switch (settings.protocol) {
        case TLampProtocol::Ddp:
            return MakeDdpChannelFrame(settings, channels);
        case TLampProtocol::E131:
            return MakeE131ChannelFrame(settings, channels, cid);
        case TLampProtocol::ArtNet:
            return MakeArtNetChannelFrame(settings, channels);
    }
    throw Error("unknown lamp protocol");
}

}  // namespace np
