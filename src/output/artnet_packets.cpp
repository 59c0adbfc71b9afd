// Art-Net: ArtDmx packets of an even channel count up to 512, one 15-bit port-address each;
// an optional ArtSync after the frame.
#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "output/lamp_protocols.h"
#include "output/packet_frame.h"

namespace np {
namespace {

using namespace lamp;

void PutHeader(std::uint8_t* p, std::uint16_t opcode) {
    std::memcpy(p, kArtNetId, sizeof kArtNetId);
    p[8] = std::uint8_t(opcode);  // the op code alone is little-endian
    p[9] = std::uint8_t(opcode >> 8);
    p[11] = kArtNetProtocolVersion;
}

class TArtNetFrame final : public TPacketFrame {
  public:
    TArtNetFrame(const TOutputSettings& s, std::uint64_t output_channels)
        : TPacketFrame(TChannelMap(s.map)) {
        const auto [total, per, universes] =
            SplitIntoUniverses(s, output_channels, kArtNetMaxPortAddress, "Art-Net port-addresses");
        bytes_.reserve(total + std::size_t(universes) * (kArtDmxHeader + 1) + kArtSyncLength);
        for (std::int32_t u = 0; u < universes; ++u) {
            const std::uint32_t first = std::uint32_t(u) * per;
            const std::uint32_t n = std::min(per, total - first);
            const std::uint32_t channels = (n + 1) & ~1u;  // even, the pad byte stays 0
            const std::uint32_t at = AddPacket(kArtDmxHeader + channels);
            std::uint8_t* p = bytes_.data() + at;
            PutHeader(p, kArtOpDmx);
            const std::uint32_t address = std::uint32_t(s.universe + u);
            p[14] = std::uint8_t(address & 0xFF);         // sub-net and universe
            p[15] = std::uint8_t((address >> 8) & 0x7F);  // net
            PutBe16(p + 16, channels);
            payloads_.push_back({at + kArtDmxHeader, first, n, channels});
        }
        if (s.artnet_sync && universes > 0)
            PutHeader(bytes_.data() + AddPacket(kArtSyncLength), kArtOpSync);
    }

  private:
    // 1 … 255 and round again; 0 would switch the receiver's reordering off.
    void Advance() override { sequence_ = std::uint8_t(sequence_ % 255 + 1); }
    // ArtSync carries none.
    void Number(std::size_t from, std::size_t to) override {
        for (std::size_t i = from; i < std::min(to, payloads_.size()); ++i)
            bytes_[slots_[i].offset + 12] = sequence_;
    }

    std::uint8_t sequence_ = 0;
};

}  // namespace

std::unique_ptr<TPacketFrame> MakeArtNetChannelFrame(const TOutputSettings& settings,
                                                     std::uint64_t channels) {
    return std::make_unique<TArtNetFrame>(settings, channels);
}

}  // namespace np
