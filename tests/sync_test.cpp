// MultiSync: the control packet against its published layout, the master's sends heard on a
// socket, and a remote following a small sender written here from the layout alone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/sync_layout.h"
#include "support/udp_receiver.h"
#include "sync/sync_clock.h"
#include "sync/sync_master.h"
#include "sync/sync_packet.h"
#include "sync/sync_remote.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using test::Decode;
using test::Decoded;
using test::Encode;
// The sync type byte as it stands in the packet. These are plain numbers, independent of
// TSyncType, so the master's and the remote's tests do not change along with that enum.
constexpr int kStart = 0, kStop = 1, kSync = 2, kOpen = 3;

// Builds each packet with the code under test and takes it apart with the test's own Decode. Frame
// 0x01020304 has four different bytes, so a swapped byte order shows.
TEST(SyncPacket, BuildsEveryFieldWhereTheLayoutPutsIt) {
    const struct {
        TSyncType type;
        TSyncFileType file;
        std::uint32_t frame;
        float seconds;
        std::string name;
    } cases[] = {
        {TSyncType::Open, TSyncFileType::Sequence, 0, 0.0f, "show.fseq"},
        {TSyncType::Start, TSyncFileType::Sequence, 7, 0.175f, "a b.fseq"},
        {TSyncType::Sync, TSyncFileType::Media, 0x01020304, 421000.5f, "song.mp3"},
        {TSyncType::Stop, TSyncFileType::Sequence, 0xFFFFFFFF, -1.0f, ""},
        {TSyncType::Sync, TSyncFileType::Sequence, 300, 7.5f, "灯光.fseq"},
    };
    for (const auto& c : cases) {
        const Bytes packet = BuildSyncPacket({c.type, c.file, c.frame, c.seconds, c.name});
        const Decoded d = Decode(packet);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.magic, "FPPD");
        EXPECT_EQ(d.packet_type, 1);
        // The length field leaves out the 7 bytes before the data: four of magic, one of packet
        // type and two of length. For "show.fseq" the packet is 27 bytes and the field says 20.
        EXPECT_EQ(std::size_t(d.data_length), packet.size() - 7);
        EXPECT_EQ(d.sync_type, int(c.type));
        EXPECT_EQ(d.file_type, int(c.file));
        EXPECT_EQ(d.frame, c.frame);
        // Exact equality holds because the float is only stored and read back, never computed
        // with.
        EXPECT_EQ(d.seconds, c.seconds);
        EXPECT_EQ(d.name, c.name);
        EXPECT_TRUE(d.name_ends_with_nul);
        // The name starts at byte 17 and ends with one NUL. Its size counts UTF-8 bytes, not
        // characters: the last case has an 11-byte name and so a packet of 29 bytes.
        EXPECT_EQ(packet.size(), 17 + c.name.size() + 1);
    }
}

// The other direction: the test's Encode writes the packet, so a mistake shared by builder and
// reader cannot hide here. The last argument, 1, marks a media file.
TEST(SyncPacket, ReadsWhatTheLayoutSays) {
    const TSyncPacket p = ReadSyncPacket(Encode(kSync, 1234567, 3.25f, "x.fseq", 1));
    ASSERT_EQ(p.kind, TSyncPacket::Kind::Sync);
    EXPECT_EQ(p.message.type, TSyncType::Sync);
    EXPECT_EQ(p.message.file_type, TSyncFileType::Media);
    EXPECT_EQ(p.message.frame, 1234567u);
    EXPECT_EQ(p.message.seconds, 3.25f);
    EXPECT_EQ(p.message.file, "x.fseq");
}

TEST(SyncPacket, RefusesEachFaultByName) {
    const Bytes good = Encode(kSync, 10, 0.5f, "x.fseq");
    // Works on a copy of the good packet, so each case carries just its own change and the changes
    // do not add up.
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // Malformed packets name their fault, while packets of another type are Ignored with no fault.
    // The last row shows that the type decides before the data is missed: seven bytes with a
    // foreign type are ignored, not called short.
    const struct {
        const char* what;
        Bytes packet;
        TSyncPacket::Kind kind;
        TSyncFault fault;
    } cases[] = {
        {"empty", {}, TSyncPacket::Kind::Malformed, TSyncFault::Short},
        {"magic only", Bytes(good.begin(), good.begin() + 4), TSyncPacket::Kind::Malformed,
         TSyncFault::Short},
        {"header without data", with([](Bytes& b) { b.resize(7); }), TSyncPacket::Kind::Malformed,
         TSyncFault::Short},
        {"data cut in the frame", with([](Bytes& b) { b.resize(11); }),
         TSyncPacket::Kind::Malformed, TSyncFault::Short},
        {"wrong magic", with([](Bytes& b) { b[3] = 'X'; }), TSyncPacket::Kind::Malformed,
         TSyncFault::WrongMagic},
        {"length says more", with([](Bytes& b) { b[5] += 1; }), TSyncPacket::Kind::Malformed,
         TSyncFault::LengthMismatch},
        {"length says less", with([](Bytes& b) { b[5] -= 1; }), TSyncPacket::Kind::Malformed,
         TSyncFault::LengthMismatch},
        {"name without NUL", with([](Bytes& b) { b.back() = 'q'; }), TSyncPacket::Kind::Malformed,
         TSyncFault::NoNul},
        {"unknown sync type", with([](Bytes& b) { b[7] = 9; }), TSyncPacket::Kind::Malformed,
         TSyncFault::UnknownType},
        {"another control type", with([](Bytes& b) { b[4] = 4; }), TSyncPacket::Kind::Ignored,
         TSyncFault::None},
        {"another type, no data at all", Bytes{'F', 'P', 'P', 'D', 7, 0, 0},
         TSyncPacket::Kind::Ignored, TSyncFault::None},
    };
    for (const auto& c : cases) {
        const TSyncPacket p = ReadSyncPacket(c.packet);
        EXPECT_EQ(p.kind, c.kind) << c.what;
        EXPECT_EQ(p.fault, c.fault) << c.what;
    }
}

// ---- the clock ---------------------------------------------------------------------------------

TEST(SyncClock, ClosesASmallOffsetWithinItsSlewAndJumpsOnlyALargeOne) {
    // The clock is handed every time point, so the test uses made-up times and 20 seconds of show
    // pass without waiting.
    const Clock::time_point t0{};
    // The rows sit on both sides of the limit: 0.9 s either way is still made up gradually, 1.5 s
    // is already a jump.
    const struct {
        double offset;  // master ahead by this many seconds
        bool jumps;
    } cases[] = {{0.04, false}, {-0.04, false}, {0.9, false},
                 {-0.9, false}, {1.5, true},    {-3.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        TSyncClock clock;
        clock.Start(10.0, t0);
        // Steer returns how far the master was from the clock before the correction, positive when
        // the master is ahead.
        EXPECT_NEAR(clock.Steer(10.0 + c.offset, t0), c.offset, 1e-9);
        if (c.jumps) {
            // A jump takes effect at the very instant of the Steer, so the same t0 already gives
            // the new time and nothing is left to make up.
            EXPECT_NEAR(*clock.ShowSeconds(t0), 10.0 + c.offset, 1e-9);
            continue;
        }
        // Never faster or slower than the slew allows, never backwards, and on the master's
        // time once the offset is made up.
        double last = *clock.ShowSeconds(t0);
        // Twenty seconds in steps of 1 ms. To make up the largest gradual offset, 0.9 s, within
        // that time, the clock has to run at least 4.5% fast or slow.
        for (int ms = 1; ms <= 20000; ++ms) {
            const double now = *clock.ShowSeconds(t0 + std::chrono::milliseconds(ms));
            const double step = now - last;
            // In 1 ms of real time the show may move 1 ms times 1 ± kMaxSlew; the 1e-9 absorbs
            // rounding.
            EXPECT_GE(step, 0.001 * (1 - TSyncClock::kMaxSlew) - 1e-9);
            EXPECT_LE(step, 0.001 * (1 + TSyncClock::kMaxSlew) + 1e-9);
            last = now;
        }
        // For an offset of 0.9 the clock must end at 10 + 0.9 + 20 = 30.9 s, neither short of the
        // master nor past it.
        EXPECT_NEAR(last, 10.0 + c.offset + 20.0, 1e-6);
    }
}

TEST(SyncClock, HoldStaysAndTheNextSteerJumpsToTheMaster) {
    const Clock::time_point t0{};
    TSyncClock clock;
    clock.Start(2.0, t0);
    // Started at 2.0 and held one second later, the clock stays at 3.0 however late it is asked.
    clock.Hold(t0 + 1s);
    EXPECT_DOUBLE_EQ(*clock.ShowSeconds(t0 + 10s), 3.0);
    // Steer also ends the hold: the clock takes the master's 12.0 and runs on from there, to 13.0
    // a second later.
    clock.Steer(12.0, t0 + 10s);
    EXPECT_DOUBLE_EQ(*clock.ShowSeconds(t0 + 10s), 12.0);
    EXPECT_NEAR(*clock.ShowSeconds(t0 + 11s), 13.0, 1e-9);
    clock.Stop();
    // A stopped clock has no time at all, which is why ShowSeconds returns an optional.
    EXPECT_FALSE(clock.ShowSeconds(t0 + 12s));
}

// ---- the master --------------------------------------------------------------------------------

TEST(SyncMaster, SendsOpenStartSyncsAtItsPaceAndStop) {
    test::UdpReceiver heard;
    TSyncDestinations to;
    // ParseSyncDestinations returns nothing on success, hence ASSERT_FALSE. The 1 is the port for
    // entries that name none, and this entry names its own.
    ASSERT_FALSE(ParseSyncDestinations("127.0.0.1:" + std::to_string(heard.port()), 1, to));
    TSyncMaster master(to);
    // Positions count from 1, frames in the packets from 0, so position 100 goes out as frame 99.
    // The loop does not wait between calls: the pace of the syncs follows the frame number, not
    // the time of day.
    for (int position = 1; position <= 100; ++position)
        master.Playing("/shows/street.pxg", 25, position);
    master.Stopped();
    master.Stopped();  // once only

    std::vector<Decoded> got;
    // Asks for more packets than the 17 expected, so Receive ends only after 500 ms of silence and
    // a surplus packet would be noticed.
    for (const Bytes& b : heard.Receive(100, 500ms)) got.push_back(Decode(b));
    // open, start at 0, syncs at 4, 8, …, 32, then 42, …, 92, stop at 99.
    std::vector<std::pair<int, std::uint32_t>> expected = {{kOpen, 0}, {kStart, 0}};
    for (std::uint32_t f = 4; f <= 32; f += 4) expected.push_back({kSync, f});
    for (std::uint32_t f = 42; f <= 92; f += 10) expected.push_back({kSync, f});
    expected.push_back({kStop, 99});
    // Has to be fatal, since the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].sync_type, expected[i].first);
        EXPECT_EQ(got[i].frame, expected[i].second);
        // The name goes out without its folder and with .fseq in place of .pxg.
        EXPECT_EQ(got[i].name, "street.fseq");
        EXPECT_EQ(got[i].file_type, 0);
        if (expected[i].first != kOpen) {
            // Seconds are the frame times 25 ms, so frame 42 carries 1.05. That is rounded in a
            // float, hence the tolerant comparison.
            EXPECT_FLOAT_EQ(got[i].seconds, got[i].frame * 0.025f);
        }
    }
    EXPECT_EQ(master.State().packets, expected.size());
}

// A step that is not to the next frame is sent as a sync straight away, outside the usual pace:
// position 200 goes out as frame 199. Another show first stops the old one at its last frame, 149,
// then opens and starts the new one.
TEST(SyncMaster, ASeekOrAnotherShowIsToldAtOnce) {
    test::UdpReceiver heard;
    TSyncDestinations to;
    ASSERT_FALSE(ParseSyncDestinations("127.0.0.1:" + std::to_string(heard.port()), 1, to));
    TSyncMaster master(to);
    master.Playing("a.fseq", 50, 1);
    master.Playing("a.fseq", 50, 200);  // a jump forward
    master.Playing("a.fseq", 50, 150);  // and back
    master.Playing("b.pxa", 50, 1);     // another show
    std::vector<std::tuple<int, std::uint32_t, std::string>> got;
    for (const Bytes& b : heard.Receive(7, 500ms)) {
        const Decoded d = Decode(b);
        got.emplace_back(d.sync_type, d.frame, d.name);
    }
    const std::vector<std::tuple<int, std::uint32_t, std::string>> expected = {
        {kOpen, 0, "a.fseq"},   {kStart, 0, "a.fseq"},  {kSync, 199, "a.fseq"},
        {kSync, 149, "a.fseq"}, {kStop, 149, "a.fseq"}, {kOpen, 0, "b.fseq"},
        {kStart, 0, "b.fseq"}};
    EXPECT_EQ(got, expected);
}

TEST(SyncMaster, TakesOnlyAddressListsItCanSendTo) {
    TSyncDestinations d;
    EXPECT_FALSE(ParseSyncDestinations("", 32320, d));
    EXPECT_EQ(d.description, "239.70.80.80:32320");
    EXPECT_FALSE(ParseSyncDestinations("10.0.0.2, 10.0.0.3:4000,broadcast", 32320, d));
    // An entry without a port gets the default, blanks after a comma are skipped, and the word
    // broadcast becomes the all-ones address.
    EXPECT_EQ(d.description, "10.0.0.2:32320, 10.0.0.3:4000, 255.255.255.255:32320");
    for (const char* wrong :
         {"box.local", "10.0.0.2:", "10.0.0.2:0", "10.0.0.2:70000", ",", "10.0.0.300"})
        EXPECT_TRUE(ParseSyncDestinations(wrong, 32320, d)) << wrong;
    // The return value is the entry at fault, here the second, and not the whole list.
    EXPECT_EQ(ParseSyncDestinations("10.0.0.1, box.local:80", 32320, d), "box.local:80");
}

// ---- the remote --------------------------------------------------------------------------------

// A show player as far as the remote sees it: one show, x, of 400 frames at 25 ms, and the
// frame the clock it follows gives.
class FakeTarget : public TSyncTarget {
  public:
    // The remote calls Open, Follow and Stop while the test thread asks for Frame and Playing,
    // hence the lock in each. The base name comes without its extension, and a throw is how the
    // target refuses a show.
    Show Open(const std::string& base) override {
        std::lock_guard lock(mutex_);
        if (base != "x") throw Error(Msg::SyncNoSuchShow, {base});
        ++opens;
        playing = false;
        return {"x.fseq", 400, 25};
    }
    // Sharing ownership keeps the clock alive for as long as Frame may read it.
    void Follow(std::shared_ptr<TFrameClock> clock) override {
        std::lock_guard lock(mutex_);
        clock_ = std::move(clock);
        playing = true;
    }
    // Both changes happen under one lock, so a test that sees Playing() turn false also finds
    // stops already counted.
    void Stop() override {
        std::lock_guard lock(mutex_);
        clock_.reset();
        playing = false;
        ++stops;
    }
    // The 1-based frame due now; 0 when nothing plays.
    std::int64_t Frame() {
        std::lock_guard lock(mutex_);
        if (!clock_ || !playing) return 0;
        return clock_->DueFrame(Clock::now(), 25).value_or(0);
    }
    bool Playing() {
        std::lock_guard lock(mutex_);
        return playing;
    }
    int opens = 0, stops = 0;

  private:
    std::mutex mutex_;
    std::shared_ptr<TFrameClock> clock_;
    bool playing = false;
};

// Polls every 5 ms and returns as soon as the condition holds, so the generous limit costs time
// only when a test is about to fail.
template <typename Done>
bool Becomes(Done done, std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

class SyncRemoteTest : public testing::Test {
  protected:
    // Needs a started remote, whose port it asks for.
    void Send(const Bytes& packet) { ASSERT_GT(test::SendUdpTo(remote->Port(), packet), 0); }
    void StartRemote(TSyncLost lost, std::chrono::milliseconds after = 5s) {
        // Port 0 lets the system pick a free port, which Send then learns from Port().
        remote.emplace(
            TSyncRemoteSettings{.port = 0, .from = "", .lost = lost, .lost_after = after}, target);
    }
    std::uint64_t Packets() { return remote->State().packets; }
    // Declared before the remote, and so destroyed after it: the remote may call its target until
    // it is gone itself.
    FakeTarget target;
    std::optional<TSyncRemote> remote;
};

TEST_F(SyncRemoteTest, FollowsASenderWrittenFromTheLayout) {
    StartRemote(TSyncLost::Hold);
    Send(Encode(kOpen, 0, 0, "x.fseq"));
    // A counted packet is taken as a handled one, here and in the tests below: what it did to the
    // target is checked right after the count.
    ASSERT_TRUE(Becomes([&] { return Packets() == 1; }));
    EXPECT_EQ(target.opens, 1);
    EXPECT_FALSE(target.Playing());

    Send(Encode(kStart, 0, 0, "x.fseq"));
    ASSERT_TRUE(Becomes([&] { return target.Playing(); }));
    EXPECT_EQ(target.opens, 1);  // the show open stays open
    // A master 80 frames on (2 s): a jump, the remote is there at once.
    Send(Encode(kSync, 80, 2.0f, "x.fseq"));
    ASSERT_TRUE(Becomes([&] { return Packets() == 3; }));
    // Frame 80 counted from 0 is 81 counted from 1. The tolerance of two frames covers the time
    // until the check.
    EXPECT_NEAR(double(target.Frame()), 81, 2);
    // A master 4 frames ahead: no jump, the remote runs faster to meet it.
    const auto before = Clock::now();
    const std::int64_t frame = target.Frame();
    // The master's 0-based frame: ours, 1-based, is that plus one.
    const std::int64_t master = frame + 3 - 1;
    // If our frame is 81, the packet says frame 83 at 2.075 s, which is our frame 84.
    Send(Encode(kSync, std::uint32_t(master), float(master * 0.025), "x.fseq"));
    ASSERT_TRUE(Becomes([&] { return Packets() == 4; }));
    // Our clock is somewhere inside its frame and the packet takes time to arrive, so the offset
    // is only known within wide bounds.
    const double offset = remote->State().offset_frames.value_or(0);
    EXPECT_GT(offset, 1.5);
    EXPECT_LT(offset, 4.5);
    const auto seconds_since = [&] {
        return std::chrono::duration<double>(Clock::now() - before).count();
    };
    // Bounds the progress by the elapsed time run at most a tenth faster, plus rounding. A jump to
    // the master would exceed that.
    EXPECT_LE(double(target.Frame() - frame), seconds_since() / 0.025 * 1.1 + 1.5);
    std::this_thread::sleep_for(1200ms);
    EXPECT_NEAR(double(target.Frame()), double(master + 1) + seconds_since() / 0.025, 1.5);
    EXPECT_EQ(remote->State().master, "127.0.0.1");

    Send(Encode(kStop, 130, 0, "x.fseq"));
    ASSERT_TRUE(Becomes([&] { return !target.Playing(); }));
    EXPECT_EQ(target.stops, 1);
    EXPECT_EQ(remote->State().bad_packets, 0u);
}

TEST_F(SyncRemoteTest, ASyncAloneStartsALateRemote) {
    StartRemote(TSyncLost::Hold);
    Send(Encode(kSync, 200, 5.0f, "x.fseq"));
    ASSERT_TRUE(Becomes([&] { return target.Playing(); }));
    EXPECT_NEAR(double(target.Frame()), 201, 3);
}

TEST_F(SyncRemoteTest, ALostMasterHoldsOrGoesBlackAndAReturningOneIsFollowed) {
    for (const TSyncLost lost : {TSyncLost::Hold, TSyncLost::Black}) {
        SCOPED_TRACE(lost == TSyncLost::Hold ? "hold" : "black");
        // The target outlives both rounds, so its count starts afresh in each.
        target.stops = 0;
        StartRemote(lost, 300ms);
        Send(Encode(kStart, 40, 1.0f, "x.fseq"));
        ASSERT_TRUE(Becomes([&] { return target.Playing(); }));
        // No packet follows the start, so the master counts as lost after 300 ms.
        ASSERT_TRUE(Becomes([&] { return remote->State().lost; }));
        if (lost == TSyncLost::Hold) {
            EXPECT_TRUE(target.Playing());
            const std::int64_t held = target.Frame();
            // 100 ms are four frames, so a clock still running would show a different frame.
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(target.Frame(), held);
        } else {
            EXPECT_FALSE(target.Playing());
            EXPECT_EQ(target.stops, 1);
        }
        Send(Encode(kSync, 300, 7.5f, "x.fseq"));
        // Playing alone proves nothing after a hold, where it was true all along; the lost flag
        // must have cleared too.
        ASSERT_TRUE(Becomes([&] { return target.Playing() && !remote->State().lost; }));
        EXPECT_NEAR(double(target.Frame()), 301, 3);
        // Ends this remote before the next round resets the target's count.
        remote.reset();
    }
}

TEST_F(SyncRemoteTest, CountsAndNamesBadPacketsAndPlaysOn) {
    StartRemote(TSyncLost::Hold);
    Send(Encode(kStart, 0, 0, "x.fseq"));
    ASSERT_TRUE(Becomes([&] { return target.Playing(); }));
    Bytes no_nul = Encode(kSync, 5, 0, "x.fseq");
    no_nul.back() = 'z';
    Bytes other_type = Encode(kSync, 5, 0, "x.fseq");
    other_type[4] = 3;
    // The show has 400 frames, 0 to 399, so frame 400 is the first past its end.
    const struct {
        Bytes packet;
        Msg named;
    } cases[] = {
        {Bytes{'F', 'P'}, Msg::SyncPacketShort},
        {Bytes{'X', 'P', 'P', 'D', 1, 0, 0}, Msg::SyncPacketWrongMagic},
        {no_nul, Msg::SyncPacketNoNul},
        {Encode(kSync, 400, 10.0f, "x.fseq"), Msg::SyncFramePastShow},
        {Encode(kSync, 5, 0, "missing.fseq"), Msg::SyncNoSuchShow},
        {Encode(kSync, 5, 0, "../x.fseq"), Msg::SyncPacketName},
    };
    // Starts at 1 for the start packet, which is counted but not bad; hence bad_packets is sent −
    // 1 below.
    std::uint64_t sent = 1;
    for (const auto& c : cases) {
        Send(c.packet);
        ++sent;
        // Waits for each packet in turn, since last_bad keeps only the latest fault.
        ASSERT_TRUE(Becomes([&] { return Packets() == sent; }));
        const TSyncState s = remote->State();
        ASSERT_TRUE(s.last_bad);
        EXPECT_EQ(s.last_bad->id(), c.named);
        EXPECT_EQ(s.bad_packets, sent - 1);
    }
    // Other control types and media are no fault, and nothing stopped the show.
    Send(other_type);
    Send(Encode(kSync, 5, 0, "song.mp3", 1));
    ASSERT_TRUE(Becomes([&] { return Packets() == sent + 2; }));
    EXPECT_EQ(remote->State().ignored_packets, 2u);
    EXPECT_EQ(remote->State().bad_packets, sent - 1);
    EXPECT_TRUE(target.Playing());
    EXPECT_EQ(target.stops, 0);
}

TEST_F(SyncRemoteTest, HearsAMasterOnTheGroup) {
    remote.emplace(TSyncRemoteSettings{.port = test::UnusedUdpPort()}, target);
    if (!remote->Notes().empty()) GTEST_SKIP() << remote->Notes().front();
    TSyncDestinations group;
    ASSERT_FALSE(ParseSyncDestinations("", remote->Port(), group));
    TSyncMaster master(group);
    // One call is enough, as it sends both the open and the start.
    master.Playing("x.pxg", 25, 1);
    if (master.State().send_errors > 0)
        GTEST_SKIP() << master.State().last_send_failure->Text(Language::English);
    EXPECT_TRUE(Becomes([&] { return target.Playing(); }, 3s));
}

TEST_F(SyncRemoteTest, FollowsOnlyTheMasterItIsGiven) {
    remote.emplace(TSyncRemoteSettings{.port = 0, .from = "127.0.0.2"}, target);
    // The packet comes from a loopback address other than the one asked for. It is counted, so the
    // wait ends, but it must not start the show.
    Send(Encode(kStart, 0, 0, "x.fseq"));
    ASSERT_TRUE(Becomes([&] { return Packets() == 1; }));
    EXPECT_FALSE(target.Playing());
    EXPECT_EQ(remote->State().ignored_packets, 1u);
}

}  // namespace
}  // namespace np
