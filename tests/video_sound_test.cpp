// The music under exported MP4 and WebM videos, and the FSEQ "mf" header: exports made by
// neonplay-cli, decoded again by ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/file_io.h"
#include "export/export_plan.h"
#include "export/fseq_export.h"
#include "show/grid_file.h"
#include "support/avi_test_reader.h"
#include "support/cli_run.h"

namespace np {
namespace {

using testing::TempDir;
// File paths go through this before they are joined into the command strings that std::system and
// popen hand to a shell, so a path with spaces stays one argument.
const auto& Quote = test::ShellQuote;

constexpr int kFps = 20;
// Decoding raw pictures needs the exact frame size, so this holds only for exports made with
// --no-band, as Export makes them.
constexpr int kSide = 36;  // the frame, without the band: 4 × 4 cells of 8 pixels and gaps
// Sound is decoded at this rate whatever the music's own rate was, so a sample index divided by it
// is a time in seconds.
constexpr int kRate = 48000;

// Frames 11, 31, 51, … are white, every other frame dark blue: a flash at 0.5 s, 1.5 s, …
// at 20 frames per second.
bool IsFlashFrame(int frame) {
    // Frame numbers count from 1, as --start and --end do. Frame 11 has ten frames before it, so
    // it appears at 10 / 20 = 0.5 s.
    return frame % kFps == 11 % kFps;
}
// Writes a 4 × 4 grid file into the test's directory and returns its path. White has a red value
// of 255 and the dark blue one of 0, which is what FlashTimes tells them apart by.
std::string FlashingShow(const TempDir& dir, const std::string& name, int frames) {
    GridShow show;
    show.frames = ColorFrameStore(frames, 4, 4);
    show.cell_width = 8;
    show.cell_height = 8;
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                show.frames.At(f, r, c) =
                    IsFlashFrame(f + 1) ? MakeColor(255, 255, 255) : MakeColor(0, 0, 60);
    const std::string path = dir.File(name);
    WriteWholeFile(path, WriteGridFile(show));
    return path;
}

// A failed ASSERT in a helper returns from the helper only: the test is marked as failed, but its
// next lines still run. Input comes from /dev/null so that ffmpeg cannot wait for or swallow the
// terminal's input.
void Ffmpeg(const std::string& args) {
    ASSERT_EQ(std::system(("ffmpeg -v error -y " + args + " </dev/null").c_str()), 0) << args;
}

// A quiet 300 Hz tone with a 3 ms click at 0.5 s, 1.5 s, … in every channel (mono 44.1 kHz
// unless asked otherwise, so the export resamples and remixes it).
void MakeClickingMusic(const std::string& path, double seconds, int rate = 44100,
                       int channels = 1) {
    // The click lasts while mod(t + 0.5, 1) lies between 0 and 0.003, first at t = 0.5, where the
    // sum reaches 1 and wraps to 0. The tone peaks at 0.05 and the click adds 0.8, so the 0.3
    // threshold in ClickTimes has room on both sides.
    Ffmpeg(
        "-f lavfi -i \"aevalsrc='0.05*sin(2*PI*300*t)+0.8*between(mod(t+0.5\\,1)\\,0\\,0.003)'"
        ":s=" +
        std::to_string(rate) + ":d=" + std::to_string(seconds) + "\" -ac " +
        std::to_string(channels) + " " + Quote(path));
}

// Where clicks begin, in seconds: a sample far above the tone after at least 0.2 s of tone.
std::vector<double> ClickTimes(const std::vector<float>& sound) {
    std::vector<double> times;
    // Index just after the last loud sample; it never exceeds i, so the unsigned subtraction below
    // cannot wrap.
    std::size_t quiet_since = 0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        if (std::abs(sound[i]) < 0.3f) continue;
        // With a click at sample 24000, 24000 - 0 is at least 9600, so 0.5 s is recorded; the loud
        // samples right after it are too close to the last one to count again. The second
        // condition is for a sound that is loud from its first sample, as when the export begins
        // on a click: no quiet comes before it, yet it must be listed at 0 s.
        if (i - quiet_since >= kRate / 5 || (times.empty() && i == quiet_since))
            times.push_back(double(i) / kRate);
        quiet_since = i + 1;
    }
    return times;
}

std::vector<double> FlashTimes(const std::vector<QImage>& frames, int fps) {
    std::vector<double> times;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (qRed(frames[i].pixel(4, 4)) > 128) times.push_back(double(i) / fps);
    return times;
}

// Whether the file has a stream of this type ("audio", "video").
bool HasStream(const std::string& path, const char* type) {
    for (const QJsonObject& s : testing::ProbeStreams(path))
        if (s.value("codec_type").toString() == type) return true;
    return false;
}

double StreamSeconds(const std::string& path, const char* type) {
    // The first letter of the type is ffprobe's stream selector, so "audio" becomes a:0, the first
    // audio stream.
    const std::string command = "ffprobe -v error -select_streams " + std::string(1, type[0]) +
                                ":0 -show_entries stream=duration:packet=pts_time,duration_time "
                                "-of csv=p=0 " +
                                Quote(path);
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    // The end of the last packet: WebM keeps no stream duration.
    double end = -1;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        double pts = 0, duration = 0;
        // A line with only the stream's duration has one number and is passed over. The maximum is
        // kept because packets come in decoding order, where a later line can have an earlier
        // time. Without any packet the result stays -1, which fails the callers' comparisons.
        if (std::sscanf(line, "%lf,%lf", &pts, &duration) == 2) end = std::max(end, pts + duration);
    }
    ::pclose(pipe);
    return end;
}

// Exports at kFps and without the band, which FlashTimes and the kSide decoding rely on. The
// additional options go at the end of the command line.
test::CliRun Export(const std::string& show, const std::string& out,
                    std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"export",    show,       "--out",
                                     out,         "--fps",    std::to_string(kFps),
                                     "--no-band", "--preset", "ultrafast"};
    args.insert(args.end(), more.begin(), more.end());
    return test::RunCli(args);
}

struct SyncCase {
    const char* out;
    int start;  // the first frame exported
    const char* music;
    int rate, channels;
};
// Both containers are tried from the first frame and from frame 31, which is (31 - 1) / 20 = 1.5 s
// into the music, exactly on a click. The music ranges from 8 kHz mono to 192 kHz with six
// channels.
const SyncCase kSyncCases[] = {
    {"v.mp4", 1, "song.wav", 44100, 1},
    {"v.webm", 1, "phone.wav", 8000, 1},
    {"r.mp4", 31, "film.flac", 192000, 6},
    {"r.webm", 31, "song.ogg", 48000, 2},
};

TEST(VideoSound, EveryClickIsHeardWithItsFlashFromTheFirstFrameExported) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    const std::string show = FlashingShow(dir, "show.pxg", 120);  // 6 s
    for (const SyncCase& c : kSyncCases) {
        SCOPED_TRACE(std::string(c.out) + " " + c.music);
        // Eight seconds outlast the six seconds of video, so no click is missing because the music
        // ran out.
        MakeClickingMusic(dir.File(c.music), 8, c.rate, c.channels);
        const std::string out = dir.File(c.out);
        const test::CliRun r =
            Export(show, out, {"--start", std::to_string(c.start), "--audio", dir.File(c.music)});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("sound: " + std::string(c.music) + " ("), std::string::npos) << r.out;
        const std::vector<double> flashes =
            FlashTimes(testing::FfmpegDecodeFrames(out, kSide, kSide), kFps);
        const std::vector<double> clicks = ClickTimes(testing::FfmpegDecodeSound(out, kRate));
        // A range starts half a click period into the music: music read from its start would
        // click half a second off.
        std::vector<double> expected;
        // From frame 1 the flashes are frames 11, 31, … 111, at 0.5 to 5.5 s: six of them. From
        // frame 31 they are 31, 51, … 111, at 0 to 4 s: five, the first at the very start.
        for (int f = c.start; f <= 120; ++f)
            if (IsFlashFrame(f)) expected.push_back(double(f - c.start) / kFps);
        // The counts must match before the loop below uses one index for all three lists.
        ASSERT_EQ(flashes.size(), expected.size());
        ASSERT_EQ(clicks.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(flashes[i], expected[i], 1e-9);
            // The encoders' delay is taken back by the containers: far closer than a frame.
            EXPECT_NEAR(clicks[i], flashes[i], 0.005) << "flash " << i;
        }
    }
}

struct LengthCase {
    const char* out;
    int fps;
    // Both ends are included, so the video has end - start + 1 frames.
    int start, end;
    double music_seconds;
};
// A music shorter than the video, one longer, one that ends before the range begins, and rates
// whose frames are no whole number of samples.
const LengthCase kLengthCases[] = {
    {"short.mp4", 7, 1, 40, 2.0},
    {"long.webm", 30, 1, 90, 9.0},
    {"past.mp4", 20, 81, 120, 3.0},
    {"odd.webm", 7, 3, 30, 1.5},
};

TEST(VideoSound, TheSoundLastsAsLongAsThePicturesWhateverTheMusicsLength) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    const std::string show = FlashingShow(dir, "show.pxg", 120);
    for (const LengthCase& c : kLengthCases) {
        SCOPED_TRACE(c.out);
        const std::string music = dir.File(std::string(c.out) + ".flac");
        MakeClickingMusic(music, c.music_seconds);
        const std::string out = dir.File(c.out);
        // Export would fix the rate at kFps, so the command line is spelled out here. At other
        // rates the flashes no longer meet the clicks; only lengths and silence are checked.
        const test::CliRun r =
            test::RunCli({"export", show, "--out", out, "--fps", std::to_string(c.fps), "--start",
                          std::to_string(c.start), "--end", std::to_string(c.end), "--audio", music,
                          "--preset", "ultrafast"});
        ASSERT_EQ(r.status, 0) << r.out;
        const double frame = 1.0 / c.fps;
        // Frames 1 to 40 at 7 per second make 40 / 7, about 5.71 s, though the music has only 2 s.
        const double video = double(c.end - c.start + 1) / c.fps;
        EXPECT_NEAR(StreamSeconds(out, "video"), video, frame);
        EXPECT_NEAR(StreamSeconds(out, "audio"), video, frame);
        const std::vector<float> sound = testing::FfmpegDecodeSound(out, kRate);
        EXPECT_NEAR(double(sound.size()) / kRate, video, frame);
        // Past the music's end the video is silent.
        const double music_left = c.music_seconds - double(c.start - 1) / c.fps;
        // The 0.05 s leaves room for the codec to smear the music's end. For past.mp4 the range
        // begins at 80 / 20 = 4 s, so music_left is 3 - 4 = -1; the clamp turns that into 0 and
        // the whole sound must be silent. A negative value must not reach the conversion to an
        // unsigned type.
        const auto silent_from = std::size_t(std::max(music_left + 0.05, 0.0) * kRate);
        float loudest = 0;
        // For long.webm silent_from lies beyond the last sample, so the loop does not run and
        // loudest stays 0.
        for (std::size_t i = silent_from; i < sound.size(); ++i)
            loudest = std::max(loudest, std::abs(sound[i]));
        // The limit is a fifth of the tone's peak of 0.05, so a tone that went on would fail here,
        // even without a click.
        EXPECT_LT(loudest, 0.01f);
    }
}

TEST(VideoSound, TheShowsOwnMusicIsTakenUnlessTheFormatOrNoAudioSaysOtherwise) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    const std::string show = FlashingShow(dir, "show.pxg", 20);
    const std::string silent_show = FlashingShow(dir, "quiet.pxg", 20);
    // The music shares its stem with show.pxg and is found without an option; quiet.pxg has no
    // such neighbour.
    MakeClickingMusic(dir.File("show.mp3"), 2);
    struct Case {
        std::string show, out;
        std::vector<std::string> more;
        bool sound;
    };
    const Case cases[] = {
        {show, "beside.mp4", {}, true},
        {show, "beside.webm", {}, true},
        {show, "none.mp4", {"--no-audio"}, false},
        {show, "none.webm", {"--no-audio"}, false},
        {silent_show, "nothing.mp4", {}, false},
        {show, "pictures.gif", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string out = dir.File(c.out);
        std::vector<std::string> more = c.more;
        if (c.out.ends_with(".gif")) more = {};
        const test::CliRun r = c.out.ends_with(".gif")
                                   ? test::RunCli({"export", c.show, "--out", out, "--fps", "20"})
                                   : Export(c.show, out, more);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(HasStream(out, "audio"), c.sound);
        // The sound line must be printed exactly when the file has an audio stream, so the report
        // cannot disagree with the result.
        EXPECT_EQ(r.out.find("sound: show.mp3") != std::string::npos, c.sound) << r.out;
        EXPECT_TRUE(HasStream(out, "video"));
    }
}

// Writes the bytes of a file that is no music, or not the whole of one.
void WriteBad(const std::string& path, const std::string& bytes) {
    WriteWholeFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(VideoSound, MusicThatCannotBeReadIsOneSentenceAndTheVideoIsWrittenWithoutSound) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    const std::string show = FlashingShow(dir, "show.pxg", 40);
    MakeClickingMusic(dir.File("whole.wav"), 2);
    const std::vector<std::uint8_t> wav = ReadWholeFile(dir.File("whole.wav"));
    WriteBad(dir.File("empty.mp3"), "");
    WriteBad(dir.File("text.mp3"), "This is no music at all, only words.\n");
    // The 44-byte header of a WAV file whose data is empty.
    WriteWholeFile(dir.File("header.wav"),
                   std::vector<std::uint8_t>(wav.begin(), wav.begin() + 44));
    // A valid media file that holds a picture and no sound: opening it is not enough to find music
    // in it.
    Ffmpeg("-f lavfi -i color=c=red:s=16x16:d=1 -frames:v 1 " + Quote(dir.File("picture.ogg")));
    for (const char* music :
         {"empty.mp3", "text.mp3", "header.wav", "picture.ogg", "missing.flac"}) {
        SCOPED_TRACE(music);
        const std::string out = dir.File("out.mp4");
        // Every case writes to the same path; without this, a video left by the case before could
        // pass the checks below.
        std::filesystem::remove(out);
        const test::CliRun r = Export(show, out, {"--audio", dir.File(music)});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string tail = "; the video is written without sound.\n";
        ASSERT_TRUE(r.out.starts_with("neonplay-cli: ")) << r.out;
        const std::size_t line_end = r.out.find('\n');
        // The tail ends with the newline at line_end, so it begins at line_end + 1 - tail.size().
        // Together with the check of the prefix this shows that the complaint is the first line of
        // the output.
        EXPECT_EQ(r.out.substr(line_end + 1 - tail.size(), tail.size()), tail) << r.out;
        EXPECT_NE(r.out.find(music), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("sound: "), std::string::npos) << r.out;
        EXPECT_FALSE(HasStream(out, "audio"));
        // Losing the sound must not cost any pictures: all 40 frames are there.
        EXPECT_EQ(testing::FfmpegDecodeFrames(out, kSide, kSide).size(), 40u);
    }
}

TEST(VideoSound, ATruncatedMusicPlaysAsFarAsItGoesAndThenIsSilent) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    const std::string show = FlashingShow(dir, "show.pxg", 80);  // 4 s
    MakeClickingMusic(dir.File("whole.mp3"), 4);
    std::vector<std::uint8_t> bytes = ReadWholeFile(dir.File("whole.mp3"));
    // 45 % of 4 s is 1.8 s, so the clicks at 0.5 s and 1.5 s survive and those at 2.5 s and 3.5 s
    // are lost.
    bytes.resize(bytes.size() * 45 / 100);  // about 1.8 s, cut inside a frame
    WriteWholeFile(dir.File("cut.mp3"), bytes);
    const std::string out = dir.File("cut.webm");
    const test::CliRun r = Export(show, out, {"--audio", dir.File("cut.mp3")});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<float> sound = testing::FfmpegDecodeSound(out, kRate);
    // The sound still covers the full 4 s of video: the part missing from the music is filled with
    // silence.
    EXPECT_NEAR(double(sound.size()) / kRate, 4.0, 1.0 / kFps);
    const std::vector<double> clicks = ClickTimes(sound);
    ASSERT_EQ(clicks.size(), 2u);  // 0.5 s and 1.5 s
    EXPECT_NEAR(clicks[1], 1.5, 0.005);
}

// Status 2 is expected for options that do not fit the output's format and for pairs that
// contradict each other. The music x.mp3 is never created, and no ffmpeg is needed.
TEST(VideoSound, SoundOptionsOutsideTheirFormatsAreWrongUsage) {
    TempDir dir;
    const std::string show = FlashingShow(dir, "show.pxg", 4);
    const std::vector<std::vector<std::string>> cases = {
        {"--out", dir.File("a.gif"), "--audio", dir.File("x.mp3")},
        {"--out", dir.File("a.avi"), "--audio", dir.File("x.mp3")},
        {"--out", dir.File("f/%05d.png"), "--audio", dir.File("x.mp3")},
        {"--out", dir.File("a.mp4"), "--media", "x.mp3"},
        {"--out", dir.File("a.mp4"), "--audio", dir.File("x.mp3"), "--no-audio"},
        {"--out", dir.File("a.fseq"), "--media", "x.mp3", "--no-audio"},
    };
    for (std::vector<std::string> args : cases) {
        // After this args[3] is the output path: "export", the show, "--out", then the path. The
        // loop takes each case by value because it changes it here.
        args.insert(args.begin(), {"export", show});
        const test::CliRun r = test::RunCli(args);
        EXPECT_EQ(r.status, 2) << args[3] << ": " << r.out;
        EXPECT_FALSE(std::filesystem::exists(args[3])) << args[3];
    }
}

TEST(VideoSound, AnHourOfMusicIsReadAsTheFramesNeedIt) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    // One hour of frames at 20 fps; the last minute is exported, deep into the music.
    const std::string show = FlashingShow(dir, "show.pxg", 72000);
    const std::string hour = dir.File("hour.wav");
    const std::string minute = dir.File("minute.wav");
    Ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=8000:duration=3600 " + Quote(hour));
    Ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=8000:duration=60 " + Quote(minute));
    // Both runs export the same 1200 frames of the same show, so what the show and the encoder
    // need largely cancels out, and the difference shows what the longer music costs.
    auto peak = [&](const std::string& music, const std::string& out) {
        return test::PeakMemoryOfCli({"export", show, "--out", dir.File(out), "--start", "70801",
                                      "--end", "72000", "--fps", "20", "--no-band", "--preset",
                                      "ultrafast", "--audio", music});
    };
    // The range starts at 70800 / 20 = 3540 s, far past the end of this music, so this run is the
    // baseline with hardly any music to read.
    const std::int64_t with_minute = peak(minute, "m.mp4");
    const std::int64_t with_hour = peak(hour, "h.mp4");
    ASSERT_GT(with_minute, 0);
    ASSERT_GT(with_hour, 0);
    // Decoded whole, the hour would be 1.4 GB of samples.
    EXPECT_LT(with_hour - with_minute, 50 << 20) << with_minute << " " << with_hour;
    EXPECT_NEAR(StreamSeconds(dir.File("h.mp4"), "audio"), 60.0, 0.05);
}

struct MediaCase {
    const char* name;
    std::vector<std::string> more;
    const char* media;  // the "mf" header read back; "" for none
};

TEST(FseqMedia, TheSequenceNamesItsMusicByFileName) {
    TempDir dir;
    const std::string show = FlashingShow(dir, "show.pxg", 4);
    const std::string quiet = FlashingShow(dir, "quiet.pxg", 4);
    // The text is no music, yet the export must succeed, unlike a video, which would complain and
    // go without sound.
    WriteBad(dir.File("show.ogg"), "not read: only its name goes into the header");
    const MediaCase cases[] = {
        {"beside", {}, "show.ogg"},
        {"given", {"--audio", dir.File("sub/Track 7.flac")}, "Track 7.flac"},
        {"named", {"--media", "C:\\Music\\song.mp3"}, "C:\\Music\\song.mp3"},
        {"none", {"--no-audio"}, ""},
    };
    // Reads the name back through the info command. A missing "mediaFile" value becomes an empty
    // string, which the cases use for no music. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    auto media_of = [](const std::string& fseq) {
        const test::CliRun info = test::RunCli({"info", fseq, "--json"});
        EXPECT_EQ(info.status, 0) << info.out;
        return QJsonDocument::fromJson(QByteArray::fromStdString(info.out))
            .object()
            .value("mediaFile")
            .toString()
            .toStdString();
    };
    for (const MediaCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"export", show, "--out",
                                         dir.File(std::string(c.name) + ".fseq")};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const test::CliRun r = test::RunCli(args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(media_of(args[3]), c.media);
        // The first character of media is zero only for the empty name, so the "music: " line is
        // expected just when a name was written.
        EXPECT_EQ(r.out.find("music: ") != std::string::npos, *c.media != 0) << r.out;
    }
    const test::CliRun r = test::RunCli({"export", quiet, "--out", dir.File("quiet.fseq")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(media_of(dir.File("quiet.fseq")), "");
}

TEST(FseqMedia, ANameTheHeaderCannotHoldIsRefusedBeforeWriting) {
    TFseqExportRequest request;
    request.file_name = "x.fseq";
    request.end = 2;
    // The explicit length of 3 keeps the zero byte inside the name; without it the string would
    // end at "a".
    for (const std::string& media : {std::string(1001, 'a'), std::string("a\0b", 3)}) {
        request.media = media;
        EXPECT_THROW(PlanFseqExport(request, 2, 4), ExportWarning);
    }
    request.media = std::string(1000, 'a');
    // A name of 1000 characters is the longest accepted, one less than the one refused above, and
    // it must reach the writer unshortened.
    EXPECT_EQ(PlanFseqExport(request, 2, 4).writer.media, request.media);
}

}  // namespace
}  // namespace np
