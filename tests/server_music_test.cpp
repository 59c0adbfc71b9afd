// The show server with music: each show's music beside it plays with it through a sound
// server of the test's own, the show follows the point heard, and the API reports the music
// and takes the mute switch and the offset.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "support/grid_fixture.h"
#include "support/http_client.h"
#include "support/sound_server.h"

namespace np {
namespace {

using test::Get;
using test::JsonField;
using test::Post;
using test::ShowServerProcess;
using test::StatusBecomes;
using test::StatusBody;

double Number(const std::string& status, const char* field) {
    const std::string text = JsonField(status, field);
    return text.empty() || text == "null" ? NAN : std::stod(text);
}

// The heard point as a 1-based frame at `interval_ms`; 0 while nothing is heard.
int HeardFrame(const std::string& status, int interval_ms) {
    const double heard = Number(status, "audioPosition");
    return std::isnan(heard) ? 0 : int(heard * 1000 / interval_ms) + 1;
}

// a.pxg with 20 s of music at 40 ms a frame, b.pxg without music, c.pxg with music that is
// no music.
struct MusicFolder {
    test::TempDir dir;
    MusicFolder() {
        dir.Write("a.pxg", test::FixtureGridFile(500, 2, 2));
        dir.Write("b.pxg", test::FixtureGridFile(50, 2, 2));
        dir.Write("c.pxg", test::FixtureGridFile(50, 2, 2));
        dir.Write("c.mp3", {'n', 'o', 't', ' ', 'm', 'u', 's', 'i', 'c'});
        complaint = test::MakeClickMusic(dir.path() / "a.wav", 20, 1.0);
    }
    std::string path() const { return dir.path().string(); }
    std::string complaint;
};

class ServerMusic : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sound.ok()) << sound.error();
        ASSERT_EQ(shows.complaint, "");
    }
    test::SoundServer sound;
    MusicFolder shows;
};

TEST_F(ServerMusic, TheShowFollowsItsMusicAndTheApiReportsIt) {
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path()});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    EXPECT_EQ(server.Output().find("No sound device"), std::string::npos) << server.Output();

    const std::string idle = StatusBody(port);
    EXPECT_EQ(JsonField(idle, "audio"), "null");
    EXPECT_EQ(JsonField(idle, "audioPosition"), "null");
    EXPECT_EQ(JsonField(idle, "audioMuted"), "false");
    EXPECT_EQ(JsonField(idle, "audioOffset"), "0");

    ASSERT_EQ(Post(port, "/api/speed", R"({"interval": 40})").status, 200);
    test::MonitorRecording monitor;
    const test::HttpReply opened = Post(port, "/api/open", R"({"name": "a.pxg"})");
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(JsonField(opened.body, "audio"), "\"a.wav\"");
    ASSERT_TRUE(StatusBecomes(port, [](const std::string& s) { return HeardFrame(s, 40) > 25; }));
    EXPECT_GT(monitor.Peak(), 0.5f);
    // The frame shown is the one due at the point heard.
    const std::string playing = StatusBody(port);
    EXPECT_NEAR(Number(playing, "frame"), HeardFrame(playing, 40), 3) << playing;

    // A seek moves the music with the show.
    ASSERT_EQ(Post(port, "/api/seek", R"({"frame": 400})").status, 200);
    ASSERT_TRUE(StatusBecomes(port, [](const std::string& s) { return HeardFrame(s, 40) >= 400; }));
    EXPECT_LT(HeardFrame(StatusBody(port), 40), 420);

    // Muted, the music goes on silently and the show still follows it.
    const test::HttpReply muted = Post(port, "/api/audio", R"({"muted": true})");
    ASSERT_EQ(muted.status, 200) << muted.body;
    EXPECT_EQ(JsonField(muted.body, "audioMuted"), "true");
    ASSERT_EQ(Post(port, "/api/first", "").status, 200);
    ASSERT_TRUE(StatusBecomes(port, [](const std::string& s) {
        const int heard = HeardFrame(s, 40);
        return heard > 10 && heard < 100;
    }));
    {
        test::MonitorRecording quiet;
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // a click at least
        EXPECT_LT(quiet.Peak(), 0.01f);
    }
    ASSERT_EQ(Post(port, "/api/audio", R"({"muted": false})").status, 200);

    // The offset: the lamps come that much after the sound.
    const test::HttpReply offset = Post(port, "/api/audio", R"({"offset": 400})");
    ASSERT_EQ(offset.status, 200) << offset.body;
    EXPECT_EQ(JsonField(offset.body, "audioOffset"), "400");
    ASSERT_TRUE(StatusBecomes(port, [](const std::string& s) {
        // 10 frames at 40 ms behind the heard point.
        return HeardFrame(s, 40) > 0 && std::abs(HeardFrame(s, 40) - 10 - Number(s, "frame")) <= 3;
    }));

    // At another multiplier the music is silent and the show goes on on its timer.
    ASSERT_EQ(Post(port, "/api/speed", R"({"multiplier": 2})").status, 200);
    const int before = int(Number(StatusBody(port), "frame"));
    EXPECT_TRUE(StatusBecomes(port, [before](const std::string& s) {
        return JsonField(s, "audioPosition") == "null" && Number(s, "frame") > before + 10;
    }));
    ASSERT_EQ(Post(port, "/api/speed", R"({"multiplier": 1})").status, 200);

    // A show without music has none; music that cannot be decoded says why, and the show plays.
    const test::HttpReply b = Post(port, "/api/open", R"({"name": "b.pxg"})");
    EXPECT_EQ(JsonField(b.body, "audio"), "null");
    EXPECT_EQ(JsonField(b.body, "audioPosition"), "null");
    const test::HttpReply c = Post(port, "/api/open", R"({"name": "c.pxg"})");
    ASSERT_EQ(c.status, 200) << c.body;
    EXPECT_EQ(JsonField(c.body, "audio"), "\"c.mp3\"");
    EXPECT_NE(JsonField(c.body, "audioError").find("c.mp3"), std::string::npos) << c.body;
    EXPECT_EQ(JsonField(c.body, "playing"), "true");
}

TEST_F(ServerMusic, RefusesBadAudioRequestsAndKeepsWhatWasSet) {
    ShowServerProcess server(NEONPLAY_CLI_PATH,
                             {"--shows", shows.path(), "--audio-offset", "-250"});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::uint16_t port = server.port();
    EXPECT_EQ(JsonField(StatusBody(port), "audioOffset"), "-250");
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({})", "give 'muted' or 'offset'"},
        {R"({"offset": 1001})", "the audio offset 1001 ms is outside -1000 to 1000"},
        {R"({"offset": -1001})", "outside -1000 to 1000"},
        {R"({"offset": 2.5})", "'offset' must be a whole number"},
        {R"({"muted": "yes"})", "'muted' must be true or false"},
        {R"({"muted": true, "offset": "x"})", "'offset'"},
        {R"({"volume": 3})", "unknown field 'volume'"},
    };
    for (const auto& c : cases) {
        const test::HttpReply r = Post(port, "/api/audio", c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_NE(r.body.find(c.error), std::string::npos) << c.body << " → " << r.body;
    }
    // Nothing of a refused request was applied.
    const std::string status = StatusBody(port);
    EXPECT_EQ(JsonField(status, "audioOffset"), "-250");
    EXPECT_EQ(JsonField(status, "audioMuted"), "false");
    // The bounds themselves are fine.
    EXPECT_EQ(Post(port, "/api/audio", R"({"offset": 1000, "muted": true})").status, 200);
}

TEST_F(ServerMusic, OnlyAMissingNamedDeviceStopsTheStart) {
    ShowServerProcess missing(NEONPLAY_CLI_PATH,
                              {"--shows", shows.path(), "--audio-device", "no-such-sink"});
    EXPECT_FALSE(missing.up());
    EXPECT_NE(missing.Output().find("no-such-sink"), std::string::npos) << missing.Output();
    ShowServerProcess named(NEONPLAY_CLI_PATH,
                            {"--shows", shows.path(), "--audio-device", test::SoundServer::kSink});
    EXPECT_TRUE(named.up()) << named.Output();
    ShowServerProcess none(NEONPLAY_CLI_PATH, {"--shows", shows.path(), "--audio-device", "none"});
    ASSERT_TRUE(none.up()) << none.Output();
    const test::HttpReply opened = Post(none.port(), "/api/open", R"({"name": "a.pxg"})");
    EXPECT_EQ(JsonField(opened.body, "audio"), "null") << opened.body;
}

TEST(ServerWithoutSound, SaysSoInOneLineAndPlaysOnItsTimer) {
    MusicFolder shows;
    ASSERT_EQ(shows.complaint, "");
    ShowServerProcess server(NEONPLAY_CLI_PATH, {"--shows", shows.path()},
                             {"PULSE_SERVER=unix:" + (shows.dir.path() / "none").string()});
    ASSERT_TRUE(server.up()) << server.Output();
    const std::string out = server.Output();
    const std::size_t line = out.find("No sound device");
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_EQ(out.find("No sound device", line + 1), std::string::npos) << out;
    EXPECT_NE(out.find("the show plays on its timer"), std::string::npos) << out;

    ASSERT_EQ(Post(server.port(), "/api/open", R"({"name": "a.pxg"})").status, 200);
    EXPECT_TRUE(StatusBecomes(server.port(), [](const std::string& s) {
        return JsonField(s, "audioPosition") == "null" && Number(s, "frame") > 5;
    }));
}

}  // namespace
}  // namespace np
