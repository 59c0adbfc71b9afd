// E1.31: the ACN root layer, the framing layer and the DMP layer before a universe's channels
// (start code 0 first); an optional synchronisation packet after the frame's universes.
#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "output/lamp_protocols.h"
#include "output/packet_frame.h"

namespace np {
namespace {

using namespace lamp;
constexpr std::uint32_t kSequenceAt = 111;
constexpr std::uint32_t kOptionsAt = 112;
constexpr std::uint32_t kSyncSequenceAt = 44;
constexpr char kSourceName[] = "neonplay";

// Flags 0x7 in the top four bits, the PDU's length from `at` to the packet's end below.
void PutFlagsLength(std::uint8_t* packet, std::uint32_t at, std::uint32_t packet_length) {
    PutBe16(packet + at, 0x7000 | (packet_length - at));
}

void PutRootLayer(std::uint8_t* p, std::uint32_t length, std::uint32_t vector, const TCid& cid) {
    PutBe16(p, 0x0010);  // preamble size; the postamble size stays 0
    std::memcpy(p + 4, kAcnIdentifier, sizeof kAcnIdentifier);
    PutFlagsLength(p, 16, length);
    PutBe32(p + 18, vector);
    std::memcpy(p + 22, cid.data(), cid.size());
}

class TE131Frame final : public TPacketFrame {
  public:
    TE131Frame(const TOutputSettings& s, std::uint64_t output_channels, const TCid& cid)
        : TPacketFrame(TChannelMap(s.map)) {
        const auto [channels, per, universes] =
            SplitIntoUniverses(s, output_channels, kE131MaxUniverse, "E1.31 universes");
        bytes_.reserve(channels + std::size_t(universes) * kE131DataHeader + kE131SyncLength);
        for (std::int32_t u = 0; u < universes; ++u) {
            const std::uint32_t first = std::uint32_t(u) * per;
            const std::uint32_t n = std::min(per, channels - first);
            const std::uint32_t length = kE131DataHeader + n;
            const std::int32_t universe = s.universe + u;
            const std::uint32_t at = AddPacket(length, universe);
            std::uint8_t* p = bytes_.data() + at;
            PutRootLayer(p, length, kE131RootData, cid);
            PutFlagsLength(p, 38, length);
            PutBe32(p + 40, kE131FramingData);
            std::memcpy(p + 44, kSourceName, sizeof kSourceName);  // 64 bytes, zero-filled
            p[108] = std::uint8_t(s.priority);
            PutBe16(p + 109, std::uint32_t(s.sync_universe));
            PutBe16(p + 113, std::uint32_t(universe));
            PutFlagsLength(p, 115, length);
            p[117] = kE131DmpSetProperty;
            p[118] = kE131AddressAndDataType;
            PutBe16(p + 121, 1);      // address increment; first address stays 0
            PutBe16(p + 123, 1 + n);  // the start code and the channels
            payloads_.push_back({at + kE131DataHeader, first, n, n});
        }
        if (s.sync_universe > 0 && universes > 0) {
            const std::uint32_t at = AddPacket(kE131SyncLength, s.sync_universe);
            std::uint8_t* p = bytes_.data() + at;
            PutRootLayer(p, kE131SyncLength, kE131RootExtended, cid);
            PutFlagsLength(p, 38, kE131SyncLength);
            PutBe32(p + 40, kE131FramingSync);
            PutBe16(p + 45, std::uint32_t(s.sync_universe));
            sync_at_ = at;
        }
    }

    bool FillTerminated() override {
        Advance();
        Number(0, slots_.size());
        for (std::size_t i = 0; i < payloads_.size(); ++i)
            bytes_[slots_[i].offset + kOptionsAt] |= kE131StreamTerminated;
        return true;
    }

  private:
    // Every universe gets one packet a frame, so one counter serves each universe's sequence.
    void Advance() override { ++sequence_; }
    void Number(std::size_t from, std::size_t to) override {
        for (std::size_t i = from; i < std::min(to, payloads_.size()); ++i)
            bytes_[slots_[i].offset + kSequenceAt] = sequence_;
        if (sync_at_ && from <= payloads_.size() && to > payloads_.size())
            bytes_[*sync_at_ + kSyncSequenceAt] = sequence_;
    }

    std::uint8_t sequence_ = 0;
    std::optional<std::uint32_t> sync_at_;
};

}  // namespace

std::unique_ptr<TPacketFrame> MakeE131ChannelFrame(const TOutputSettings& settings,
                                                   std::uint64_t channels, const TCid& cid) {
    return std::make_unique<TE131Frame>(settings, channels, cid);
}

}  // namespace np
