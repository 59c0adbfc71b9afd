#pragma once

// The fixed fields of the three lamp protocols, shared by the packet builders and readers.
#include <cstdint>

namespace np::lamp {

// E1.31 (ANSI E1.31, streaming ACN).
inline constexpr std::uint8_t kAcnIdentifier[12] = {'A', 'S', 'C', '-', 'E', '1',
                                                    '.', '1', '7', 0,   0,   0};
inline constexpr std::uint32_t kE131RootData = 0x00000004;
inline constexpr std::uint32_t kE131RootExtended = 0x00000008;
inline constexpr std::uint32_t kE131FramingData = 0x00000002;
inline constexpr std::uint32_t kE131FramingSync = 0x00000001;
inline constexpr std::uint8_t kE131DmpSetProperty = 0x02;
inline constexpr std::uint8_t kE131AddressAndDataType = 0xA1;
inline constexpr std::uint8_t kE131PreviewData = 0x80;
inline constexpr std::uint8_t kE131StreamTerminated = 0x40;
inline constexpr std::uint32_t kE131DataHeader = 126;  // up to and with the start code
inline constexpr std::uint32_t kE131SyncLength = 49;

// Art-Net 4.
inline constexpr std::uint8_t kArtNetId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
inline constexpr std::uint16_t kArtOpDmx = 0x5000;
inline constexpr std::uint16_t kArtOpSync = 0x5200;
inline constexpr std::uint8_t kArtNetProtocolVersion = 14;
inline constexpr std::uint32_t kArtDmxHeader = 18;
inline constexpr std::uint32_t kArtSyncLength = 14;

// DDP.
inline constexpr std::uint32_t kDdpHeader = 10;
inline constexpr std::uint8_t kDdpVersionMask = 0xC0;
inline constexpr std::uint8_t kDdpVersion1 = 0x40;
inline constexpr std::uint8_t kDdpTimecode = 0x10;
inline constexpr std::uint8_t kDdpReply = 0x04;
inline constexpr std::uint8_t kDdpQuery = 0x02;
inline constexpr std::uint8_t kDdpPush = 0x01;
inline constexpr std::uint8_t kDdpRgb8 = 0x0B;  // type RGB, 8 bits a channel
inline constexpr std::uint8_t kDdpDisplay = 1;  // the default output device
inline constexpr std::uint8_t kDdpAllDevices = 255;

}  // namespace np::lamp
