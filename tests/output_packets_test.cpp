// Lamp packet layouts checked field by field against the protocols' own definitions.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/errors.h"
#include "output/packet_frame.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The copy lets gtest compare the range with a Bytes literal by value and print both on failure.
// Nothing here checks bounds, so the caller must keep from + count within the packet.
Bytes Slice(std::span<const std::uint8_t> packet, std::size_t from, std::size_t count) {
    return Bytes(packet.begin() + from, packet.begin() + from + count);
}
// High byte first: {0x01, 0xFE} reads as 1 << 8 | 254 = 510. The high byte is widened to 32 bits
// before the shift, so Be32 can move the result up another 16 bits without overflow.
std::uint32_t Be16(std::span<const std::uint8_t> p, std::size_t at) {
    return std::uint32_t(p[at]) << 8 | p[at + 1];
}
// Joins two Be16 halves, so the bytes 00 00 05 A0 read as 1440.
std::uint32_t Be32(std::span<const std::uint8_t> p, std::size_t at) {
    return Be16(p, at) << 16 | Be16(p, at + 2);
}

// Cell i of a frame: red i, green i >> 8, blue 0xB0 — each cell and channel tells where it is.
std::vector<TColor> Cells(std::int32_t count) {
    std::vector<TColor> cells(count);
    // Red alone repeats after 256 cells, and green tells the repeats apart: cell 300 is red 44,
    // green 1. Together they stay unique up to 65536 cells, the largest count used below.
    for (std::int32_t i = 0; i < count; ++i)
        cells[i] = MakeColor(std::uint8_t(i), std::uint8_t(i >> 8), 0xB0);
    return cells;
}

// All sixteen bytes differ, so a CID that is shifted, cut short or reordered in the packet fails
// the comparison.
constexpr TCid kCid = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                       0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// Fields not set here keep their TOutputSettings defaults, so each test spells out just what it
// depends on. Art-Net addresses start at 0 while E1.31 universes start at 1, hence the choice by
// protocol.
TOutputSettings Settings(TLampProtocol protocol) {
    TOutputSettings s;
    s.protocol = protocol;
    s.host = "127.0.0.1";
    s.universe = protocol == TLampProtocol::ArtNet ? 0 : 1;
    return s;
}

// Offsets count channel bytes, not cells or packets, and add up the lengths before them: 0, 1440,
// 2880. The push bit turns 0x40 into 0x41 on the last packet alone, so a receiver shows the frame
// once all of it has arrived.
TEST(DdpPackets, HeaderOffsetsLengthsAndPush) {
    // 1000 cells: 480 + 480 + 40 cells, 1440 + 1440 + 120 channel bytes.
    auto frame = MakeDdpFrame(Settings(TLampProtocol::Ddp), 1000);
    const auto cells = Cells(1000);
    frame->Fill(cells);
    const struct {
        std::uint8_t flags;
        std::uint32_t offset, length;
    } expected[] = {{0x40, 0, 1440}, {0x40, 1440, 1440}, {0x41, 2880, 120}};
    // ASSERT rather than EXPECT, because the loop indexes Packet(i) for each expected entry and
    // must not run past the slots.
    ASSERT_EQ(frame->Slots().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto p = frame->Packet(i);
        ASSERT_EQ(p.size(), 10 + expected[i].length) << i;
        EXPECT_EQ(p[0], expected[i].flags) << i;
        EXPECT_EQ(p[1], i + 1) << "sequence of packet " << i;
        EXPECT_EQ(p[2], 0x0B) << i;
        EXPECT_EQ(p[3], 1) << i;
        EXPECT_EQ(Be32(p, 4), expected[i].offset) << i;
        EXPECT_EQ(Be16(p, 8), expected[i].length) << i;
        // Turns the byte offset back into a cell number to predict the first colour: packet 1
        // starts at 1440 / 3 = cell 480, which is red 224, green 1. A packet filled from the wrong
        // place would show another pair.
        const std::uint32_t cell = expected[i].offset / 3;
        EXPECT_EQ(Slice(p, 10, 3), (Bytes{std::uint8_t(cell), std::uint8_t(cell >> 8), 0xB0}));
    }
    // 1000 cells of 3 bytes plus three 10-byte headers.
    EXPECT_EQ(frame->FrameBytes(), 3000u + 30u);
}

// The count belongs to the packet stream, not the frame: it carries on from one fill to the next
// and goes from 15 back to 1, never through 0. Twenty packets are enough to see the wrap, with the
// fourth frame starting again at 1.
TEST(DdpPackets, SequenceRunsOneToFifteenAcrossFrames) {
    auto frame = MakeDdpFrame(Settings(TLampProtocol::Ddp), 2000);  // 5 packets a frame
    std::vector<int> seen;
    for (int f = 0; f < 4; ++f) {
        frame->FillBlack();
        for (std::size_t i = 0; i < frame->Slots().size(); ++i) seen.push_back(frame->Packet(i)[1]);
    }
    std::vector<int> expected;
    // i = 14 gives 15 and i = 15 gives 1.
    for (int i = 0; i < 20; ++i) expected.push_back(i % 15 + 1);
    EXPECT_EQ(seen, expected);
}

TEST(E131Packets, EveryFieldOfADataPacket) {
    TOutputSettings s = Settings(TLampProtocol::E131);
    // Two different bytes, so a swapped byte order would be caught at offset 113.
    s.universe = 0x1234;
    s.priority = 150;
    // Setting a sync universe adds one more packet behind the data and also puts the address into
    // the data packet at offset 109.
    s.sync_universe = 7;
    auto frame = MakeE131Frame(s, 4, kCid);
    const auto cells = Cells(4);
    frame->Fill(cells);
    ASSERT_EQ(frame->Slots().size(), 2u);  // the universe and the sync packet
    const auto p = frame->Packet(0);
    ASSERT_EQ(p.size(), 126u + 12u);
    // The whole 64-byte field is compared, so the bytes after the name must be zero, not just the
    // name itself right.
    Bytes source(64, 0);
    const std::string name = "neonplay";
    std::copy(name.begin(), name.end(), source.begin());
    // Each layer's length runs from its own flags field to the packet's end, so the three differ
    // only by where they start: 138 - 16 = 122, 138 - 38 = 100 and 138 - 115 = 23. The property
    // count of 13 is the start code plus 12 channels.
    const struct {
        const char* field;
        std::size_t at;
        Bytes bytes;
    } fields[] = {
        {"preamble size", 0, {0x00, 0x10}},
        {"postamble size", 2, {0x00, 0x00}},
        {"ACN packet identifier", 4, {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0}},
        {"root flags and length", 16, {0x70, 138 - 16}},
        {"root vector", 18, {0, 0, 0, 4}},
        {"CID", 22, Bytes(kCid.begin(), kCid.end())},
        {"framing flags and length", 38, {0x70, 138 - 38}},
        {"framing vector", 40, {0, 0, 0, 2}},
        {"source name", 44, source},
        {"priority", 108, {150}},
        {"synchronisation address", 109, {0x00, 0x07}},
        {"sequence", 111, {1}},
        {"options", 112, {0}},
        {"universe", 113, {0x12, 0x34}},
        {"DMP flags and length", 115, {0x70, 138 - 115}},
        {"DMP vector", 117, {0x02}},
        {"address and data type", 118, {0xA1}},
        {"first property address", 119, {0x00, 0x00}},
        {"address increment", 121, {0x00, 0x01}},
        {"property value count", 123, {0x00, 13}},
        {"start code", 125, {0x00}},
        {"channels", 126, {0, 0, 0xB0, 1, 0, 0xB0, 2, 0, 0xB0, 3, 0, 0xB0}},
    };
    for (const auto& f : fields) EXPECT_EQ(Slice(p, f.at, f.bytes.size()), f.bytes) << f.field;

    // Sync packets reuse the root layout but with vector 8 in place of 4, and their framing layer
    // is much shorter, ending at byte 49 with no channel data.
    const auto sync = frame->Packet(1);
    ASSERT_EQ(sync.size(), 49u);
    const struct {
        const char* field;
        std::size_t at;
        Bytes bytes;
    } sync_fields[] = {
        {"root flags and length", 16, {0x70, 49 - 16}},
        {"root vector", 18, {0, 0, 0, 8}},
        {"CID", 22, Bytes(kCid.begin(), kCid.end())},
        {"framing flags and length", 38, {0x70, 49 - 38}},
        {"framing vector", 40, {0, 0, 0, 1}},
        {"sequence", 44, {1}},
        {"synchronisation address", 45, {0x00, 0x07}},
        {"reserved", 47, {0, 0}},
    };
    for (const auto& f : sync_fields)
        EXPECT_EQ(Slice(sync, f.at, f.bytes.size()), f.bytes) << "sync " << f.field;
    // The slot names the sync universe, not the data universe 0x1234, so the two packets of one
    // frame can have different destinations.
    EXPECT_EQ(frame->Slots()[1].universe, 7);
}

// A universe takes channels_per_universe rounded down to a multiple of 3, so 512 works like 510.
// 1152 cells are 3456 channels: six universes of 510 and a last one of 396.
TEST(E131Packets, UniversesSplitOnWholeLamps) {
    const struct {
        std::int32_t cells, channels_per_universe;
        std::vector<std::uint32_t> lengths;  // channels of each universe
    } cases[] = {
        {170, 510, {510}},
        {171, 510, {510, 3}},
        {1152, 510, {510, 510, 510, 510, 510, 510, 396}},
        {10, 512, {30}},
        {10, 10, {9, 9, 9, 3}},  // 10 channels hold 3 lamps, never a lamp and a third
        {65536, 510, std::vector<std::uint32_t>(385, 510)},
    };
    for (const auto& c : cases) {
        TOutputSettings s = Settings(TLampProtocol::E131);
        s.channels_per_universe = c.channels_per_universe;
        s.universe = 5;
        auto frame = MakeE131Frame(s, c.cells, kCid);
        std::vector<std::uint32_t> expected = c.lengths;
        // The rest is 258 channels, 86 lamps, and brings the last universe number to 5 + 385 =
        // 390.
        if (c.cells == 65536) expected.push_back(196608 - 385 * 510);  // 386 universes
        const auto cells = Cells(c.cells);
        frame->Fill(cells);
        ASSERT_EQ(frame->Slots().size(), expected.size()) << c.cells;
        std::uint32_t channel = 0;
        for (std::size_t u = 0; u < expected.size(); ++u) {
            const auto p = frame->Packet(u);
            EXPECT_EQ(p.size(), 126 + expected[u]) << c.cells << " universe " << u;
            EXPECT_EQ(Be16(p, 113), 5 + u);
            EXPECT_EQ(Be16(p, 123), 1 + expected[u]);
            // Compared as a byte because Cells keeps the low 8 bits in red: with 510 channels a
            // universe, universe 2 starts at lamp 340 and shows 84.
            EXPECT_EQ(p[126], std::uint8_t(channel / 3)) << "first lamp of universe " << u;
            channel += expected[u];
        }
    }
}

// Unlike the DDP and Art-Net counters, this one uses the full byte including 0, so frame 256
// carries 0. Both universes must show the same number in every frame.
TEST(E131Packets, SequenceWrapsAndTerminationMarksEveryUniverse) {
    auto frame = MakeE131Frame(Settings(TLampProtocol::E131), 300, kCid);  // 2 universes
    const auto cells = Cells(300);
    for (int f = 1; f <= 256; ++f) {
        frame->Fill(cells);
        for (std::size_t u = 0; u < 2; ++u) ASSERT_EQ(frame->Packet(u)[111], f & 0xFF) << f;
        EXPECT_EQ(frame->Packet(0)[112], 0);
    }
    // The 256 frames left the sequence at 0, so terminations continue with 1, 2, 3. Each
    // FillTerminated prepares one round for all universes and has to be called again before the
    // next, or the packets would repeat a number.
    for (int t = 1; t <= 3; ++t) {
        ASSERT_TRUE(frame->FillTerminated());
        for (std::size_t u = 0; u < 2; ++u) {
            EXPECT_EQ(frame->Packet(u)[112], 0x40) << "stream-terminated option";
            EXPECT_EQ(frame->Packet(u)[111], t) << "each termination packet is numbered";
        }
    }
}

// The check covers the last universe, not only the first: 170 cells fit in 63999, while cell 171
// would need 64000. It fires when the frame is made, before anything is filled.
TEST(E131Packets, UniversesPastTheRangeAreRefused) {
    TOutputSettings s = Settings(TLampProtocol::E131);
    s.universe = 63999;
    EXPECT_NO_THROW(MakeE131Frame(s, 170, kCid));
    // A try block instead of EXPECT_THROW, since the message's numbers are checked as well.
    try {
        MakeE131Frame(s, 171, kCid);
        FAIL() << "a second universe past 63999 was laid out";
    } catch (const Error& e) {
        EXPECT_EQ(ErrorText(e, Language::English), "E1.31 universes 63999 to 64000 go past 63999");
    }
}

// The 15-bit address is split over two fields, 0x0123 into SubUni 0x23 and Net 0x01, and the
// second universe moves on to 0x24. Length is big-endian although the OpCode is little-endian: 510
// is 01 FE. An odd payload gets a zero pad, which the length counts.
TEST(ArtNetPackets, ArtDmxFieldsPortAddressAndEvenLength) {
    TOutputSettings s = Settings(TLampProtocol::ArtNet);
    s.universe = 0x0123;  // net 1, sub-net 2, universe 3
    s.channels_per_universe = 510;
    auto frame = MakeArtNetFrame(s, 171);  // 510 channels, then 3 padded to 4
    const auto cells = Cells(171);
    frame->Fill(cells);
    ASSERT_EQ(frame->Slots().size(), 2u);
    const struct {
        std::size_t packet;
        const char* field;
        std::size_t at;
        Bytes bytes;
    } fields[] = {
        {0, "ID", 0, {'A', 'r', 't', '-', 'N', 'e', 't', 0}},
        {0, "OpCode (little-endian)", 8, {0x00, 0x50}},
        {0, "protocol version", 10, {0, 14}},
        {0, "sequence", 12, {1}},
        {0, "physical", 13, {0}},
        {0, "SubUni", 14, {0x23}},
        {0, "Net", 15, {0x01}},
        {0, "length", 16, {0x01, 0xFE}},
        {0, "first channels", 18, {0, 0, 0xB0, 1, 0, 0xB0}},
        {1, "SubUni", 14, {0x24}},
        {1, "length", 16, {0x00, 0x04}},
        {1, "channels and pad", 18, {170, 0, 0xB0, 0}},
    };
    for (const auto& f : fields)
        EXPECT_EQ(Slice(frame->Packet(f.packet), f.at, f.bytes.size()), f.bytes)
            << "packet " << f.packet << " " << f.field;
    EXPECT_EQ(frame->Packet(1).size(), 18u + 4u);
}

TEST(ArtNetPackets, SequenceSkipsZeroAndSyncFollowsTheFrame) {
    TOutputSettings s = Settings(TLampProtocol::ArtNet);
    s.artnet_sync = true;
    // The highest Port-Address, 0x7FFF, so SubUni is 0xFF and Net 0x7F.
    s.universe = 32767;
    auto frame = MakeArtNetFrame(s, 10);
    ASSERT_EQ(frame->Slots().size(), 2u);
    // The sync packet has a slot but is not counted as data.
    EXPECT_EQ(frame->DataPacketCount(), 1u);
    EXPECT_EQ(Slice(frame->Packet(0), 14, 2), (Bytes{0xFF, 0x7F}));
    // Read before any fill, so the fixed header bytes must already be in place when the frame is
    // made.
    EXPECT_EQ(Slice(frame->Packet(1), 0, 14),
              (Bytes{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x52, 0, 14, 0, 0}));
    std::vector<int> seen;
    for (int f = 0; f < 257; ++f) {
        frame->FillBlack();
        seen.push_back(frame->Packet(0)[12]);
    }
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[254], 255);
    // Frame 256 is the first after 255, and it restarts at 1.
    EXPECT_EQ(seen[255], 1) << "0 would switch sequencing off";
    // False says this protocol has no termination packet to send, so a caller should not expect
    // one.
    EXPECT_FALSE(frame->FillTerminated());
    s.universe = 32767;
    // 171 cells need a second universe, 32768, which no longer fits in 15 bits.
    EXPECT_THROW(MakeArtNetFrame(s, 171), Error);
}

// Half brightness in GRB order turns (200, 100, 50) into 50, 100, 25. The black cells on either
// side are outside the range, so a range off by one would put zeros in the payload.
TEST(LampPackets, ColourOrderBrightnessAndCellRangeReachThePayload) {
    const TColor cell = MakeColor(200, 100, 50);
    const std::vector<TColor> cells = {0, cell, cell, 0};
    for (TLampProtocol protocol :
         {TLampProtocol::Ddp, TLampProtocol::E131, TLampProtocol::ArtNet}) {
        TOutputSettings s = Settings(protocol);
        s.map = {.order = TColorOrder::GRB, .first_cell = 1, .cell_count = 2, .brightness = 50};
        auto frame = MakePacketFrame(s, 4, kCid);
        frame->Fill(cells);
        const std::size_t header = protocol == TLampProtocol::Ddp    ? 10
                                   : protocol == TLampProtocol::E131 ? 126
                                                                     : 18;
        const auto p = frame->Packet(0);
        ASSERT_EQ(p.size(), header + 6) << ProtocolName(protocol);
        EXPECT_EQ(Slice(p, header, 6), (Bytes{50, 100, 25, 50, 100, 25})) << ProtocolName(protocol);
        frame->FillBlack();
        // p was taken before FillBlack and is not fetched again, so the fill must rewrite the
        // packet in place and leave the view valid.
        EXPECT_EQ(Slice(p, header, 6), Bytes(6, 0)) << ProtocolName(protocol);
    }
}

// With no lamps to drive, even the sync packet is dropped despite sync_universe being set. Fill
// must still accept a whole frame of cells and do nothing with it.
TEST(LampPackets, FirstCellPastTheShowSendsNothing) {
    TOutputSettings s = Settings(TLampProtocol::E131);
    s.map.first_cell = 100;
    s.sync_universe = 9;
    auto frame = MakeE131Frame(s, 50, kCid);
    EXPECT_EQ(frame->Slots().size(), 0u);
    frame->Fill(Cells(50));
}

// A channel show's packets must be those of the cells that made its channels: the FSEQ export
// then play sends what playing the show sends.
TEST(ChannelPackets, ChannelsAsTheyAreMakeTheSamePacketsAsTheirCells) {
    const auto cells = Cells(700);
    Bytes channels(700 * 3);
    TChannelMap(TChannelMapSettings{}).Map(cells, channels.data());
    for (TLampProtocol protocol :
         {TLampProtocol::Ddp, TLampProtocol::E131, TLampProtocol::ArtNet}) {
        TOutputSettings s = Settings(protocol);
        s.universe = protocol == TLampProtocol::ArtNet ? 7 : 3;
        // 100 whole lamps, so the cell layout has nothing to round down and both frames can split
        // at the same channels: 2100 make 7 universes.
        s.channels_per_universe = 300;
        s.sync_universe = protocol == TLampProtocol::E131 ? 9 : 0;
        s.artnet_sync = protocol == TLampProtocol::ArtNet;
        // Both frames are new, so their sequence numbers agree and whole packets can be compared,
        // headers included.
        auto by_cells = MakePacketFrame(s, 700, kCid);
        auto by_channels = MakeChannelPacketFrame(s, channels.size(), kCid);
        by_cells->Fill(cells);
        by_channels->FillChannels(channels);
        ASSERT_EQ(by_channels->Slots().size(), by_cells->Slots().size()) << ProtocolName(protocol);
        for (std::size_t i = 0; i < by_cells->Slots().size(); ++i) {
            const auto a = by_cells->Packet(i), b = by_channels->Packet(i);
            EXPECT_EQ(Bytes(a.begin(), a.end()), Bytes(b.begin(), b.end()))
                << ProtocolName(protocol) << " packet " << i;
        }
    }
}

TEST(ChannelPackets, ACountOfNoWholeLampsEndsShortAndMissingChannelsAreBlack) {
    Bytes channels(301);
    // The values wrap at 256, so the 301st channel holds 301 - 256 = 45.
    std::iota(channels.begin(), channels.end(), std::uint8_t(1));
    const struct {
        TLampProtocol protocol;
        std::size_t header, packets, last_payload;  // the last packet's channel bytes
    } cases[] = {
        {TLampProtocol::Ddp, 10, 1, 301},
        {TLampProtocol::E131, 126, 2, 1},
        {TLampProtocol::ArtNet, 18, 2, 2},  // one channel and the pad
    };
    for (const auto& c : cases) {
        TOutputSettings s = Settings(c.protocol);
        s.channels_per_universe = 300;
        auto frame = MakeChannelPacketFrame(s, channels.size(), kCid);
        ASSERT_EQ(frame->Slots().size(), c.packets) << ProtocolName(c.protocol);
        frame->FillChannels(channels);
        const auto last = frame->Packet(c.packets - 1);
        ASSERT_EQ(last.size(), c.header + c.last_payload) << ProtocolName(c.protocol);
        // Finds the last real channel, stepping back over the Art-Net pad: byte 310 for DDP, 126
        // for E1.31 and 18 for Art-Net.
        const std::size_t last_channel =
            c.header + c.last_payload - (c.protocol == TLampProtocol::ArtNet ? 2 : 1);
        EXPECT_EQ(last[last_channel], std::uint8_t(301)) << ProtocolName(c.protocol);
        // The same number 2 for two reasons: start code plus one channel here, one channel plus
        // pad in Art-Net's length below.
        if (c.protocol == TLampProtocol::E131) EXPECT_EQ(Be16(last, 123), 2u);
        if (c.protocol == TLampProtocol::ArtNet) EXPECT_EQ(Be16(last, 16), 2u);
        // A shorter frame than laid out: what it lacks goes out as 0, the rest as it is.
        frame->FillChannels(std::span<const std::uint8_t>(channels).first(150));
        const auto first = frame->Packet(0);
        EXPECT_EQ(first[c.header + 149], 150) << ProtocolName(c.protocol);
        // The earlier fill left 151 here, so a 0 proves that old data is cleared and not sent
        // again.
        EXPECT_EQ(first[c.header + 150], 0) << ProtocolName(c.protocol);
        EXPECT_EQ(frame->Packet(c.packets - 1)[last_channel], 0) << ProtocolName(c.protocol);
    }
}

TEST(ChannelPackets, OrderAndBrightnessApplyToChannelsWhenTheMapAsks) {
    const Bytes channels = {200, 100, 50, 10, 20, 30, 7};
    TOutputSettings s = Settings(TLampProtocol::Ddp);
    auto plain = MakeChannelPacketFrame(s, channels.size(), kCid);
    plain->FillChannels(channels);
    EXPECT_EQ(Slice(plain->Packet(0), 10, 7), channels);
    s.map.order = TColorOrder::GRB;
    s.map.brightness = 50;
    auto mapped = MakeChannelPacketFrame(s, channels.size(), kCid);
    mapped->FillChannels(channels);
    // Only whole threes are reordered. The seventh channel has no partners and keeps its place,
    // but it is still dimmed: 7 at half is 3.5, rounded up to 4.
    EXPECT_EQ(Slice(mapped->Packet(0), 10, 7), (Bytes{50, 100, 25, 10, 5, 15, 4}));
}

}  // namespace
}  // namespace np
