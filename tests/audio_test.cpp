// The music of a show: the decoder over files the ffmpeg program made, the search beside a
// show, and the player and its clock against a PulseAudio server of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/audio_decoder.h"
#include "audio/audio_player.h"
#include "audio/frame_clock.h"
#include "audio/show_music.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "support/grid_fixture.h"
#include "support/sound_server.h"

namespace np {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Read() counts frames, not samples, and 0 ends the loop. The buffer therefore holds piece times
// channels floats, and the count is multiplied by the channels again when copying.
std::vector<float> ReadAll(TAudioDecoder& d, std::size_t piece = 1000) {
    std::vector<float> all, buffer(piece * std::size_t(d.Format().channels));
    while (const std::size_t got = d.Read(buffer))
        all.insert(all.end(), buffer.begin(), buffer.begin() + got * d.Format().channels);
    return all;
}

// Sample frames (of the first channel) where a click begins: above half scale after 100 ms
// below it.
std::vector<std::size_t> ClickFrames(const std::vector<float>& samples, int channels, int rate) {
    std::vector<std::size_t> at;
    // Starts as a full second of quiet, so a click on the very first frame is counted.
    std::size_t quiet = std::size_t(rate);
    for (std::size_t i = 0; i * channels < samples.size(); ++i) {
        if (std::fabs(samples[i * channels]) > 0.4f) {
            // At 48 kHz more than 4800 quiet frames must have passed. Louder samples that follow
            // sooner belong to the click already counted, since each of them sets quiet back to 0.
            if (quiet > std::size_t(rate / 10)) at.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return at;
}

// Each file has 3 s of sound with a click a second, made at its own rate and channel count and
// decoded to 48 kHz stereo. Length, click times and seeking are then checked against the same
// numbers for the whole table.
TEST(AudioDecoder, DecodesAndResamplesEveryShapeOfSound) {
    test::TempDir dir;
    const struct {
        const char* name;
        int rate, channels;
        std::vector<std::string> codec;
        const char* description;
        double tolerance_ms;  // lossy codecs smear a click
    } cases[] = {
        {"8k-mono.wav",
         8000,
         1,
         {"-c:a", "pcm_s16le"},
         "8k-mono.wav (pcm_s16le, 8000 Hz, mono)",
         1},
        {"192k.flac", 192000, 2, {"-c:a", "flac"}, "192k.flac (flac, 192000 Hz, stereo)", 1},
        {"surround.wav",
         48000,
         6,
         {"-c:a", "pcm_s16le"},
         "surround.wav (pcm_s16le, 48000 Hz, 5.1)",
         1},
        {"song.mp3", 44100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"}, "song.mp3 (mp3", 3},
        {"song.ogg", 44100, 2, {"-c:a", "libvorbis"}, "song.ogg (vorbis", 3},
        {"song.m4a", 44100, 2, {"-c:a", "aac"}, "song.m4a (aac", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / c.name;
        ASSERT_EQ(test::MakeClickMusic(file, 3.0, 1.0, c.rate, c.channels, c.codec), "");
        const auto d = TAudioDecoder::Open(file.string(), {48000, 2});
        // rfind from position 0 tests for a prefix, which lets the lossy cases leave out the end
        // of their description.
        EXPECT_EQ(d->Describe().rfind(c.description, 0), 0u) << d->Describe();
        EXPECT_NEAR(d->DurationSeconds(), 3.0, 0.06);
        const std::vector<float> all = ReadAll(*d, 777);
        // Samples are interleaved, so half their number is the frames: 144000 expected, give or
        // take 2400, or 50 ms.
        EXPECT_NEAR(double(all.size()) / 2, 3.0 * 48000, 0.05 * 48000);
        // The clicks where they were made: resampling keeps the time.
        const std::vector<std::size_t> clicks = ClickFrames(all, 2, 48000);
        // An assertion, because the loop below takes a click's index as its second: 0, 1 and 2.
        // Dividing a frame by 48 gives milliseconds.
        ASSERT_EQ(clicks.size(), 3u);
        for (std::size_t k = 0; k < clicks.size(); ++k)
            EXPECT_NEAR(double(clicks[k]) / 48.0, 1000.0 * k, c.tolerance_ms) << "click " << k;
        // A seek lands on its sample: the click at 2 s comes 0.5 s after a seek to 1.5 s.
        d->Seek(1.5);
        // The decoder has already been read to its end, so this also shows that a seek brings it
        // back. The clicks at 0 and 1 s are behind the new position, which leaves one.
        const std::vector<std::size_t> after = ClickFrames(ReadAll(*d), 2, 48000);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_NEAR(double(after[0]) / 48.0, 500.0, c.tolerance_ms);
    }
}

TEST(AudioDecoder, MonoOutAndStereoOutOfSurround) {
    test::TempDir dir;
    const fs::path file = dir.path() / "surround.flac";
    ASSERT_EQ(test::MakeClickMusic(file, 1.0, 0.5, 44100, 6, {"-c:a", "flac"}), "");
    const auto mono = TAudioDecoder::Open(file.string(), {22050, 1});
    const std::vector<float> samples = ReadAll(*mono);
    EXPECT_NEAR(double(samples.size()), 22050, 50);
    // Clicks at 0 and 0.5 s. Both must still pass 0.4 after six channels are folded into one, so a
    // mix that loses too much level fails.
    EXPECT_EQ(ClickFrames(samples, 1, 22050).size(), 2u) << "every channel is mixed in";
}

// Damaged or mixed input must yield the sound that can be decoded, while input without usable
// sound must raise an error that names the file.
TEST(AudioDecoder, BadFilesAreOneSentenceOrAsMuchAsCanBeRead) {
    test::TempDir dir;
    const fs::path good = dir.path() / "good.mp3";
    ASSERT_EQ(test::MakeClickMusic(good, 4.0, 1.0, 44100, 2, {"-c:a", "libmp3lame"}), "");
    const std::vector<std::uint8_t> bytes = ReadWholeFile(good.string());

    // Cut in half: the first half plays.
    std::vector<std::uint8_t> half(bytes.begin(), bytes.begin() + bytes.size() / 2);
    const std::string truncated = dir.Write("truncated.mp3", half);
    const auto t = TAudioDecoder::Open(truncated);
    // Half the bytes of a 4 s file are about 2 s. The division takes the output to be 48 kHz
    // stereo, as no format was given to Open().
    EXPECT_NEAR(double(ReadAll(*t).size()) / 2 / 48000, 2.0, 0.3);

    // Garbage in the middle: the rest still plays around it.
    std::vector<std::uint8_t> damaged = bytes;
    // Overwrites 3000 bytes from a third of the way in, roughly 1.3 s into the music, with a
    // repeatable pattern, so a failure can be reproduced.
    for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 3000; ++i)
        damaged[i] = std::uint8_t(i * 131);
    const auto d = TAudioDecoder::Open(dir.Write("damaged.mp3", damaged));
    const std::vector<float> played = ReadAll(*d);
    EXPECT_GT(double(played.size()) / 2 / 48000, 3.0);
    // Of the four clicks at 0, 1, 2 and 3 s, one may be lost to the damage.
    EXPECT_GE(ClickFrames(played, 2, 48000).size(), 3u);

    // Two pieces glued together: mono 22.05 kHz, then stereo 44.1 kHz, each with its clicks.
    const fs::path mono = dir.path() / "mono.mp3", stereo = dir.path() / "stereo.mp3";
    ASSERT_EQ(test::MakeClickMusic(mono, 2.0, 1.0, 22050, 1, {"-c:a", "libmp3lame"}), "");
    ASSERT_EQ(test::MakeClickMusic(stereo, 2.0, 1.0, 44100, 2, {"-c:a", "libmp3lame"}), "");
    std::vector<std::uint8_t> glued = ReadWholeFile(mono.string());
    const std::vector<std::uint8_t> second = ReadWholeFile(stereo.string());
    glued.insert(glued.end(), second.begin(), second.end());
    // The source changes rate and channel count at 2 s while the output format has to stay the
    // same. A decoder that kept the first piece's settings would miss the 4 s length.
    const auto g = TAudioDecoder::Open(dir.Write("glued.mp3", glued));
    const std::vector<float> both = ReadAll(*g);
    EXPECT_NEAR(double(both.size()) / 2 / 48000, 4.0, 0.2);
    EXPECT_EQ(ClickFrames(both, 2, 48000).size(), 4u);

    // A valid file with a picture stream and no sound, to tell MusicHasNoSound apart from files
    // that cannot be opened.
    const fs::path video = dir.path() / "picture.mp4";
    ASSERT_EQ(test::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "color=c=red:s=32x32:d=1", "-c:v", "mpeg4", video.string()}),
              0);
    const struct {
        std::string file;
        Msg expected;
    } refused[] = {
        {dir.Write("empty.mp3", {}), Msg::MusicCannotOpen},
        {dir.Write("show.wav", test::FixtureGridFile(3, 2, 2)), Msg::MusicCannotOpen},
        {(dir.path() / "missing.ogg").string(), Msg::MusicCannotOpen},
        {video.string(), Msg::MusicHasNoSound},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.file);
        // Open() has to throw: reaching the next statement is recorded as a failure, and the loop
        // goes on to the remaining files.
        try {
            TAudioDecoder::Open(r.file);
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.id(), r.expected) << e.Text(Language::English);
            // The message must hold the file's base name and no line break, so that it can be
            // shown as a single line.
            const std::string text = e.Text(Language::English);
            EXPECT_NE(text.find(fs::path(r.file).filename().string()), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos);
        }
    }
}

// Names decide here, not contents: the files hold one letter, and show.pxg itself is not created.
// The media name is tried first; if it leads nowhere, as with gone.mp3, music named like the show
// is taken.
TEST(ShowMusic, TheMediaNameThenTheShowsOwnName) {
    test::TempDir dir;
    const fs::path base = dir.path();
    fs::create_directories(base / "sub");
    for (const char* name : {"show.wav", "show.OGG", "other.mp3", "sub/song.flac", "show.txt"})
        std::ofstream(base / name) << "x";
    fs::create_directories(base / "show.mp3");  // a folder is no music
    const std::string show = (base / "show.pxg").string();
    const struct {
        std::string media;
        std::optional<std::string> expected;
    } cases[] = {
        {"", (base / "show.ogg").string()},  // .ogg comes before .wav, whatever its case
        {"other.mp3", (base / "other.mp3").string()},
        {"sub/song.flac", (base / "sub/song.flac").string()},
        {(base / "other.mp3").string(), (base / "other.mp3").string()},
        {"C:\\Shows\\Xmas\\other.mp3", (base / "other.mp3").string()},  // the maker's machine
        {"gone.mp3", (base / "show.ogg").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.media);
        // If nothing is found where something was expected, the else branch compares the two and
        // fails, so the first branch cannot hide a miss.
        std::optional<std::string> found = FindShowMusic(show, c.media);
        // The case of a name found by listing the folder is the file's own.
        if (found && c.expected && fs::path(*found).stem() == "show")
            EXPECT_EQ(fs::path(*found).filename(), "show.OGG");
        else
            EXPECT_EQ(found, c.expected);
    }
    // No file here shares the stem "alone", and with no media name given there is nothing else to
    // try.
    EXPECT_EQ(FindShowMusic((base / "alone.pxg").string()), std::nullopt);
}

// Gives each test its own sound server and 3 s of music with a click every 0.5 s, at 0 to 2.5 s.
class AudioPlayerTest : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp() skips the test body, so a server that did not start is
        // reported once instead of as a string of timing errors.
        ASSERT_TRUE(server_.ok()) << server_.error();
        music_ = dir_.path() / "clicks.wav";
        ASSERT_EQ(test::MakeClickMusic(music_, 3.0, 0.5, 44100, 2, {"-c:a", "pcm_s16le"}), "");
    }
    // A new decoder for each call, because Load() is handed ownership of the one it gets.
    std::unique_ptr<TAudioDecoder> Music() { return TAudioDecoder::Open(music_.string()); }

    test::TempDir dir_;
    test::SoundServer server_;
    fs::path music_;
};

TEST_F(AudioPlayerTest, TheHeardPointKeepsToTheSteadyClockAndEndsWithTheMusic) {
    TAudioPlayer player;
    ASSERT_TRUE(player.Available()) << player.LastError();
    player.Load(Music());
    EXPECT_EQ(player.MusicDescription(), "clicks.wav (pcm_s16le, 44100 Hz, stereo)");
    EXPECT_EQ(player.HeardSeconds(), std::nullopt) << "not playing";
    // Recording begins before Play(), otherwise the click at the starting point could be missed.
    test::MonitorRecording monitor;
    const auto started = std::chrono::steady_clock::now();
    player.Play(1.0);
    std::this_thread::sleep_for(1s);
    // Read before the elapsed time is measured, so waited can be slightly too long but not too
    // short, and the upper bound below stays valid.
    const std::optional<double> heard = player.HeardSeconds();
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(heard);
    // The server's latency and the start hold it back a little, never ahead.
    EXPECT_LE(*heard, 1.0 + waited + 0.005);
    // Allows 250 ms for latency and start-up: after one second the heard point should lie between
    // about 1.75 and 2.0 s.
    EXPECT_GT(*heard, 1.0 + waited - 0.25);
    // Past the end: nothing is heard.
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    // Two seconds of music follow the start at 1.0, so the 5 s limit is reached when the end goes
    // unnoticed; the test then fails instead of hanging.
    while (player.HeardSeconds() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(player.HeardSeconds(), std::nullopt);
    monitor.Stop();
    // Clicks at 1.0 (the start), 1.5, 2.0 and 2.5 s of the music.
    EXPECT_EQ(monitor.Onsets(0.4f, 200ms).size(), 4u);
}

TEST_F(AudioPlayerTest, SeekStopAndMute) {
    TAudioPlayer player;
    player.Load(Music());
    player.Play(0);
    player.Seek(2.0);
    std::this_thread::sleep_for(300ms);
    const std::optional<double> heard = player.HeardSeconds();
    ASSERT_TRUE(heard);
    EXPECT_GT(*heard, 2.0);
    // At most 300 ms can have been heard since the seek; the other 50 ms are room for a late
    // wake-up.
    EXPECT_LT(*heard, 2.35);
    player.Stop();
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.HeardSeconds(), std::nullopt);
    // Stopped, the player has no heard point, and moving its position must leave it that way.
    player.Seek(1.0);
    EXPECT_FALSE(player.Playing()) << "a seek does not start the music";

    // Muted, the music goes on without a sound.
    player.SetMuted(true);
    test::MonitorRecording monitor;
    player.Play(0);
    std::this_thread::sleep_for(1200ms);
    // value_or(0) turns silence about the position into a failure. After 1.2 s of playing, the
    // bound leaves 200 ms for latency.
    EXPECT_GT(player.HeardSeconds().value_or(0), 1.0);
    monitor.Stop();
    EXPECT_LT(monitor.Peak(), 0.01f);
}

// A named device that is missing is an error, while choosing no device gives a player that takes
// Load() and Play() but reports nothing heard.
TEST_F(AudioPlayerTest, DevicesThatAreMissingOrNone) {
    try {
        TAudioPlayer named("no-such-sink");
        ADD_FAILURE() << "a missing device was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.Text(Language::English), "There is no sound device called no-such-sink");
    }
    EXPECT_TRUE(TAudioPlayer(test::SoundServer::kSink).Available());
    TAudioPlayer none(kNoSoundDevice);
    EXPECT_FALSE(none.Available());
    none.Load(Music());
    none.Play(0);
    EXPECT_EQ(none.HeardSeconds(), std::nullopt);
}

// Does not use the fixture, whose server would be found. PULSE_SERVER points at a socket in a new,
// empty folder instead.
TEST(AudioPlayer, WithoutASoundServerEverythingIsQuiet) {
    test::TempDir dir;
    const std::string previous = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
    ::setenv("PULSE_SERVER", ("unix:" + (dir.path() / "nobody").string()).c_str(), 1);
    {
        // The inner scope destroys the player before the variable is put back.
        TAudioPlayer player;
        EXPECT_FALSE(player.Available());
        EXPECT_NE(player.LastError(), "");
        player.Play(0);
        EXPECT_FALSE(player.Playing());
        // A named device is missing where there is no server to have it.
        EXPECT_THROW(TAudioPlayer("speakers"), Error);
    }
    // The environment is shared by the whole process, so later tests would otherwise look for the
    // server at the wrong address.
    if (previous.empty())
        ::unsetenv("PULSE_SERVER");
    else
        ::setenv("PULSE_SERVER", previous.c_str(), 1);
}

// Walks the clock through its sources: held at the start until sound is heard, then led by the
// heard point less the offset, then by a timer once the music is over.
TEST_F(AudioPlayerTest, TheMusicClockHoldsFollowsAndGoesOnAfterTheMusic) {
    TAudioPlayer player;
    player.Load(Music());
    using Clock = TFrameClock::Clock;
    {
        // +200 ms: the lamps come later than the sound, so the music starts 0.2 s in.
        TMusicClock clock(player, 200);
        clock.Start(0.5, Clock::now());
        const double first = clock.ShowSeconds(Clock::now()).value();
        EXPECT_NEAR(first, 0.5, 0.06) << "held until the sound starts";
        std::this_thread::sleep_for(500ms);
        const double later = clock.ShowSeconds(Clock::now()).value();
        EXPECT_NEAR(later, 1.0, 0.15);
        // The offset at work: with the show at 1.0 s the music should be at 1.2 s.
        EXPECT_NEAR(player.HeardSeconds().value() - later, 0.2, 0.03);
        // Frames last 100 ms here. At 0.97 s nine of them have passed, so the due frame is 10.
        EXPECT_EQ(clock.DueFrame(Clock::now(), 100), std::int64_t(std::floor(later * 10)) + 1);
    }
    {
        TMusicClock clock(player, 0);
        // Beyond the music's end from the start: the timer.
        const auto t0 = Clock::now();
        // The music is 3 s long, so 10 s lies past its end. The timer counts from the t0 passed
        // in, which allows an exact comparison with no sleep.
        clock.Start(10.0, t0);
        EXPECT_FALSE(player.Playing());
        EXPECT_DOUBLE_EQ(clock.ShowSeconds(t0 + 1s).value(), 11.0);
        // Near its end: music, then the timer from the last point heard, without a jump.
        clock.Start(2.7, Clock::now());
        EXPECT_TRUE(clock.FollowingMusic());
        double last = 0;
        const auto give_up = Clock::now() + 3s;
        while (clock.FollowingMusic() && Clock::now() < give_up) {
            last = clock.ShowSeconds(Clock::now()).value();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(clock.FollowingMusic());
        const double after = clock.ShowSeconds(Clock::now()).value();
        // The point after the change may not go back behind the last one sampled, and may be at
        // most 30 ms ahead, which covers the 5 ms polling step.
        EXPECT_GE(after, last);
        EXPECT_LT(after - last, 0.03);
        std::this_thread::sleep_for(200ms);
        // Shows that the timer keeps running at normal speed, not just that it took over at the
        // right place.
        EXPECT_NEAR(clock.ShowSeconds(Clock::now()).value() - after, 0.2, 0.03);
        clock.Stop();
        EXPECT_EQ(clock.ShowSeconds(Clock::now()), std::nullopt);
    }
    {
        // −300 ms: the lamps go ahead of the sound; at the music's start the show is 0.3 s in.
        TMusicClock clock(player, -300);
        clock.Start(0, Clock::now());
        EXPECT_NEAR(clock.ShowSeconds(Clock::now()).value(), 0.3, 0.06);
    }
}

// Times are passed in, so nothing sleeps and the results are exact. The due frame is the number of
// whole intervals passed plus 1: from 1.0 s, 49 ms later is 1049 / 50, or 20 whole intervals,
// hence frame 21; one millisecond more gives 22.
TEST(TimerClock, CountsFromItsStartAndDueFrames) {
    TTimerClock clock;
    using Clock = TFrameClock::Clock;
    const auto t0 = Clock::now();
    // Before Start() there is no show time, and so no frame is due.
    EXPECT_EQ(clock.DueFrame(t0, 50), std::nullopt);
    clock.Start(1.0, t0);
    const struct {
        std::chrono::milliseconds after;
        double interval_ms;
        std::int64_t frame;
    } cases[] = {{0ms, 50, 21}, {49ms, 50, 21},   {50ms, 50, 22},
                 {0ms, 17, 59}, {700ms, 17, 101}, {1000ms, 1000, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(clock.DueFrame(t0 + c.after, c.interval_ms), c.frame)
            << c.after.count() << " ms at " << c.interval_ms;
    // The reverse calculation: 100 intervals of 17 ms come before frame 101. The 700 ms case above
    // lands exactly on this boundary, where a rounding slip would give frame 100.
    EXPECT_DOUBLE_EQ(TFrameClock::FrameSeconds(101, 17), 1.7);
}

}  // namespace
}  // namespace np
