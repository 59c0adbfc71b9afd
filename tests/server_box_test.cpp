// The show box as it runs unattended: `neonplay-cli serve` started from its config file.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "box/box_clock.h"
#include "server/box_director.h"
#include "server/output_watch.h"
#include "server/player_thread.h"
#include "show/grid_file.h"
#include "show/show_document.h"
#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/http_client.h"
#include "support/udp_receiver.h"
#include "support/xvfb_session.h"

namespace np {
namespace {

using test::Get;
using test::JsonField;
using test::Post;
using test::ShowServerProcess;
using test::StatusBecomes;
using test::StatusBody;

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Every option from the file, the command line's beside it winning, lists for the repeatable
// ones.
TEST(ServeConfig, TakesEveryOptionFromTheFileAndTheCommandLineWins) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "shows");
    dir.Write("shows/a.pxg", test::FixtureGridFile(4, 2, 2));
    const std::string config =
        dir.Write("serve.json",
                  Bytes("{\n  \"shows\": \"" + (dir.path() / "shows").string() +
                        "\",\n  \"port\": 1,\n  \"allow-host\": [\"box.example\", "
                        "\"10.0.0.9\"],\n  \"listen\": false,\n  \"audio-device\": \"none\"\n}\n"));
    // The harness gives --port 0: a port of the file's own (1) could not be had.
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--config", config});
    ASSERT_TRUE(server.up()) << server.Output();
    EXPECT_NE(Get(server.port(), "/api/shows").body.find("\"a.pxg\""), std::string::npos);
    for (const char* host : {"box.example", "10.0.0.9"}) {
        const test::HttpReply named = test::SendRaw(
            server.port(), test::RawRequest("GET", "/api/status", std::string(host) + ":80"));
        EXPECT_EQ(named.status, 200) << host << ": " << named.body;
    }
}

TEST(ServeConfig, RefusesAFileItCannotUseSayingWhere) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"{\n  \"port\": 80,\n  \"shows\" \"x\"\n}", "line 3, column 11"},
        {"{\n  \"port\": 80,\n    \"volume\": 3\n}",
         "line 3, column 5: there is no option \"volume\""},
        {"{\"listen\": \"yes\"}",
         "line 1, column 2: \"listen\" is a switch: true or false, not \"yes\""},
        {"{\"port\": [1, 2]}", "\"port\" takes a text or a number, not a list"},
        {"{\"allow-host\": [true]}", "\"allow-host\" takes a text or a number, or a list"},
        {"{\"config\": \"other.json\"}", "a config cannot name another \"config\""},
        {"[\"--port\", \"80\"]", "the config must be one object"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string config = dir.Write("serve.json", Bytes(c.text));
        const test::CliRun run = test::RunCli({"serve", "--config", config});
        EXPECT_EQ(run.status, 2) << c.text << "\n" << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.text << "\n" << run.out;
    }
    const test::CliRun missing =
        test::RunCli({"serve", "--config", (dir.path() / "none.json").string()});
    EXPECT_EQ(missing.status, 2) << missing.out;
    EXPECT_NE(missing.out.find("none.json"), std::string::npos) << missing.out;
}

// One lamp whose red names the show and the frame: show s, frame f is red 10 * s + f.
std::vector<std::uint8_t> CountedShow(int show, int frames) {
    GridShow grid;
    grid.frames = ColorFrameStore(frames, 1, 1);
    grid.cell_width = grid.cell_height = 4;
    for (int f = 0; f < frames; ++f)
        grid.frames.At(f, 0, 0) = MakeColor(std::uint8_t(10 * show + f), 1, 1);
    return WriteGridFile(grid);
}

// Plays what it is told, in order, and keeps what it was told back.
class ScriptedDirector : public TShowDirector {
  public:
    explicit ScriptedDirector(std::deque<TCue> script) : script_(std::move(script)) {}
    TCue Decide(Time) override {
        std::lock_guard lock(mutex_);
        if (script_.empty()) return {TCue::Kind::Stop};
        TCue cue = script_.front();
        script_.pop_front();
        return cue;
    }
    std::optional<TCuedShow> Upcoming() override {
        std::lock_guard lock(mutex_);
        for (const TCue& cue : script_)
            if (cue.kind == TCue::Kind::Show) return cue.show;
        return std::nullopt;
    }
    std::optional<Time> NextDecisionAt() override { return std::nullopt; }
    void ShowEnded(Time) override { Note("ended"); }
    void ShowFailed(const TCuedShow& show, const std::string&, Time) override {
        Note("failed " + show.name);
    }
    void ClockStepped(Time) override { Note("stepped"); }
    std::vector<std::string> Told() {
        std::lock_guard lock(mutex_);
        return told_;
    }

  private:
    void Note(const std::string& what) {
        std::lock_guard lock(mutex_);
        told_.push_back(what);
    }
    std::mutex mutex_;
    std::deque<TCue> script_;
    std::vector<std::string> told_;
};

// The red of each frame that came (0 for black) until the lamps stay dark.
std::vector<int> RedsUntilDark(test::UdpReceiver& lamps) {
    std::vector<int> reds;
    for (const test::UdpReceiver::Packet& p : lamps.Receive(1000, std::chrono::milliseconds(1500)))
        if (p.size() >= 13) reds.push_back(p[10]);
    return reds;
}

// Show after show as the director says, each following the one before with no black between;
// a show that cannot be opened is told back and the next one plays; a pause is black.
TEST(DirectedPlayer, PlaysTheDirectorsShowsBackToBackSkippingOnesThatFail) {
    test::TempDir dir;
    const std::string a = dir.Write("a.pxg", CountedShow(1, 3));
    const std::string b = dir.Write("b.pxg", CountedShow(2, 2));
    const std::string c = dir.Write("c.pxg", CountedShow(3, 3));
    const std::string damaged =
        dir.Write("damaged.pxg", {'n', 'o', 't', ' ', 'a', ' ', 's', 'h', 'o', 'w'});
    const auto show = [](const std::string& path) {
        return TCue{TCue::Kind::Show, {path, std::filesystem::path(path).filename().string()}};
    };
    test::UdpReceiver lamps;
    TOutputSettings ddp;
    ddp.protocol = TLampProtocol::Ddp;
    ddp.host = "127.0.0.1";
    ddp.port = lamps.port();
    ScriptedDirector director(
        {show(a), show(b), show((dir.path() / "missing.pxg").string()), show(damaged), show(c),
         TCue{TCue::Kind::Black, {}, std::chrono::system_clock::now() + std::chrono::seconds(2)},
         show(a)});
    {
        TPlayerThread player(
            {ddp}, [](TShowDocument& doc, const std::string& path) { doc.ReadGridFile(path); },
            nullptr, nullptr, 0, &director);
        const std::vector<int> reds = RedsUntilDark(lamps);
        EXPECT_EQ(reds, (std::vector<int>{10, 11, 12, 20, 21, 30, 31, 32, 0}))
            << ::testing::PrintToString(reds);
        // After the pause, the last show and then black for good.
        const std::vector<int> after = RedsUntilDark(lamps);
        EXPECT_EQ(after, (std::vector<int>{10, 11, 12, 0})) << ::testing::PrintToString(after);
    }
    EXPECT_EQ(director.Told(), (std::vector<std::string>{"ended", "ended", "failed missing.pxg",
                                                         "failed damaged.pxg", "ended", "ended"}));
}

// Two shows of one size in a row are one E1.31 stream: its sequence numbers go on across the
// switch, as receivers that drop an older-looking packet need.
TEST(DirectedPlayer, ShowsOfOneSizeInARowKeepTheLampStreamGoing) {
    test::TempDir dir;
    const std::string a = dir.Write("a.pxg", CountedShow(1, 3));
    const std::string b = dir.Write("b.pxg", CountedShow(2, 2));
    const auto show = [](const std::string& path) {
        return TCue{TCue::Kind::Show, {path, std::filesystem::path(path).filename().string()}};
    };
    test::UdpReceiver lamps;
    TOutputSettings e131;
    e131.protocol = TLampProtocol::E131;
    e131.host = "127.0.0.1";
    e131.port = lamps.port();
    ScriptedDirector director({show(a), show(b)});
    constexpr std::size_t kSequence = 111, kFirstSlot = 126;
    std::vector<int> reds, sequence;
    {
        TPlayerThread player(
            {e131}, [](TShowDocument& doc, const std::string& path) { doc.ReadGridFile(path); },
            nullptr, nullptr, 0, &director);
        for (const test::UdpReceiver::Packet& p :
             lamps.Receive(1000, std::chrono::milliseconds(1500))) {
            ASSERT_GT(p.size(), kFirstSlot) << "not an E1.31 data packet";
            reds.push_back(p[kFirstSlot]);
            sequence.push_back(p[kSequence]);
        }
    }
    ASSERT_GE(reds.size(), 5u) << ::testing::PrintToString(reds);
    EXPECT_EQ(std::vector<int>(reds.begin(), reds.begin() + 5),
              (std::vector<int>{10, 11, 12, 20, 21}))
        << ::testing::PrintToString(reds);
    for (std::size_t i = 1; i < sequence.size(); ++i)
        EXPECT_EQ(sequence[i], (sequence[i - 1] + 1) % 256)
            << "packet " << i << ": " << ::testing::PrintToString(sequence);
}

// Every frame the player shows, as it records it.
class FrameTrace {
  public:
    std::function<void(const TShownFrame&)> Hook() {
        return [this](const TShownFrame& frame) {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
        };
    }
    std::vector<TShownFrame> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

  private:
    std::mutex mutex_;
    std::vector<TShownFrame> frames_;
};

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Shows a (3 frames), b (2) and c, and the playlist "list" of `entries`, played by a real
// player and show box to a loopback receiver; the player's frames are traced.
class SwitchRig {
  public:
    SwitchRig(const std::string& mode, const std::string& entries, int c_frames, int interval_ms,
              bool start_list = true) {
        dir.Write("a.pxg", CountedShow(1, 3));
        dir.Write("b.pxg", CountedShow(2, 2));
        dir.Write("c.pxg", CountedShow(3, c_frames));
        std::filesystem::create_directory(dir.path() / "playlists");
        dir.Write("playlists/list.json",
                  Bytes("{\"mode\": \"" + mode + "\", \"entries\": [" + entries + "]}"));
        TOutputSettings ddp;
        ddp.protocol = TLampProtocol::Ddp;
        ddp.host = "127.0.0.1";
        ddp.port = lamps.port();
        director = std::make_unique<TBoxDirector>(dir.path().string(), clock_, "");
        player = std::make_unique<TPlayerThread>(
            std::vector<TOutputSettings>{ddp},
            [](TShowDocument& doc, const std::string& path) { doc.ReadGridFile(path); }, nullptr,
            nullptr, 0, director.get());
        director->SetWake([this] { player->RequestDecision(); });
        player->SetInterval(interval_ms);
        player->SetFrameTrace(trace.Hook());
        if (start_list) director->StartPlaylist("list");
    }
    ~SwitchRig() { Stop(); }

    void Stop() {
        if (!player) return;
        director->SetWake(nullptr);
        player.reset();
    }
    // "a1" for show a's first frame.
    std::vector<std::string> Shown() {
        std::vector<std::string> shown;
        for (const TShownFrame& frame : trace.Frames())
            shown.push_back(frame.show.substr(0, 1) + std::to_string(frame.position));
        return shown;
    }

    test::TempDir dir;
    test::UdpReceiver lamps;
    FrameTrace trace;

  private:
    TSystemBoxClock clock_;

  public:
    std::unique_ptr<TBoxDirector> director;
    std::unique_ptr<TPlayerThread> player;
};

// A playlist's switches land on the frame grid: the frame after the last of one show is the
// first of the next, due one interval later (after a pause, the pause's black ticks later):
// none lost, doubled or repeated, and the lamps see just that. Due times are the player's own,
// so a slow machine does not blur them.
TEST(BoxSwitch, TheNextShowsFirstFrameIsDueOnTheTickAfterTheLastFrame) {
    struct Case {
        const char* what;
        const char* entries;
        const char* mode;
        const char* lamps;       // show letter and frame; "-" black
        std::vector<int> ticks;  // between one frame and the next, in intervals
    };
    const Case cases[] = {
        {"in order, a repeat",
         R"({"show": "a.pxg"}, {"show": "b.pxg", "repeat": 2}, {"show": "c.pxg"})",
         "order",
         "a1 a2 a3 b1 b2 b1 b2 c1 c2 c3 -",
         {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"looping",
         R"({"show": "a.pxg"}, {"show": "b.pxg"})",
         "loop",
         "a1 a2 a3 b1 b2 a1 a2 a3 b1 b2 a1",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"one show looping",
         R"({"show": "c.pxg"})",
         "loop",
         "c1 c2 c3 c1 c2 c3 c1",
         {1, 1, 1, 1, 1, 1}},
        // 200 ms is two whole ticks of black; 250 ms rounds up to three.
        {"pauses",
         R"({"show": "a.pxg", "pause_ms": 200}, {"show": "b.pxg", "pause_ms": 250}, {"show": "c.pxg"})",
         "order",
         "a1 a2 a3 - b1 b2 - c1 c2 c3 -",
         {1, 1, 3, 1, 4, 1, 1}},
    };
    constexpr int kIntervalMs = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lamps_want = Words(c.lamps);
        std::vector<std::string> want;
        std::copy_if(lamps_want.begin(), lamps_want.end(), std::back_inserter(want),
                     [](const std::string& w) { return w != "-"; });

        SwitchRig rig(c.mode, c.entries, 3, kIntervalMs);
        std::vector<std::string> seen;
        for (const test::UdpReceiver::Packet& p :
             rig.lamps.Receive(lamps_want.size(), std::chrono::milliseconds(3000))) {
            ASSERT_GE(p.size(), 13u);
            const int red = p[10];
            seen.push_back(red == 0 ? "-"
                                    : std::string(1, char('a' + red / 10 - 1)) +
                                          std::to_string(red % 10 + 1));
        }
        rig.Stop();
        EXPECT_EQ(seen, lamps_want) << ::testing::PrintToString(seen);
        const std::vector<TShownFrame> frames = rig.trace.Frames();
        const std::vector<std::string> shown = rig.Shown();
        ASSERT_GE(frames.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(shown[i], want[i]) << "frame " << i;
            if (i == 0) continue;
            EXPECT_EQ(frames[i].due - frames[i - 1].due,
                      c.ticks[i - 1] * std::chrono::milliseconds(kIntervalMs))
                << "frame " << i << " (" << want[i - 1] << " to " << want[i] << ")";
        }
    }
}

// A client who moves the show back in its last tick, after the box chose what follows, keeps
// that choice for the show's next end: the box has counted the end once, so no entry is lost.
TEST(BoxSwitch, ASeekInTheLastTickPutsTheSwitchOffWithoutSkippingAnEntry) {
    // A long tick, so the seek surely falls inside the last one.
    SwitchRig rig("order", R"({"show": "a.pxg"}, {"show": "b.pxg"}, {"show": "c.pxg"})", 1, 300);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rig.trace.Frames().size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(rig.trace.Frames().size(), 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    rig.player->Seek(0);
    while (rig.trace.Frames().size() < 9 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    rig.Stop();
    std::vector<std::string> shown = rig.Shown();
    shown.resize(std::min<std::size_t>(shown.size(), 9));
    // The seek shows a's first frame again; a plays to its end once more, then b, then c.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"a1", "a2", "a3", "a1", "a2", "a3", "b1", "b2", "c1"}));
}

// A show a client opens is the box's to follow from its first frame: one that ends before the
// client's request has told the box plays once, and the box hears of its end.
TEST(BoxSwitch, AShowOpenedByHandPlaysOnceHoweverShortItIs) {
    SwitchRig rig("order", R"({"show": "a.pxg"})", 1, 20, false);
    rig.player->Open((rig.dir.path() / "b.pxg").string(), "b.pxg", [&rig] {
        // The client's thread held up past the show's end, as on a busy box.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        rig.director->ShowOpenedByHand("b.pxg");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(rig.director->Status().show, "") << ::testing::PrintToString(rig.Shown());
    rig.Stop();
    EXPECT_EQ(rig.Shown(), (std::vector<std::string>{"b1", "b2"}));
}

test::HttpReply Put(std::uint16_t port, const std::string& path, const std::string& body) {
    return test::SendRaw(
        port, test::RawRequest("PUT", path, "127.0.0.1:" + std::to_string(port), {}, body));
}

// A shows folder of three shows and the playlist "evening": a, b twice, c.
struct BoxFolder {
    test::TempDir dir;
    BoxFolder() {
        for (const char* name : {"a.pxg", "b.pxg", "c.pxg"})
            dir.Write(name, test::FixtureGridFile(400, 2, 2));
        std::filesystem::create_directory(dir.path() / "playlists");
        dir.Write("playlists/evening.json",
                  Bytes(R"({"mode": "order", "entries": [{"show": "a.pxg"},)"
                        R"( {"show": "b.pxg", "repeat": 2}, {"show": "c.pxg"}]})"));
    }
    std::string path() const { return dir.path().string(); }
};

TEST(ShowBoxApi, StartsAPlaylistStepsThroughItAndSaysWhatComesNext) {
    BoxFolder shows;
    ShowServerProcess server(NEONPLAY_CLI_PATH,
                             {"--shows", shows.path(), "--audio-device", "none"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    // Before: nothing plays, nothing is scheduled.
    const std::string idle = StatusBody(port);
    EXPECT_EQ(JsonField(idle, "playlist"), "null") << idle;
    EXPECT_EQ(JsonField(idle, "scheduled"), "false") << idle;

    const test::HttpReply started = Post(port, "/api/playlist", R"({"name": "evening"})");
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(JsonField(started.body, "playlist"), "\"evening\"");
    EXPECT_EQ(JsonField(started.body, "entry"), "0");
    ASSERT_TRUE(StatusBecomes(port, [](const std::string& s) {
        return JsonField(s, "show") == "\"a.pxg\"" && JsonField(s, "playing") == "true" &&
               JsonField(s, "next") == "\"b.pxg\"";
    })) << StatusBody(port);

    // Next: b, whose first play is followed by its second; previous goes back to a.
    const test::HttpReply next = Post(port, "/api/next", "");
    ASSERT_EQ(next.status, 200) << next.body;
    EXPECT_EQ(JsonField(next.body, "entry"), "1");
    ASSERT_TRUE(StatusBecomes(port, [](const std::string& s) {
        return JsonField(s, "show") == "\"b.pxg\"" && JsonField(s, "next") == "\"b.pxg\"";
    })) << StatusBody(port);
    const test::HttpReply back = Post(port, "/api/previous", "");
    EXPECT_EQ(JsonField(back.body, "entry"), "0") << back.body;
    ASSERT_TRUE(StatusBecomes(port, [](const std::string& s) {
        return JsonField(s, "show") == "\"a.pxg\"";
    })) << StatusBody(port);

    struct Refusal {
        const char* path;
        const char* body;
        int status;
        const char* says;
    };
    const Refusal refusals[] = {
        {"/api/playlist", R"({"name": "winter"})", 404, "there is no playlist"},
        {"/api/playlist", R"({"name": 3})", 400, "'name'"},
        {"/api/playlist", R"({"list": "evening"})", 400, "'list'"},
    };
    for (const Refusal& r : refusals) {
        const test::HttpReply reply = Post(port, r.path, r.body);
        EXPECT_EQ(reply.status, r.status) << r.body << ": " << reply.body;
        EXPECT_NE(reply.body.find(r.says), std::string::npos) << r.body << ": " << reply.body;
    }
    // A refusal changes nothing.
    EXPECT_EQ(JsonField(StatusBody(port), "playlist"), "\"evening\"");
}

TEST(ShowBoxApi, SavesPlaylistsFromThePageAndRefusesBadOnesSayingWhere) {
    BoxFolder shows;
    ShowServerProcess server(NEONPLAY_CLI_PATH,
                             {"--shows", shows.path(), "--audio-device", "none"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    const test::HttpReply saved = Put(port, "/api/playlists/morning",
                                      R"({"mode": "shuffle", "entries": [{"show": "c.pxg"}, )"
                                      R"({"show": "a.pxg", "pause_ms": 500}]})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    const std::string list = Get(port, "/api/playlists").body;
    const std::size_t evening = list.find("\"name\":\"evening\"");
    const std::size_t morning = list.find(
        R"({"entries":[{"show":"c.pxg"},{"pause_ms":500,"show":"a.pxg"}],"mode":"shuffle","name":"morning"})");
    EXPECT_TRUE(evening != std::string::npos && morning != std::string::npos && evening < morning)
        << list;
    EXPECT_TRUE(std::filesystem::exists(shows.dir.path() / "playlists/morning.json"));

    struct Refusal {
        const char* path;
        const char* body;
        const char* says;
    };
    const Refusal refusals[] = {
        {"/api/playlists/broken", "{\n  \"mode\": \"order\",\n  \"entries\": [\n}",
         "line 4, column 1"},
        {"/api/playlists/odd", R"({"mode": "backwards", "entries": []})", "mode"},
        {"/api/playlists/outside", R"({"entries": [{"show": "../secret.pxg"}]})", "secret.pxg"},
        {"/api/playlists/.hidden", R"({"entries": []})", ".hidden"},
    };
    for (const Refusal& r : refusals) {
        const test::HttpReply reply = Put(port, r.path, r.body);
        EXPECT_EQ(reply.status, 400) << r.path << ": " << reply.body;
        EXPECT_NE(reply.body.find(r.says), std::string::npos) << r.path << ": " << reply.body;
    }
    EXPECT_FALSE(std::filesystem::exists(shows.dir.path() / "playlists/broken.json"));
    EXPECT_EQ(Put(port, "/api/playlists/", "{}").status, 400);
}

// The week ahead in the box's own time zone, ISO 8601 with the offset; a bad schedule is
// refused with its line and column and the last good one plays on.
TEST(ShowBoxApi, SavesTheScheduleAndPlansTheWeekRefusingABadOne) {
    BoxFolder shows;
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path(), "--audio-device", "none"},
                             {"TZ=Europe/Berlin"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    const test::HttpReply saved =
        Put(port, "/api/schedule",
            R"({"entries": [{"playlist": "evening", "from": "2026-01-01", "start": "18:00", )"
            R"("end": "02:00", "end_mode": "stop"}]})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    const std::string plan = Get(port, "/api/schedule").body;
    std::size_t windows = 0;
    for (std::size_t at = plan.find("\"playlist\":\"evening\""); at != std::string::npos;
         at = plan.find("\"playlist\":\"evening\"", at + 1))
        ++windows;
    // Seven evenings, the first perhaps under way.
    EXPECT_GE(windows, 7u) << plan;
    EXPECT_LE(windows, 8u) << plan;
    EXPECT_NE(plan.find("T18:00:00+01:00\""), std::string::npos) << plan;
    EXPECT_NE(plan.find("T02:00:00+01:00\""), std::string::npos) << plan;
    EXPECT_NE(plan.find("\"endMode\":\"stop\""), std::string::npos) << plan;
    EXPECT_TRUE(std::filesystem::exists(shows.dir.path() / "schedule.json"));

    const test::HttpReply bad =
        Put(port, "/api/schedule",
            "{\"entries\": [\n  {\"playlist\": \"evening\", \"start\": \"25:00\"}]}");
    EXPECT_EQ(bad.status, 400) << bad.body;
    EXPECT_NE(bad.body.find("25:00"), std::string::npos) << bad.body;
    const test::HttpReply unparsed =
        Put(port, "/api/schedule", "{\"entries\": [\n  {\"start\": }]}");
    EXPECT_EQ(unparsed.status, 400) << unparsed.body;
    EXPECT_NE(unparsed.body.find("line 2, column"), std::string::npos) << unparsed.body;
    EXPECT_EQ(Get(port, "/api/schedule").body, plan);
}

// A window opening two seconds ahead on the real clock starts its playlist, and the status says
// the schedule plays it.
TEST(ShowBoxSchedule, AWindowOpeningOnTheRealClockStartsItsPlaylist) {
    BoxFolder shows;
    const std::time_t soon = std::time(nullptr) + 2;
    std::tm local{};
    localtime_r(&soon, &local);
    char start[16];
    std::strftime(start, sizeof start, "%H:%M:%S", &local);
    local.tm_hour = (local.tm_hour + 1) % 24;
    char end[16];
    std::strftime(end, sizeof end, "%H:%M:%S", &local);
    shows.dir.Write("schedule.json",
                    Bytes(std::string(R"({"entries": [{"playlist": "evening", "start": ")") +
                          start + R"(", "end": ")" + end + R"("}]})"));
    ShowServerProcess server(NEONPLAY_CLI_PATH,
                             {"--shows", shows.path(), "--audio-device", "none"});
    ASSERT_TRUE(server.up()) << server.Output();
    EXPECT_EQ(JsonField(StatusBody(server.port()), "scheduled"), "false");
    EXPECT_TRUE(StatusBecomes(server.port(),
                              [](const std::string& s) {
                                  return JsonField(s, "scheduled") == "true" &&
                                         JsonField(s, "show") == "\"a.pxg\"" &&
                                         JsonField(s, "playing") == "true";
                              }))
        << StatusBody(server.port()) << server.Output();
    EXPECT_NE(server.Output().find("schedule entry 1 starts"), std::string::npos)
        << server.Output();
}

// A restart goes on with the playlist started by hand, at the entry it had reached.
TEST(ShowBoxRestart, GoesOnWithThePlaylistAtItsEntry) {
    BoxFolder shows;
    const std::string state = (shows.dir.path() / "state.json").string();
    {
        ShowServerProcess server(
            NEONPLAY_CLI_PATH, {"--shows", shows.path(), "--state", state, "--playlist", "evening",
                                "--audio-device", "none"});
        ASSERT_TRUE(server.up()) << server.Output();
        EXPECT_EQ(JsonField(Post(server.port(), "/api/next", "").body, "entry"), "1");
        ASSERT_TRUE(StatusBecomes(server.port(), [](const std::string& s) {
            return JsonField(s, "show") == "\"b.pxg\"";
        }));
    }
    ShowServerProcess again(NEONPLAY_CLI_PATH,
                            {"--shows", shows.path(), "--state", state, "--audio-device", "none"});
    ASSERT_TRUE(again.up()) << again.Output();
    EXPECT_TRUE(StatusBecomes(again.port(), [](const std::string& s) {
        return JsonField(s, "playlist") == "\"evening\"" && JsonField(s, "entry") == "1" &&
               JsonField(s, "show") == "\"b.pxg\"";
    })) << StatusBody(again.port());
}

// The state is written off the caller's thread; the last change is on disk once the box is
// gone, however quickly it follows the one before.
TEST(ShowBoxRestart, TheLastChangeIsSavedWhenTheBoxEnds) {
    BoxFolder shows;
    const std::string state = (shows.dir.path() / "state.json").string();
    TSystemBoxClock clock;
    {
        TBoxDirector box(shows.path(), clock, state);
        box.StartPlaylist("evening");
        box.Next();
        box.Next();
        box.SetOutputsOn(false);
    }
    const TBoxState saved = ReadBoxState(state);
    EXPECT_EQ(saved.playlist, "evening");
    EXPECT_EQ(saved.entry, 2u);
    EXPECT_TRUE(saved.manual);
    EXPECT_FALSE(saved.outputs_on);
}

// One line when an output starts failing, one when it works again; none while it stays as
// it is.
TEST(OutputWatch, SaysWhenAnOutputFailsAndWhenItWorksAgain) {
    struct Look {
        std::uint64_t frames, errors;
        const char* lookup;  // why the host has no address; "" when it has one
        const char* says;    // "" for nothing
    };
    const Look looks[] = {
        {10, 0, "", ""},
        {20, 2, "", "output ddp 10.0.0.9 fails: "},
        {30, 5, "", ""},
        {40, 5, "", "output ddp 10.0.0.9 works again"},
        {50, 5, "", ""},
        {50, 5, "no address for lamps.example", "fails: no address for lamps.example"},
        {50, 5, "no address for lamps.example", ""},
        {60, 5, "", "works again"},
    };
    TOutputWatch watch;
    for (const Look& look : looks) {
        TOutputStatus status{"ddp 10.0.0.9", {}};
        status.counters.frames = look.frames;
        status.counters.send_errors = look.errors;
        if (look.errors) status.counters.last_failure = Error(std::string("Connection refused"));
        if (*look.lookup) status.counters.lookup_failure = Error(std::string(look.lookup));
        const std::vector<std::string> lines = watch.Look({status});
        if (!*look.says) {
            EXPECT_TRUE(lines.empty()) << look.frames << ": " << ::testing::PrintToString(lines);
        } else {
            ASSERT_EQ(lines.size(), 1u) << look.frames;
            EXPECT_NE(lines[0].find(look.says), std::string::npos) << lines[0];
        }
    }
}

// The page at a phone's width in a real browser: a playlist made, scheduled, playing with what
// comes next, stepped with 下一个 and 上一个.
TEST(ShowBoxPage, MakesAPlaylistSchedulesItAndShowsWhatComesNextInChromium) {
    const std::filesystem::path web = std::filesystem::path(NEONPLAY_SOURCE_DIR) / "tests/web";
    if (!std::filesystem::exists("/usr/bin/chromium") ||
        !std::filesystem::exists(web / "node_modules/puppeteer-core"))
        GTEST_SKIP() << "chromium or puppeteer-core missing: run scripts/setup";
    test::TempDir shows;
    for (const char* name : {"a.pxg", "b.pxg", "c.pxg"})
        shows.Write(name, test::FixtureGridFile(400, 2, 2));
    ShowServerProcess server(NEONPLAY_CLI_PATH,
                             {"--shows", shows.path().string(), "--audio-device", "none"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::string command =
        "NEONPLAY_URL=http://127.0.0.1:" + std::to_string(server.port()) +
        "/ NEONPLAY_SHOTS=" + std::filesystem::temp_directory_path().string() + " node " +
        (web / "box_check.mjs").string() + " 2>&1; echo status $?";
    const std::optional<std::string> out = test::Shell(command);
    ASSERT_TRUE(out) << command;
    EXPECT_NE(out->find("box check: all passed\nstatus 0"), std::string::npos) << *out;
}

}  // namespace
}  // namespace np
