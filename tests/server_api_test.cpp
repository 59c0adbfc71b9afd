// The show server as a client sees it: `neonplay-cli serve` on a free loopback port, spoken to
// over real HTTP and WebSocket connections.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWebSocket>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <thread>
#include <utility>

#include "export/fseq_writer.h"
#include "output/packet_frame.h"
#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/http_client.h"
#include "support/lamp_frame_tally.h"
#include "support/udp_receiver.h"

namespace np {
namespace {

using test::Get;
using test::JsonField;
using test::Post;
using test::ShowServerProcess;
using test::StatusBecomes;
using test::StatusBody;

// The shape of a.pxg, which most of the tests play. The same numbers stand as plain text in
// expected replies, such as "cols":4, "frames":40 and "1 to 40", so changing a constant means
// changing those strings as well.
constexpr std::int32_t kFrames = 40, kRows = 3, kCols = 4;

// A shows folder with two grids, a file that is no show and a sub-folder; a show outside it.
struct ShowsFolder {
    // A folder of its own beside the served one. The request for "../<its name>/secret.pxg" built
    // in the refusal test points at a real show only as long as both temporary folders have the
    // same parent.
    test::TempDir outside;
    test::TempDir dir;
    ShowsFolder() {
        outside.Write("secret.pxg", test::FixtureGridFile(2, 1, 1));
        dir.Write("a.pxg", test::FixtureGridFile(kFrames, kRows, kCols));
        dir.Write("b.pxg", test::FixtureGridFile(5, 2, 2));
        dir.Write("readme.txt", {'x'});
        // Ten bytes that are no grid file. The listing test expects "fileSize":10 for it, so the
        // text and that number belong together.
        dir.Write("broken.pxg", {'n', 'o', 't', ' ', 'a', ' ', 's', 'h', 'o', 'w'});
        // Created before sub/c.pxg is written, so that the file has a directory to land in.
        std::filesystem::create_directory(dir.path() / "sub");
        dir.Write("sub/c.pxg", test::FixtureGridFile(1, 1, 1));
    }
    std::string path() const { return dir.path().string(); }
};

// Gives the 1-based frame of a status reply, or -1 when the reply has no such field, which fails
// the tests for a given frame. The field has to hold a number when it is there: std::stoi throws
// on text such as null.
int FrameOf(const std::string& status) {
    const std::string field = JsonField(status, "frame");
    return field.empty() ? -1 : std::stoi(field);
}

// Walks one server through a whole session: list, open, drive by command, play to the end, loop.
// Each part starts from the state the part before left behind, so the blocks cannot be reordered
// or run alone.
TEST(ShowServerApi, ListsOpensAndDrivesAShow) {
    ShowsFolder shows;
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path()});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();

    const test::HttpReply list = Get(port, "/api/shows");
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(list.headers.at("content-type"), "application/json");
    // Reads the real size from disk, so the expected listing stays right when the fixture's file
    // format grows or shrinks.
    const auto size = [&](const char* name) {
        return std::to_string(std::filesystem::file_size(shows.dir.path() / name));
    };
    // In name order, only the folder's own show files; one that cannot be read says why.
    const std::size_t a = list.body.find("{\"cols\":4,\"fileSize\":" + size("a.pxg") +
                                         ",\"frames\":40,\"kind\":\"grid\",\"name\":\"a.pxg\","
                                         "\"rows\":3}");
    // Matched from its second key on, because the object opens with an "error" key whose wording
    // is not fixed here; the opening is checked separately below. It carries no cols, frames or
    // rows, since nothing could be read from the file.
    const std::size_t broken =
        list.body.find("\"fileSize\":10,\"kind\":\"grid\",\"name\":\"broken.pxg\"}");
    const std::size_t b = list.body.find("{\"cols\":2,\"fileSize\":" + size("b.pxg") +
                                         ",\"frames\":5,\"kind\":\"grid\",\"name\":\"b.pxg\","
                                         "\"rows\":2}");
    EXPECT_TRUE(a != std::string::npos && broken != std::string::npos && b != std::string::npos &&
                a < b && b < broken)
        << list.body;
    EXPECT_NE(list.body.find("{\"error\":\""), std::string::npos) << list.body;
    // A plain search of the whole body, so "c.pxg" would also catch "sub/c.pxg". Sub-folders are
    // neither listed nor searched.
    for (const char* absent : {"readme", "sub", "secret", "c.pxg"})
        EXPECT_EQ(list.body.find(absent), std::string::npos) << absent;

    // JsonField hands back the value as it stands in the JSON text: null and false are bare words,
    // and a string keeps its quotes, as in "\"a.pxg\"" further down.
    const std::string idle = StatusBody(port);
    EXPECT_EQ(JsonField(idle, "show"), "null");
    EXPECT_EQ(JsonField(idle, "playing"), "false");

    // Opening plays from the first frame; the interval is slow enough to watch.
    ASSERT_EQ(Post(port, "/api/speed", R"({"interval": 100})").status, 200);
    // The speed was accepted before any show was open, and opening keeps it. At 100 ms a frame the
    // 40 frames last about four seconds, long enough to see the show reach frame 3 while it plays.
    const test::HttpReply opened = Post(port, "/api/open", R"({"name": "a.pxg"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(JsonField(opened.body, "show"), "\"a.pxg\"");
    EXPECT_EQ(JsonField(opened.body, "kind"), "\"grid\"");
    EXPECT_EQ(JsonField(opened.body, "frameCount"), "40");
    EXPECT_EQ(JsonField(opened.body, "playing"), "true");
    EXPECT_TRUE(StatusBecomes(port, [](const std::string& s) { return FrameOf(s) >= 3; }));

    // One command and the single status field it should change. A command answers with the new
    // status, so the field is read from the reply itself and no second request can fall between.
    struct Step {
        const char* path;
        const char* body;
        const char* field;
        const char* value;
    };
    // The stop has to come first: with the show at rest, the frame in a later reply is the one
    // just asked for and not one that playback has moved on to. The last rows also set up what
    // follows: interval 25, multiplier 3, loop off. Turning the outputs off is accepted even
    // though none are configured.
    const Step steps[] = {
        {"/api/stop", "", "playing", "false"},
        {"/api/seek", R"({"frame": 17})", "frame", "17"},
        {"/api/last", "{}", "frame", "40"},
        {"/api/first", "", "frame", "1"},
        {"/api/seek", R"({"frame": 40})", "frame", "40"},
        {"/api/loop", R"({"on": true})", "loop", "true"},
        {"/api/speed", R"({"interval": 30})", "interval", "30"},
        // The window's ranges: 20 … 1000 ms, multiplier 1 … 8.
        {"/api/speed", R"({"interval": 5})", "interval", "20"},
        {"/api/speed", R"({"interval": 99999})", "interval", "1000"},
        {"/api/speed", R"({"multiplier": 12})", "multiplier", "8"},
        {"/api/speed", R"({"multiplier": 0})", "multiplier", "1"},
        {"/api/speed", R"({"interval": 25, "multiplier": 3})", "multiplier", "3"},
        {"/api/loop", R"({"on": false})", "loop", "false"},
        {"/api/outputs", R"({"enabled": false})", "outputsEnabled", "false"},
    };
    for (const Step& step : steps) {
        const test::HttpReply reply = Post(port, step.path, step.body);
        EXPECT_EQ(reply.status, 200) << step.path << " " << step.body << ": " << reply.body;
        EXPECT_EQ(JsonField(reply.body, step.field), step.value) << step.path << " " << step.body;
    }

    // Played with multiplier 3 and no loop, the show ends on its last frame and stops.
    ASSERT_EQ(Post(port, "/api/play", "").status, 200);
    // Both facts must hold in one and the same status. A show that is merely passing frame 40, or
    // one that stopped early, does not count.
    EXPECT_TRUE(StatusBecomes(port, [](const std::string& s) {
        return JsonField(s, "playing") == "false" && FrameOf(s) == kFrames;
    }));
    // Looping, it wraps to the first frame and plays on.
    ASSERT_EQ(Post(port, "/api/loop", R"({"on": true})").status, 200);
    ASSERT_EQ(Post(port, "/api/play", "").status, 200);
    // Keeps the lowest frame seen over successive polls, because no single status can show a wrap.
    // If the polls read 40, 5 and 33, the lowest falls from 40 to 5 and the third poll, above 30
    // with a lowest under 10, ends the wait.
    int lowest_after_end = kFrames;
    EXPECT_TRUE(StatusBecomes(port, [&](const std::string& s) {
        lowest_after_end = std::min(lowest_after_end, FrameOf(s));
        return lowest_after_end < 10 && FrameOf(s) > 30;
    }));
    EXPECT_EQ(JsonField(StatusBody(port), "playing"), "true");
}

// An FSEQ sequence in the folder is listed with its near-square grid, and plays its channels
// to the lamps as they are.
TEST(ShowServerSequences, ListsASequenceAndSendsItsChannels) {
    ShowsFolder shows;
    constexpr std::uint32_t kSequenceFrames = 6, kChannels = 18;  // 6 cells: 3 x 2
    {
        // The braces around this block end the writer's life before the server is started, so the
        // folder holds a complete file when it is listed.
        TFseqWriterSettings s;
        s.frame_count = kSequenceFrames;
        s.channels = kChannels;
        TFseqWriter writer((shows.dir.path() / "s.fseq").string(), s);
        for (std::uint32_t f = 0; f < kSequenceFrames; ++f) {
            std::vector<std::uint8_t> frame(kChannels);
            // Frame f holds the values f * 40 + 1 to f * 40 + 18. The largest is 5 * 40 + 18 =
            // 218, so nothing wraps in a byte, and no value is 0, so an all-zero packet can only
            // be the black one after the end. More frames or channels would break one or the
            // other.
            for (std::uint32_t c = 0; c < kChannels; ++c) frame[c] = std::uint8_t(f * 40 + c + 1);
            writer.AddFrame(frame);
        }
        writer.Finish();
    }
    // Opened before the outputs file is written, because the file has to name the port this
    // receiver got.
    test::UdpReceiver lamps;
    const std::string outputs = shows.dir.Write("lamps.json", [&] {
        const std::string json = R"({"outputs": [{"protocol": "ddp", "host": "127.0.0.1", )"
                                 R"("port": )" +
                                 std::to_string(lamps.port()) + "}]}";
        return std::vector<std::uint8_t>(json.begin(), json.end());
    }());
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path(), "--outputs", outputs});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    const test::HttpReply list = Get(port, "/api/shows");
    EXPECT_NE(list.body.find(",\"frames\":6,\"kind\":\"fseq\",\"name\":\"s.fseq\","),
              std::string::npos)
        << list.body;
    EXPECT_NE(list.body.find("{\"cols\":3,"), std::string::npos) << list.body;

    ASSERT_EQ(Post(port, "/api/speed", R"({"interval": 30})").status, 200);
    const test::HttpReply opened = Post(port, "/api/open", R"({"name": "s.fseq"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(JsonField(opened.body, "frameCount"), "6");
    // Gathers packets up to and including the first whose data is all zero, which is the black
    // frame sent when the show ends. The data starts after DDP's 10-byte header.
    const auto packets = lamps.ReceiveThrough(
        [](const test::UdpReceiver::Packet& p) {
            return std::all_of(p.begin() + 10, p.end(), [](std::uint8_t v) { return v == 0; });
        },
        std::chrono::seconds(30));
    ASSERT_GE(packets.size(), 2u);
    int previous = -1;
    // Leaves out the final packet, which is the black one.
    for (std::size_t p = 0; p + 1 < packets.size(); ++p) {
        ASSERT_EQ(packets[p].size(), std::size_t(10 + kChannels)) << p;
        // Finds the frame from the first channel: 81 gives (81 - 1) / 40 = 2. The integer division
        // matches the step of 40 used when the file was written.
        const int f = (packets[p][10] - 1) / 40;
        // Greater than, and not exactly one more, because a slow sender may drop a frame in
        // between. Repeats and steps backwards still fail.
        ASSERT_GT(f, previous) << "packet " << p;
        previous = f;
        for (std::uint32_t c = 0; c < kChannels; ++c)
            ASSERT_EQ(packets[p][10 + c], std::uint8_t(f * 40 + c + 1)) << "packet " << p;
    }
    EXPECT_EQ(previous, int(kSequenceFrames) - 1);
}

// Sends bad requests to a server that is playing and checks the status code, the English error and
// the Chinese message of the refusals. The show is left looping underneath, and the last lines
// confirm that none of the requests disturbed it.
TEST(ShowServerApi, RefusesBadRequestsWithOneClearErrorAndPlaysOn) {
    ShowsFolder shows;
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path()});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();

    // Without a show, commands conflict with the state.
    for (const char* path : {"/api/play", "/api/stop", "/api/first", "/api/last"}) {
        const test::HttpReply r = Post(port, path, "");
        EXPECT_EQ(r.status, 409) << path;
        EXPECT_EQ(r.body, R"({"error":"no show is open","message":"没有打开的动画"})") << path;
    }
    // Frame 1 would be valid in a show of any length, so what is refused here is the missing show
    // and not the number.
    EXPECT_EQ(Post(port, "/api/seek", R"({"frame": 1})").status, 409);

    ASSERT_EQ(Post(port, "/api/open", R"({"name": "a.pxg"})").status, 200);
    // Without the loop the 40 frames could run out while the cases below are being sent, and the
    // closing check that the show still plays would fail for the wrong reason.
    ASSERT_EQ(Post(port, "/api/loop", R"({"on": true})").status, 200);
    // The same file named in two ways: by its absolute path here, and by a relative path that
    // climbs out of the served folder below. It exists and is a valid show, so a 404 for it comes
    // from the name and not from a missing file.
    const std::string secret = (shows.outside.path() / "secret.pxg").string();
    const std::string up = "../" + shows.outside.path().filename().string() + "/secret.pxg";

    struct Case {
        std::string path, body;
        int status;
        std::string error;  // a part of the error text
    };
    // A fault in the body is 400, a sound request that the present state rules out is 409, and an
    // unknown name or endpoint is 404. The body is judged first: /api/test without a pattern gives
    // 400 even here, where a correct pattern gives 409 for lack of outputs. Show names must match
    // a listed file literally, so "./a.pxg" and "a%2epxg" are unknown although a.pxg is there.
    const std::vector<Case> cases = {
        {"/api/seek", R"({"frame": 0})", 400, "frame 0 is outside the show (1 to 40)"},
        {"/api/seek", R"({"frame": 41})", 400, "outside the show"},
        {"/api/seek", R"({"frame": 2.5})", 400, "'frame' must be a whole number"},
        {"/api/seek", R"({"frame": "3"})", 400, "'frame' must be a whole number"},
        {"/api/seek", R"({})", 400, "'frame' is missing"},
        {"/api/seek", R"({"frame": 3, "speed": 1})", 400, "unknown field 'speed'"},
        {"/api/seek", R"({"frame": 3)", 400, "not valid JSON"},
        {"/api/seek", "[3]", 400, "must be a JSON object"},
        {"/api/loop", R"({"on": 1})", 400, "'on' must be true or false"},
        {"/api/speed", R"({})", 400, "give 'interval' or 'multiplier'"},
        {"/api/speed", R"({"interval": 40, "multiplier": "x"})", 400, "'multiplier'"},
        {"/api/open", R"({"name": 3})", 400, "'name' must be a text"},
        {"/api/play", R"({"now": true})", 400, "unknown field 'now'"},
        {"/api/outputs", R"({"enabled": true})", 409, "no outputs are configured"},
        {"/api/test", R"({"pattern": "all"})", 409, "no outputs are configured"},
        {"/api/test", R"({"level": 50})", 400, "'pattern' is missing"},
        {"/api/test", R"({"pattern": "stripes"})", 400,
         "'pattern' is all, rgb, chase, count or off"},
        {"/api/test", R"({"pattern": "all", "level": 101})", 400, "the level 101 % is outside"},
        {"/api/test", R"({"pattern": "rgb", "interval": 5})", 400, "the interval 5 ms is outside"},
        {"/api/test", R"({"pattern": "all", "output": "1"})", 400, "'output' must be a whole"},
        {"/api/open", R"({"name": "broken.pxg"})", 409, "cannot open 'broken.pxg': "},
        {"/api/open", R"({"name": "nothing.pxg"})", 404, "no show called 'nothing.pxg'"},
        {"/api/open", R"({"name": "readme.txt"})", 404, "no show called"},
        {"/api/open", R"({"name": "sub/c.pxg"})", 404, "no show called"},
        {"/api/open", R"({"name": ")" + up + R"("})", 404, "no show called"},
        {"/api/open", R"({"name": ")" + secret + R"("})", 404, "no show called"},
        {"/api/open", R"({"name": "..%2F)" + up + R"("})", 404, "no show called"},
        {"/api/open", R"({"name": "a%2epxg"})", 404, "no show called"},
        {"/api/open", R"({"name": "./a.pxg"})", 404, "no show called"},
        {"/api/rewind", "", 404, "no such endpoint"},
    };
    for (const Case& c : cases) {
        const test::HttpReply r = Post(port, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << ": " << r.body;
        EXPECT_NE(r.body.find(c.error), std::string::npos)
            << c.path << " " << c.body << ": " << r.body;
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the reply begins with the error key.
        EXPECT_EQ(r.body.rfind("{\"error\":", 0), 0u) << r.body;
        // The page's sentence comes beside it, in Chinese.
        const std::size_t message = r.body.find(",\"message\":\"");
        ASSERT_NE(message, std::string::npos) << r.body;
        // Twelve is the length of the text ,"message":" and so the sentence begins right behind
        // it.
        const std::string sentence = r.body.substr(message + 12);
        // In UTF-8 a Chinese character is made of bytes from 0x80 up, while plain English has
        // none. The cast is needed because char may be signed, and such bytes would then compare
        // as negative.
        EXPECT_TRUE(std::any_of(sentence.begin(), sentence.end(), [](char ch) {
            return std::uint8_t(ch) >= 0x80;
        })) << r.body;
    }
    // A damaged show is named, and why it cannot be read is said in Chinese too.
    const test::HttpReply broken = Post(port, "/api/open", R"({"name": "broken.pxg"})");
    const std::size_t said = broken.body.find("\"message\":\"无法打开“broken.pxg”：");
    ASSERT_NE(said, std::string::npos) << broken.body;
    // Searches only from the Chinese message on. The English error before it does contain
    // "cannot", and a reason passed on untranslated would show up here.
    EXPECT_EQ(broken.body.find("cannot", said), std::string::npos) << broken.body;

    // Paths that try to leave the page: none reaches a file.
    for (const std::string& path : std::vector<std::string>{
             "/../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/app.js/../../etc/passwd",
             "/api/../../etc/passwd", "/" + secret, "/%2Fetc%2Fpasswd"}) {
        const test::HttpReply r = Get(port, path);
        EXPECT_EQ(r.status, 404) << path;
        // A passwd file normally has an entry starting with "root:". Looking for it in the body as
        // well catches a reply that says 404 but still carries the file.
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << path;
    }
    // The path exists but not for this method, which is told apart from an unknown path: 405 here,
    // 404 for /api/rewind above.
    EXPECT_EQ(Get(port, "/api/open").status, 405);
    EXPECT_EQ(Post(port, "/api/status", "").status, 405);

    // Bodies above 64 KiB are refused whether they come whole or only announced.
    const std::string big = R"({"frame": 3, "pad": ")" + std::string(70 * 1024, 'x') + "\"}";
    const test::HttpReply whole = Post(port, "/api/seek", big);
    EXPECT_EQ(whole.status, 413) << whole.body;
    EXPECT_EQ(whole.body, R"({"error":"the request body is too large","message":"请求体太大"})");
    // Announces 100,000,000 bytes and sends one. The refusal has to come from the Content-Length
    // header alone, since a server that waited for the rest would have nothing to answer.
    const test::HttpReply announced = test::SendRaw(
        port, "POST /api/seek HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n{");
    EXPECT_EQ(announced.status, 413);
    // A chunked body gives no length in advance, so there is nothing to hold against the limit. It
    // is refused with 411, Length Required, however small it is.
    const test::HttpReply chunked =
        test::SendRaw(port,
                      "POST /api/seek HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                      "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.status, 411);
    // Just under the limit is read and judged by its content.
    const std::string fits = R"({"frame": 3, "pad": ")" + std::string(60 * 1024, 'x') + "\"}";
    EXPECT_EQ(Post(port, "/api/seek", fits).status, 400);

    // A page of another site may not drive the show.
    const test::HttpReply foreign =
        Post(port, "/api/stop", "", {{"Origin", "http://evil.example"}});
    EXPECT_EQ(foreign.status, 403);
    const test::HttpReply own = Post(port, "/api/seek", R"({"frame": 2})",
                                     {{"Origin", "http://127.0.0.1:" + std::to_string(port)}});
    EXPECT_EQ(own.status, 200) << own.body;

    // Through all of it the show kept playing.
    const std::string status = StatusBody(port);
    EXPECT_EQ(JsonField(status, "playing"), "true") << status;
    EXPECT_EQ(JsonField(status, "show"), "\"a.pxg\"");
    EXPECT_TRUE(server.running());
}

// Asks for the page without a token and for the endpoints with none, a wrong and the right one.
// The page has to load without it, as it is where a person would get to enter the token.
TEST(ShowServerApi, TheTokenGuardsEveryEndpointButThePage) {
    ShowsFolder shows;
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path(), "--token", "s3cret-T"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    EXPECT_EQ(server.Output().find("s3cret-T"), std::string::npos) << "a given token is not echoed";

    const test::HttpReply page = Get(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<canvas"), std::string::npos);
    EXPECT_EQ(Get(port, "/app.js").headers["content-type"], "text/javascript; charset=utf-8");

    // A token shown but wrong is told apart from none shown, for people and for programs.
    const std::string none =
        R"({"error":"this server needs its token","message":"此服务器需要访问令牌"})";
    const std::string wrong = R"({"error":"the token is wrong","message":"访问令牌不对"})";
    // The error stays empty in the rows that expect 200, where the body is not compared.
    struct Case {
        test::Headers headers;
        int status;
        std::string error = {};
    };
    // A token cut short or with more text behind it is wrong, so the whole value is compared and
    // not a prefix. The right text under the Basic scheme counts as no token at all, and in the
    // Cookie header the token is found behind other cookies.
    const Case cases[] = {
        {{}, 401, none},
        {{{"Authorization", "Bearer wrong"}}, 401, wrong},
        {{{"Authorization", "Bearer s3cret-T-and-more"}}, 401, wrong},
        {{{"Authorization", "Basic s3cret-T"}}, 401, none},
        {{{"Cookie", "neonplay_token=s3cret-"}}, 401, wrong},
        {{{"Cookie", "theme=dark"}}, 401, none},
        {{{"Authorization", "Bearer s3cret-T"}}, 200},
        {{{"Cookie", "theme=dark; neonplay_token=s3cret-T"}}, 200},
    };
    for (const Case& c : cases) {
        for (const char* path : {"/api/status", "/api/shows"}) {
            // Not const, because the lookup of www-authenticate below uses operator[], which adds
            // an empty entry when the header is absent. A missing header then fails the comparison
            // instead of throwing.
            test::HttpReply r = Get(port, path, c.headers);
            EXPECT_EQ(r.status, c.status)
                << path << " " << (c.headers.empty() ? "" : c.headers[0].second);
            if (c.status == 401) {
                EXPECT_EQ(r.body, c.error) << (c.headers.empty() ? "" : c.headers[0].second);
                // The challenge also tells the two cases apart: a bare Bearer asks for a token,
                // and error="invalid_token" says that the one shown was not accepted.
                EXPECT_EQ(r.headers["www-authenticate"],
                          c.error == wrong ? R"(Bearer error="invalid_token")" : "Bearer");
            }
        }
        // A command is held to the same rule as the two reads. The accepted rows really do open
        // b.pxg.
        EXPECT_EQ(Post(port, "/api/open", R"({"name": "b.pxg"})", c.headers).status, c.status);
    }
}

TEST(ShowServerApi, AnyOtherBindThanLoopbackMakesATokenAndPrintsItOnce) {
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--bind", "0.0.0.0"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::string out = server.Output();
    const std::string marker = "neonplay-cli: token ";
    const std::size_t at = out.find(marker);
    ASSERT_NE(at, std::string::npos) << out;
    // Takes exactly 32 characters, so the length of the token is part of what is tested: a longer
    // one would be cut here and the last request refused.
    const std::string token = out.substr(at + marker.size(), 32);
    // Starting one character further on skips the first marker, so a second printing of the token
    // would be found.
    EXPECT_EQ(out.find(marker, at + 1), std::string::npos);
    EXPECT_EQ(Get(server.port(), "/api/status").status, 401);
    EXPECT_EQ(Get(server.port(), "/api/status", {{"Authorization", "Bearer " + token}}).status,
              200);
}

TEST(ShowServerApi, BadStartsAreUsageErrors) {
    // Only the first list names its type. The element type of the range is deduced from it, and
    // the lists after it are converted, so the first entry must keep its explicit type.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bind", "lamp.example"},
                                                 {"--port", "70000"},
                                                 {"--token", "has space"},
                                                 {"show.pxg"}}) {
        ShowServerProcess server(NEONPLAY_CLI_PATH, args);
        EXPECT_FALSE(server.up()) << args[0];
        EXPECT_NE(server.Output().find("Try 'neonplay-cli serve --help'."), std::string::npos)
            << server.Output();
    }
    // A missing folder stops the start as well, but it is recognised by its own message and not by
    // the hint to try --help.
    ShowServerProcess missing(NEONPLAY_CLI_PATH, {"--shows", "/nonexistent/shows"});
    EXPECT_FALSE(missing.up());
    EXPECT_NE(missing.Output().find("does not exist"), std::string::npos) << missing.Output();
}

// Follows one output from the first frame to the end of the process: playing, switched off,
// switched on, shut down. The receiver is read in turn by each stage, so packets left over from
// one stage would be taken for those of the next.
TEST(ShowServerLamps, TheOpenShowGoesToTheLampsUntilTheOutputsAreTurnedOff) {
    ShowsFolder shows;
    test::UdpReceiver lamps;
    const std::string outputs = shows.dir.Write("lamps.json", [&] {
        const std::string json = R"({"outputs": [{"protocol": "ddp", "host": "127.0.0.1", )"
                                 R"("port": )" +
                                 std::to_string(lamps.port()) + "}]}";
        return std::vector<std::uint8_t>(json.begin(), json.end());
    }());
    // Held by pointer so that the test can end the server while the receiver is still open, and
    // then read what the server sends on its way out.
    auto server = std::make_unique<ShowServerProcess>(
        NEONPLAY_CLI_PATH, std::vector<std::string>{"--shows", shows.path(), "--outputs", outputs});
    ASSERT_TRUE(server->up()) << server->Output();
    const std::uint16_t port = server->port();
    ASSERT_EQ(Post(port, "/api/speed", R"({"interval": 30})").status, 200);
    ASSERT_EQ(Post(port, "/api/open", R"({"name": "a.pxg"})").status, 200);

    // The frames in order, each packet the cells in RGB after the 10-byte header, then the
    // black frame when the show ends. The sender keeps only the newest frame, so a machine too
    // busy to send one in time skips it; such a frame is counted as skipped.
    const auto packets = lamps.ReceiveThrough(
        [](const test::UdpReceiver::Packet& p) {
            return std::all_of(p.begin() + 10, p.end(), [](std::uint8_t v) { return v == 0; });
        },
        std::chrono::seconds(30));
    // Half the frames is the least that counts as playing the show; a busy machine may lose some
    // to skipping. The sum of sent and skipped frames is checked further down.
    ASSERT_GE(packets.size(), std::size_t(kFrames / 2));
    int previous = -1;
    for (std::size_t p = 0; p < packets.size(); ++p) {
        ASSERT_EQ(packets[p].size(), std::size_t(10 + kRows * kCols * 3)) << p;
        const bool last = p + 1 == packets.size();
        const int f = packets[p][10];  // the fixture's red is the frame index
        if (!last) {
            ASSERT_GT(f, previous) << "packet " << p;
            previous = f;
        }
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                // The black packet at the end is expected to be 0 in each cell. TColor keeps red
                // in its lowest byte, then green, then blue, hence the shifts by 0, 8 and 16.
                const TColor color = last ? 0 : test::FixtureCellColor(f, r, c);
                // Cells lie row by row, three bytes each, behind the header. The cell in row 1,
                // column 2 starts at 10 + (1 * 4 + 2) * 3 = 28.
                const std::uint8_t* cell = packets[p].data() + 10 + (r * kCols + c) * 3;
                ASSERT_EQ(cell[0], color & 0xFF) << "packet " << p << " cell " << r << "," << c;
                ASSERT_EQ(cell[1], (color >> 8) & 0xFF);
                ASSERT_EQ(cell[2], (color >> 16) & 0xFF);
            }
    }
    EXPECT_EQ(packets.front()[10], 0);
    EXPECT_EQ(previous, kFrames - 1) << "the last frame is always shown";
    const std::string status = StatusBody(port);
    EXPECT_EQ(JsonField(status, "name"), "\"DDP 127.0.0.1:" + std::to_string(lamps.port()) + "\"");
    // A frame of 12 cells is 36 bytes and fits one packet, so packets and frames can be compared
    // one to one. The black frame is counted too.
    EXPECT_EQ(JsonField(status, "framesSent"), std::to_string(packets.size()));
    // At least 41, the 40 frames and the black one. A skipped frame moves from one counter to the
    // other and must not vanish from both.
    EXPECT_GE(std::stoul(JsonField(status, "framesSent")) +
                  std::stoul(JsonField(status, "framesSkipped")),
              std::size_t(kFrames + 1));
    EXPECT_EQ(JsonField(status, "lookupError"), "null");
    EXPECT_EQ(JsonField(status, "sendErrors"), "0");
    EXPECT_EQ(JsonField(status, "lastError"), "null");

    // Turned off, the lamps get one black frame and then nothing; turned on, the next frame.
    ASSERT_EQ(JsonField(Post(port, "/api/outputs", R"({"enabled": false})").body, "outputsEnabled"),
              "false");
    ASSERT_EQ(Post(port, "/api/seek", R"({"frame": 9})").status, 200);
    // The one packet allowed is the black frame of switching off. The seek to frame 9 was
    // accepted, but nothing of it may reach the lamps.
    EXPECT_LE(lamps.Receive(5, std::chrono::milliseconds(300)).size(), 1u);
    ASSERT_EQ(JsonField(Post(port, "/api/outputs", R"({"enabled": true})").body, "outputsEnabled"),
              "true");
    ASSERT_EQ(Post(port, "/api/seek", R"({"frame": 5})").status, 200);
    const auto after = lamps.Receive(1, std::chrono::seconds(20));
    ASSERT_EQ(after.size(), 1u);
    // Seek counts from 1 and the fixture from 0, so frame 5 is index 4. It has to be the first
    // packet to arrive, which also shows that switching the outputs on does not bring back frame
    // 9.
    EXPECT_EQ(after[0][10], test::FixtureCellColor(4, 0, 0) & 0xFF);

    // Ended by a signal, the server leaves the lamps black.
    server.reset();
    const auto last = lamps.Receive(1, std::chrono::seconds(20));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(last[0].begin() + 10, last[0].end()),
              std::vector<std::uint8_t>(kRows * kCols * 3, 0));
}

// A show bigger than the sender can send at its speed: the status counts the frames sent,
// skipped and late apart, and every frame it counts as sent arrives with all its universes.
TEST(ShowServerLamps, ASenderThatCannotKeepUpCountsSentAndSkippedApart) {
    constexpr int kBigFrames = 12, kBigRows = 1000, kBigCols = 2000;
    // Rounds up to whole universes of 170 RGB cells, or 510 channels: 2,000,000 cells need
    // (2,000,000 + 169) / 170 = 11,765.
    constexpr std::size_t kUniverses = (kBigRows * kBigCols + 169) / 170;
    ShowsFolder shows;
    shows.dir.Write("big.pxg", test::FixtureGridFile(kBigFrames, kBigRows, kBigCols, 1, 1));
    // The show's first frame and black begin alike: frames are told apart by sequence number.
    test::LampFrameTally tally(TLampProtocol::E131, kUniverses, 1, 1, 1440, true);
    const std::string outputs = shows.dir.Write("lamps.json", [&] {
        const std::string json = R"({"outputs": [{"protocol": "e131", "host": "127.0.0.1", )"
                                 R"("port": )" +
                                 std::to_string(tally.port()) + "}]}";
        return std::vector<std::uint8_t>(json.begin(), json.end());
    }());
    // On one CPU the server sends on one socket, some 12,000 universes a frame where a frame
    // is due every 20 ms: more than it can send.
    test::StayOnOneCpu();
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path(), "--outputs", outputs});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    ASSERT_EQ(Post(port, "/api/open", R"({"name": "big.pxg"})").status, 200);
    ASSERT_EQ(Post(port, "/api/speed", R"({"interval": 20})").status, 200);  // the fastest
    // Waits for the show to end by itself, with no loop set. The time allowed is generous because
    // the machine is overloaded on purpose.
    ASSERT_TRUE(StatusBecomes(
        port,
        [](const std::string& s) {
            return JsonField(s, "playing") == "false" && FrameOf(s) == kBigFrames;
        },
        60));
    // Once the figures stand still, everything counted has gone out.
    std::string status = StatusBody(port), before;
    while (status != before) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        before = std::exchange(status, StatusBody(port));
    }
    tally.Finish();
    const std::uint64_t sent = std::stoul(JsonField(status, "framesSent"));
    const std::uint64_t skipped = std::stoul(JsonField(status, "framesSkipped"));
    const std::uint64_t late = std::stoul(JsonField(status, "lateFrames"));
    const auto t = tally.Count(256);
    // The central check: a frame counted as sent must have arrived with all its universes, and one
    // that arrived whole must have been counted as sent.
    EXPECT_EQ(t.whole, sent) << status;
    EXPECT_EQ(t.duplicate, 0u);
    EXPECT_LE(late, sent) << "only a frame sent can be late";
    // A busy server may have started the show twice by the time it ends.
    EXPECT_GE(sent + skipped, std::uint64_t(kBigFrames + 1)) << "every frame and black";
    EXPECT_LE(t.partial, skipped) << "only a frame cut short arrives in part";
    std::cout << "sent " << sent << ", skipped " << skipped << ", late " << late << "\n";
}

// A test pattern takes one output while the other goes black; "off" gives both back to the show,
// which played on meanwhile.
TEST(ShowServerLamps, ATestPatternLightsTheChosenOutputAndOffGivesTheShowBack) {
    ShowsFolder shows;
    test::UdpReceiver first, second;  // the first six cells and the last six
    // The first output takes six cells from the start. The second starts at cell 6 and gives no
    // count, so it gets the remaining six of the twelve.
    const std::string outputs = shows.dir.Write("lamps.json", [&] {
        const std::string json =
            R"({"outputs": [{"protocol": "ddp", "host": "127.0.0.1", "cell_count": 6, "port": )" +
            std::to_string(first.port()) +
            R"(}, {"protocol": "ddp", "host": "127.0.0.1", "first_cell": 6, "port": )" +
            std::to_string(second.port()) + "}]}";
        return std::vector<std::uint8_t>(json.begin(), json.end());
    }());
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path(), "--outputs", outputs});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    // Set before the show is opened, so the show cannot end during the test and send a black frame
    // that looks like the dark output.
    ASSERT_EQ(Post(port, "/api/loop", R"({"on": true})").status, 200);
    ASSERT_EQ(Post(port, "/api/open", R"({"name": "a.pxg"})").status, 200);
    ASSERT_EQ(second.Receive(3, std::chrono::seconds(20)).size(), 3u) << "the show plays";

    // Outputs are counted from 0, so output 1 is the second receiver. No interval is sent, and the
    // reply shows the 500 ms that is filled in.
    const test::HttpReply started =
        Post(port, "/api/test", R"({"pattern": "all", "level": 50, "output": 1})");
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_NE(started.body.find(R"("test":{"interval":500,"level":50,"output":1,"pattern":"all"})"),
              std::string::npos)
        << started.body;
    const auto channels = [](const test::UdpReceiver::Packet& p) {
        return std::vector<std::uint8_t>(p.begin() + 10, p.end());
    };
    // Half of 255 is 127.5, which is sent as 128. Each output has six cells of three channels, so
    // 18 bytes.
    const std::vector<std::uint8_t> lit(6 * 3, 128), dark(6 * 3, 0);
    const auto is = [&](const std::vector<std::uint8_t>& want) {
        // The wanted bytes are captured by value because the returned function outlives the call
        // that was handed them; a reference to the parameter would dangle.
        return [&, want](const test::UdpReceiver::Packet& p) { return channels(p) == want; };
    };
    // Reads past the show frames that were already on their way when the pattern began. Only after
    // this can the checks below demand that nothing but the pattern arrives.
    ASSERT_FALSE(second.ReceiveThrough(is(lit), std::chrono::seconds(20)).empty());
    ASSERT_FALSE(first.ReceiveThrough(is(dark), std::chrono::seconds(20)).empty());
    // From then on only the pattern, sent again each second: no frame of the show between.
    const auto none = [](const test::UdpReceiver::Packet&) { return false; };
    // Longer than the one second between repeats, so at least one repeat falls into the window.
    // The dark output is only watched for packets that should not come, and receiving none there
    // is fine.
    const auto again = second.ReceiveThrough(none, std::chrono::milliseconds(1500));
    EXPECT_FALSE(again.empty());
    for (const auto& p : again) EXPECT_TRUE(channels(p) == lit);
    for (const auto& p : first.ReceiveThrough(none, std::chrono::milliseconds(300)))
        EXPECT_TRUE(channels(p) == dark);
    const std::string during = StatusBody(port);
    EXPECT_EQ(JsonField(during, "playing"), "true") << "the show plays on unseen";

    const test::HttpReply ended = Post(port, "/api/test", R"({"pattern": "off"})");
    ASSERT_EQ(ended.status, 200) << ended.body;
    EXPECT_NE(ended.body.find(R"("test":null)"), std::string::npos) << ended.body;
    // The show's frames again, on both: neither black nor the pattern.
    const auto shown = [&](const test::UdpReceiver::Packet& p) {
        return channels(p) != lit && channels(p) != dark;
    };
    EXPECT_FALSE(second.ReceiveThrough(shown, std::chrono::seconds(20)).empty());
    EXPECT_FALSE(first.ReceiveThrough(shown, std::chrono::seconds(20)).empty());

    // With two outputs the valid numbers are 0 and 1. The refused request must not start a pattern
    // either, which the status afterwards confirms.
    const test::HttpReply wrong = Post(port, "/api/test", R"({"pattern": "chase", "output": 2})");
    EXPECT_EQ(wrong.status, 409);
    EXPECT_NE(wrong.body.find("there is no output 2 (2 outputs, counted from 0)"),
              std::string::npos)
        << wrong.body;
    EXPECT_NE(StatusBody(port).find(R"("test":null)"), std::string::npos);
}

// A Qt event loop for the WebSocket client of one test.
QCoreApplication& App() {
    // Static because QCoreApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "server_api_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

// Collects what one preview connection receives. The handlers run only while events are processed,
// so messages and closed change inside RunEvents and RunEventsUntil and stand still between them.
// The handlers hold the address of this object, so it has to stay where it was built.
struct PreviewClient {
    QWebSocket socket;
    std::vector<QByteArray> messages;
    bool closed = false;
    explicit PreviewClient(const QString& url, const QByteArray& cookie = {}) {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& m) { messages.push_back(m); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QNetworkRequest request{QUrl(url)};
        // An empty cookie means that no header is sent at all, which is how a client without a
        // token is made.
        if (!cookie.isEmpty()) request.setRawHeader("Cookie", cookie);
        socket.open(request);
    }
};

// Keeps handling events until the time is up, with no way to leave early. Used where a test has to
// show that something does not happen.
void RunEvents(double seconds) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000) App().processEvents(QEventLoop::AllEvents, 10);
}

// Runs events until `done` holds or `seconds` have passed; true when it held.
bool RunEventsUntil(const std::function<bool()>& done, double seconds = 30) {
    // The condition is asked once more after the loop, so a result that comes in with the last
    // events still counts. It may therefore be called again after it has held, which matters for
    // conditions that do something, such as sending a packet.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < seconds * 1000) App().processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Reads four bytes as a little-endian number, from the highest down: 07 00 00 00 gives 7. The cast
// keeps bytes above 0x7F from being extended with their sign. The message must reach at least to
// byte at + 3.
std::uint32_t Word(const QByteArray& m, int at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(m[at + i]);
    return v;
}

TEST(ShowServerPreview, PushesTheShownCellsAtMost25ASecond) {
    App();
    ShowsFolder shows;
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path(), "--token", "tk"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    const test::Headers auth = {{"Authorization", "Bearer tk"}};
    ASSERT_EQ(Post(port, "/api/open", R"({"name": "a.pxg"})", auth).status, 200);
    ASSERT_EQ(Post(port, "/api/loop", R"({"on": true})", auth).status, 200);
    ASSERT_EQ(Post(port, "/api/speed", R"({"interval": 20})", auth).status, 200);

    const QString url = QString("ws://127.0.0.1:%1/api/preview").arg(port);
    // Three clients set apart by one thing each: the right path with the token, the right path
    // without it, and the token on a path that does not exist. The last two must be closed without
    // receiving a message.
    PreviewClient viewer(url, "neonplay_token=tk");
    PreviewClient stranger(url);
    PreviewClient lost(QString("ws://127.0.0.1:%1/api/elsewhere").arg(port), "neonplay_token=tk");
    // At least two seconds, and until twenty messages came: a loaded machine may be slower.
    QElapsedTimer watched;
    watched.start();
    RunEvents(2.0);
    RunEventsUntil([&] { return viewer.messages.size() >= 20 && stranger.closed && lost.closed; });
    // Taken after both waits, so the limit below follows the time really spent. After exactly two
    // seconds it allows 25 * 2 + 2 = 52 messages, while a show at 20 ms a frame makes about 100
    // steps.
    const double seconds = watched.elapsed() / 1000.0;

    EXPECT_TRUE(stranger.messages.empty());
    EXPECT_TRUE(stranger.closed);
    EXPECT_TRUE(lost.messages.empty());
    EXPECT_TRUE(lost.closed);

    // The show moves every 20 ms; the preview keeps to 25 a second and each message is whole.
    ASSERT_GE(viewer.messages.size(), 20u);
    EXPECT_LE(double(viewer.messages.size()), 25 * seconds + 2) << seconds << " s";
    std::set<std::uint32_t> frames;
    for (const QByteArray& m : viewer.messages) {
        // Three 4-byte words, the rows, the columns and the frame, followed by three bytes a cell:
        // 12 + 36 = 48 bytes.
        ASSERT_EQ(m.size(), 12 + kRows * kCols * 3);
        EXPECT_EQ(Word(m, 0), std::uint32_t(kRows));
        EXPECT_EQ(Word(m, 4), std::uint32_t(kCols));
        const std::uint32_t frame = Word(m, 8);
        ASSERT_GE(frame, 1u);
        ASSERT_LE(frame, std::uint32_t(kFrames));
        frames.insert(frame);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                // The message counts frames from 1 and the fixture from 0. Comparing the cells
                // with the frame the message names shows that number and picture belong together.
                const TColor expected = test::FixtureCellColor(std::int32_t(frame) - 1, r, c);
                const int at = 12 + (r * kCols + c) * 3;
                EXPECT_EQ(std::uint8_t(m[at]), expected & 0xFF);
                EXPECT_EQ(std::uint8_t(m[at + 1]), (expected >> 8) & 0xFF);
                EXPECT_EQ(std::uint8_t(m[at + 2]), (expected >> 16) & 0xFF);
            }
    }
    // Twenty messages of one and the same frame would pass the checks above. This asks that the
    // preview really follows the show.
    EXPECT_GE(frames.size(), 10u);

    // A stopped show sends its frame once and then nothing new.
    ASSERT_EQ(Post(port, "/api/stop", "", auth).status, 200);
    ASSERT_EQ(Post(port, "/api/seek", R"({"frame": 7})", auth).status, 200);
    // The last message can be looked at without a check for an empty list, since twenty or more
    // have arrived by now.
    EXPECT_TRUE(RunEventsUntil([&] { return Word(viewer.messages.back(), 8) == 7u; }));
    RunEvents(0.3);
    // Counted after a pause of 0.3 s, so that messages still on their way are in. The same pause
    // again must then add none.
    const std::size_t seen = viewer.messages.size();
    EXPECT_EQ(Word(viewer.messages.back(), 8), 7u);
    RunEvents(0.3);
    EXPECT_EQ(viewer.messages.size(), seen);
}

// How far a compressed picture is from the one it was made of: the mean difference of a
// channel, and the share of pixels off by more than a JPEG's ringing at a sharp edge.
struct PictureDistance {
    // The starting values are as far apart as can be. They are returned for pictures of different
    // size, so that a mismatch fails the upper limits of the test and cannot pass as equal.
    double mean = 1e9;
    double far_share = 1;
};
PictureDistance Distance(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return {};
    // Both are brought to one pixel format first, since a PNG and a JPEG may load in different
    // ones.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    std::int64_t far = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            const int d[] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))};
            sum += d[0] + d[1] + d[2];
            // Goes by the worst of the three channels. In a picture of 100 pixels where one pixel
            // is off by 60 in red alone, the mean is 60 / 300 = 0.2 and the far share 1 / 100 =
            // 0.01.
            if (*std::max_element(std::begin(d), std::end(d)) > 48) ++far;
        }
    const double pixels = double(x.width()) * x.height();
    return {sum / (3 * pixels), double(far) / pixels};
}

// The messages of frame `frame` that a client has had, last first.
const QByteArray* LastOfFrame(const PreviewClient& client, std::uint32_t frame) {
    for (auto it = client.messages.rbegin(); it != client.messages.rend(); ++it)
        if (it->size() >= 12 && Word(*it, 8) == frame) return &*it;
    return nullptr;
}

TEST(ShowServerPreview, AScenesPreviewIsItsDrawingAsRenderDrawsItAtTheClientsWidth) {
    App();
    test::TempDir dir;
    ASSERT_EQ(test::RunCli({"demo", "scene", "--out", (dir.path() / "neon.pxa").string()}).status,
              0);
    dir.Write("cells.pxg", test::FixtureGridFile(kFrames, kRows, kCols));
    const std::string reference = (dir.path() / "frame40.png").string();
    // The reference picture comes from the command line's own render of the same frame, so the
    // preview is measured against that and not against a stored image.
    ASSERT_EQ(test::RunCli({"render", (dir.path() / "neon.pxa").string(), "--frame", "40", "--out",
                            reference})
                  .status,
              0);
    const QImage drawn(QString::fromStdString(reference));
    ASSERT_EQ(drawn.size(), QSize(640, 360));
    // Frame 1 serves as the counter-example. Without it, a preview that showed the wrong frame of
    // a similar-looking scene could still come close enough.
    const std::string frame1 = (dir.path() / "frame1.png").string();
    ASSERT_EQ(test::RunCli(
                  {"render", (dir.path() / "neon.pxa").string(), "--frame", "1", "--out", frame1})
                  .status,
              0);
    const QImage first(QString::fromStdString(frame1));

    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", dir.path().string(), "--token", "tk",
                                                 "--audio-device", "none"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    const test::Headers auth = {{"Authorization", "Bearer tk"}};
    ASSERT_EQ(Post(port, "/api/open", R"({"name": "neon.pxa"})", auth).status, 200);
    // Stopped and moved to frame 40 before the clients connect, so that all three are shown the
    // same still frame.
    ASSERT_EQ(Post(port, "/api/stop", "", auth).status, 200);
    ASSERT_EQ(Post(port, "/api/seek", R"({"frame": 40})", auth).status, 200);

    const QString url = QString("ws://127.0.0.1:%1/api/preview").arg(port);
    // Wider than the drawing: the drawing as it is. A phone: scaled down to its width (stepped).
    PreviewClient wide(url + "?width=4000", "neonplay_token=tk");
    // Asks for 300 but is expected to get 320, the next step up, so the reference is scaled to 320
    // as well.
    PreviewClient phone(url + "?width=300", "neonplay_token=tk");
    PreviewClient cells(url, "neonplay_token=tk");
    ASSERT_TRUE(RunEventsUntil(
        [&] { return LastOfFrame(wide, 40) && LastOfFrame(phone, 40) && LastOfFrame(cells, 40); }));
    struct Case {
        const char* what;
        // A reference, as a client cannot be copied: it holds a QWebSocket.
        const PreviewClient& client;
        QImage expected;
        QImage other;  // frame 1's drawing at that size
    };
    const Case cases[] = {
        {"wider than the drawing", wide, drawn, first},
        {"a phone", phone, drawn.scaledToWidth(320, Qt::SmoothTransformation),
         first.scaledToWidth(320, Qt::SmoothTransformation)},
    };
    for (const Case& c : cases) {
        const QByteArray& m = *LastOfFrame(c.client, 40);
        // Rows and columns of 0 mark a message that holds a picture. The JPEG then begins at byte
        // 12, where the cells would otherwise be.
        EXPECT_EQ(Word(m, 0), 0u) << c.what;
        EXPECT_EQ(Word(m, 4), 0u) << c.what;
        const QImage picture = QImage::fromData(m.mid(12), "JPEG");
        ASSERT_EQ(picture.size(), c.expected.size()) << c.what;
        const PictureDistance d = Distance(picture, c.expected);
        // JPEG at its quality leaves about 4.5 on this drawing (its brick wall is fine grain).
        EXPECT_LT(d.mean, 7.0) << c.what;
        EXPECT_LT(d.far_share, 0.01) << c.what;
        // The frame asked for, not just any drawing of the scene.
        const PictureDistance other = Distance(picture, c.other);
        // The wrong frame must be clearly worse and not just a little: if 0.002 of the pixels are
        // far off for the right frame, more than 10 * 0.002 + 0.01 = 0.03 must be for frame 1.
        EXPECT_GT(other.far_share, 10 * d.far_share + 0.01) << c.what;
    }
    const QByteArray& plain = *LastOfFrame(cells, 40);
    EXPECT_GT(Word(plain, 0), 0u) << "a client that gave no width still gets the cells";

    // Playing, the drawing keeps to 25 a second too.
    ASSERT_EQ(Post(port, "/api/speed", R"({"interval": 20})", auth).status, 200);
    ASSERT_EQ(Post(port, "/api/play", "", auth).status, 200);
    // Only messages from here on count towards the rate; those of the still frame came earlier.
    const std::size_t before = phone.messages.size();
    QElapsedTimer watched;
    watched.start();
    RunEvents(2.0);
    const double seconds = watched.elapsed() / 1000.0;
    const std::size_t came = phone.messages.size() - before;
    EXPECT_GE(came, 10u);
    EXPECT_LE(double(came), 25 * seconds + 2) << seconds << " s";

    // A grid stays cells, also for a client that gave its width.
    ASSERT_EQ(Post(port, "/api/open", R"({"name": "cells.pxg"})", auth).status, 200);
    // The latest message may still be a drawing, with 0 rows and columns, so this waits until the
    // grid's 3 and 4 appear in the header.
    ASSERT_TRUE(RunEventsUntil([&] {
        const QByteArray& m = phone.messages.back();
        return Word(m, 0) == std::uint32_t(kRows) && Word(m, 4) == std::uint32_t(kCols);
    }));
    EXPECT_EQ(phone.messages.back().size(), 12 + kRows * kCols * 3);
}

// `serve --listen`: E1.31 sent to it is drawn on the preview through the grid and counted in the
// status; when the sender stops, the preview goes back to the show's (here none: dark).
TEST(ShowServerListen, DrawsReceivedChannelsOnThePreviewAndCountsThem) {
    App();
    ShowsFolder shows;
    const std::uint16_t lamps = test::UnusedUdpPort();
    ShowServerProcess server(
        NEONPLAY_CLI_PATH,
        {"--shows", shows.path(), "--audio-device", "none", "--listen", "--e131", "--e131-port",
         std::to_string(lamps), "--bind-lamps", "127.0.0.1", "--universe", "2", "--grid", "4x3"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    EXPECT_EQ(JsonField(StatusBody(port), "receiving"), "false");

    // The grid lies in universe 2; only its packet is sent.
    TOutputSettings out;
    // The frame is laid out from universe 1, while the server listens from universe 2. The grid's
    // data therefore sits in the second packet.
    out.universe = 1;
    constexpr int kCells = 4 * 3;
    const auto frame = MakeE131ChannelFrame(out, 510 + kCells * 3, TCid{1, 2, 3});
    // 510 filler channels fill up the first universe, so the grid's 36 start exactly at the
    // second. The filler is never sent, and an 0xEE on the preview would mean a wrong offset.
    std::vector<std::uint8_t> channels(510, 0xEE);
    // The values run from 1 to 35 * 7 + 1 = 246: all different, none zero and none beyond a byte.
    // A swapped channel is noticed, and the picture cannot be mistaken for the dark one.
    for (int i = 0; i < kCells * 3; ++i) channels.push_back(std::uint8_t(i * 7 + 1));
    ASSERT_EQ(frame->DataPacketCount(), 2u);
    const auto send = [&] {
        frame->FillChannels(channels);  // each with the next sequence number
        const auto p = frame->Packet(1);
        return test::SendUdpTo(lamps, std::vector<std::uint8_t>(p.begin(), p.end()));
    };
    // One datagram that is not E1.31. It is there to be counted, and the badPackets figure further
    // down is exactly 1 because of it.
    ASSERT_GE(test::SendUdpTo(lamps, {'n', 'o', 't', ' ', 'e', '1', '.', '3', '1'}), 0);

    PreviewClient viewer(QString("ws://127.0.0.1:%1/api/preview").arg(port));
    // Looks for a message in the grid's shape with a frame number above 0. The preview also sends
    // the dark grid, whose frame number is 0, and that must not count as received.
    const auto received = [&] {
        for (const QByteArray& m : viewer.messages)
            if (m.size() == 12 + kCells * 3 && Word(m, 0) == 3u && Word(m, 4) == 4u &&
                Word(m, 8) > 0)
                return true;
        return false;
    };
    // Sends again on each turn, about every 20 ms, since a single packet could go out before the
    // viewer is connected or get lost.
    ASSERT_TRUE(RunEventsUntil([&] {
        send();
        RunEvents(0.02);
        return received();
    })) << server.Output();
    const QByteArray m = viewer.messages.back();
    ASSERT_EQ(m.size(), 12 + kCells * 3);
    for (int i = 0; i < kCells * 3; ++i)
        EXPECT_EQ(std::uint8_t(m[12 + i]), std::uint8_t(i * 7 + 1)) << "byte " << i;

    EXPECT_EQ(JsonField(StatusBody(port), "receiving"), "true");
    // The receiver counts its sources a few times a second.
    ASSERT_TRUE(StatusBecomes(port, [](const std::string& s) {
        return JsonField(s, "sources") == "1";
    })) << StatusBody(port);
    const std::string listen = StatusBody(port);
    EXPECT_EQ(JsonField(listen, "sources"), "1") << listen;
    EXPECT_EQ(JsonField(listen, "universes"), "1") << listen;
    EXPECT_EQ(JsonField(listen, "badPackets"), "1") << listen;
    // The packet count includes the bad one, which made no frame, so it is at least one higher
    // than the frame count.
    EXPECT_GE(std::stoi(JsonField(listen, "packets")), std::stoi(JsonField(listen, "frames")) + 1)
        << listen;
    EXPECT_GE(std::stoi(JsonField(listen, "frames")), 2) << listen;

    // Silence: after a few seconds the received frame leaves the preview.
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            // Both signs are needed together: frame number 0 says that no received frame is shown,
            // and zero bytes say that the old picture is really gone.
            const QByteArray& last = viewer.messages.back();
            return Word(last, 8) == 0u &&
                   std::all_of(last.begin() + 12, last.end(), [](char c) { return c == 0; });
        },
        15));
    EXPECT_EQ(JsonField(StatusBody(port), "receiving"), "false");
    // Silence ends the receiving state but does not reset the counters.
    EXPECT_NE(JsonField(StatusBody(port), "frames"), "0");
}

// Runs the command to its end instead of keeping a server up, because a refused option has to stop
// it before it serves. Exit status 2 goes with each of these refusals, and the output must name
// the option at fault.
TEST(ShowServerListen, RefusesListenOptionsItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Two rows give a receiving option without --listen, one a grid with no row count, one two
    // options that exclude each other, and one universe 0, which lies below the first E1.31
    // universe, 1.
    const Case cases[] = {
        {{"--e131"}, "--e131 goes with --listen"},
        {{"--grid", "4x3"}, "--grid goes with --listen"},
        {{"--listen", "--grid", "4x"}, "--grid is COLSxROWS"},
        {{"--listen", "--grid", "4x3", "--universes", "2"}, "one of --universes, --grid"},
        {{"--listen", "--universe", "0"}, "--universe is an E1.31 universe"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"serve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::CliRun run = test::RunCli(args);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace np
