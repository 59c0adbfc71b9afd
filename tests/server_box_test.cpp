// The show box as it runs unattended: `neonplay-cli serve` started from its config file.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "server/player_thread.h"
#include "show/grid_file.h"
#include "show/show_document.h"
#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/http_client.h"
#include "support/udp_receiver.h"

namespace np {
namespace {

using test::Get;
using test::ShowServerProcess;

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

}  // namespace
}  // namespace np
