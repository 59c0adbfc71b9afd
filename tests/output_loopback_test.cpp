// Frames played to receivers on loopback ports, decoded here field by field.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "core/errors.h"
#include "output/lamp_sender.h"
#include "output/show_player.h"
#include "show/show_document.h"
#include "support/lamp_frame_tally.h"
#include "support/udp_receiver.h"

namespace np {
namespace {

using Packet = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr TCid kCid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Every cell of every frame a colour of its own.
TColor CellColor(std::int32_t frame, std::int32_t cell) {
    // Frame 2, cell 300 (0x12C) becomes red 0x2C, green 0x21, blue 0x82. This stays unique for
    // cells below 4096 and frames below 16; longer shows repeat colours, and the tests that use
    // them look at positions only. Blue is not zero in the frames compared, so none of them can
    // pass for black.
    return MakeColor(std::uint8_t(cell), std::uint8_t((cell >> 8) | (frame << 4)),
                     std::uint8_t(0x80 + frame));
}

// Sets the counts along with the cells, as Channels and the player's range depend on them. Cells
// lie frame after frame, row after row.
void MakeShow(TShowDocument& doc, std::int32_t frames, std::int32_t rows, std::int32_t cols) {
    doc.ColorFrames = ColorFrameStore(frames, rows, cols);
    doc.FrameCount = frames;
    doc.RowCount = rows;
    doc.ColCount = cols;
    for (std::int32_t f = 0; f < frames; ++f)
        for (std::int32_t i = 0; i < rows * cols; ++i)
            doc.ColorFrames.cells()[std::size_t(f) * rows * cols + i] = CellColor(f, i);
}

// The frame's cells as red, green and blue bytes in sending order; a negative frame gives the same
// number of zeros, the black frame.
std::vector<std::uint8_t> Channels(const TShowDocument& doc, std::int32_t frame) {
    std::vector<std::uint8_t> out;
    const std::int32_t n = doc.RowCount * doc.ColCount;
    for (std::int32_t i = 0; i < n; ++i) {
        const TColor c = frame < 0 ? 0 : doc.ColorFrames.cells()[std::size_t(frame) * n + i];
        out.insert(out.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
    }
    return out;
}

// Big-endian pair: bytes 0x12 0x34 give 0x1234. at() throws on a packet that is too short, which
// fails the test instead of reading past its end.
std::uint32_t Be16(const Packet& p, std::size_t at) {
    return std::uint32_t(p.at(at)) << 8 | p.at(at + 1);
}

// One received frame: its channels put together from the packets, and its sequence numbers.
struct ReceivedFrame {
    // Colour bytes only, without packet headers or the E1.31 start code.
    std::vector<std::uint8_t> channels;
    // One entry per packet, in order of arrival.
    std::vector<int> sequences;
    // Only E1.31 sets this, and the last packet of the frame decides.
    bool terminated = false;
};

// Splits packets into frames the way a receiver does: DDP by the push flag, E1.31 and Art-Net
// by the universe coming round again.
std::vector<ReceivedFrame> Frames(TLampProtocol protocol, const std::vector<Packet>& packets,
                                  std::int32_t first_universe) {
    // Starts with one empty frame so that back() is valid for the first packet.
    std::vector<ReceivedFrame> frames(1);
    for (const Packet& p : packets) {
        ReceivedFrame* f = &frames.back();
        if (protocol == TLampProtocol::Ddp) {
            // The 32-bit offset says where the packet's data belongs. It must equal the bytes
            // gathered so far, so a lost, repeated or swapped packet is noticed. The data follows
            // the 10-byte header.
            const std::uint32_t offset = Be16(p, 4) << 16 | Be16(p, 6);
            EXPECT_EQ(offset, f->channels.size()) << "DDP packets out of order";
            f->channels.insert(f->channels.end(), p.begin() + 10, p.begin() + 10 + Be16(p, 8));
            f->sequences.push_back(p[1]);
            // The push flag marks the last packet of a frame, so an empty frame is opened for what
            // comes next.
            if (p[0] & 0x01) frames.emplace_back();
        } else if (protocol == TLampProtocol::E131) {
            const std::int32_t universe = std::int32_t(Be16(p, 113));
            // The first universe starts a new frame unless the current one is still empty, as it
            // is for the very first packet. emplace_back may move the frames, so f is taken again
            // from its result.
            if (universe == first_universe && !f->channels.empty()) f = &frames.emplace_back();
            // Universes before this one must be full: the third one of a frame starts at channel
            // 1020.
            EXPECT_EQ(std::size_t(universe - first_universe) * 510, f->channels.size());
            // The count at 123 includes the start code at 125, so channels run from 126 up to 125
            // + count: a count of 511 gives 510 of them.
            f->channels.insert(f->channels.end(), p.begin() + 126, p.begin() + 125 + Be16(p, 123));
            f->sequences.push_back(p[111]);
            // The stream-terminated bit of the options byte.
            f->terminated = p[112] & 0x40;
        } else {
            // Art-Net stores the universe low byte first but the length high byte first, so Be16
            // serves only for the length.
            const std::int32_t universe = std::int32_t(p[14] | p[15] << 8);
            if (universe == first_universe && !f->channels.empty()) f = &frames.emplace_back();
            EXPECT_EQ(std::size_t(universe - first_universe) * 510, f->channels.size());
            f->channels.insert(f->channels.end(), p.begin() + 18, p.begin() + 18 + Be16(p, 16));
            f->sequences.push_back(p[12]);
        }
    }
    // After a final push the frame opened for the next packet is still empty and does not count.
    if (frames.back().channels.empty()) frames.pop_back();
    return frames;
}

struct ProtocolCase {
    TLampProtocol protocol;
    bool ipv6;
    std::int32_t universe;
};

// Has no setup of its own; it only carries the parameter.
class LoopbackPlayback : public testing::TestWithParam<ProtocolCase> {};

TEST_P(LoopbackPlayback, TenFramesArriveCompleteInOrderAndEqualToTheCells) {
    test::StayOnOneCpu();
    const ProtocolCase c = GetParam();
    TShowDocument doc;
    // 18 full universes of 170 lamps take 3060, and the last 12 lamps need a nineteenth.
    MakeShow(doc, 10, 48, 64);  // 3072 lamps: 19 universes, 7 DDP packets
    test::UdpReceiver receiver(c.ipv6);
    TOutputSettings s;
    s.protocol = c.protocol;
    s.host = c.ipv6 ? "::1" : "127.0.0.1";
    s.port = receiver.port();
    s.universe = c.universe;
    TLampSender sender;
    sender.Open({s}, 48 * 64, kCid);
    TShowPlayer player(sender);
    player.SetShow(&doc);
    player.SetInterval(20);
    // Positions as the player reports them, counted from 1, while the frames in the document count
    // from 0.
    std::vector<std::int32_t> shown;
    // Each frame out before the next tick: a busy machine must not thin out what is compared.
    player.OnFrame = [&](std::int32_t p) {
        shown.push_back(p);
        sender.Flush();
    };
    player.Play();
    player.Run([] { return false; });
    sender.Close(false);
    EXPECT_EQ(shown, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    const std::size_t per_frame = c.protocol == TLampProtocol::Ddp ? 7 : 19;
    // E1.31 ends with three rounds of terminations on each universe, 57 packets here.
    const std::size_t termination = c.protocol == TLampProtocol::E131 ? 3 * per_frame : 0;
    // Asks for one packet more than expected, so a surplus one makes the count wrong instead of
    // staying unread. For E1.31 that is 209 + 57 + 1.
    const auto packets = receiver.Receive(11 * per_frame + termination + 1, 500ms);
    ASSERT_EQ(packets.size(), 11 * per_frame + termination);
    const auto frames = Frames(c.protocol, packets, c.universe);
    // Eleven frames, and for E1.31 the three termination rounds, which Frames returns as frames of
    // their own.
    ASSERT_EQ(frames.size(), 11 + termination / per_frame);
    for (std::int32_t f = 0; f < 11; ++f) {
        // The ten frames of the show, then black.
        EXPECT_TRUE(frames[f].channels == Channels(doc, f < 10 ? f : -1)) << "frame " << f;
        EXPECT_FALSE(frames[f].terminated);
    }
    for (std::size_t f = 11; f < frames.size(); ++f) EXPECT_TRUE(frames[f].terminated) << f;
    // Sequence numbers step by one packet (DDP) or one frame (a universe's own count).
    int previous = -1;
    for (const ReceivedFrame& f : frames)
        for (std::size_t i = 0; i < f.sequences.size(); ++i) {
            if (c.protocol == TLampProtocol::Ddp) {
                // The first number is not assumed, so the comparison starts with the second
                // packet.
                if (previous >= 0) {
                    // DDP numbers run from 1 to 15: 14 is followed by 15, and 15 by 15 % 15 + 1 =
                    // 1. Zero is left out.
                    EXPECT_EQ(f.sequences[i], previous % 15 + 1);
                }
                previous = f.sequences[i];
            } else {
                // All universes of one frame carry the same number, because each has its own count
                // and is sent once per frame.
                EXPECT_EQ(f.sequences[i], f.sequences[0]);
            }
        }
    // The same rule with a longer cycle: 255 is followed by 1. It holds across the terminations
    // too.
    for (std::size_t f = 1; f < frames.size() && c.protocol != TLampProtocol::Ddp; ++f)
        EXPECT_EQ(frames[f].sequences[0], frames[f - 1].sequences[0] % 255 + 1);

    const auto status = sender.Status();
    ASSERT_EQ(status.size(), 1u);
    // Black counts as a frame and the terminations do not, though their packets are in the packet
    // count below.
    EXPECT_EQ(status[0].counters.frames, 11u);
    EXPECT_EQ(status[0].counters.send_errors, 0u);
    EXPECT_EQ(status[0].counters.packets, packets.size());
}

// Covers both address families, and first universes other than 1 so that a sender that ignored the
// setting would be caught.
INSTANTIATE_TEST_SUITE_P(Protocols, LoopbackPlayback,
                         testing::Values(ProtocolCase{TLampProtocol::Ddp, false, 1},
                                         ProtocolCase{TLampProtocol::Ddp, true, 1},
                                         ProtocolCase{TLampProtocol::E131, false, 7},
                                         ProtocolCase{TLampProtocol::E131, true, 1},
                                         ProtocolCase{TLampProtocol::ArtNet, false, 300}),
                         [](const testing::TestParamInfo<ProtocolCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and each must be unique; the suffix keeps the two DDP cases
                             // apart.
                             return std::string(ProtocolName(info.param.protocol)) +
                                    (info.param.ipv6 ? "_ipv6" : "_ipv4");
                         });

// Where a packet belongs in its frame: the universe (E1.31, Art-Net) or the data offset (DDP);
// −1 for a sync packet.
std::int64_t PlaceOf(TLampProtocol protocol, const Packet& p) {
    switch (protocol) {
        case TLampProtocol::E131:
            return p.size() == 49 ? -1 : std::int64_t(Be16(p, 113));
        case TLampProtocol::ArtNet:
            return p.at(9) == 0x52 ? -1 : std::int64_t(p.at(14) | p.at(15) << 8);
        case TLampProtocol::Ddp:
            return std::int64_t(Be16(p, 4) << 16 | Be16(p, 6));
    }
    return -2;
}

struct SpreadCase {
    const char* name;
    TLampProtocol protocol;
    bool sync;
};

class SpreadSending : public testing::TestWithParam<SpreadCase> {};

// The same frames through one socket and through four: every place gets the same packets,
// byte for byte and in the same order, each slice comes from a socket of its own, and what
// must come last (the sync packet, DDP's push) arrives after every other packet of its frame.
TEST_P(SpreadSending, FourSocketsWriteThePacketsOfOne) {
    // On one CPU loopback delivers in the order of sending, whichever socket sent.
    test::StayOnOneCpu();
    const SpreadCase c = GetParam();
    constexpr std::int32_t kLamps = 64 * 64;  // 25 universes, 9 DDP packets
    TOutputSettings s;
    s.protocol = c.protocol;
    s.host = "127.0.0.1";
    if (c.sync && c.protocol == TLampProtocol::E131) s.sync_universe = 900;
    if (c.sync && c.protocol == TLampProtocol::ArtNet) s.artnet_sync = true;
    EXPECT_EQ(TUdpOutput(s, kLamps, kCid).sockets(), 1u) << "a small show keeps to one socket";

    test::UdpReceiver one_rx, four_rx;
    auto open = [&](test::UdpReceiver& rx, std::size_t sockets) {
        s.port = rx.port();
        auto o = std::make_unique<TUdpOutput>(s, kLamps, kCid, sockets);
        o->Connect(ResolveLampHost("127.0.0.1", rx.port(), false));
        return o;
    };
    const auto one = open(one_rx, 1), four = open(four_rx, 4);
    ASSERT_EQ(four->sockets(), 4u);
    const std::size_t per_frame = one->packets().Slots().size();
    const bool tail = c.sync || c.protocol == TLampProtocol::Ddp;

    // Sends a frame both ways and compares what arrived.
    auto compare = [&](const std::string& what, std::size_t packets, std::size_t per_place,
                       auto send) {
        SCOPED_TRACE(what);
        send(*one);
        send(*four);
        // Any packet too many shows in the next frame's, or at the end.
        const auto a = one_rx.ReceiveTimed(packets, 500ms);
        const auto b = four_rx.ReceiveTimed(packets, 500ms);
        ASSERT_EQ(a.size(), packets);
        ASSERT_EQ(b.size(), packets);
        std::map<std::int64_t, std::vector<Packet>> by_place_a, by_place_b;
        std::set<std::uint16_t> ports_a, ports_b;
        for (const auto& r : a) {
            by_place_a[PlaceOf(c.protocol, r.packet)].push_back(r.packet);
            ports_a.insert(r.from_port);
        }
        for (const auto& r : b) {
            by_place_b[PlaceOf(c.protocol, r.packet)].push_back(r.packet);
            ports_b.insert(r.from_port);
        }
        EXPECT_EQ(by_place_a.size() * per_place, packets);
        EXPECT_TRUE(by_place_a == by_place_b) << "the same bytes, each place's in order";
        EXPECT_EQ(ports_a.size(), 1u);
        EXPECT_EQ(ports_b.size(), 4u) << "a socket a slice";
        // The stream's end has no sync packet.
        if (tail && per_place == 1)
            EXPECT_EQ(b.back().packet, a.back().packet) << "the last packet goes last";
    };
    std::vector<TColor> cells(kLamps);
    for (std::int32_t f = 0; f < 3; ++f) {
        for (std::int32_t i = 0; i < kLamps; ++i) cells[std::size_t(i)] = CellColor(f, i);
        compare("frame " + std::to_string(f), per_frame, 1,
                [&](TUdpOutput& o) { EXPECT_TRUE(o.SendFrame(cells)); });
    }
    compare("black", per_frame, 1, [](TUdpOutput& o) { o.SendBlack(); });
    if (c.protocol == TLampProtocol::E131)
        compare("stream end", 3 * one->packets().DataPacketCount(), 3,
                [](TUdpOutput& o) { o.SendTermination(); });
    EXPECT_TRUE(one_rx.Receive(1, 100ms).empty());
    EXPECT_TRUE(four_rx.Receive(1, 100ms).empty());
    for (TUdpOutput* o : {one.get(), four.get()}) {
        const auto counters = o->stats().Snapshot();
        EXPECT_EQ(counters.frames, 4u);
        EXPECT_EQ(counters.send_errors, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, SpreadSending,
                         testing::Values(SpreadCase{"E131", TLampProtocol::E131, false},
                                         SpreadCase{"E131_sync", TLampProtocol::E131, true},
                                         SpreadCase{"ArtNet_sync", TLampProtocol::ArtNet, true},
                                         SpreadCase{"DDP", TLampProtocol::Ddp, false}),
                         [](const testing::TestParamInfo<SpreadCase>& info) {
                             return std::string(info.param.name);
                         });

// A failed send on any of the sockets is the output's: counted, worded, and the frame not sent.
TEST(SpreadSending, AFailureOnAnySocketIsTheOutputs) {
    TOutputSettings s;
    s.protocol = TLampProtocol::E131;
    s.host = "127.0.0.1";
    s.port = test::UnusedUdpPort();
    TUdpOutput output(s, 64 * 64, kCid, 4);
    output.Connect(ResolveLampHost("127.0.0.1", s.port, false));
    const std::vector<TColor> cells(64 * 64);
    // The refusal comes back after a packet went: the first frame may still go whole.
    std::uint64_t sent = 0;
    for (int f = 0; f < 4; ++f) sent += output.SendFrame(cells);
    const auto c = output.stats().Snapshot();
    EXPECT_LE(sent, 1u);
    EXPECT_EQ(c.frames, sent);
    EXPECT_EQ(c.skipped_frames, 0u) << "a refused frame is neither sent nor skipped";
    EXPECT_GE(c.send_errors, 4u) << "each socket hears of it";
    EXPECT_EQ(c.LastError(Language::English).find("Connection refused"),
              ("E1.31 127.0.0.1:" + std::to_string(s.port) + " universe 1: ").size());
}

TEST(LampOutputFaults, AReceiverThatIsNotThereIsCountedAndPlaybackGoesOn) {
    TShowDocument doc;
    MakeShow(doc, 10, 4, 4);
    test::UdpReceiver good;
    TOutputSettings gone;
    gone.protocol = TLampProtocol::E131;
    gone.host = "127.0.0.1";
    gone.port = test::UnusedUdpPort();
    TOutputSettings alive = gone;
    alive.port = good.port();
    TLampSender sender;
    sender.Open({gone, alive}, 16, kCid);
    TShowPlayer player(sender);
    player.SetShow(&doc);
    player.SetInterval(20);
    player.OnFrame = [&](std::int32_t) { sender.Flush(); };
    player.Play();
    player.Run([] { return false; });
    sender.Close(false);
    EXPECT_EQ(player.FramesShown(), 10u);
    const auto status = sender.Status();
    ASSERT_EQ(status.size(), 2u);
    EXPECT_GT(status[0].counters.send_errors, 0u);
    EXPECT_EQ(status[0].counters.LastError(Language::English),
              "E1.31 127.0.0.1:" + std::to_string(gone.port) +
                  " universe 1: Connection refused (nothing listens there)");
    EXPECT_EQ(status[1].counters.send_errors, 0u);
    EXPECT_EQ(good.Receive(100, 1s).size(), 11u + 3u) << "the other output got every frame";
}

// The window and the page word a failed send in Chinese, the command line in English; where we
// have no words of our own the system's reason stands in brackets.
TEST(LampOutputFaults, AFailedSendSaysWhyInEachLanguage) {
    const std::string lamp = "DDP 10.0.0.7";
    const struct {
        int error;
        std::string chinese, english;
    } cases[] = {
        {ECONNREFUSED, "连接被拒绝（没有程序在该端口接收）",
         "Connection refused (nothing listens there)"},
        {EHOSTUNREACH, "主机不可达", "No route to host"},
        {ENETUNREACH, "网络不可达", "Network is unreachable"},
        {EMSGSIZE, "数据包太大，网络传不了", "Message too long"},
        {9999, "发送失败（Unknown error 9999）", "Unknown error 9999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        const Error failure = SendFailure(lamp, c.error);
        EXPECT_EQ(failure.Text(Language::Chinese), lamp + "：" + c.chinese);
        // The English is the system's own sentence, as the command line has always printed it.
        EXPECT_EQ(failure.Text(Language::English), lamp + ": " + c.english);
        if (c.error != 9999) {
            EXPECT_EQ(c.english.rfind(std::strerror(c.error), 0), 0u);
        }
        ASSERT_NE(failure.cause(), nullptr);
        EXPECT_EQ(failure.cause()->Text(Language::Chinese), c.chinese)
            << "the window puts the reason first";
    }
}

TEST(LampOutputFaults, OpeningAnOutputThatCannotWorkNamesIt) {
    TOutputSettings s;
    s.protocol = TLampProtocol::E131;
    s.host = "127.0.0.1";
    s.universe = kE131MaxUniverse;
    TLampSender sender;
    try {
        sender.Open({s}, 400, kCid);
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(ErrorText(e, Language::English).find("go past 63999"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(sender.IsOpen());
}

// A host that does not resolve holds nothing up: the output opens, skips its frames and says
// why, while the other output gets every frame.
TEST(LampOutputFaults, AHostThatDoesNotResolveSkipsItsFramesAndSaysWhy) {
    test::UdpReceiver good;
    TOutputSettings nowhere;
    nowhere.protocol = TLampProtocol::E131;
    nowhere.host = std::string(64, 'a') + ".lamp";  // too long a label: no server is asked
    TOutputSettings alive = nowhere;
    alive.host = "127.0.0.1";
    alive.port = good.port();
    TLampSender sender;
    sender.Open({nowhere, alive}, 16, kCid);
    EXPECT_TRUE(sender.IsOpen());
    const std::vector<TColor> cells(16, MakeColor(9, 8, 7));
    // The answer comes from the resolver's thread, soon: frames go on meanwhile.
    std::uint64_t posted = 0;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    do {
        sender.Post(cells);
        sender.Flush();
        ++posted;
    } while (sender.Status()[0].counters.lookup == TLookupState::Pending &&
             std::chrono::steady_clock::now() < give_up);
    const auto status = sender.Status();
    ASSERT_EQ(status.size(), 2u);
    const TOutputCounters& dark = status[0].counters;
    EXPECT_EQ(dark.frames, 0u);
    EXPECT_EQ(dark.skipped_frames, posted);
    EXPECT_EQ(dark.packets, 0u);
    EXPECT_EQ(dark.lookup, TLookupState::Failed);
    EXPECT_EQ(dark.LookupError(Language::English),
              "host '" + nowhere.host + "' does not resolve (Name or service not known)");
    EXPECT_EQ(status[1].counters.frames, posted);
    EXPECT_EQ(status[1].counters.lookup, TLookupState::Resolved);
    EXPECT_EQ(status[1].counters.LookupError(Language::English), "");
    EXPECT_EQ(good.Receive(std::size_t(posted) + 1, 1s).size(), posted);
}

TEST(LampMailbox, TheNewestFrameWinsAndReplacedFramesCountAsSkipped) {
    test::StayOnOneCpu();
    test::UdpReceiver receiver;
    TOutputSettings s;
    s.protocol = TLampProtocol::Ddp;
    s.host = "127.0.0.1";
    s.port = receiver.port();
    TLampSender sender;
    sender.Open({s}, 1, kCid);
    for (int i = 1; i <= 2000; ++i) {
        const TColor cell = MakeColor(std::uint8_t(i), std::uint8_t(i >> 8), 0);
        sender.Post(std::span(&cell, 1));
    }
    sender.Flush();
    const auto packets = receiver.Receive(2000, 300ms);
    ASSERT_FALSE(packets.empty());
    EXPECT_LT(packets.size(), 2000u) << "a fast poster should have replaced waiting frames";
    int previous = 0;
    for (const Packet& p : packets) {
        const int i = p[10] | p[11] << 8;
        EXPECT_GT(i, previous) << "frames out of order";
        previous = i;
    }
    EXPECT_EQ(previous, 2000) << "the last frame posted is the last one sent";
    const auto c = sender.Status()[0].counters;
    EXPECT_EQ(c.frames, packets.size());
    EXPECT_EQ(c.frames + c.skipped_frames, 2000u);
    EXPECT_LE(c.late_frames, c.frames) << "only a frame sent can be late";

    // A black frame replaces a waiting frame the same way: every frame is sent or skipped.
    for (int i = 1; i <= 200; ++i) {
        const TColor cell = MakeColor(1, 2, 3);
        sender.Post(std::span(&cell, 1));
        sender.PostBlack();
        sender.Flush();
    }
    const auto d = sender.Status()[0].counters;
    EXPECT_EQ(d.frames + d.skipped_frames - c.frames - c.skipped_frames, 400u);
    EXPECT_EQ(receiver.Receive(1000, 300ms).size(), d.frames - c.frames);
}

// Half a million lamps over E1.31 at 40 fps: 2,942 universes a frame, each counted at the
// receiver. A slow machine may skip frames, but every frame sent arrives whole and every frame
// posted is either sent or skipped.
TEST(LampMailbox, HalfAMillionLampsArriveUniverseByUniverse) {
    constexpr std::int32_t kLamps = 500'000;
    constexpr int kFrames = 24;
    TOutputSettings s;
    s.protocol = TLampProtocol::E131;
    s.host = "127.0.0.1";
    const std::size_t universes = MakePacketFrame(s, kLamps, kCid)->DataPacketCount();
    ASSERT_EQ(universes, 2942u);
    // A reader for each socket the output writes.
    test::LampFrameTally tally(TLampProtocol::E131, universes, int(SendSocketsFor(universes)));
    // The kernel holds what the reader has not taken yet; a buffer below a frame's packets
    // would lose them at the receiver, whatever the sender does.
    if (std::size_t(tally.buffer_bytes()) < universes * 2048)
        GTEST_SKIP() << "receive buffer of " << tally.buffer_bytes()
                     << " bytes; raise net.core.rmem_max";
    s.port = tally.port();
    TLampSender sender;
    sender.Open({s}, kLamps, kCid);
    std::vector<TColor> cells(kLamps);
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kFrames; ++k) {
        std::this_thread::sleep_until(t0 + 25ms * k);
        // The first channel of every universe names the frame.
        std::fill(cells.begin(), cells.end(), MakeColor(std::uint8_t(k), 0x55, std::uint8_t(k)));
        sender.Post(cells, t0 + 25ms * (k + 1));
    }
    sender.Flush();
    sender.Close(false);
    tally.Finish();
    const auto c = sender.Status()[0].counters;
    const auto t = tally.Count(kFrames);
    EXPECT_EQ(c.frames + c.skipped_frames, std::uint64_t(kFrames));
    EXPECT_EQ(t.whole, c.frames) << "every frame sent arrives with all its universes";
    EXPECT_LE(t.partial, c.skipped_frames) << "only a frame cut short arrives in part";
    EXPECT_EQ(t.duplicate, 0u);
    EXPECT_EQ(t.stray, 0u);
    EXPECT_EQ(t.packets_of.back(), universes) << "the last frame posted is sent";
}

// A channel show's frames: each output sends its run of the space, the newest frame winning as
// for cells.
TEST(LampMailbox, ChannelFramesReachEachOutputFromItsPlace) {
    test::StayOnOneCpu();
    test::UdpReceiver first, second;
    TOutputSettings a;
    a.protocol = TLampProtocol::Ddp;
    a.host = "127.0.0.1";
    a.port = first.port();
    TOutputSettings b = a;
    b.port = second.port();
    b.first_channel = 6;
    TLampSender sender;
    sender.OpenChannels({a, b}, 10, {}, kCid);
    std::vector<std::uint8_t> space(10);
    for (int f = 1; f <= 50; ++f) {
        for (std::size_t i = 0; i < space.size(); ++i) space[i] = std::uint8_t(f * 10 + i);
        sender.PostChannels(space);
    }
    sender.Flush();
    const auto to_first = first.Receive(50, 300ms), to_second = second.Receive(50, 300ms);
    ASSERT_FALSE(to_first.empty());
    ASSERT_FALSE(to_second.empty());
    // The last frame: channels 0 … 5 up to the next output, then 6 … 9, each at DDP offset 0.
    EXPECT_EQ(to_first.back(),
              (Packet{0x41, to_first.back()[1], 0x0B, 1, 0, 0, 0, 0, 0, 6, space[0], space[1],
                      space[2], space[3], space[4], space[5]}));
    EXPECT_EQ(to_second.back(), (Packet{0x41, to_second.back()[1], 0x0B, 1, 0, 0, 0, 0, 0, 4,
                                        space[6], space[7], space[8], space[9]}));
    for (const auto& s : sender.Status())
        EXPECT_EQ(s.counters.frames + s.counters.skipped_frames, 50u) << s.description;
    EXPECT_THROW(sender.OpenChannels({a, b}, 6, {}, kCid), Error)
        << "the second output lies past the frames";
}

// The player's rules, on a clock the test moves.
TEST(ShowPlayerRules, MultiplierLastFrameStopAndLoop) {
    TShowDocument doc;
    MakeShow(doc, 100, 1, 1);
    TLampSender sender;  // no outputs: nothing goes out
    TShowPlayer player(sender);
    player.SetShow(&doc);
    player.SetInterval(40);
    player.SetMultiplier(3);
    std::vector<std::int32_t> shown;
    // Each frame out before the next tick: a busy machine must not thin out what is compared.
    player.OnFrame = [&](std::int32_t p) {
        shown.push_back(p);
        sender.Flush();
    };
    const auto t0 = TShowPlayer::Clock::time_point{} + 1h;
    // Play shows the first frame at once, before any tick; the first argument turns looping on.
    player.Play(false, t0);
    // Frame 100 comes at tick 33 (1 + 33 · 3) and the tick after it stops playback, so the
    // remaining calls must do nothing.
    for (int k = 1; k <= 40; ++k) player.TickDue(t0 + k * 40ms);
    std::vector<std::int32_t> expected;
    for (int p = 1; p <= 100; p += 3) expected.push_back(p);
    EXPECT_EQ(shown, expected) << "1, 4, …, 97, 100";
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.LateTicks(), 0u);

    shown.clear();
    player.SetMultiplier(50);  // clamps to 8
    EXPECT_EQ(player.Multiplier(), 8);
    player.SetRange(90, 100);
    player.Play(true, t0);
    for (int k = 1; k <= 4; ++k) player.TickDue(t0 + k * 40ms);
    // A step of 8 from 98 would pass the end, so the last frame, 100, is shown first and the next
    // tick goes back to 90.
    EXPECT_EQ(shown, (std::vector<std::int32_t>{90, 98, 100, 90, 98}));
    EXPECT_TRUE(player.Playing());

    player.Seek(5);
    EXPECT_EQ(player.Position(), 90) << "seeks clamp into the range";
    player.SetRange(1, 100);
    player.Seek(50);
    player.Prior();
    // Prior and Next move by ten frames whatever the multiplier, and stop at the ends of the
    // range: 95 goes to 100, and 5 to 1.
    EXPECT_EQ(player.Position(), 40);
    player.Seek(95);
    player.Next();
    EXPECT_EQ(player.Position(), 100);
    player.Seek(5);
    player.Prior();
    EXPECT_EQ(player.Position(), 1);
    player.SetInterval(5);
    // The interval is held between 20 and 1000 ms.
    EXPECT_EQ(player.IntervalMs(), 20);
    player.SetInterval(5000);
    EXPECT_EQ(player.IntervalMs(), 1000);
}

TEST(ShowPlayerRules, TheScheduleKeepsItsPhaseAndCountsLateTicks) {
    TShowDocument doc;
    MakeShow(doc, 1000, 1, 1);
    TLampSender sender;
    TShowPlayer player(sender);
    player.SetShow(&doc);
    player.SetInterval(25);
    const auto t0 = TShowPlayer::Clock::time_point{} + 1h;
    player.Play(false, t0);
    player.TickDue(t0 + 24ms);
    EXPECT_EQ(player.Position(), 1) << "not due yet";
    player.TickDue(t0 + 30ms);  // 5 ms behind: on time
    EXPECT_EQ(player.NextDue(), t0 + 50ms) << "the next tick keeps t0 + k · interval";
    player.TickDue(t0 + 130ms);  // ticks at 50, 75 and 100 are late, 125 is not
    // The call catches up on four ticks, 50, 75, 100 and 125, one frame each, from position 2 to
    // 6.
    EXPECT_EQ(player.Position(), 6);
    EXPECT_EQ(player.LateTicks(), 3u);
    EXPECT_EQ(player.NextDue(), t0 + 150ms);
    // A one-frame show: the frame is sent and the next tick stops.
    TShowDocument one;
    MakeShow(one, 1, 1, 1);
    player.SetShow(&one);
    player.Play(false, t0);
    // The last frame keeps its full interval: playback ends with the tick after it, not when it is
    // shown.
    EXPECT_TRUE(player.Playing());
    player.TickDue(t0 + 25ms);
    EXPECT_FALSE(player.Playing());
}

}  // namespace
}  // namespace np
