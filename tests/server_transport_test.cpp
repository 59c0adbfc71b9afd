// The show server's transport against clients that misbehave on purpose: `neonplay-cli serve`
// (and, for the time limits, its listener in this process with short times) over real sockets.
// Each case bounds what one client may cost: the server's memory, its descriptors, the time a
// connection is held.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/http_listener.h"
#include "server/player_thread.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/http_client.h"
#include "support/raw_connection.h"

namespace np {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::RawConnection;
using test::ShowServerProcess;

// More than any well-behaved request of the API could make the server hold.
constexpr std::size_t kMemoryAllowanceKib = 64 * 1024;

int StatusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

// Lets this process open `count` more descriptors for its clients.
void AllowDescriptors(std::size_t count) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < count + 100) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, count + 100);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ShowServerTransport, RefusesBodiesAndHeadsBeyondTheLimitsBeforeHoldingThem) {
    ShowServerProcess open(NEONPLAY_CLI_PATH, {});
    ShowServerProcess guarded(NEONPLAY_CLI_PATH, {"--token", "T0ken"});
    ASSERT_TRUE(open.up() && guarded.up()) << open.Output() << guarded.Output();
    const std::string mib(64 * 1024, 'x');
    std::string lf_piece(16 * 1024 - 4, 'x');
    lf_piece += "\r\n\r\n";
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    std::string pad_line = "X-Pad: " + std::string(1000, 'p') + "\r\n";

    struct Case {
        const char* what;
        const ShowServerProcess& server;
        std::string head, piece;
        std::size_t budget;
        std::string tail;
        std::vector<int> statuses;  // any of these
    };
    const std::size_t kFlood = 512u << 20;
    const Case cases[] = {
        {"an Upgrade that is no WebSocket, then a huge body",
         open,
         "POST /api/seek HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n"
         "Content-Length: 1430000000\r\n\r\n",
         mib,
         kFlood,
         "",
         {413}},
        {"a head of bare line feeds, CRLFCRLF in the body every 16 KB",
         open,
         "POST /api/seek HTTP/1.1\nHost: 127.0.0.1\nContent-Length: 1430000000\n\n",
         lf_piece,
         kFlood,
         "",
         {400, 413}},
        {"a chunked body after an Upgrade",
         open,
         "POST /api/seek HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: x\r\nTransfer-Encoding: "
         "chunked\r\n\r\n",
         chunk,
         kFlood,
         "",
         {411}},
        {"a 100 KB head after an Upgrade",
         open,
         "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: x\r\n",
         pad_line,
         100 * 1024,
         "\r\n",
         {431}},
        {"a huge body without the token",
         guarded,
         "POST /api/open HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: x\r\nContent-Length: "
         "1020000000\r\n\r\n",
         mib,
         kFlood,
         "",
         {401, 413}},
    };
    for (const Case& c : cases) {
        const std::size_t before = c.server.ResidentKib();
        const Clock::time_point start = Clock::now();
        RawConnection client(c.server.port());
        const RawConnection::Flood flood = client.SendFlood(c.head, c.piece, c.budget, c.tail);
        const std::size_t during = c.server.ResidentKib();
        const int status = StatusOf(flood.answer);
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
            << c.what << ": " << flood.answer.substr(0, 200);
        EXPECT_NE(flood.answer.find("{\"error\":"), std::string::npos) << c.what;
        // What the kernel buffers on loopback, not what the server reads.
        EXPECT_LT(flood.sent, std::size_t(64u << 20)) << c.what;
        EXPECT_LT(during, before + kMemoryAllowanceKib)
            << c.what << ": " << before << " KiB before";
        EXPECT_TRUE(client.ClosedWithin(3000)) << c.what;
        EXPECT_LT(SecondsSince(start), 10.0) << c.what;
    }
    // The server is still there for everyone else.
    EXPECT_EQ(test::Get(open.port(), "/api/status").status, 200);
}

// A GET of /api/status whose head, blank line included, is `size` bytes long.
std::string HeadOfSize(std::size_t size) {
    std::string head = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
    head += std::string(size - head.size() - 4, 'p');
    return head + "\r\n\r\n";
}

std::string Seek(std::size_t body_size, const std::string& extra = {}) {
    return "POST /api/seek HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
           "Content-Length: " + std::to_string(body_size) + "\r\n\r\n" +
           std::string(body_size, ' ');
}

// The statuses of the answers in `stream`, in order.
std::vector<int> Statuses(const std::string& stream) {
    std::vector<int> out;
    for (std::size_t at = stream.find("HTTP/1.1 "); at != std::string::npos;
         at = stream.find("HTTP/1.1 ", at + 1))
        out.push_back(std::stoi(stream.substr(at + 9, 3)));
    return out;
}

TEST(ShowServerTransport, JudgesEachRequestOfAConnectionAtTheExactLimits) {
    ShowServerProcess server(NEONPLAY_CLI_PATH, {});
    ASSERT_TRUE(server.up()) << server.Output();
    struct Case {
        const char* what;
        std::string stream;
        std::vector<int> statuses;
        std::string error;  // a part of the last error
    };
    const Case cases[] = {
        {"a head ending at the limit", HeadOfSize(kMaxRequestHead), {200}, ""},
        {"a head ending past the limit",
         HeadOfSize(kMaxRequestHead + 1),
         {431},
         "the request head is too long"},
        // An empty body is no JSON object's fault; a body of spaces is read and judged.
        {"a body at the limit", Seek(std::size_t(kMaxRequestBody)), {400}, "'frame' is missing"},
        {"a body past the limit",
         Seek(std::size_t(kMaxRequestBody) + 1),
         {413},
         "the request body is too large"},
        {"a length that is no number",
         "POST /api/seek HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1e3\r\n\r\n",
         {400},
         "the body length is not a number"},
        {"a negative length",
         "POST /api/seek HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -5\r\n\r\n",
         {400},
         "the body length is not a number"},
        {"two lengths that disagree",
         "POST /api/seek HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n"
         "Content-Length: 3\r\n\r\n{} ",
         {400},
         ""},
        {"a chunked body",
         "POST /api/seek HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
         "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         {411},
         "a request body needs a length"},
        // The next head is found after the body, however the body looks.
        {"a body that looks like a head, then a large request",
         "POST /api/seek HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 40\r\n\r\n"
         "POST /b HTTP/1.1\r\nContent-Length: 99\r\n\r\n" +
             Seek(std::size_t(kMaxRequestBody) + 1),
         {400, 413},
         "the request body is too large"},
        {"two requests at once", HeadOfSize(100) + HeadOfSize(200), {200, 200}, ""},
    };
    for (const Case& c : cases) {
        // Whole, and cut into pieces: the answers must not depend on how the bytes arrive.
        for (const std::size_t piece : {c.stream.size(), std::size_t(7), std::size_t(1000)}) {
            RawConnection client(server.port());
            for (std::size_t at = 0; at < c.stream.size() && !client.closed(); at += piece)
                if (!client.Send(c.stream.substr(at, piece))) break;
            std::string answers;
            while (Statuses(answers).size() < c.statuses.size() && !client.closed()) {
                const std::string more = client.Receive(3000, "}");
                if (more.empty()) break;
                answers += more;
            }
            EXPECT_EQ(Statuses(answers), c.statuses) << c.what << " in pieces of " << piece;
            EXPECT_NE(answers.find(c.error), std::string::npos) << c.what << ": " << answers;
        }
    }
}

TEST(ShowServerTransport, AnswersExpectContinueBeforeTheBodyComes) {
    ShowServerProcess server(NEONPLAY_CLI_PATH, {});
    ASSERT_TRUE(server.up()) << server.Output();
    RawConnection client(server.port());
    ASSERT_TRUE(
        client.Send("POST /api/loop HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                    "Content-Length: 12\r\n\r\n"));
    EXPECT_EQ(client.Receive(2000, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(client.Send(R"({"on": true})"));
    const std::string answer = client.Receive(2000, "}");
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_NE(answer.find("\"loop\":true"), std::string::npos) << answer;
}

TEST(ShowServerTransport, ClosesTheConnectionAfterTheReplyWhenTheClientAsksOrSpeaksHttp10) {
    ShowServerProcess server(NEONPLAY_CLI_PATH, {});
    ASSERT_TRUE(server.up()) << server.Output();
    struct Case {
        const char* what;
        std::string request;
        bool kept;
    };
    const Case cases[] = {
        {"Connection: close",
         "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", false},
        {"HTTP/1.0", "GET /api/status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", false},
        {"HEAD over HTTP/1.0", "HEAD / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", false},
        {"HTTP/1.0 asking to keep it",
         "GET /api/status HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n", true},
        {"HTTP/1.1", "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        RawConnection client(server.port());
        ASSERT_TRUE(client.Send(c.request)) << c.what;
        const Clock::time_point start = Clock::now();
        const std::string answer = client.Receive(c.kept ? 1000 : 3000);
        EXPECT_EQ(StatusOf(answer), 200) << c.what << ": " << answer;
        EXPECT_EQ(client.closed(), !c.kept) << c.what;
        if (!c.kept) {
            EXPECT_LT(SecondsSince(start), 2.0) << c.what;
            EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.what;
        } else {
            // A kept connection answers the next request too.
            ASSERT_TRUE(client.Send(c.request)) << c.what;
            EXPECT_EQ(StatusOf(client.Receive(1000)), 200) << c.what;
        }
    }
}

TEST(ShowServerTransport, ConnectionsBeyondThePerAddressCapMakeRoomOldestIdleFirst) {
    ShowServerProcess server(NEONPLAY_CLI_PATH, {});
    ASSERT_TRUE(server.up()) << server.Output();
    constexpr std::size_t kHeld = kMaxConnectionsPerAddress + 50;
    AllowDescriptors(kHeld);
    // One client part-way through a request, then a crowd of idle ones from the same address.
    RawConnection half(server.port(), "127.0.0.9");
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (std::size_t i = 0; i < kMaxConnectionsPerAddress; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.9"));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    ASSERT_TRUE(half.Send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX"));
    std::this_thread::sleep_for(200ms);
    for (std::size_t i = kMaxConnectionsPerAddress; i < kHeld; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.9"));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    // The oldest idle ones went, the half request and the newest stayed.
    for (std::size_t i = 0; i < kHeld - kMaxConnectionsPerAddress + 1; ++i)
        EXPECT_TRUE(idle[i]->ClosedWithin(2000)) << "connection " << i;
    for (std::size_t i = kHeld - 10; i < kHeld; ++i)
        EXPECT_FALSE(idle[i]->ClosedWithin(10)) << "connection " << i;
    ASSERT_TRUE(half.Send("-Half: 1\r\n\r\n"));
    EXPECT_EQ(StatusOf(half.Receive(2000)), 200);
    // Another address is not held back by the crowd.
    EXPECT_EQ(test::Get(server.port(), "/api/status").status, 200);
}

TEST(ShowServerTransport, AServerOutOfDescriptorsStillTakesNewClients) {
    // The server under a hard limit of 300 open files, as a service manager might set it.
    test::TempDir bin;
    const std::string wrapper = bin.Write("serve-300", [] {
        const std::string script =
            "#!/bin/sh\nulimit -n 300 && exec \"" + std::string(NEONPLAY_CLI_PATH) + "\" \"$@\"\n";
        return std::vector<std::uint8_t>(script.begin(), script.end());
    }());
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    ShowServerProcess server(wrapper, {});
    ASSERT_TRUE(server.up()) << server.Output();
    // More idle clients than it has descriptors, from many addresses so that no cap for one
    // address stands in for the total one.
    constexpr std::size_t kHeld = 400;
    AllowDescriptors(kHeld);
    const Clock::time_point start = Clock::now();
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (std::size_t i = 0; i < kHeld; ++i) {
        const std::string from = "127.0.1." + std::to_string(1 + i % 200);
        idle.push_back(std::make_unique<RawConnection>(server.port(), from.c_str()));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    // Every newcomer is still answered, at the cost of the longest idle.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(test::Get(server.port(), "/api/status").status, 200) << i;
    // While the crowd is still there: not once the idle time has let it go.
    EXPECT_LT(SecondsSince(start), 10.0);
    EXPECT_TRUE(idle.front()->ClosedWithin(2000));
    EXPECT_FALSE(idle.back()->ClosedWithin(10));
}

TEST(ShowServerTransport, AnswersRequestsOfManyClientsAtOnceOnItsWorkers) {
    test::TempDir shows;
    shows.Write("a.pxg", test::FixtureGridFile(30, 3, 4));
    shows.Write("b.pxg", test::FixtureGridFile(5, 2, 2));
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path().string()});
    ASSERT_TRUE(server.up()) << server.Output();
    // Listing, opening and asking the status at once, from several clients: each answer is
    // whole and right, however the workers interleave.
    std::vector<std::thread> clients;
    std::atomic<int> wrong{0};
    for (int c = 0; c < 6; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 15; ++i) {
                const std::uint16_t port = server.port();
                const test::HttpReply shown = test::Get(port, "/api/shows");
                const test::HttpReply opened = test::Post(
                    port, "/api/open", c % 2 ? R"({"name": "a.pxg"})" : R"({"name": "b.pxg"})");
                const test::HttpReply status = test::Get(port, "/api/status");
                if (shown.status != 200 || shown.body.find("\"b.pxg\"") == std::string::npos ||
                    opened.status != 200 || status.status != 200 ||
                    status.body.find("\"playing\":true") == std::string::npos)
                    ++wrong;
            }
        });
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(server.running());
}

TEST(ShowServerPreviewSocket, DropsAClientThatFloodsPingsAndNeverReads) {
    ShowServerProcess server(NEONPLAY_CLI_PATH, {});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::size_t before = server.ResidentKib();
    RawConnection client(server.port());
    ASSERT_TRUE(client.Send(test::PreviewHandshake(server.port())));
    const std::string hello = client.Receive(500);
    ASSERT_EQ(StatusOf(hello), 101) << hello;
    std::string pings;
    for (int i = 0; i < 256; ++i) pings += test::ClientFrame(0x9, std::string(125, 'p'));
    const Clock::time_point start = Clock::now();
    const RawConnection::Flood flood = client.SendFlood("", pings, std::size_t(1) << 30);
    EXPECT_LT(server.ResidentKib(), before + kMemoryAllowanceKib);
    EXPECT_TRUE(client.ClosedWithin(kPreviewStallLimit.count() * 1000 + 3000));
    EXPECT_LT(flood.sent, std::size_t(256u << 20));
    EXPECT_LT(SecondsSince(start), 15.0);
    EXPECT_EQ(test::Get(server.port(), "/api/status").status, 200);
}

TEST(ShowServerPreviewSocket, DropsAClientThatStopsReadingTheFrames) {
    test::TempDir shows;
    shows.Write("big.pxg", test::FixtureGridFile(20, 300, 300));  // 270 KB a message
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path().string()});
    ASSERT_TRUE(server.up()) << server.Output();
    ASSERT_EQ(test::Post(server.port(), "/api/loop", R"({"on": true})").status, 200);
    ASSERT_EQ(test::Post(server.port(), "/api/open", R"({"name": "big.pxg"})").status, 200);
    const std::size_t before = server.ResidentKib();
    RawConnection client(server.port());
    ASSERT_TRUE(client.Send(test::PreviewHandshake(server.port())));
    ASSERT_EQ(StatusOf(client.Receive(2000, "\r\n\r\n")), 101);
    // Read nothing while the show plays on: the buffers between fill up, and then the next
    // message waits for good.
    std::this_thread::sleep_for(kPreviewStallLimit + 3s);
    EXPECT_LT(server.ResidentKib(), before + kMemoryAllowanceKib);
    // What was under way still comes, then the end.
    EXPECT_TRUE(client.ClosedWithin(3000));
    EXPECT_TRUE(server.running());
}

TEST(ShowServerPreviewSocket, RefusesUnmaskedClientFramesWithAProtocolError) {
    ShowServerProcess server(NEONPLAY_CLI_PATH, {});
    ASSERT_TRUE(server.up()) << server.Output();
    RawConnection client(server.port());
    ASSERT_TRUE(client.Send(test::PreviewHandshake(server.port())));
    const std::string hello = client.Receive(500);
    ASSERT_EQ(StatusOf(hello), 101) << hello;
    ASSERT_TRUE(client.Send(test::ClientFrame(0x1, "hello", false)));
    std::string got;
    for (int i = 0; i < 30 && !client.closed(); ++i) got += client.Receive(100);
    // Past any preview message: a close frame carrying 1002.
    const std::size_t close = got.find(std::string("\x88\x02\x03\xEA", 4));
    EXPECT_NE(close, std::string::npos);
    EXPECT_TRUE(client.closed());
}

// The listener of the server with a short request time, over a real player without a show.
class ShortTimeListener : public ::testing::Test {
  protected:
    static constexpr auto kTimeout = 600ms;
    TPlayerThread player{
        {}, [](TShowDocument& doc, const std::string& path) { doc.ReadGridFile(path); }};
    THttpListener listener{{[](const TApiRequest&) {
                                return TApiReply::Json({{"ok", true}});
                            },
                            [](const TApiRequest&) { return std::optional<TApiReply>(); }},
                           player,
                           {kTimeout, kMaxConnections, kMaxConnectionsPerAddress}};
    std::uint16_t port = listener.Listen("127.0.0.1", 0);
};

TEST_F(ShortTimeListener, AWholeRequestIsDueInTimeHoweverItsBytesTrickleIn) {
    struct Case {
        const char* what;
        std::string opening;  // sent at once
        std::string trickle;  // then a byte every 100 ms
        int status;           // of the answer, 0 for none
    };
    const Case cases[] = {
        {"a silent connection", "", "", 0},
        {"half a head", "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX", "", 408},
        {"a head a byte at a time", "GET /api/status HTTP/1.1\r\n", std::string(100, 'X'), 408},
        {"an Upgrade head, then a body a byte at a time",
         "POST /api/seek HTTP/1.1\r\nUpgrade: x\r\nContent-Length: 100\r\n\r\n",
         std::string(100, '{'), 408},
    };
    for (const Case& c : cases) {
        RawConnection client(port);
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(client.Send(c.opening)) << c.what;
        std::string answer;
        for (char byte : c.trickle) {
            if (client.closed() || !client.Send(std::string(1, byte))) break;
            answer += client.Receive(100);
        }
        answer += client.Receive(3000);
        EXPECT_TRUE(client.closed()) << c.what;
        EXPECT_EQ(StatusOf(answer), c.status) << c.what << ": " << answer;
        if (c.status == 408) {
            EXPECT_NE(answer.find("{\"error\":\"the request did not come in time\",\"message\":\"请求没有按时到达\"}"),
                      std::string::npos)
                << c.what;
        }
        EXPECT_LT(SecondsSince(start), std::chrono::duration<double>(kTimeout).count() + 1.0)
            << c.what;
    }
}

TEST_F(ShortTimeListener, TheTimeCountsFromTheLastExchange) {
    RawConnection client(port);
    const std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Requests within the time each keep the connection for another while.
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(kTimeout / 2);
        ASSERT_TRUE(client.Send(request)) << i;
        EXPECT_EQ(StatusOf(client.Receive(300, "\"ok\":true}")), 200) << i;
    }
    EXPECT_FALSE(client.closed());
    EXPECT_TRUE(client.ClosedWithin(int(kTimeout.count()) + 1000));
}

}  // namespace
}  // namespace np
