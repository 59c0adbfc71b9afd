#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/messages.h"
#include "output/channel_map.h"

namespace np {

enum class TLampProtocol { Ddp, E131, ArtNet };

inline constexpr std::uint16_t kDdpPort = 4048;
inline constexpr std::uint16_t kE131Port = 5568;
inline constexpr std::uint16_t kArtNetPort = 6454;

inline constexpr std::int32_t kE131MaxUniverse = 63999;
inline constexpr std::int32_t kArtNetMaxPortAddress = 32767;
inline constexpr std::int32_t kMaxChannelsPerUniverse = 512;

// One controller the frames go to, and how the cells become its channels.
struct TOutputSettings {
    TLampProtocol protocol = TLampProtocol::E131;
    std::string host;        // a name or an address; unused for E1.31 multicast
    bool multicast = false;  // E1.31: each universe to 239.255.(universe >> 8).(universe & 255)
    bool broadcast = false;  // Art-Net: the host may be a broadcast address
    std::uint16_t port = 0;  // 0: the protocol's own port
    // E1.31: first universe, 1 … 63999; Art-Net: first 15-bit port-address. Later universes
    // follow on.
    std::int32_t universe = 1;
    std::int32_t channels_per_universe = 510;  // whole cells only: 510 is 170 lamps
    std::int32_t priority = 100;               // E1.31, 0 … 200
    std::int32_t sync_universe = 0;            // E1.31: 0 for none
    bool artnet_sync = false;                  // Art-Net: an ArtSync after each frame
    // 0-based: where the output's channels lie in the controllers' channel space (an FSEQ
    // sequence's frames), in place of the place its protocol and universe give.
    std::optional<std::uint32_t> first_channel;
    TChannelMapSettings map;
    bool operator==(const TOutputSettings&) const = default;
};

std::string_view ProtocolName(TLampProtocol protocol);  // "ddp", "e131", "artnet"
std::optional<TLampProtocol> ParseProtocol(std::string_view text);
std::uint16_t DefaultPort(TLampProtocol protocol);
inline std::uint16_t PortOf(const TOutputSettings& s) {
    return s.port ? s.port : DefaultPort(s.protocol);
}

// "E1.31 127.0.0.1 universe 1", "DDP lamp.local:4048": how the output is named to the user.
// The window words it in Chinese ("E1.31 组播 域1"), everything else in English.
std::string DescribeOutput(const TOutputSettings& settings, Language language = Language::English);

}  // namespace np
