/*
 * Turns the bytes of one UDP packet into a TLampPacket for E1.31, Art-Net or DDP. ReadLampPacket()
 * picks the protocol's reader, which runs through Guarded() so that a read past the end becomes a
 * Malformed result and not an exception. Each reader walks its header front to back with a
 * ByteReader, so the order of the reads is the layout of the packet. Refuse() is the common way
 * out for inconsistent input, while well-formed packets without usable levels end as Ignored. No
 * state is kept between packets.
 */
#include "output/lamp_packet_reader.h"

#include <cstring>

#include "core/byte_reader.h"
#include "output/lamp_protocols.h"

namespace np {
namespace {

using namespace lamp;
using Kind = TLampPacket::Kind;

// High byte first: 0x12 0x34 gives 0x1234.
std::uint32_t Be16(ByteReader& r, const char* what) {
    const auto b = r.ReadBytes(2, what);
    return std::uint32_t(b[0]) << 8 | b[1];
}
std::uint32_t Be32(ByteReader& r, const char* what) {
    // The high half is read in a statement of its own, because C++ does not fix the order in which
    // the two operands of | are evaluated and each Be16() call moves the reader on.
    const std::uint32_t high = Be16(r, what);
    return high << 16 | Be16(r, what);
}

// Fields read before the fault stay in the result, so a caller can still see the CID or universe
// if the reader got that far; only the channels are cleared. The pointer `why` is kept, not the
// text, so pass string literals.
TLampPacket Refuse(TLampPacket p, const char* why) {
    p.kind = Kind::Malformed;
    p.why = why;
    p.channels = {};
    return p;
}

// A PDU's flags (0x7) and its length, which runs from `at` to the end of the packet.
bool FlagsLengthFit(ByteReader& r, std::size_t at, std::size_t packet_length) {
    const std::uint32_t v = Be16(r, "flags and length");
    return (v >> 12) == 0x7 && (v & 0x0FFF) == packet_length - at;
}

TLampPacket ReadE131(std::span<const std::uint8_t> bytes) {
    TLampPacket p;
    p.protocol = TLampProtocol::E131;
    ByteReader r(bytes);
    // 49 bytes cover the reads up to the framing vector, which ends at byte 44, and the rest of a
    // sync packet.
    if (bytes.size() < kE131SyncLength) return Refuse(p, "shorter than any E1.31 packet");
    if (Be16(r, "preamble") != 0x0010 || Be16(r, "postamble") != 0)
        return Refuse(p, "wrong preamble or postamble size");
    if (std::memcmp(r.ReadBytes(12, "ACN identifier").data(), kAcnIdentifier, 12) != 0)
        return Refuse(p, "not an ACN packet");
    // Offset 16 is where the root layer starts: 2 + 2 + 12 bytes come before it. In a full packet
    // of 638 bytes the length must be 638 - 16 = 622 (0x26E), so the word read is 0x726E.
    if (!FlagsLengthFit(r, 16, bytes.size())) return Refuse(p, "root layer length");
    const std::uint32_t root = Be32(r, "root vector");
    r.ReadInto(p.cid, "CID");
    if (!FlagsLengthFit(r, 38, bytes.size())) return Refuse(p, "framing layer length");
    const std::uint32_t framing = Be32(r, "framing vector");

    if (root == kE131RootExtended) {
        if (framing != kE131FramingSync) {
            p.kind = Kind::Ignored;  // universe discovery
            return p;
        }
        if (bytes.size() != kE131SyncLength) return Refuse(p, "sync packet length");
        p.sequence = r.ReadU8("sequence");
        p.universe = std::int32_t(Be16(r, "synchronisation address"));
        if (p.universe < 1 || p.universe > kE131MaxUniverse)
            return Refuse(p, "synchronisation address out of range");
        p.kind = Kind::Sync;
        return p;
    }
    // The extended root vector has been dealt with above, so only the data vector is left to
    // accept.
    if (root != kE131RootData) return Refuse(p, "root vector");
    if (framing != kE131FramingData) return Refuse(p, "framing vector");
    if (bytes.size() < kE131DataHeader) return Refuse(p, "shorter than a data packet");
    r.Skip(64, "source name");
    p.priority = r.ReadU8("priority");
    p.sync_universe = std::int32_t(Be16(r, "synchronisation address"));
    p.sequence = r.ReadU8("sequence");
    const std::uint8_t options = r.ReadU8("options");
    p.universe = std::int32_t(Be16(r, "universe"));
    // The DMP layer starts at 115: 44 bytes up to the framing vector, then 64 + 1 + 2 + 1 + 1 + 2.
    if (!FlagsLengthFit(r, 115, bytes.size())) return Refuse(p, "DMP layer length");
    if (r.ReadU8("DMP vector") != kE131DmpSetProperty) return Refuse(p, "DMP vector");
    if (r.ReadU8("address and data type") != kE131AddressAndDataType)
        return Refuse(p, "address and data type");
    if (Be16(r, "first address") != 0 || Be16(r, "address increment") != 1)
        return Refuse(p, "first address or increment");
    const std::uint32_t count = Be16(r, "property value count");
    // The count includes the start code, which is byte 125. So 512 channels give a count of 513
    // and a packet of 638 bytes, and a count of 1 is a start code with no channels.
    if (count < 1 || count > 513 || bytes.size() != 125 + count)
        return Refuse(p, "property value count");
    if (p.priority > 200) return Refuse(p, "priority above 200");
    if (p.universe < 1 || p.universe > kE131MaxUniverse) return Refuse(p, "universe out of range");
    // Zero is let through here, unlike for the universe, as it means that the levels are applied
    // at once.
    if (p.sync_universe > kE131MaxUniverse)
        return Refuse(p, "synchronisation address out of range");
    p.terminated = options & kE131StreamTerminated;
    const std::uint8_t start_code = r.ReadU8("start code");
    p.kind = Kind::Data;
    // Returned as Data with no channels, before the start code and the preview flag are looked at,
    // so that the end of a stream is reported whatever those say.
    if (p.terminated) return p;  // the source is gone; its last levels are not to be used
    // Preview data is for visualisers beside the lamps, not for them; other start codes carry
    // something else than levels (per-channel priority, text).
    if (start_code != 0 || (options & kE131PreviewData)) {
        p.kind = Kind::Ignored;
        return p;
    }
    // One less than the count, since the start code has already been read.
    p.channels = r.ReadBytes(count - 1, "channels");
    return p;
}

TLampPacket ReadArtNet(std::span<const std::uint8_t> bytes) {
    TLampPacket p;
    p.protocol = TLampProtocol::ArtNet;
    ByteReader r(bytes);
    if (bytes.size() < 10) return Refuse(p, "shorter than any Art-Net packet");
    if (std::memcmp(r.ReadBytes(8, "Art-Net identifier").data(), kArtNetId, 8) != 0)
        return Refuse(p, "not an Art-Net packet");
    // The op code travels low byte first, unlike the other two-byte fields here, which is why this
    // is not Be16().
    const std::uint16_t opcode = r.ReadU16("op code");
    if (opcode != kArtOpDmx && opcode != kArtOpSync) {
        p.kind = Kind::Ignored;  // polls, replies, addressing: not channels
        return p;
    }
    // The first check only promised the identifier and the op code, 10 bytes; the version needs
    // two more.
    if (bytes.size() < 12) return Refuse(p, "no protocol version");
    if (Be16(r, "protocol version") < kArtNetProtocolVersion)
        return Refuse(p, "protocol version below 14");
    if (opcode == kArtOpSync) {
        if (bytes.size() != kArtSyncLength) return Refuse(p, "ArtSync length");
        p.kind = Kind::Sync;
        return p;
    }
    if (bytes.size() < kArtDmxHeader) return Refuse(p, "shorter than an ArtDmx header");
    p.sequence = r.ReadU8("sequence");
    r.Skip(1, "physical port");
    const std::uint8_t sub_universe = r.ReadU8("sub-net and universe");
    const std::uint8_t net = r.ReadU8("net");
    if (net > 0x7F) return Refuse(p, "net above 127");
    // Net fills bits 8 to 14 and the other byte the low eight: net 1 with 0x23 gives 0x0123, which
    // is 291. A net above 127 would not fit the 15 bits.
    p.universe = std::int32_t(net) << 8 | sub_universe;
    const std::uint32_t length = Be16(r, "length");
    // The stated length must account for the whole packet: 512 channels need exactly 18 + 512 =
    // 530 bytes.
    if (length < 1 || length > 512 || bytes.size() != kArtDmxHeader + length)
        return Refuse(p, "ArtDmx length");
    p.channels = r.ReadBytes(length, "channels");
    p.kind = Kind::Data;
    return p;
}

TLampPacket ReadDdp(std::span<const std::uint8_t> bytes) {
    TLampPacket p;
    p.protocol = TLampProtocol::Ddp;
    ByteReader r(bytes);
    if (bytes.size() < 10) return Refuse(p, "shorter than a DDP header");
    const std::uint8_t flags = r.ReadU8("flags");
    if ((flags & kDdpVersionMask) != kDdpVersion1) return Refuse(p, "DDP version");
    // The sequence is the low four bits; the upper ones are dropped.
    p.sequence = r.ReadU8("sequence") & 0x0F;
    r.Skip(1, "data type");
    const std::uint8_t destination = r.ReadU8("destination");
    p.offset = Be32(r, "offset");
    const std::uint32_t length = Be16(r, "length");
    // The optional timecode adds four bytes. A packet of 10 to 13 bytes that has the flag set
    // fails the length check below, so the Skip() further down stays inside the packet.
    const std::size_t header = (flags & kDdpTimecode) ? 14 : 10;
    if (bytes.size() != header + length) return Refuse(p, "DDP length");
    // Added in 64 bits, as an offset near the top of its 32 bits would wrap round and pass. The
    // end may touch the limit: offset 16,776,916 with 300 channels ends at 16,777,216 and is
    // accepted, one channel further is not.
    if (std::uint64_t(p.offset) + length > kDdpChannelSpace)
        return Refuse(p, "offset past 16 M channels");
    if ((flags & (kDdpQuery | kDdpReply)) ||
        (destination != kDdpDisplay && destination != kDdpAllDevices)) {
        p.kind = Kind::Ignored;  // status, configuration, queries
        return p;
    }
    r.Skip(header - 10, "timecode");
    // A length of 0 is valid and gives Data without channels, which can still carry the push flag.
    p.channels = r.ReadBytes(length, "channels");
    p.push = flags & kDdpPush;
    p.kind = Kind::Data;
    return p;
}

template <class Read>
TLampPacket Guarded(Read read, std::span<const std::uint8_t> bytes, TLampProtocol protocol) {
    try {
        return read(bytes);
    } catch (const TruncatedDataError&) {
        // The lengths are checked before each read; this only guards a slip.
        TLampPacket p;
        p.protocol = protocol;
        return Refuse(p, "truncated");
    }
}

}  // namespace

TLampPacket ReadE131Packet(std::span<const std::uint8_t> packet) {
    return Guarded(ReadE131, packet, TLampProtocol::E131);
}

TLampPacket ReadArtNetPacket(std::span<const std::uint8_t> packet) {
    return Guarded(ReadArtNet, packet, TLampProtocol::ArtNet);
}

TLampPacket ReadDdpPacket(std::span<const std::uint8_t> packet) {
    return Guarded(ReadDdp, packet, TLampProtocol::Ddp);
}

TLampPacket ReadLampPacket(TLampProtocol protocol, std::span<const std::uint8_t> packet) {
    switch (protocol) {
        case TLampProtocol::E131:
            return ReadE131Packet(packet);
        case TLampProtocol::ArtNet:
            return ReadArtNetPacket(packet);
        case TLampProtocol::Ddp:
            return ReadDdpPacket(packet);
    }
    // Reached only with a value that is none of the enumerators; the result then names the default
    // protocol.
    return Refuse(TLampPacket{}, "unknown protocol");
}

}  // namespace np
