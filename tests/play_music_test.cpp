// Shows with their music: `neonplay-cli play --audio` against a PulseAudio server of the test's
// own, whose null sink is recorded while a loopback receiver takes the lamps' frames; and the
// show player following its music.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <thread>

#include "audio/audio_decoder.h"
#include "audio/audio_player.h"
#include "output/lamp_sender.h"
#include "output/show_player.h"
#include "show/show_document.h"
#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/sound_server.h"
#include "support/udp_receiver.h"

namespace np {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using SteadyTime = std::chrono::steady_clock::time_point;

// A show of white flashes at frames 1, 101, 201, … and black between them.
std::vector<std::uint8_t> FlashShow(std::int32_t frames) {
    GridShow show;
    show.frames = ColorFrameStore(frames, 2, 2);
    show.cell_width = show.cell_height = 4;
    for (std::int32_t f = 0; f < frames; ++f)
        for (std::int32_t r = 0; r < 2; ++r)
            for (std::int32_t c = 0; c < 2; ++c)
                show.frames.At(f, r, c) = f % 100 == 0 ? MakeColor(255, 255, 255) : 0;
    return WriteGridFile(show);
}

// When each flash reached the receiver: a DDP frame lit after a dark one.
std::vector<SteadyTime> FlashArrivals(const std::vector<test::UdpReceiver::Arrival>& arrivals) {
    std::vector<SteadyTime> flashes;
    bool lit = false;
    for (const auto& a : arrivals) {
        const bool now_lit = a.packet.size() > 10 && a.packet[10] > 128;
        if (now_lit && !lit) flashes.push_back(a.at);
        lit = now_lit;
    }
    return flashes;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class PlayMusic : public testing::Test {
  protected:
    void SetUp() override {
        test::StayOnOneCpu();
        ASSERT_TRUE(server_.ok()) << server_.error();
    }
    // Flash-against-click offsets (ms) of `play --audio` at 20 ms steps, flashes after the
    // first second.
    std::vector<double> PlayInStep(std::int32_t frames, double expected_ms,
                                   std::vector<std::string> extra) {
        const std::string show = dir_.Write("flashes.pxg", FlashShow(frames));
        const fs::path music = dir_.path() / "clicks.wav";
        EXPECT_EQ(
            test::MakeClickMusic(music, frames * 0.02 + 0.5, 2.0, 48000, 2, {"-c:a", "pcm_s16le"}),
            "");
        test::UdpReceiver receiver;
        test::MonitorRecording monitor;
        std::vector<std::string> args = {
            "play",       show, "--ddp",   "127.0.0.1:" + std::to_string(receiver.port()),
            "--interval", "20", "--audio", music.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const test::CliRun run = test::RunCli(args);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("music: clicks.wav (pcm_s16le, 48000 Hz, stereo)\n"),
                  std::string::npos)
            << run.out;
        std::this_thread::sleep_for(100ms);
        monitor.Stop();
        const std::vector<SteadyTime> flashes = FlashArrivals(receiver.ReceiveTimed(100000, 500ms));
        const std::vector<SteadyTime> clicks = monitor.Onsets(0.4f, 500ms);
        EXPECT_EQ(flashes.size(), std::size_t((frames + 99) / 100));
        EXPECT_GE(clicks.size() + 1, flashes.size()) << "the music was heard";
        // Each flash after the first second against the click nearest to where it belongs.
        std::vector<double> offsets;
        for (std::size_t k = 1; k < flashes.size(); ++k) {
            double best = 1e9;
            for (const SteadyTime& click : clicks)
                if (std::fabs(Ms(flashes[k] - click) - expected_ms) < std::fabs(best - expected_ms))
                    best = Ms(flashes[k] - click);
            offsets.push_back(best);
        }
        return offsets;
    }

    test::TempDir dir_;
    test::SoundServer server_;
};

std::string Listed(const std::vector<double>& values) {
    std::string text;
    for (double v : values) text += std::to_string(v) + " ";
    return text;
}

TEST_F(PlayMusic, FlashesComeWithTheirClicks) {
    const std::vector<double> offsets = PlayInStep(500, 0, {});
    RecordProperty("offsets_ms", Listed(offsets));
    ASSERT_EQ(offsets.size(), 4u);
    // 10 ms is the mark; a loaded CI machine gets a little more.
    for (double o : offsets) EXPECT_LT(std::fabs(o), 15.0) << Listed(offsets);
}

TEST_F(PlayMusic, AnAudioOffsetMovesTheLampsAgainstTheSound) {
    const std::vector<double> offsets = PlayInStep(400, 300, {"--audio-offset", "300"});
    RecordProperty("offsets_ms", Listed(offsets));
    ASSERT_EQ(offsets.size(), 3u);
    for (double o : offsets) EXPECT_NEAR(o, 300.0, 15.0) << Listed(offsets);
}

TEST_F(PlayMusic, MissingDevicesBadMusicAndNoServerAreOneLine) {
    const std::string show = dir_.Write("show.pxg", FlashShow(5));
    test::UdpReceiver receiver;
    const std::string ddp = "127.0.0.1:" + std::to_string(receiver.port());
    const fs::path good = dir_.path() / "good.wav";
    ASSERT_EQ(test::MakeClickMusic(good, 1.0, 0.5, 8000, 1, {"-c:a", "pcm_s16le"}), "");
    const std::string empty = dir_.Write("empty.mp3", {});
    const std::string text = dir_.Write("notes.ogg", {'h', 'e', 'l', 'l', 'o'});
    const std::string silence = "; the show plays in silence\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string first_line;  // of standard error, as a pattern
    } cases[] = {
        {{"--audio", good.string(), "--audio-device", "no-such-sink"},
         1,
         "neonplay-cli: There is no sound device called no-such-sink\n"},
        {{"--audio", empty},
         0,
         "neonplay-cli: Cannot open the music file empty\\.mp3: [^\n]+" + silence},
        {{"--audio", text},
         0,
         "neonplay-cli: Cannot open the music file notes\\.ogg: [^\n]+" + silence},
        {{"--audio", (dir_.path() / "gone.flac").string()},
         0,
         "neonplay-cli: Cannot open the music file gone\\.flac: No such file or directory" +
             silence},
        {{"--audio", good.string(), "--audio-device", "none"}, 0, "5 frames due[^\n]+\n"},
        {{"--audio", good.string(), "--audio-device", test::SoundServer::kSink},
         0,
         "music: good\\.wav \\(pcm_s16le, 8000 Hz, mono\\)\n"},
        {{"--audio", good.string(), "--audio-offset", "1001"},
         2,
         "neonplay-cli: --audio-offset is -1000 to 1000 \\(ms\\)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"play", show, "--ddp", ddp};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::CliRun run = test::RunCli(args);
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(std::regex_search(run.out, std::regex("^" + c.first_line)));
        if (c.status == 0)
            EXPECT_TRUE(
                std::regex_search(run.out, std::regex("\n5 frames due|^5 frames due")));
    }

    // Music beside the show is found by its name; without a server the show plays on its timer.
    fs::copy_file(good, dir_.path() / "show.wav");
    const test::CliRun found = test::RunCli({"play", show, "--ddp", ddp});
    EXPECT_EQ(found.out.rfind("music: show.wav", 0), 0u) << found.out;
    ::setenv("PULSE_SERVER", ("unix:" + (dir_.path() / "nobody").string()).c_str(), 1);
    const test::CliRun silent = test::RunCli({"play", show, "--ddp", ddp});
    ::setenv("PULSE_SERVER", server_.address().c_str(), 1);
    EXPECT_EQ(silent.status, 0);
    EXPECT_TRUE(std::regex_match(
        silent.out, std::regex("neonplay-cli: No sound device \\([^\n]+\\); the show plays "
                               "on its timer\n5 frames due[^\n]+\n")))
        << silent.out;
}

// Plays on for `span` (or until the player stops), waking as Run does; still playing after.
void RunFor(TShowPlayer& player, std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (player.Playing() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_until(std::min(player.NextDue(), until));
        player.TickDue();
    }
}

class ShowPlayerMusic : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        // 100 frames of 20 ms, music of 3 s.
        doc_.ColorFrames = ColorFrameStore(100, 1, 1);
        doc_.FrameCount = 100;
        doc_.RowCount = doc_.ColCount = 1;
        const fs::path file = dir_.path() / "music.wav";
        ASSERT_EQ(test::MakeClickMusic(file, 3.0, 1.0, 48000, 2, {"-c:a", "pcm_s16le"}), "");
        music_.emplace();
        music_->Load(TAudioDecoder::Open(file.string()));
        player_.SetShow(&doc_);
        player_.SetShowStep(20);
        player_.SetMusic(&*music_);
    }
    void TearDown() override { player_.SetMusic(nullptr); }
    // The frame due at the heard point, against the player's.
    void ExpectInStep() {
        const std::optional<double> heard = music_->HeardSeconds();
        ASSERT_TRUE(heard);
        EXPECT_NEAR(player_.Position(), std::floor(*heard / 0.02) + 1, 1.0);
    }

    test::TempDir dir_;
    test::SoundServer server_;
    TShowDocument doc_;
    std::optional<TAudioPlayer> music_;
    TLampSender sender_;  // no outputs: nothing goes out
    TShowPlayer player_{sender_};
};

TEST_F(ShowPlayerMusic, PlaySeekAndTheEndMoveTheMusic) {
    player_.Play();
    EXPECT_TRUE(player_.MusicFollowed());
    RunFor(player_, 500ms);
    ExpectInStep();
    player_.Seek(80);
    RunFor(player_, 200ms);
    ExpectInStep();
    EXPECT_GT(player_.Position(), 80);
    // The show's end stops the music with it, long before the music's own.
    RunFor(player_, 1s);
    EXPECT_FALSE(player_.Playing());
    EXPECT_FALSE(music_->Playing());
}

TEST_F(ShowPlayerMusic, ALoopStartsTheMusicAgainWithTheShow) {
    player_.SetRange(91, 100);  // 0.2 s
    player_.Play(true);
    ExpectInStep();
    RunFor(player_, 700ms);
    EXPECT_TRUE(player_.Playing());
    EXPECT_GE(player_.FramesShown(), 30u) << "three rounds and more";
    ExpectInStep();
    EXPECT_LT(music_->HeardSeconds().value_or(9), 2.0) << "the music went back each round";
}

TEST_F(ShowPlayerMusic, AnotherPaceMutesTheMusicAndTheTimerRules) {
    player_.Play();
    RunFor(player_, 200ms);
    player_.SetMultiplier(2);
    EXPECT_TRUE(player_.MusicMuted());
    EXPECT_TRUE(music_->Muted());
    const std::int32_t before = player_.Position();
    RunFor(player_, 400ms);
    // 20 ticks of two frames, give or take a tick, where the music would have moved 20.
    EXPECT_NEAR(player_.Position() - before, 40, 4);
    player_.SetMultiplier(1);
    EXPECT_FALSE(music_->Muted());
    RunFor(player_, 100ms);
    ExpectInStep();
    player_.SetInterval(40);
    EXPECT_TRUE(player_.MusicMuted()) << "another interval than the show's own";
    player_.SetInterval(20);
    EXPECT_TRUE(player_.MusicFollowed());
}

TEST_F(ShowPlayerMusic, AShowLongerThanItsMusicGoesOnOnTheTimer) {
    player_.SetShowStep(40);  // 4 s of show over 3 s of music
    const auto started = std::chrono::steady_clock::now();
    player_.Play();
    player_.Seek(70);  // 2.76 s: a quarter of a second of music is left
    RunFor(player_, 5s);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE(player_.Playing());
    // Frames 70 … 100 and the last one's time: 1.24 s, with the music's start on top.
    EXPECT_NEAR(took, 1.24, 0.2);
    EXPECT_EQ(player_.FramesShown(), 2u + 30u) << "Play's first frame, the seek's, and 71 … 100";
}

}  // namespace
}  // namespace np
