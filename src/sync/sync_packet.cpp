/*
 * Converts between TSyncMessage and the bytes of a MultiSync control packet. BuildSyncPacket
 * writes the fields in the same order in which ReadSyncPacket takes them apart. The reader checks
 * header, packet type and length before the sync data, and reports a refusal as a fault in the
 * returned packet, turning the byte reader's truncation errors into Short.
 */
#include "sync/sync_packet.h"

#include <bit>
#include <cstring>

#include "core/byte_reader.h"
#include "core/byte_writer.h"

namespace np {

namespace {

constexpr std::uint8_t kMagic[4] = {'F', 'P', 'P', 'D'};
constexpr std::uint8_t kSyncPacketType = 1;
constexpr std::size_t kHeaderBytes = 7;
// Sync type, file type, frame and seconds come before the name.
constexpr std::size_t kSyncFixedBytes = 10;

TSyncPacket Malformed(TSyncFault fault, std::uint8_t type = 0) {
    TSyncPacket p;
    p.fault = fault;
    p.packet_type = type;
    return p;
}

}  // namespace

std::vector<std::uint8_t> BuildSyncPacket(const TSyncMessage& message) {
    ByteWriter w;
    w.WriteBytes(kMagic);
    w.WriteU8(kSyncPacketType);
    // Counts what follows the header, including the closing NUL: "x.fseq" gives 10 + 6 + 1 = 17.
    w.WriteU16(std::uint16_t(kSyncFixedBytes + message.file.size() + 1));
    w.WriteU8(std::uint8_t(message.type));
    w.WriteU8(std::uint8_t(message.file_type));
    w.WriteU32(message.frame);
    // Carries the float's bit pattern unchanged, not its value rounded to an integer.
    w.WriteU32(std::bit_cast<std::uint32_t>(message.seconds));
    w.WriteBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(message.file.data()), message.file.size()));
    w.WriteU8(0);
    return w.Take();
}

TSyncPacket ReadSyncPacket(std::span<const std::uint8_t> packet) {
    ByteReader r(packet);
    std::uint8_t type = 0;
    std::uint16_t length = 0;
    try {
        const std::span<const std::uint8_t> magic = r.ReadBytes(4, "magic");
        if (std::memcmp(magic.data(), kMagic, 4) != 0) return Malformed(TSyncFault::WrongMagic);
        type = r.ReadU8("packet type");
        length = r.ReadU16("data length");
    } catch (const TruncatedDataError&) {
        return Malformed(TSyncFault::Short);
    }
    // Decided before the length is checked, so another packet type is Ignored whatever its length
    // field says.
    if (type != kSyncPacketType) {
        TSyncPacket p;
        p.kind = TSyncPacket::Kind::Ignored;
        p.packet_type = type;
        return p;
    }
    // With a stated length of 17, 5 bytes left is Short, while 12 or 20 is LengthMismatch.
    if (r.remaining() != length)
        return Malformed(r.remaining() < length && r.remaining() < kSyncFixedBytes
                             ? TSyncFault::Short
                             : TSyncFault::LengthMismatch,
                         type);
    TSyncPacket p;
    p.packet_type = type;
    try {
        const std::uint8_t sync_type = r.ReadU8("sync type");
        const std::uint8_t file_type = r.ReadU8("file type");
        p.message.frame = r.ReadU32("frame");
        p.message.seconds = std::bit_cast<float>(r.ReadU32("seconds"));
        const std::span<const std::uint8_t> name = r.ReadBytes(r.remaining(), "file name");
        // A length of exactly 10 leaves no name bytes, which also ends as NoNul.
        const void* nul = std::memchr(name.data(), 0, name.size());
        if (!nul) return Malformed(TSyncFault::NoNul, type);
        // The name stops at the first NUL; bytes after it are dropped.
        p.message.file.assign(reinterpret_cast<const char*>(name.data()),
                              static_cast<const std::uint8_t*>(nul) - name.data());
        if (sync_type > std::uint8_t(TSyncType::Open))
            return Malformed(TSyncFault::UnknownType, type);
        p.message.type = TSyncType(sync_type);
        p.message.file_type = file_type == 1 ? TSyncFileType::Media : TSyncFileType::Sequence;
    } catch (const TruncatedDataError&) {
        // Reached when the stated length is true but under 10, such as 4 bytes announced and 4
        // present.
        return Malformed(TSyncFault::Short, type);
    }
    // Set last, because a new TSyncPacket starts as Malformed.
    p.kind = TSyncPacket::Kind::Sync;
    return p;
}

}  // namespace np
