// The show server's parts that need no running server: the request guard, the shows folder and
// the preview message.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <filesystem>
#include <string>

#include "server/preview_hub.h"
#include "server/request_guard.h"
#include "server/show_library.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/scene_fixtures.h"
#include "support/show_fixtures.h"

namespace np {
namespace {

using Verdict = TRequestScanner::Verdict;

// A GET whose head, blank line included, is `size` bytes long.
std::string HeadOfSize(std::size_t size) {
    std::string head = "GET / HTTP/1.1\r\nX-Pad: ";
    head += std::string(size - head.size() - 4, 'p');
    return head + "\r\n\r\n";
}

TEST(RequestScanner, JudgesEachRequestOfAConnectionByItsHead) {
    struct Case {
        const char* what;
        std::string stream;
        Verdict verdict;
    };
    const std::string big_head(TRequestScanner::kMaxHeadBytes + 10, 'a');
    const Case cases[] = {
        {"a GET", "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n", Verdict::kFine},
        {"a body at the limit", "POST /a HTTP/1.1\r\nContent-Length: 100\r\n\r\n", Verdict::kFine},
        {"a body above the limit", "POST /a HTTP/1.1\r\ncontent-length:  101 \r\n\r\n",
         Verdict::kBodyTooLarge},
        {"a huge announced body", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999\r\n\r\n",
         Verdict::kBodyTooLarge},
        {"a length that is no number", "POST /a HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n",
         Verdict::kMalformed},
        {"a negative length", "POST /a HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
         Verdict::kMalformed},
        {"a chunked body", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         Verdict::kLengthRequired},
        {"a WebSocket", "GET /api/preview HTTP/1.1\r\nUpgrade: websocket\r\n\r\n",
         Verdict::kPassThrough},
        {"a head without end", "GET /" + big_head, Verdict::kHeadTooLarge},
        // A head that ends exactly at the limit is taken; one byte further is too large, in
        // whatever pieces it comes.
        {"a head ending at the limit", HeadOfSize(TRequestScanner::kMaxHeadBytes), Verdict::kFine},
        {"a head ending past the limit", HeadOfSize(TRequestScanner::kMaxHeadBytes + 1),
         Verdict::kHeadTooLarge},
        {"a head ending three bytes past the limit", HeadOfSize(TRequestScanner::kMaxHeadBytes + 3),
         Verdict::kHeadTooLarge},
        // The second request's head is found after the first one's body, however it looks.
        {"a body that looks like a head, then a large request",
         "POST /a HTTP/1.1\r\nContent-Length: 40\r\n\r\n"
         "POST /b HTTP/1.1\r\nContent-Length: 999\r\n\r\n"
         "POST /c HTTP/1.1\r\nContent-Length: 101\r\n\r\n",
         Verdict::kBodyTooLarge},
        {"two small requests",
         "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"
         "POST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}",
         Verdict::kFine},
    };
    for (const Case& c : cases) {
        // Whole, and one byte at a time: the answer must not depend on how the bytes arrive.
        TRequestScanner whole(100);
        EXPECT_EQ(whole.Feed(c.stream), c.verdict) << c.what;
        TRequestScanner bytewise(100);
        Verdict last = Verdict::kFine;
        for (char ch : c.stream) last = bytewise.Feed(std::string_view(&ch, 1));
        EXPECT_EQ(last, c.verdict) << c.what << " (byte by byte)";
        for (const std::size_t step : {3u, 7u, 4096u}) {
            TRequestScanner pieces(100);
            const std::string_view stream = c.stream;
            for (std::size_t at = 0; at < stream.size(); at += step)
                last = pieces.Feed(stream.substr(at, step));
            EXPECT_EQ(last, c.verdict) << c.what << " (in pieces of " << step << ")";
        }
    }
}

TEST(RequestScanner, CountsTheHeadsThatWaitForContinue) {
    TRequestScanner scanner(100);
    scanner.Feed("POST /a HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    EXPECT_EQ(scanner.TakeContinues(), 1);
    EXPECT_EQ(scanner.TakeContinues(), 0);
    scanner.Feed("abcPOST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(scanner.TakeContinues(), 0);
}

TEST(RequestScanner, AVerdictStays) {
    TRequestScanner scanner(10);
    EXPECT_EQ(scanner.Feed("POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n"),
              Verdict::kBodyTooLarge);
    EXPECT_EQ(scanner.Feed("GET / HTTP/1.1\r\n\r\n"), Verdict::kBodyTooLarge);
}

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "server_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// What a client that sends `bytes` gets back from a guarded listener with no server behind it,
// and whether the listener closed the connection, within `seconds`.
std::pair<QByteArray, bool> Exchange(TGuardedTcpServer& listener, const QByteArray& bytes,
                                     double seconds) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    client.write(bytes);
    QByteArray got;
    bool closed = false;
    QObject::connect(&client, &QTcpSocket::disconnected, [&] { closed = true; });
    QElapsedTimer t;
    t.start();
    while (!closed && t.elapsed() < seconds * 1000) {
        App().processEvents(QEventLoop::AllEvents, 10);
        got += client.readAll();
    }
    return {got + client.readAll(), closed};
}

TEST(GuardedListener, ClosesQuietConnectionsAndRefusesLargeBodiesAlone) {
    App();
    TGuardedTcpServer listener(100, 300);
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    // Connections the HTTP server would take are only held here.
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (listener.hasPendingConnections()) listener.nextPendingConnection();
    });

    const auto [silent, silent_closed] = Exchange(listener, "", 2);
    EXPECT_TRUE(silent_closed);
    EXPECT_TRUE(silent.isEmpty());

    const auto [partial, partial_closed] = Exchange(listener, "GET /api/status HTTP/1.1\r\nHo", 2);
    EXPECT_TRUE(partial_closed);
    EXPECT_TRUE(partial.startsWith("HTTP/1.1 408 Request Timeout\r\n")) << partial.toStdString();
    EXPECT_TRUE(partial.endsWith("{\"error\":\"the request did not come in time\"}"));

    const auto [large, large_closed] =
        Exchange(listener, "POST /api/seek HTTP/1.1\r\nContent-Length: 101\r\n\r\n{", 0.25);
    EXPECT_TRUE(large_closed) << "refused before the idle time";
    EXPECT_TRUE(large.startsWith("HTTP/1.1 413 Payload Too Large\r\n")) << large.toStdString();
}

TShowSummary DescribeGrid(const std::string& path) {
    return ReadShowSummary(path, /*scene=*/false);
}

TEST(ShowLibrary, ListsOnlyShowFilesOfTheFolderAndResolvesOnlyTheirNames) {
    test::TempDir outside;
    const std::string secret = outside.Write("secret.pxg", test::FixtureGridFile(2, 1, 1));
    test::TempDir dir;
    dir.Write("b.pxg", test::FixtureGridFile(3, 2, 5));
    dir.Write("a.PXG", test::FixtureGridFile(1, 1, 1));
    dir.Write("notes.txt", {'h', 'i'});
    dir.Write("broken.pxg", {1, 2, 3});
    std::filesystem::create_directory(dir.path() / "sub");
    dir.Write("sub/deep.pxg", test::FixtureGridFile(1, 1, 1));
    std::filesystem::create_symlink(secret, dir.path() / "link.pxg");

    TShowLibrary library(QString::fromStdString(dir.path().string()), DescribeGrid);
    const std::vector<TShowEntry> list = library.List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "a.PXG");
    EXPECT_EQ(list[1].name, "b.pxg");
    EXPECT_EQ(list[1].frames, 3);
    EXPECT_EQ(list[1].rows, 2);
    EXPECT_EQ(list[1].cols, 5);
    EXPECT_FALSE(list[1].scene);
    EXPECT_EQ(list[1].file_size, std::int64_t(std::filesystem::file_size(dir.path() / "b.pxg")));
    EXPECT_EQ(list[2].name, "broken.pxg");
    EXPECT_FALSE(list[2].error.empty());

    EXPECT_EQ(library.Resolve("b.pxg"), (dir.path() / "b.pxg").string());
    for (const std::string& name : std::vector<std::string>{
             "link.pxg", "sub/deep.pxg", "./b.pxg",
             "../" + dir.path().filename().string() + "/b.pxg", (dir.path() / "b.pxg").string(),
             secret, "b%2epxg", "..%2fb.pxg", "notes.txt", "", "B.PXG", std::string("b.pxg\0x", 7)})
        EXPECT_EQ(library.Resolve(name), std::nullopt) << name;
}

long PeakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The list reads a show only as far as its header: a grid and a scene of 1 GiB of cells each
// (a few megabytes of file) are listed without taking their memory, and a grid beyond the cell
// budget says why it is not.
TEST(ShowLibrary, ListsShowsFromTheirHeadersAlone) {
    test::TempDir dir;
    const std::vector<std::uint8_t> frame(128 * 128 * 4, 0x20);
    dir.Write("big.pxg", test::RepeatedBodyFile(
                             kGridMagic, test::GridBody(16384, 128, 128, 1, 1, {}), frame, 16384));
    dir.Write("big.pxa", test::RepeatedBodyFile(
                             kSceneMagic, test::SceneBody(16384, 128, 128, {0, 0, 8, 8}, {}, {}),
                             frame, 16384, std::vector<std::uint8_t>{0, 0, 0, 0}));
    dir.Write("over.pxg", test::RepeatedBodyFile(
                              kGridMagic, test::GridBody(16385, 128, 128, 1, 1, {}), frame, 16385));
    const long before = PeakResidentMb();
    TShowLibrary library(QString::fromStdString(dir.path().string()), [](const std::string& path) {
        return ReadShowSummary(path, path.ends_with(".pxa"));
    });
    const std::vector<TShowEntry> list = library.List();
    EXPECT_LT(PeakResidentMb() - before, 200);
    ASSERT_EQ(list.size(), 3u);
    for (const TShowEntry& e : {list[0], list[1]}) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.error, "");
        EXPECT_EQ(e.frames, 16384);
        EXPECT_EQ(e.rows, 128);
        EXPECT_EQ(e.cols, 128);
    }
    EXPECT_TRUE(list[0].scene);
    EXPECT_FALSE(list[1].scene);
    EXPECT_EQ(list[2].name, "over.pxg");
    EXPECT_NE(list[2].error.find("Too many cells: 16,385 frames"), std::string::npos)
        << list[2].error;
}

TEST(ShowLibrary, RereadsAFileThatChanged) {
    test::TempDir dir;
    const std::string path = dir.Write("s.pxg", test::FixtureGridFile(2, 1, 1));
    TShowLibrary library(QString::fromStdString(dir.path().string()), DescribeGrid);
    EXPECT_EQ(library.List().at(0).frames, 2);
    dir.Write("s.pxg", test::FixtureGridFile(7, 2, 2));
    EXPECT_EQ(library.List().at(0).frames, 7);
}

TEST(PreviewMessage, IsAHeaderOfThreeWordsThenTheCellsAsRgb) {
    TPreviewFrame frame;
    frame.rows = 0x0102;
    frame.cols = 3;
    frame.frame = 70000;
    frame.rgb = {1, 2, 3, 4, 5, 6};
    const QByteArray m = EncodePreview(frame);
    const std::vector<std::uint8_t> expected = {0x02, 0x01, 0, 0, 3, 0, 0, 0, 0x70,
                                                0x11, 0x01, 0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::vector<std::uint8_t>(m.begin(), m.end()), expected);
}

}  // namespace
}  // namespace np
