// Receiving lamp data: the packet readers on packets laid out here byte by byte, the channels
// several senders leave (priority, sources, sync), the recorder's ticks, and the receiver on
// real sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/file_io.h"
#include "export/lamp_recorder.h"
#include "output/lamp_receiver.h"
#include "output/packet_frame.h"
#include "show/fseq_info.h"
#include "support/grid_fixture.h"
#include "support/udp_receiver.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = TLampPacket::Kind;
using namespace std::chrono_literals;
using Clock = TLiveChannels::Clock;

// Big-endian store of the low 16 bits of v: 0x1234 puts 0x12 at `at` and 0x34 after it. Higher
// bits are dropped without a check, so a value passed here has to fit. at() throws on a place
// outside the packet, where operator[] would write past its end.
void Be16(Bytes& p, std::size_t at, std::uint32_t v) {
    p.at(at) = std::uint8_t(v >> 8);
    p.at(at + 1) = std::uint8_t(v);
}
// Relies on Be16 dropping the upper half: v goes in whole the second time, and just its low 16
// bits land at `at + 2`.
void Be32(Bytes& p, std::size_t at, std::uint32_t v) {
    Be16(p, at, v >> 16);
    Be16(p, at + 2, v);
}

// The defaults alone make a well-formed packet, so a test names just the fields its case is about.
// Designated initialisers must follow the order of declaration: moving a member here breaks the
// calls that name it together with its neighbours.
struct E131 {
    std::int32_t universe = 1;
    std::uint8_t source = 1;  // the CID's first byte
    std::uint8_t priority = 100;
    std::uint8_t sequence = 0;
    Bytes levels = {1, 2, 3};
    std::int32_t sync = 0;
    bool terminated = false;
};

// An E1.31 data packet as the standard lays it out.
Bytes E131Data(const E131& e) {
    // Bytes 0 to 125 are the headers and the start code, and the levels follow from 126. The zero
    // fill supplies what is not set below, including the start code 0 at 125 that marks plain
    // levels.
    Bytes p(126 + e.levels.size(), 0);
    Be16(p, 0, 0x0010);
    std::memcpy(p.data() + 4, "ASC-E1.17", 9);
    // The top four bits are the flags 0x7 and the low twelve the length, counted from the layer's
    // own first byte to the end of the packet. Three levels make 129 bytes, so the root layer says
    // 113, the framing layer 91 and the DMP layer 14. A test that changes the size afterwards
    // leaves these three stale, which is how the "cut short" case works.
    Be16(p, 16, 0x7000 | (p.size() - 16));
    Be32(p, 18, 0x04);
    // The other fifteen CID bytes stay zero, so two packets come from the same sender exactly when
    // their `source` is equal.
    p[22] = e.source;
    Be16(p, 38, 0x7000 | (p.size() - 38));
    Be32(p, 40, 0x02);
    std::memcpy(p.data() + 44, "test", 4);
    p[108] = e.priority;
    Be16(p, 109, std::uint32_t(e.sync));
    p[111] = e.sequence;
    // 0x40 is the stream-terminated option: the sender says it is leaving, and its levels are not
    // to be shown.
    p[112] = e.terminated ? 0x40 : 0;
    Be16(p, 113, std::uint32_t(e.universe));
    Be16(p, 115, 0x7000 | (p.size() - 115));
    p[117] = 0x02;
    p[118] = 0xA1;
    Be16(p, 121, 1);
    // The count takes in the start code, so it is one more than the number of levels: 4 for the
    // default three.
    Be16(p, 123, std::uint32_t(1 + e.levels.size()));
    std::copy(e.levels.begin(), e.levels.end(), p.begin() + 126);
    return p;
}

// A sync packet has no DMP layer and no levels; its 49 bytes end after the address and two
// reserved bytes. The layer lengths are therefore fixed, 33 from byte 16 and 11 from byte 38. The
// CID is left all zero, unlike the default data packet's, whose first byte is 1.
Bytes E131Sync(std::int32_t address, std::uint8_t sequence = 0) {
    Bytes p(49, 0);
    Be16(p, 0, 0x0010);
    std::memcpy(p.data() + 4, "ASC-E1.17", 9);
    Be16(p, 16, 0x7000 | (49 - 16));
    Be32(p, 18, 0x08);
    Be16(p, 38, 0x7000 | (49 - 38));
    Be32(p, 40, 0x01);
    p[44] = sequence;
    Be16(p, 45, std::uint32_t(address));
    return p;
}

// Art-Net mixes byte orders: the op code 0x5000 and the port-address go low byte first, the
// protocol version and the length high byte first. Using Be16 for the port-address would swap net
// and universe.
Bytes ArtDmx(std::int32_t port_address, const Bytes& levels) {
    Bytes p(18 + levels.size(), 0);
    // Eight bytes, not seven: the identifier includes the terminating zero of the literal.
    std::memcpy(p.data(), "Art-Net", 8);
    p[9] = 0x50;
    p[11] = 14;
    // 0x7FFF becomes 0xFF here and 0x7F in the next byte. The next byte is the net, so 0x8000
    // yields the net 128 that the reader has to refuse.
    p[14] = std::uint8_t(port_address);
    p[15] = std::uint8_t(port_address >> 8);
    Be16(p, 16, std::uint32_t(levels.size()));
    std::copy(levels.begin(), levels.end(), p.begin() + 18);
    return p;
}

// Op code 0x5200, again with its low byte left zero at 8. The malformed-packet test turns this
// into another Art-Net packet by changing byte 9 alone.
Bytes ArtSync() {
    Bytes p(14, 0);
    std::memcpy(p.data(), "Art-Net", 8);
    p[9] = 0x52;
    p[11] = 14;
    return p;
}

// Ten header bytes, then the levels. The top two bits of byte 0 hold the version, 1 here, and the
// lowest bit is the push. The offset counts channels from 0. Empty levels leave a bare header,
// which still works as a push.
Bytes Ddp(std::uint32_t offset, const Bytes& levels, bool push) {
    Bytes p(10 + levels.size(), 0);
    p[0] = 0x40 | (push ? 1 : 0);
    p[2] = 0x0B;
    p[3] = 1;
    Be32(p, 4, offset);
    Be16(p, 8, std::uint32_t(levels.size()));
    std::copy(levels.begin(), levels.end(), p.begin() + 10);
    return p;
}

TEST(LampPacketReaders, ReadWhatTheStandardsLayOut) {
    // Universe 63999 and priority 200 are the highest values accepted; the malformed cases below
    // try 64000 and 201.
    E131 e{.universe = 63999, .source = 9, .priority = 200, .sequence = 77, .sync = 7};
    // The packets outlive what is read from them: the spans point into them.
    const Bytes data = E131Data(e);
    // Kind is asserted before the fields are looked at, since they mean something just for a
    // packet that was read as data; `why` is streamed so that a refusal names its reason.
    TLampPacket p = ReadE131Packet(data);
    ASSERT_EQ(p.kind, Kind::Data) << p.why;
    EXPECT_EQ(p.universe, 63999);
    EXPECT_EQ(p.priority, 200);
    EXPECT_EQ(p.sequence, 77);
    EXPECT_EQ(p.sync_universe, 7);
    EXPECT_EQ(p.cid[0], 9);
    EXPECT_EQ(Bytes(p.channels.begin(), p.channels.end()), e.levels);

    // A temporary packet will do here because plain numbers are read from the result and its
    // channels are left alone.
    p = ReadE131Packet(E131Sync(300, 5));
    EXPECT_EQ(p.kind, Kind::Sync);
    EXPECT_EQ(p.universe, 300);

    const Bytes dmx = ArtDmx(0x7FFF, {4, 5});
    p = ReadArtNetPacket(dmx);
    ASSERT_EQ(p.kind, Kind::Data) << p.why;
    EXPECT_EQ(p.universe, 0x7FFF);
    EXPECT_EQ(p.channels.size(), 2u);
    EXPECT_EQ(ReadArtNetPacket(ArtSync()).kind, Kind::Sync);

    // Three channels from 2^24 - 3 end exactly at 2^24, the last position that fits. The same
    // levels one channel further on are refused as "offset past 16 M channels".
    const Bytes ddp = Ddp((1u << 24) - 3, {1, 2, 3}, true);
    p = ReadDdpPacket(ddp);
    ASSERT_EQ(p.kind, Kind::Data) << p.why;
    EXPECT_EQ(p.offset, (1u << 24) - 3);
    EXPECT_TRUE(p.push);
}

// Our own senders' packets read back: header fields and channels agree.
TEST(LampPacketReaders, ReadOurSendersPackets) {
    // The first channel of a cell is its index, and 200 cells stay below the wrap at 256, so a
    // packet's first level tells which cell it starts with.
    std::vector<TColor> cells(200);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = MakeColor(std::uint8_t(i), 7, 9);
    for (const TLampProtocol protocol :
         {TLampProtocol::E131, TLampProtocol::ArtNet, TLampProtocol::Ddp}) {
        TOutputSettings s;
        s.protocol = protocol;
        s.universe = 5;
        // With the syncs switched on, the loop below may also meet packets that carry no levels;
        // those have to be readable too.
        s.sync_universe = protocol == TLampProtocol::E131 ? 9 : 0;
        s.artnet_sync = true;
        auto frame = MakePacketFrame(s, 200, TCid{});
        frame->Fill(cells);
        std::size_t channels = 0;
        for (std::size_t i = 0; i < frame->Slots().size(); ++i) {
            const TLampPacket p = ReadLampPacket(protocol, frame->Packet(i));
            ASSERT_NE(p.kind, Kind::Malformed)
                << ProtocolName(protocol) << " " << i << ": " << p.why;
            // A packet that is well formed but not data must not advance the count of channels.
            if (p.kind != Kind::Data) continue;
            // `channels` is what earlier packets carried, so this holds just when a packet starts
            // on a cell boundary. After 510 channels, for example, the next packet must begin with
            // cell 170.
            EXPECT_EQ(p.channels[0], std::uint8_t(channels / 3)) << ProtocolName(protocol);
            channels += p.channels.size();
        }
        // 200 cells need 600 channels. The check is a lower bound, so a padded last packet passes
        // while a lost one does not.
        EXPECT_GE(channels, 600u) << ProtocolName(protocol);
    }
}

TEST(LampPacketReaders, MalformedPacketsAreRefusedWithAReason) {
    // Builds the default packet and lets the case damage one field, so the reason reported can be
    // traced to that one change.
    const auto e131 = [](auto change) {
        Bytes p = E131Data({});
        change(p);
        return p;
    };
    // `why` is compared word for word, so rewording a reason in a reader means changing its row
    // here. A row should break one rule: with two broken, the outcome would depend on the order in
    // which the reader checks them.
    const struct {
        const char* what;
        TLampProtocol protocol;
        Bytes packet;
        const char* why;
    } cases[] = {
        {"empty", TLampProtocol::E131, {}, "shorter than any E1.31 packet"},
        {"universe 0", TLampProtocol::E131, E131Data({.universe = 0}), "universe out of range"},
        {"universe 64000", TLampProtocol::E131, E131Data({.universe = 64000}),
         "universe out of range"},
        {"priority 201", TLampProtocol::E131, E131Data({.priority = 201}), "priority above 200"},
        {"cut short", TLampProtocol::E131, e131([](Bytes& p) { p.pop_back(); }),
         "root layer length"},
        {"root vector", TLampProtocol::E131, e131([](Bytes& p) { Be32(p, 18, 5); }), "root vector"},
        {"framing vector", TLampProtocol::E131, e131([](Bytes& p) { Be32(p, 40, 3); }),
         "framing vector"},
        {"DMP vector", TLampProtocol::E131, e131([](Bytes& p) { p[117] = 1; }), "DMP vector"},
        {"value count", TLampProtocol::E131, e131([](Bytes& p) { Be16(p, 123, 3); }),
         "property value count"},
        {"flags", TLampProtocol::E131, e131([](Bytes& p) { p[38] &= 0x0F; }),
         "framing layer length"},
        {"not ACN", TLampProtocol::E131, e131([](Bytes& p) { p[4] = 'X'; }), "not an ACN packet"},
        {"sync address 0", TLampProtocol::E131, E131Sync(0),
         "synchronisation address out of range"},
        {"ArtDmx long", TLampProtocol::ArtNet,
         [] {
             // The length field still says 2 while three bytes follow the header.
             Bytes p = ArtDmx(1, {1, 2});
             p.push_back(0);
             return p;
         }(),
         "ArtDmx length"},
        {"ArtDmx 514", TLampProtocol::ArtNet, ArtDmx(1, Bytes(514)), "ArtDmx length"},
        {"net 128", TLampProtocol::ArtNet, ArtDmx(0x8000, {1, 2}), "net above 127"},
        {"old version", TLampProtocol::ArtNet,
         [] {
             Bytes p = ArtDmx(1, {1, 2});
             p[11] = 13;
             return p;
         }(),
         "protocol version below 14"},
        {"not Art-Net", TLampProtocol::ArtNet, Bytes(30, 'A'), "not an Art-Net packet"},
        {"DDP past 16 M", TLampProtocol::Ddp, Ddp((1u << 24) - 2, {1, 2, 3}, false),
         "offset past 16 M channels"},
        {"DDP length", TLampProtocol::Ddp,
         [] {
             // The opposite of the long ArtDmx: the header promises three channels and two are
             // there.
             Bytes p = Ddp(0, {1, 2, 3}, false);
             p.pop_back();
             return p;
         }(),
         "DDP length"},
        {"DDP version 2", TLampProtocol::Ddp,
         [] {
             // 0x80 is version 2 in the top two bits, where Ddp() writes 0x40 for version 1.
             Bytes p = Ddp(0, {1, 2, 3}, false);
             p[0] = 0x80;
             return p;
         }(),
         "DDP version"},
    };
    for (const auto& c : cases) {
        const TLampPacket p = ReadLampPacket(c.protocol, c.packet);
        EXPECT_EQ(p.kind, Kind::Malformed) << c.what;
        EXPECT_STREQ(p.why, c.why) << c.what;
        // A refused packet hands out no channels, so a caller that overlooks the kind has no
        // doubtful levels to show.
        EXPECT_TRUE(p.channels.empty()) << c.what;
    }
    // Well formed but not levels.
    Bytes poll = ArtSync();
    poll[9] = 0x20;  // ArtPoll
    EXPECT_EQ(ReadArtNetPacket(poll).kind, Kind::Ignored);
    // Byte 125 is the start code; a value other than 0 says that the bytes after it are something
    // else than levels.
    Bytes other_start = E131Data({});
    other_start[125] = 0xDD;  // per-channel priority
    EXPECT_EQ(ReadE131Packet(other_start).kind, Kind::Ignored);
    Bytes query = Ddp(0, {}, false);
    // The query bit asks the display for data, so there is nothing in the packet to show.
    query[0] |= 0x02;
    EXPECT_EQ(ReadDdpPacket(query).kind, Kind::Ignored);
}

// A step of a table: a packet arriving at a time, then what the window holds.
struct Step {
    TLampProtocol protocol;
    Bytes packet;
    // Counted from the start of the case, not from the step before.
    int at_ms;
    // Its size also decides how many channels are compared, so a row can be as long as its case
    // needs.
    Bytes expect;  // the window's first channels after it
};

// Steps of one case build on each other; separate cases share nothing, since the loop makes a new
// TLiveChannels for each.
struct ArbitrationCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(LiveChannels, PrioritySourcesAndSync) {
    const auto e = TLampProtocol::E131;
    const auto a = TLampProtocol::ArtNet;
    const auto d = TLampProtocol::Ddp;
    // Worked rows. Silence: source 2 was last heard at 0 ms, so it still holds the universe at
    // 2400 and has lost it at 2600. Sequence: after 10, the number 250 is 16 back modulo 256 and
    // counts as late, while 246 is 20 back and is taken as a restart. Sync: the levels 2 are
    // replaced by 3 while waiting, so they are never shown, and a sync for universe 8 releases
    // nothing. Art-Net: almost five seconds after the last ArtSync, data no longer waits for one.
    const ArbitrationCase cases[] = {
        {"the higher priority wins, whichever comes first",
         {{e, E131Data({.source = 1, .priority = 100, .levels = {1, 1, 1}}), 0, {1, 1, 1}},
          {e, E131Data({.source = 2, .priority = 150, .levels = {2, 2, 2}}), 10, {2, 2, 2}},
          {e,
           E131Data({.source = 1, .priority = 100, .sequence = 1, .levels = {3, 3, 3}}),
           20,
           {2, 2, 2}}}},
        {"equal priorities: the first source keeps the universe",
         {{e, E131Data({.source = 1, .levels = {1, 1, 1}}), 0, {1, 1, 1}},
          {e, E131Data({.source = 2, .levels = {2, 2, 2}}), 10, {1, 1, 1}}}},
        {"a source that ends its stream hands over",
         {{e, E131Data({.source = 2, .priority = 150, .levels = {2, 2, 2}}), 0, {2, 2, 2}},
          {e, E131Data({.source = 1, .priority = 100, .levels = {1, 1, 1}}), 10, {2, 2, 2}},
          {e,
           E131Data({.source = 2, .priority = 150, .sequence = 1, .terminated = true}),
           20,
           {2, 2, 2}},
          {e,
           E131Data({.source = 1, .priority = 100, .sequence = 1, .levels = {3, 3, 3}}),
           30,
           {3, 3, 3}}}},
        {"a source silent for 2.5 s is dropped",
         {{e, E131Data({.source = 2, .priority = 150, .levels = {2, 2, 2}}), 0, {2, 2, 2}},
          {e, E131Data({.source = 1, .priority = 100, .levels = {1, 1, 1}}), 2400, {2, 2, 2}},
          {e,
           E131Data({.source = 1, .priority = 100, .sequence = 1, .levels = {3, 3, 3}}),
           2600,
           {3, 3, 3}}}},
        {"late and repeated packets are stale, a jump back of 20 is a restart",
         {{e, E131Data({.sequence = 10, .levels = {1, 1, 1}}), 0, {1, 1, 1}},
          {e, E131Data({.sequence = 10, .levels = {2, 2, 2}}), 1, {1, 1, 1}},
          {e, E131Data({.sequence = 250, .levels = {2, 2, 2}}), 2, {1, 1, 1}},
          {e, E131Data({.sequence = 246, .levels = {3, 3, 3}}), 3, {3, 3, 3}}}},
        {"synchronised universes change together at the sync",
         {{e, E131Sync(9), 0, {0, 0, 0}},
          {e, E131Data({.universe = 1, .levels = {1, 1, 1}, .sync = 9}), 1, {0, 0, 0}},
          {e, E131Sync(9), 2, {1, 1, 1}},
          {e,
           E131Data({.universe = 1, .sequence = 1, .levels = {2, 2, 2}, .sync = 9}),
           3,
           {1, 1, 1}},
          {e,
           E131Data({.universe = 1, .sequence = 2, .levels = {3, 3, 3}, .sync = 9}),
           4,
           {1, 1, 1}},
          {e, E131Sync(8), 5, {1, 1, 1}},
          {e, E131Sync(9), 6, {3, 3, 3}}}},
        {"without a sync heard, data naming one is shown at once",
         {{e, E131Data({.levels = {4, 4, 4}, .sync = 9}), 0, {4, 4, 4}}}},
        {"universe 2 lands at channel 510, beyond the window here",
         {{e, E131Data({.universe = 2, .levels = {5, 5, 5}}), 0, {0, 0, 0}}}},
        {"Art-Net port-address 0 at channel 0; after an ArtSync data waits for the next",
         {{a, ArtDmx(0, {1, 1}), 0, {1, 1, 0}},
          {a, ArtSync(), 1, {1, 1, 0}},
          {a, ArtDmx(0, {2, 2}), 2, {1, 1, 0}},
          {a, ArtSync(), 3, {2, 2, 0}},
          {a, ArtDmx(0, {3, 3}), 5000, {3, 3, 0}}}},
        {"DDP at its offset, held until the push once a sender pushes",
         {{d, Ddp(1, {1, 1}, false), 0, {0, 1, 1, 0}},
          {d, Ddp(0, {2}, true), 1, {2, 1, 1, 0}},
          {d, Ddp(2, {3, 3}, false), 2, {2, 1, 1, 0}},
          {d, Ddp(0, {}, true), 3, {2, 1, 3, 3}}}},
    };
    for (const ArbitrationCase& c : cases) {
        // Channels 0 to 509 are exactly the first universe, which puts universe 2 just outside.
        TLiveChannels live({.first = 0, .count = 510});
        // Time is an argument of Take, so a case that spans five seconds needs no sleeping and
        // cannot fail on a slow machine.
        const auto t0 = Clock::now();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            live.Take(s.protocol, s.packet, t0 + std::chrono::milliseconds(s.at_ms));
            const auto got = live.Channels().first(s.expect.size());
            EXPECT_EQ(Bytes(got.begin(), got.end()), s.expect) << c.name << ", step " << i + 1;
        }
        // Shows that a packet without effect lost the arbitration or was waiting, and was not
        // refused by a reader.
        EXPECT_EQ(live.counters().malformed, 0u) << c.name;
    }
}

TEST(LiveChannels, CountsPacketsSourcesUniversesAndBadOnes) {
    // Channels 510 to 1529 are universes 2 and 3. Universe 9 starts at 8 × 510 = 4080 and falls
    // outside.
    TLiveChannels live({.first = 510, .count = 1020});
    const auto t0 = Clock::now();
    // The sequence number has to rise from round to round, or the later packets would be stale.
    for (std::uint8_t k = 0; k < 3; ++k) {
        live.Take(TLampProtocol::E131, E131Data({.universe = 2, .source = 1, .sequence = k}), t0);
        live.Take(TLampProtocol::E131, E131Data({.universe = 3, .source = 2, .sequence = k}), t0);
    }
    live.Take(TLampProtocol::E131, E131Data({.universe = 0}), t0);
    live.Take(TLampProtocol::ArtNet, Bytes(5, 1), t0);
    live.Take(TLampProtocol::E131, E131Data({.universe = 9}), t0);
    // `sources` is read after a Sweep at each place in this test, as the sweep is given the time
    // by which silent senders are judged.
    live.Sweep(t0);
    TListenCounters c = live.counters();
    // Three rounds of two packets, two malformed ones and one outside the window: refused packets
    // count as packets too. The six data packets inside the window make three frames, one a round.
    EXPECT_EQ(c.packets, 9u);
    EXPECT_EQ(c.frames, 3u);
    // The packet for universe 9 comes from source 1 again, so it adds a universe but no source.
    EXPECT_EQ(c.sources, 2u);
    EXPECT_EQ(c.sources_seen, 2u);
    EXPECT_EQ(c.universes, 3u);
    EXPECT_EQ(c.malformed, 2u);
    EXPECT_EQ(c.outside, 1u);
    // The reason kept is that of the latest refusal, not of the universe 0 packet before it.
    EXPECT_EQ(c.last_malformed, "shorter than any Art-Net packet");
    // Universe 2 starts the window.
    EXPECT_EQ(live.Channels()[0], 1);
    // Senders beyond the limit of a universe are not heard.
    for (std::uint8_t k = 0; k < 40; ++k)
        live.Take(TLampProtocol::E131, E131Data({.universe = 2, .source = std::uint8_t(10 + k)}),
                  t0);
    live.Sweep(t0);
    // Universe 2 is full, with source 1 among its senders; the 1 added is source 2, which is heard
    // on universe 3. The new sources start at 10 so that they cannot coincide with either.
    EXPECT_EQ(live.counters().sources, 1 + TLiveChannels::kMaxSourcesPerUniverse);
    EXPECT_EQ(live.counters().stale, 40u);  // beyond the limit, or not the one that has it
    // Three seconds is past the 2.5 s of silence allowed, so every sender goes. `sources_seen` is
    // a running total and must not fall with them.
    live.Sweep(t0 + 3s);
    EXPECT_EQ(live.counters().sources, 0u);
    EXPECT_EQ(live.counters().sources_seen, 1 + TLiveChannels::kMaxSourcesPerUniverse);
}

// A recording takes frame k no earlier than t0 + k × interval, even when taking a frame is slow,
// and writes every frame asked for. (That late ticks do not add up is the benchmark's to show:
// it times a long recording.)
TEST(LampRecorder, TicksComeInTurnAndTheFileHoldsEveryFrame) {
    test::TempDir dir;
    const std::string path = (dir.path() / "rec.fseq").string();
    std::uint8_t next = 0;
    std::vector<Clock::time_point> taken;
    // Taking a frame sleeps for 6 ms of the 10 ms interval, which is the slow case the ticks have
    // to cope with.
    TLampRecordSettings s{.path = path, .interval_ms = 10, .frames = 60, .channels = 6};
    const auto before = Clock::now();  // at or before the recorder's t0
    TLampRecorder recorder(s, [&](std::span<std::uint8_t> out) {
        taken.push_back(Clock::now());
        // Frame k is filled with k, so a frame lost, doubled or out of turn shows in the file; 60
        // frames stay below the wrap at 256.
        std::fill(out.begin(), out.end(), next++);
        std::this_thread::sleep_for(6ms);
    });
    while (!recorder.Done()) std::this_thread::sleep_for(5ms);
    // `taken` is read after this call, once the recording is over and the callback no longer adds
    // to it.
    recorder.Finish();
    ASSERT_EQ(recorder.Frames(), 60u);
    // A lower bound alone: frame 59 may not come before 590 ms, but a busy machine may make it
    // later without failing the test.
    for (std::size_t k = 0; k < taken.size(); ++k)
        EXPECT_GE(taken[k] - before, std::chrono::milliseconds(10 * k)) << "frame " << k;

    const Bytes file = ReadWholeFile(path);
    Bytes data;
    // The frame data may arrive in several pieces, so they are joined before being indexed.
    const TFseqInfo info = ReadFseqInfo(file, {.data = [&](std::span<const std::uint8_t> d) {
                                            data.insert(data.end(), d.begin(), d.end());
                                        }});
    EXPECT_EQ(info.frame_count, 60u);
    EXPECT_EQ(info.step_ms, 10);
    // 60 frames of 6 channels. Asserted, because the loop after it indexes up to 59 × 6 = 354.
    ASSERT_EQ(data.size(), 360u);
    for (std::size_t f = 0; f < 60; ++f) EXPECT_EQ(data[f * 6], std::uint8_t(f)) << f;
}

TEST(LampRecorder, FinishedEarlyKeepsTheFramesAndTheRange) {
    test::TempDir dir;
    const std::string path = (dir.path() / "rec.fseq").string();
    {
        // No number of frames is set here, so it is Finish() that ends this recording.
        TLampRecorder recorder(
            {.path = path, .interval_ms = 5, .first_channel = 1020, .channels = 510},
            [](std::span<std::uint8_t> out) { out[0] = 42; });
        while (recorder.Frames() < 5) std::this_thread::sleep_for(2ms);
        recorder.Finish();
    }
    const TFseqInfo info = ReadFseqInfo(ReadWholeFile(path));
    // Further ticks may pass between seeing the fifth frame and Finish(), so the exact number is
    // not known.
    EXPECT_GE(info.frame_count, 5u);
    ASSERT_EQ(info.ranges.size(), 1u);
    // The file records where its channels belong; a recording of channels 1020 to 1529 must not
    // come back as starting at 0.
    EXPECT_EQ(info.ranges[0].start, 1020u);
    EXPECT_EQ(info.ranges[0].count, 510u);
    // Abandoned: nothing under the name.
    const std::string other = (dir.path() / "gone.fseq").string();
    {
        // Destroyed without Finish(). The check comes after the closing brace because the
        // destructor has to have run by then.
        TLampRecorder recorder({.path = other, .interval_ms = 5, .channels = 3},
                               [](std::span<std::uint8_t>) {});
    }
    EXPECT_FALSE(std::filesystem::exists(other));
}

// Polls until the count is reached or ten seconds are over, and returns the counters either way,
// so the caller's own checks show what was missing. Malformed packets are part of the count: pass
// the number of datagrams sent, not of those expected to be good.
TListenCounters WaitForPackets(const TLampReceiver& r, std::uint64_t packets) {
    const auto give_up = Clock::now() + 10s;
    while (r.Counters().packets < packets && Clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
    return r.Counters();
}

TEST(LampReceiver, ReceivesEachProtocolOnItsSocket) {
    test::StayOnOneCpu();
    TListenSettings s;
    s.bind = "127.0.0.1";
    // Unused ports keep the test clear of a lamp program or another test already listening on the
    // usual ones.
    s.e131_port = test::UnusedUdpPort();
    s.artnet_port = test::UnusedUdpPort();
    s.ddp_port = test::UnusedUdpPort();
    s.window = {.first = 0, .count = 1020};
    // The receiver must exist before the first send: UDP does not keep a datagram for a socket
    // that is bound later.
    TLampReceiver receiver(s);
    test::SendUdpTo(receiver.Port(TLampProtocol::E131),
                    E131Data({.universe = 2, .levels = {7, 8, 9}}));
    test::SendUdpTo(receiver.Port(TLampProtocol::ArtNet), ArtDmx(0, {1, 2}));
    test::SendUdpTo(receiver.Port(TLampProtocol::Ddp), Ddp(3, {5}, false));
    // A DDP packet on the E1.31 port is not E1.31; one longer than any lamp packet is cut.
    test::SendUdpTo(receiver.Port(TLampProtocol::E131), Ddp(0, {1}, false));
    // The header announces 4000 channels and fewer are left after the cut, so the DDP length check
    // refuses it.
    test::SendUdpTo(receiver.Port(TLampProtocol::Ddp), Ddp(0, Bytes(4000), false));
    // Datagrams on different sockets may be taken in any order. Waiting for all five first makes
    // the order irrelevant, as the accepted packets touch separate channels.
    const TListenCounters c = WaitForPackets(receiver, 5);
    EXPECT_EQ(c.packets, 5u);
    EXPECT_EQ(c.malformed, 2u);
    Bytes channels(1020);
    // The buffer is as long as the window, so an index into it is a channel number.
    receiver.Snapshot(channels);
    // The oversized DDP packet held zeros from channel 0 on, so the levels found here also show
    // that it was not taken.
    EXPECT_EQ(channels[0], 1);
    EXPECT_EQ(channels[1], 2);
    EXPECT_EQ(channels[3], 5);
    EXPECT_EQ(channels[510], 7);
    EXPECT_EQ(channels[512], 9);
}

TEST(LampReceiver, ABindAddressThatIsNoneIsOneSentence) {
    TListenSettings s;
    // With DDP alone switched on, a single socket is asked for, and the bad address is the one
    // thing that can go wrong.
    s.e131 = s.artnet = false;
    s.ddp_port = test::UnusedUdpPort();
    s.bind = "not-an-address";
    try {
        TLampReceiver second(s);
        // Reached if the constructor does not throw; without it a receiver that accepted the name
        // would pass the test.
        FAIL() << "a name is not an address";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(Language::English), "'not-an-address' is not an IPv4 address");
    }
}

}  // namespace
}  // namespace np
