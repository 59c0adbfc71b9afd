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
    // One number a packet, 1 … 15 and round again (0 would mean "no sequence"): packet i of
    // a frame has the number that follows `first_` by i + 1.
    void Advance() override {
        first_ = sequence_;
        if (!slots_.empty()) sequence_ = (sequence_ + slots_.size() - 1) % 15 + 1;
    }
    void Number(std::size_t from, std::size_t to) override {
        for (std::size_t i = from; i < to; ++i)
            bytes_[slots_[i].offset + 1] = std::uint8_t((first_ + i) % 15 + 1);
    }

    std::size_t sequence_ = 0;  // the last packet's so far
    std::size_t first_ = 0;     // the one before the frame's first packet
};

}  // namespace

std::unique_ptr<TPacketFrame> MakeDdpChannelFrame(const TOutputSettings& settings,
                                                  std::uint64_t channels) {
    return std::make_unique<TDdpFrame>(settings, channels);
}

}  // namespace np
