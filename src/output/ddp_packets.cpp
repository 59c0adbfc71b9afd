// DDP: a 10-byte header before up to 1440 channel bytes; the push flag on a frame's last
// packet tells the controller to show what it has.
#include <algorithm>
#include <climits>

#include "output/lamp_protocols.h"
#include "output/packet_frame.h"

namespace np {
namespace {

using namespace lamp;

class TDdpFrame final : public TPacketFrame {
  public:
    TDdpFrame(const TOutputSettings& settings, std::uint64_t output_channels)
        : TPacketFrame(TChannelMap(settings.map)) {
        const auto [channels, per, packets] =
            SplitIntoUniverses(settings, output_channels, INT32_MAX, "DDP packets");
        bytes_.reserve(channels + std::size_t(packets) * kDdpHeader);
        for (std::uint32_t first = 0; first < channels; first += per) {
            const std::uint32_t n = std::min(per, channels - first);
            const std::uint32_t at = AddPacket(kDdpHeader + n);
            std::uint8_t* h = bytes_.data() + at;
            h[0] = kDdpVersion1 | (first + n == channels ? kDdpPush : 0);
            h[2] = kDdpRgb8;
            h[3] = kDdpDisplay;
            PutBe32(h + 4, first);
            PutBe16(h + 8, n);
            payloads_.push_back({at + kDdpHeader, first, n, n});
        }
    }

    std::size_t UnorderedPackets() const override { return slots_.empty() ? 0 : slots_.size() - 1; }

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

std::unique_ptr<TPacketFrame> MakeDdpChannelFrame(const TOutputSettings& settings,
                                                  std::uint64_t channels) {
    return std::make_unique<TDdpFrame>(settings, channels);
}

}  // namespace np
