#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace np {

// MultiSync, the control protocol show players keep in step with: UDP to port 32320, to the
// group 239.70.80.80 unless the master names its remotes.
inline constexpr std::uint16_t kSyncPort = 32320;
inline constexpr const char* kSyncGroup = "239.70.80.80";

enum class TSyncType : std::uint8_t { Start = 0, Stop = 1, Sync = 2, Open = 3 };
enum class TSyncFileType : std::uint8_t { Sequence = 0, Media = 1 };

// What a control packet says about a show playing.
struct TSyncMessage {
    TSyncType type = TSyncType::Sync;
    TSyncFileType file_type = TSyncFileType::Sequence;
    std::uint32_t frame = 0;  // 0-based, as on the wire
    float seconds = 0;        // since the show's first frame began
    std::string file;         // the file name, without folder
};

// Why a packet was refused.
enum class TSyncFault {
    None,
    Short,           // ends before its header or its sync data
    WrongMagic,      // does not begin with "FPPD"
    LengthMismatch,  // the data length is not what follows
    NoNul,           // the file name runs to the end without its NUL
    UnknownType,     // a sync type other than start, stop, sync or open
};

struct TSyncPacket {
    enum class Kind { Sync, Ignored, Malformed };
    Kind kind = Kind::Malformed;
    TSyncFault fault = TSyncFault::None;
    std::uint8_t packet_type = 0;
    TSyncMessage message;  // for Kind::Sync
};

// The control packet of one message: "FPPD", type 1, the data length, the sync data.
std::vector<std::uint8_t> BuildSyncPacket(const TSyncMessage& message);

// Reads a control packet strictly: a packet of another control type is Ignored, anything
// inconsistent Malformed with its fault; never reads past the packet.
TSyncPacket ReadSyncPacket(std::span<const std::uint8_t> packet);

}  // namespace np
