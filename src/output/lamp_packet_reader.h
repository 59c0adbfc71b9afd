#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "output/output_settings.h"

namespace np {

// What a lamp packet says, as far as a receiver of channels cares. The spans point into the
// packet given to the reader.
struct TLampPacket {
    enum class Kind {
        Data,     // channels for a universe (E1.31, ArtDmx) or at an offset (DDP)
        Sync,     // E1.31 synchronisation, ArtSync
        Ignored,  // well formed but not channels: polls, discovery, DDP queries, other start codes
        Malformed,
    };
    Kind kind = Kind::Malformed;
    TLampProtocol protocol = TLampProtocol::E131;
    // E1.31: universe 1 … 63999 (data), or the synchronisation address (sync); Art-Net: the
    // 15-bit port-address.
    std::int32_t universe = 0;
    std::uint32_t offset = 0;  // DDP: the first channel, 0-based
    std::span<const std::uint8_t> channels;
    std::uint8_t sequence = 0;
    // E1.31 only.
    std::array<std::uint8_t, 16> cid{};
    std::uint8_t priority = 100;
    std::int32_t sync_universe = 0;  // 0: applied at once
    bool terminated = false;         // the source's last packet
    bool push = false;               // DDP: show what has come
    // Why a malformed packet was refused: a short English phrase.
    const char* why = "";
};

// DDP offsets reach 16 M channels.
inline constexpr std::uint64_t kDdpChannelSpace = 1u << 24;

// Each reader is strict about the lengths and vectors of its protocol: anything inconsistent
// is Malformed with a reason, never read past the packet.
TLampPacket ReadE131Packet(std::span<const std::uint8_t> packet);
TLampPacket ReadArtNetPacket(std::span<const std::uint8_t> packet);
TLampPacket ReadDdpPacket(std::span<const std::uint8_t> packet);
TLampPacket ReadLampPacket(TLampProtocol protocol, std::span<const std::uint8_t> packet);

}  // namespace np
