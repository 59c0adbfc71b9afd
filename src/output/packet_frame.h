#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/color.h"
#include "output/channel_map.h"
#include "output/output_settings.h"

namespace np {

// The E1.31 component identifier: one per installation, so receivers see one source across
// runs.
using TCid = std::array<std::uint8_t, 16>;

struct TPacketSlot {
    std::uint32_t offset = 0;  // into Bytes()
    std::uint32_t length = 0;
    // E1.31 multicast: the universe whose group the packet goes to.
    std::int32_t universe = 0;
};

// What a frame's channels are made of.
struct TFrameContent {
    enum class TKind { Cells, Channels, Black };
    TKind kind = TKind::Black;
    std::span<const TColor> cells;           // a frame's cells, all of them
    std::span<const std::uint8_t> channels;  // the output's own channels
};

// One output's packets for a frame, laid out once for the show's cell count and refilled in
// place each frame: headers stay, sequence numbers and payloads are rewritten, nothing is
// allocated. Data packets come first; a trailing sync packet (E1.31 synchronisation, ArtSync)
// follows when the settings ask for one.
class TPacketFrame {
  public:
    virtual ~TPacketFrame() = default;
    TPacketFrame(const TPacketFrame&) = delete;
    TPacketFrame& operator=(const TPacketFrame&) = delete;

    // The next frame from a frame's cells (all of them: the map picks its range).
    void Fill(std::span<const TColor> cells) { Fill({TFrameContent::TKind::Cells, cells, {}}); }
    // The next frame from the output's own channels, as a frame laid out for channels takes
    // them (through the map's order and table); channels past the span's end go out as 0.
    void FillChannels(std::span<const std::uint8_t> channels) {
        Fill({TFrameContent::TKind::Channels, {}, channels});
    }
    // The next frame with every channel 0.
    void FillBlack() { Fill(TFrameContent{}); }
    void Fill(const TFrameContent& content);
    // The same in slices that threads fill at once: Start the next frame, then fill every
    // range of packets [from, to) once; the slices touch no byte of each other's.
    void Start() { Advance(); }
    void FillPackets(const TFrameContent& content, std::size_t from, std::size_t to);
    // E1.31: the last frame again with the stream-terminated option, a new sequence number
    // each time it is called; false (nothing to send) for the other protocols.
    virtual bool FillTerminated() { return false; }

    std::span<const std::uint8_t> Bytes() const { return bytes_; }
    std::span<const TPacketSlot> Slots() const { return slots_; }
    std::size_t DataPacketCount() const { return payloads_.size(); }
    // The first packets of a frame, which may go out in any order among themselves (on
    // several sockets at once); those after them go last, in order: a sync packet, or a DDP
    // frame's last packet, which carries the push.
    virtual std::size_t UnorderedPackets() const { return payloads_.size(); }
    std::span<const std::uint8_t> Packet(std::size_t i) const {
        return {bytes_.data() + slots_[i].offset, slots_[i].length};
    }
    std::size_t FrameBytes() const;  // every packet of a frame together

  protected:
    explicit TPacketFrame(const TChannelMap& map) : map_(map) {}
    // Steps the sequence numbers on to the next frame's; Number writes them into packets
    // [from, to).
    virtual void Advance() = 0;
    virtual void Number(std::size_t from, std::size_t to) = 0;

    struct TPayload {
        std::uint32_t offset;         // of the channel bytes in bytes_
        std::uint32_t first_channel;  // of the output's channels
        std::uint32_t channels;
        std::uint32_t room;  // may exceed the channels by padding
    };
    // Reserves a packet of `length` bytes and returns its offset.
    std::uint32_t AddPacket(std::uint32_t length, std::int32_t universe = 0);

    TChannelMap map_;
    std::vector<std::uint8_t> bytes_;
    std::vector<TPacketSlot> slots_;
    std::vector<TPayload> payloads_;
};

// The packets of an output for frames of `frame_cells` cells: the map's cells, three
// channels each. Raises Error with a sentence for settings the layout cannot carry (universes
// past the protocol's range, a channel count that holds no cell).
std::unique_ptr<TPacketFrame> MakeDdpFrame(const TOutputSettings& settings,
                                           std::int32_t frame_cells);
std::unique_ptr<TPacketFrame> MakeE131Frame(const TOutputSettings& settings,
                                            std::int32_t frame_cells, const TCid& cid);
std::unique_ptr<TPacketFrame> MakeArtNetFrame(const TOutputSettings& settings,
                                              std::int32_t frame_cells);
std::unique_ptr<TPacketFrame> MakePacketFrame(const TOutputSettings& settings,
                                              std::int32_t frame_cells, const TCid& cid);
// The packets of an output that sends `channels` channels a frame as they come (FillChannels),
// laid out as for cells: whole universes of channels per universe, DDP packets of 1440.
std::unique_ptr<TPacketFrame> MakeChannelPacketFrame(const TOutputSettings& settings,
                                                     std::uint64_t channels, const TCid& cid);
std::unique_ptr<TPacketFrame> MakeDdpChannelFrame(const TOutputSettings& settings,
                                                  std::uint64_t channels);
std::unique_ptr<TPacketFrame> MakeE131ChannelFrame(const TOutputSettings& settings,
                                                   std::uint64_t channels, const TCid& cid);
std::unique_ptr<TPacketFrame> MakeArtNetChannelFrame(const TOutputSettings& settings,
                                                     std::uint64_t channels);

// Channels a universe (or a DDP packet) carries: whole cells only.
std::int32_t ChannelsPerUniverse(const TOutputSettings& settings);

// How an output's channels fall into universes (E1.31, Art-Net) or DDP packets, from
// settings.universe on.
struct TUniverseSplit {
    std::uint32_t channels = 0;  // channels sent
    std::uint32_t per = 0;       // channels a universe
    std::int32_t universes = 0;  // universes used
};
// Raises a sentence naming `numbers` (e.g. "E1.31 universes") when a universe holds no lamp or
// the frame would need a universe past `max_universe`.
TUniverseSplit SplitIntoUniverses(const TOutputSettings& settings, std::uint64_t channels,
                                  std::int32_t max_universe, const std::string& numbers);

// Big-endian fields of the packet headers.
inline void PutBe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void PutBe32(std::uint8_t* p, std::uint32_t v) {
    PutBe16(p, v >> 16);
    PutBe16(p + 2, v);
}

}  // namespace np
