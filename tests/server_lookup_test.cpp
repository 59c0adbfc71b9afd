// Lamp hosts looked up while the name server stops answering, in a network namespace of the
// test's own: a playing show's lamps keep their rate, and nothing that answers a client or the
// window waits for a lookup.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "server/player_thread.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/test_dns.h"
#include "support/udp_receiver.h"

namespace np {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TOutputSettings Ddp(const std::string& host, std::uint16_t port) {
    TOutputSettings s;
    s.protocol = TLampProtocol::Ddp;
    s.host = host;
    s.port = port;
    return s;
}

template <typename F>
Clock::duration Took(F&& run) {
    const auto start = Clock::now();
    run();
    return Clock::now() - start;
}

// The case: the name server answers for the lamp, then falls silent. Today every open
// looked the hosts up again under the player's lock: opening took as long as the lookup, the
// status waited for the lock, and the lamps went dark meanwhile.
TEST(LookupsUnderASilentNameServer, TheServersLampsKeepTheirRateAndNothingWaits) {
    if (!test::InDnsNamespace()) return;
    test::TempDir dir;
    const std::string show = dir.Write("show.pxg", test::FixtureGridFile(2000, 2, 2));
    test::UdpReceiver lamp, dark;
    test::TestDnsServer dns(std::map<std::string, std::string>{
        {"lamp.test", "127.0.0.1"}});  // dark.test is never answered
    TPlayerThread player(
        {Ddp("lamp.test", lamp.port()), Ddp("dark.test", dark.port())},
        [](TShowDocument& doc, const std::string& path) { doc.ReadGridFile(path); });
    for (const auto give_up = Clock::now() + 5s; dns.Answered() < 2 && Clock::now() < give_up;)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(dns.Answered(), 2) << "A and AAAA for lamp.test";
    dns.GoSilent();

    player.SetInterval(20);
    EXPECT_LT(Took([&] { player.Open(show, "show.pxg"); }), 1s) << "opening waits for no lookup";
    ASSERT_FALSE(lamp.Receive(1, 2s).empty()) << "the lamp plays";
    // Four seconds of play, past the resolver's timeout for dark.test, opening again and asking
    // for the status all the while.
    Clock::duration slowest_status{}, slowest_open{};
    const auto start = Clock::now();
    for (int i = 0; Clock::now() - start < 4s; ++i) {
        slowest_status = std::max(slowest_status, Took([&] { (void)player.State(); }));
        if (i % 10 == 9)
            slowest_open = std::max(slowest_open, Took([&] { player.Open(show, "show.pxg"); }));
        std::this_thread::sleep_for(100ms);
    }
    const auto played = Clock::now() - start;
    EXPECT_LT(slowest_status, 500ms);
    EXPECT_LT(slowest_open, 1s);
    const TPlaybackState state = player.State();
    player.Stop();
    const auto packets = lamp.Receive(100000, 500ms);
    // One packet a frame, 50 a second: a lamp held up by a lookup would miss a second or more.
    const auto due = std::size_t(played / 20ms);
    EXPECT_GE(packets.size(), due * 3 / 4) << "of " << due << " frames due";

    ASSERT_EQ(state.outputs.size(), 2u);
    EXPECT_EQ(state.outputs[0].lookup_error, "");
    EXPECT_EQ(state.outputs[0].send_errors, 0u);
    EXPECT_EQ(state.outputs[1].frames_sent, 0u);
    // Since the last open, every frame the lamp got the dark output skipped.
    EXPECT_GT(state.outputs[0].frames_sent, 0u);
    EXPECT_NEAR(double(state.outputs[1].frames_skipped), double(state.outputs[0].frames_sent), 2);
    EXPECT_EQ(state.outputs[1].lookup_error, "主机“dark.test”：名称服务器3秒内没有应答");
    EXPECT_TRUE(dark.Receive(1, 100ms).empty());
}

// A lookup that is still on its way when asked for an answer is told as such after the
// timeout, and its answer is taken when it comes.
TEST(LookupsUnderASilentNameServer, TheResolverSaysWhatItKnowsAndNeverWaitsToSayIt) {
    if (!test::InDnsNamespace()) return;
    test::TestDnsServer dns(std::map<std::string, std::string>{{"lamp.test", "127.0.0.1"}});
    THostResolver resolver(1s);
    const THostKey lamp{"lamp.test", 4048, false}, dark{"dark.test", 4048, false},
        figures{"127.0.0.1", 4048, false}, nowhere{std::string(64, 'a') + ".test", 4048, false};
    resolver.Want({lamp, dark, figures, nowhere});
    EXPECT_EQ(resolver.Find(figures).state, TLookupState::Resolved) << "no server asked";
    EXPECT_EQ(resolver.Await(lamp).state, TLookupState::Resolved);
    EXPECT_EQ(resolver.Await(nowhere).state, TLookupState::Failed);
    TLookup answer;
    EXPECT_LT(Took([&] { answer = resolver.Find(dark); }), 100ms);
    EXPECT_EQ(answer.state, TLookupState::Pending);
    EXPECT_LT(Took([&] { answer = resolver.Await(dark); }), 1500ms);
    EXPECT_EQ(answer.state, TLookupState::Unanswered);
    EXPECT_EQ(answer.Why(Language::English),
              "host 'dark.test': the name server has not answered within 1 s");
    // The outputs change: a name still wanted keeps its answer without a new query.
    const int asked = dns.Answered();
    resolver.Keep({lamp});
    EXPECT_EQ(resolver.Find(lamp).state, TLookupState::Resolved);
    EXPECT_EQ(dns.Answered(), asked);
}

// A controller whose name is not known yet (switched on after the show started) is asked for
// again, and found, while it is still wanted.
TEST(LookupsUnderASilentNameServer, ANameThatDidNotResolveIsAskedForAgainLater) {
    if (!test::InDnsNamespace()) return;
    test::TestDnsServer dns(std::map<std::string, std::string>{{"late.test", ""}});
    THostResolver resolver(1s, 300ms);
    const THostKey late{"late.test", 4048, false};
    const TLookup answer = resolver.Await(late);
    EXPECT_EQ(answer.state, TLookupState::Failed);
    EXPECT_EQ(answer.Why(Language::English),
              "host 'late.test' does not resolve (Name or service not known)");
    dns.Set("late.test", "127.0.0.1");
    EXPECT_EQ(resolver.Find(late).state, TLookupState::Failed) << "asked again only later";
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(resolver.Find(late).state, TLookupState::Failed) << "the old answer until the new";
    EXPECT_EQ(resolver.Await(late).state, TLookupState::Resolved);
}

}  // namespace
}  // namespace np
