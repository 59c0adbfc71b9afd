// DDP: a 10-byte header before up to 1440 channel bytes; the push flag on a frame's last
// packet tells the controller to show what it has.
#include "output/lamp_protocols.h"
#include "output/packet_frame.h"

namespace np {
namespace {

using namespace lamp;

class TDdpFrame final : public TPacketFrame {
  public:
    TDdpFrame(const TOutputSettings& settings, std::int32_t frame_cells)
        : TPacketFrame(TChannelMap(settings.map)) {
        const std::int32_t cells = map_.CellsUsed(frame_cells);
        const std::int32_t per = CellsPerUniverse(settings);
        const std::int32_t packets = (cells + per - 1) / per;
        bytes_.reserve(std::size_t(cells) * 3 + std::size_t(packets) * kDdpHeader);
        for (std::int32_t first = 0; first < cells; first += per) {
            const std::int32_t n = std::min(per, cells - first);
            const std::uint32_t at = AddPacket(kDdpHeader + 3 * n);
            std::uint8_t* h = bytes_.data() + at;
            h[0] = kDdpVersion1 | (first + n == cells ? kDdpPush : 0);
            h[2] = kDdpRgb8;
            h[3] = kDdpDisplay;
            PutBe32(h + 4, std::uint32_t(first) * 3);
            PutBe16(h + 8, std::uint32_t(n) * 3);
            payloads_.push_back({at + kDdpHeader, first, n, std::uint32_t(n) * 3});
        }
    }

  private:
    // One number a packet, 1 … 15 and round again (0 would mean "no sequence").
    void NextSequence() override {
        for (const TPacketSlot& s : slots_) {
            sequence_ = sequence_ % 15 + 1;
            bytes_[s.offset + 1] = sequence_;
        }
    }

    std::uint8_t sequence_ = 0;
};

}  // namespace

std::unique_ptr<TPacketFrame> MakeDdpFrame(const TOutputSettings& settings,
                                           std::int32_t frame_cells) {
    return std::make_unique<TDdpFrame>(settings, frame_cells);
}

}  // namespace np
