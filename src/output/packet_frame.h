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
    void Fill(std::span<const TColor> cells);
    // The next frame with every channel 0.
    void FillBlack();
    // E1.31: the last frame again with the stream-terminated option, a new sequence number
    // each time it is called; false (nothing to send) for the other protocols.
    virtual bool FillTerminated() { return false; }

    std::span<const std::uint8_t> Bytes() const { return bytes_; }
    std::span<const TPacketSlot> Slots() const { return slots_; }
    std::size_t DataPacketCount() const { return payloads_.size(); }
    std::span<const std::uint8_t> Packet(std::size_t i) const {
        return {bytes_.data() + slots_[i].offset, slots_[i].length};
    }
    std::size_t FrameBytes() const;  // every packet of a frame together

  protected:
    explicit TPacketFrame(const TChannelMap& map) : map_(map) {}
    // Rewrites sequence numbers for the next frame.
    virtual void NextSequence() = 0;

    struct TPayload {
        std::uint32_t offset;  // of the channel bytes in bytes_
        std::int32_t first_cell;
        std::int32_t cells;
        std::uint32_t channels;  // may exceed 3 × cells by padding
    };
    // Reserves a packet of `length` bytes and returns its offset.
    std::uint32_t AddPacket(std::uint32_t length, std::int32_t universe = 0);

    TChannelMap map_;
    std::vector<std::uint8_t> bytes_;
    std::vector<TPacketSlot> slots_;
    std::vector<TPayload> payloads_;
};

// Raises Error with a sentence for settings the layout cannot carry (universes past the
// protocol's range, a channel count that holds no cell).
std::unique_ptr<TPacketFrame> MakeDdpFrame(const TOutputSettings& settings,
                                           std::int32_t frame_cells);
std::unique_ptr<TPacketFrame> MakeE131Frame(const TOutputSettings& settings,
                                            std::int32_t frame_cells, const TCid& cid);
std::unique_ptr<TPacketFrame> MakeArtNetFrame(const TOutputSettings& settings,
                                              std::int32_t frame_cells);
std::unique_ptr<TPacketFrame> MakePacketFrame(const TOutputSettings& settings,
                                              std::int32_t frame_cells, const TCid& cid);

// Cells a universe carries: whole cells only.
std::int32_t CellsPerUniverse(const TOutputSettings& settings);
// Universes (or DDP packets) one frame needs.
std::int32_t UniverseCount(const TOutputSettings& settings, std::int32_t frame_cells);

// How a frame's cells fall into the universes of E1.31 or Art-Net, from settings.universe on.
struct TUniverseSplit {
    std::int32_t cells = 0;      // cells sent
    std::int32_t per = 0;        // cells a universe
    std::int32_t universes = 0;  // universes used
};
// Raises a sentence naming `numbers` (e.g. "E1.31 universes") when a universe holds no lamp or
// the frame would need a universe past `max_universe`.
TUniverseSplit SplitIntoUniverses(const TOutputSettings& settings, const TChannelMap& map,
                                  std::int32_t frame_cells, std::int32_t max_universe,
                                  const std::string& numbers);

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
