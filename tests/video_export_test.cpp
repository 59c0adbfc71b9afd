// MP4, WebM, GIF and PNG exports, read back by ffprobe and decoded by ffmpeg.
#include "export/video_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "core/app_icon.h"
#include "core/file_io.h"
#include "export/export_kind.h"
#include "export/frame_scaler.h"
#include "show/demo_scene.h"
#include "support/avi_test_reader.h"
#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/gui_environment.h"
#include "support/open_files.h"
#include "support/small_disk.h"

// Exports go the whole way here: frame sources with computable pixels are planned by
// PlanVideoExport, written by RunVideoExport or the command-line program, and the finished files
// are compared with what the source drew. The table of formats drives the tests that apply to each
// output kind, and one colour function serves both the drawing and the checking side. Failures
// arrive as exceptions inside the process and as an exit status with text from the program. Tests
// that need ffmpeg, a mounted disk or both skip themselves without them, while those on fitting,
// naming and refusals run anywhere. This variable is handed to posix_spawn so that the interrupted
// child inherits the environment.
extern char** environ;

namespace np {
namespace {

using testing::TempDir;

// The demo scene's text needs fonts.
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

// Enlarged twice, a cell is 16 pixels wide, so a sample at its centre lies 8 pixels inside the
// edges, where lossy codecs blend neighbouring colours least.
constexpr int kCell = 8;

// A lattice of 8 × 8 cells whose colours move by one place each frame; twelve colours in all,
// so every decoder's output can be held against the cell it came from.
class LatticeSource : public TExportFrameSource {
  public:
    // The size is in pixels, not cells: 64 x 40 gives 8 columns and 5 rows, which are the bounds
    // of the loops that check the cells.
    LatticeSource(std::int32_t frames, QSize size) : frames_(frames), size_(size) {}
    std::int32_t FrameCount() const override { return frames_; }
    QSize FrameSize() const override { return size_; }
    // The loops run over size_ and not over the target's own size, so the target has to be at
    // least that large.
    void RenderFrame(std::int32_t index, QImage& target) override {
        for (int y = 0; y < size_.height(); ++y)
            for (int x = 0; x < size_.width(); ++x)
                target.setPixel(x, y, CellColour(index, y / kCell, x / kCell));
    }
    // Frame 1, row 2, column 3 gives (1 + 10 + 3) % 12 = 2, which is blue. The step of 5 per row
    // makes cells above each other differ, and each cell changes from one frame to the next, so a
    // dropped, repeated or swapped frame shows. The pattern returns after 12 frames. Arguments
    // must not be negative.
    static QRgb CellColour(int frame, int row, int col) {
        static const QRgb kColours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                        0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF, 0xFF800000,
                                        0xFF008000, 0xFF000080, 0xFFFF8000, 0xFF404040};
        // The 12 has to stay equal to the length of the table.
        return kColours[(frame + row * 5 + col) % 12];
    }

  private:
    std::int32_t frames_;
    QSize size_;
};

// Random pixels of 64 colours: little compresses, so a disk fills quickly.
class NoiseSource : public TExportFrameSource {
  public:
    // Six random bits per pixel make 57,600 bytes a frame, so 200 frames hold about 11.5 MB that
    // lossless compression cannot remove.
    std::int32_t FrameCount() const override { return 200; }
    QSize FrameSize() const override { return {320, 240}; }
    // The index is ignored and the generator simply runs on, so drawing the same frame twice gives
    // different pixels. A format with a palette pass therefore sees other pictures when it writes,
    // though still from the same 64 colours.
    void RenderFrame(std::int32_t, QImage& target) override {
        for (int y = 0; y < target.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(target.scanLine(y));
            // The mask keeps the top two bits of each channel, leaving the levels 0, 64, 128 and
            // 192, and 4 x 4 x 4 makes the 64 colours. Writing whole QRgb values through the scan
            // line needs a target with 32 bits per pixel.
            for (int x = 0; x < target.width(); ++x) line[x] = 0xFF000000u | (random_() & 0xC0C0C0);
        }
    }

  private:
    // The fixed seed gives the same noise in every run.
    std::mt19937 random_{7};
};

// Shift 0 takes blue, 8 green and 16 red. The result is a signed int so that a difference of two
// channels can go below zero before std::abs.
int Channel(QRgb c, int shift) {
    return int(c >> shift) & 0xFF;
}
// The largest difference in one channel, not a sum: 0xFF0000FF against 0xFF0A00F0 differs by 10 in
// red and 15 in blue and gives 15. Alpha does not count.
int ColourDistance(QRgb a, QRgb b) {
    int worst = 0;
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(Channel(a, shift) - Channel(b, shift)));
    return worst;
}

// Asks for the whole source: frames are numbered from 1 and the end is included, so `frames`
// serves both as the last frame and as the length given to the planner. The band is off by
// default, which leaves only the source's own pixels to compare.
TVideoPlan Plan(const std::string& out, QSize frame, std::int32_t frames,
                const std::string& size = "", int fps = 7, bool band = false) {
    TVideoRequest request;
    request.file_name = out;
    request.start = 1;
    request.end = frames;
    request.size = size;
    request.frames_per_second = fps;
    request.band = band;
    return PlanVideoExport(request, frame, frames);
}

// One row per output format: the file name, whose ending chooses the format, then what ffprobe
// must report about the stream, and how far a decoded colour may stray.
struct FormatCase {
    const char* name;
    const char* codec;
    const char* pix_fmt;
    int fps;
    const char* rate;  // ffprobe's r_frame_rate, or nullptr where the format keeps none
    int tolerance;     // per channel at the centre of a cell
};
// GIF stores delays in hundredths of a second, so 10 frames per second is exact where 7 would not
// be. Its tolerance is 0 because twelve colours and black fit in one palette; PNG is lossless as
// well. The H.264 and VP9 rows allow for lossy coding and the trip through YUV.
const FormatCase kFormats[] = {
    {"out.mp4", "h264", "yuv420p", 7, "7/1", 12},
    {"out.webm", "vp9", "yuv420p", 7, "7/1", 12},
    {"out.gif", "gif", "bgra", 10, "10/1", 0},
    {"frames/%05d.png", "png", "rgb24", 7, nullptr, 0},
};

TEST(VideoExport, EveryFormatIsReadBackAsWrittenWithTheCellsItWasGiven) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    constexpr int kFrames = 6;
    LatticeSource source(kFrames, {64, 40});
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        // ×2: 128 × 80 inside 136 × 90, so the picture sits 4, 5 from the corner.
        const TVideoPlan plan =
            Plan(dir.File(f.name), source.FrameSize(), kFrames, "136x90", f.fps);
        RunVideoExport(plan, source, IconPicture());

        // The plan's file name is used for reading too, so for PNG the numbered pattern is probed
        // as one stream of pictures.
        const std::vector<QJsonObject> streams = testing::ProbeStreams(plan.settings.file_name);
        ASSERT_EQ(streams.size(), 1u);
        const QJsonObject& s = streams[0];
        EXPECT_EQ(s.value("codec_name").toString(), f.codec);
        EXPECT_EQ(s.value("width").toInt(), 136);
        EXPECT_EQ(s.value("height").toInt(), 90);
        EXPECT_EQ(s.value("pix_fmt").toString(), f.pix_fmt);
        // nb_read_frames is a count ffprobe makes by reading the stream, not a number taken from
        // the header, so a header that promises more than the file holds does not pass.
        EXPECT_EQ(s.value("nb_read_frames").toString(), QString::number(kFrames));
        if (f.rate) {
            EXPECT_EQ(s.value("r_frame_rate").toString(), f.rate);
        }

        const std::vector<QImage> frames =
            testing::FfmpegDecodeFrames(plan.settings.file_name, 136, 90);
        ASSERT_EQ(frames.size(), std::size_t(kFrames));
        int worst = 0;
        for (int k = 0; k < kFrames; ++k)
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 8; ++col) {
                    // Skips the margin of 4, 5 and goes to the centre of the doubled cell. Row 1,
                    // column 2 is read at x = 4 + 32 + 8 = 44, y = 5 + 16 + 8 = 29, which comes
                    // from source pixel 20, 12, inside that same cell.
                    const QRgb got =
                        frames[k].pixel(4 + col * 2 * kCell + kCell, 5 + row * 2 * kCell + kCell);
                    worst = std::max(worst,
                                     ColourDistance(got, LatticeSource::CellColour(k, row, col)));
                }
        EXPECT_LE(worst, f.tolerance);
        // The bars stay black.
        EXPECT_LE(ColourDistance(frames[0].pixel(1, 45), 0xFF000000u), f.tolerance);
        // The picture covers x 4 to 131 and y 5 to 84, so x = 1 above lies in the left bar and y =
        // 88 here in the bottom one.
        EXPECT_LE(ColourDistance(frames[0].pixel(68, 88), 0xFF000000u), f.tolerance);
    }
}

TEST(VideoExport, EveryFormatIsWrittenWhereFilesCannotBeUnnamed) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    // One disk serves all the formats, so the listing at the end sees what each of them left
    // behind.
    testing::FuseDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a FUSE disk here (needs root and fuse2fs)";
    LatticeSource source(6, {64, 40});
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        const TVideoPlan plan = Plan(disk.File(f.name), source.FrameSize(), 6);
        RunVideoExport(plan, source, IconPicture());
        const std::vector<QJsonObject> streams = testing::ProbeStreams(plan.settings.file_name);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].value("nb_read_frames").toString(), "6");
    }
    // The exact list shows that no working file stays under another name. The folder `frames`
    // comes from the PNG pattern, and lost+found belongs to the ext file system itself.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk.path()))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"frames", "lost+found", "out.gif", "out.mp4", "out.webm"}));
}

TEST(VideoExport, Mp4CarriesItsColourConversionAndPlaysWhileDownloading) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    LatticeSource source(3, {64, 40});
    const TVideoPlan plan = Plan(dir.File("c.mp4"), source.FrameSize(), 3);
    RunVideoExport(plan, source, IconPicture());
    const QJsonObject s = testing::ProbeStreams(dir.File("c.mp4")).at(0);
    // Without these tags a player has to guess the matrix, often from the picture size, and a
    // small video like this one could be shown with the wrong colours. The range "tv" means luma
    // from 16 to 235.
    EXPECT_EQ(s.value("color_space").toString(), "bt709");
    EXPECT_EQ(s.value("color_range").toString(), "tv");
    EXPECT_EQ(s.value("color_primaries").toString(), "bt709");
    EXPECT_EQ(s.value("profile").toString(), "High");
    // The index comes before the pictures.
    const QByteArray bytes = [&] {
        QFile file(QString::fromStdString(dir.File("c.mp4")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    // indexOf gives -1 for a missing box, so the presence of mdat is settled before its position
    // is used as a bound.
    ASSERT_GT(bytes.indexOf("mdat"), 0);
    EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat"));
}

TEST(VideoExport, SizesFitTheFrameByWholeFactorsOrShrinkIt) {
    // A factor of 0 marks a frame that has to shrink. For 640 x 405 in 1920 x 1080 the width
    // allows 3 and the height only 2, so the picture is 1280 x 810 with margins of 320 and 135.
    // Odd remainders round down: 720 - 405 = 315 gives an offset of 157.
    const struct {
        QSize frame, output;
        int factor;
        QSize scaled;
        QPoint offset;
    } cases[] = {
        {{640, 405}, {1920, 1080}, 2, {1280, 810}, {320, 135}},
        {{640, 405}, {1280, 720}, 1, {640, 405}, {320, 157}},
        {{640, 405}, {3840, 2160}, 5, {3200, 2025}, {320, 67}},
        {{640, 405}, {640, 406}, 1, {640, 405}, {0, 0}},
        {{100, 100}, {50, 80}, 0, {50, 50}, {0, 15}},
        {{3840, 2160}, {1280, 720}, 0, {1280, 720}, {0, 0}},
        {{1000, 10}, {300, 300}, 0, {300, 3}, {0, 148}},
    };
    for (const auto& c : cases) {
        const TFrameFit fit = FitFrame(c.frame, c.output);
        EXPECT_EQ(fit.factor, c.factor) << c.frame.width() << "x" << c.frame.height();
        EXPECT_EQ(fit.scaled, c.scaled) << c.frame.width() << "x" << c.frame.height();
        EXPECT_EQ(fit.offset, c.offset) << c.frame.width() << "x" << c.frame.height();
    }
}

TEST(VideoExport, ShrinkingAveragesTheAreaEachPixelCovers) {
    QImage frame(4, 2, QImage::Format_RGB32);
    // Each half has a black and a white pixel above two pixels of one colour. Picking a single
    // pixel, or averaging only one of the rows, would give a result outside the tolerance.
    for (int x = 0; x < 4; ++x) {
        frame.setPixel(x, 0, x % 2 ? 0xFFFFFFFF : 0xFF000000);
        frame.setPixel(x, 1, x < 2 ? 0xFF0000C8 : 0xFFC80000);
    }
    TFrameScaler scaler(frame.size(), {2, 1});
    const QImage& out = scaler.Scale(frame);
    // (black + white + blue + blue) / 4 and (black + white + red + red) / 4
    EXPECT_LE(ColourDistance(out.pixel(0, 0), qRgb(64, 64, 164)), 2);
    // 255 / 4 is 63.75 and (255 + 200 + 200) / 4 is 163.75; the tolerance of 2 leaves room for
    // rounding.
    EXPECT_LE(ColourDistance(out.pixel(1, 0), qRgb(164, 64, 64)), 2);
}

TEST(VideoExport, A1080pExportOfA640By405FrameIsTwiceTheFrameCentredOnBlack) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    // The demo scene's frame with its band is 640 × 405.
    TShowDocument doc;
    doc.ReadSceneBytes(WriteDemoScene(MakeDemoScene()));
    std::unique_ptr<TExportFrameSource> source = MakeExportSource(doc);
    TVideoRequest request;
    request.file_name = dir.File("hd/%05d.png");
    // Two frames are asked for, so the files count from 00001 for frame 40 and 00002 holds frame
    // 41: file numbers follow the export, not the show.
    request.start = 40;
    request.end = 41;
    request.size = "1080p";
    const TVideoPlan plan = PlanVideoExport(request, source->FrameSize(), source->FrameCount());
    // The constants below rest on this size: twice 640 x 405 is 1280 x 810, which leaves 320 at
    // each side and 135 above and below.
    ASSERT_EQ(plan.composed_size, QSize(640, 405));
    RunVideoExport(plan, *source, IconPicture());

    TExportBitmap expected(source->FrameSize(), IconPicture());
    expected.Compose(*source, 40);  // frame number 41, the second file
    const QImage got = QImage(QString::fromStdString(dir.File("hd/00002.png")))
                           .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(got.size(), QSize(1920, 1080));
    std::int64_t wrong = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            // Undoes the margin and the doubling: x = 323, y = 136 comes from source pixel 1, 0.
            // In the bars these values may lie outside the source, but they are used only when
            // `inside` holds.
            const int sx = (x - 320) / 2, sy = (y - 135) / 2;
            const bool inside = x >= 320 && x < 1600 && y >= 135 && y < 945;
            const QRgb want = inside ? expected.Bitmap().pixel(sx, sy) : 0xFF000000u;
            // Alpha is forced to opaque on both sides so that only colour counts. Mismatches are
            // added up and checked once, instead of reporting each of two million pixels.
            wrong += (got.pixel(x, y) | 0xFF000000u) != (want | 0xFF000000u);
        }
    EXPECT_EQ(wrong, 0);
    // The band's icon made it into the picture.
    EXPECT_NE(got.pixel(1600 - 35, 945 - 30) | 0xFF000000u, expected.Bitmap().pixel(0, 404));
}

// Smoothly varying colours with a different blend each frame: every pixel of a 2 × 2 chroma
// block differs, so any change in how pictures are scaled or converted shows in the file.
class BlendSource : public TExportFrameSource {
  public:
    std::int32_t FrameCount() const override { return 8; }
    // Three times 50 x 31 is 150 x 93, which in 160 x 104 leaves margins of 5 on the left and top.
    // Both are odd, so the enlarged pixels do not line up with the 2 x 2 chroma blocks.
    QSize FrameSize() const override { return {50, 31}; }
    // Each channel wraps at 256. Pixel 3, 2 of frame 1 is red 15 + 9 = 24, green 16 + 3 = 19 and
    // blue 6 + 31 = 37.
    void RenderFrame(std::int32_t index, QImage& target) override {
        for (int y = 0; y < target.height(); ++y)
            for (int x = 0; x < target.width(); ++x)
                target.setPixel(
                    x, y,
                    qRgb((x * 5 + index * 9) & 255, (y * 8 + x) & 255, (x * y + index * 31) & 255));
    }
};

// The frames of `plan` scaled and handed to the encoder one by one on this thread, each
// converted by the encoder itself: what the export writes, made the plain way.
void WriteOneByOne(const TVideoPlan& plan, TExportFrameSource& source) {
    TVideoEncoder encoder(plan.settings);
    TFrameScaler scaler(plan.composed_size, plan.settings.size);
    TExportBitmap bitmap(plan.frame_size, IconPicture());
    // Compose counts from 0, so plan.first is added to the position within the export. The copy
    // keeps the top-left part of composed_size, which is the size the scaler was built for. What
    // comes back is a reference, so each picture goes to the encoder before the next is made.
    auto picture = [&](std::int32_t i) -> const QImage& {
        bitmap.Compose(source, plan.first + i);
        return scaler.Scale(bitmap.Bitmap().copy(QRect(QPoint(0, 0), plan.composed_size)));
    };
    // The palette must be built from all the frames before the first one is written, so such a
    // format draws and scales every frame twice.
    if (encoder.NeedsPalette())
        for (std::int32_t i = 0; i < plan.count; ++i) encoder.AddPaletteFrame(picture(i));
    for (std::int32_t i = 0; i < plan.count; ++i) encoder.Write(picture(i));
    encoder.Finish();
}

TEST(VideoExport, TheWorkersWriteTheSameFileAsTheEncoderConvertingEachFrameItself) {
    // x264 and libvpx give the same bytes for the same pictures at the same thread count,
    // which both sides share on one machine.
    const struct {
        const char* name;
        bool band;
    } kCases[] = {{"mp4", false}, {"mp4", true},  {"webm", false},
                  {"gif", true},  {"png", false}, {"png", true}};
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    BlendSource source;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + (c.band ? " with the band" : ""));
        TempDir dir;
        const bool png = std::string(c.name) == "png", webm = std::string(c.name) == "webm";
        // A PNG sequence gets a folder of its own per stem, since its files carry only numbers;
        // the other formats get the stem with their ending.
        auto name = [&](const char* stem) {
            return png ? dir.File(std::string(stem) + "/%05d.png")
                       : dir.File(std::string(stem) + "." + c.name);
        };
        // ×3 with odd margins on both axes: chroma blocks straddle the scaled pixels.
        const TVideoPlan plan = Plan(name("export"), source.FrameSize(), 8, "160x104", 7, c.band);
        RunVideoExport(plan, source, IconPicture());
        // Only the file name differs between the two plans, so a difference in the output can come
        // only from the way the frames reached the encoder.
        TVideoPlan reference = plan;
        reference.settings.file_name = name("one_by_one");
        WriteOneByOne(reference, source);
        if (webm) {
            // A WebM file names itself by a random segment id: its pictures are compared.
            const std::vector<QImage> got =
                testing::FfmpegDecodeFrames(plan.settings.file_name, 160, 104);
            ASSERT_EQ(got.size(), 8u);
            EXPECT_TRUE(got == testing::FfmpegDecodeFrames(reference.settings.file_name, 160, 104));
            continue;
        }
        if (!png) {
            EXPECT_EQ(ReadWholeFile(plan.settings.file_name),
                      ReadWholeFile(reference.settings.file_name));
            continue;
        }
        // The files are numbered from 1, although the frames of the source count from 0.
        for (int i = 1; i <= 8; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "/%05d.png", i);
            EXPECT_EQ(ReadWholeFile(dir.File(std::string("export") + file)),
                      ReadWholeFile(dir.File(std::string("one_by_one") + file)))
                << file;
        }
    }
}

TEST(VideoExport, TheNameChoosesTheFormat) {
    // Case does not matter, and only the ending of the last path component counts, so a folder
    // called dir.mp4 decides nothing and a bare "mp4" has no ending. A PNG name needs exactly one
    // number pattern: none, two, or a %s gives no kind.
    const struct {
        const char* name;
        std::optional<TExportKind> kind;
    } cases[] = {
        {"a.avi", TExportKind::Avi},
        {"A.MP4", TExportKind::Mp4},
        {"x/y.webm", TExportKind::WebM},
        {"z.Gif", TExportKind::Gif},
        {"show.FSEQ", TExportKind::Fseq},
        {"f/%05d.png", TExportKind::PngSequence},
        {"f/img%d.png", TExportKind::PngSequence},
        {"f/still.png", std::nullopt},
        {"f/%05d%d.png", std::nullopt},
        {"f/%s.png", std::nullopt},
        {"clip.mov", std::nullopt},
        {"dir.mp4/clip", std::nullopt},
        {"mp4", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportKindOfName(c.name), c.kind) << c.name;
}

using RunResult = test::CliRun;
using test::RunCli;
const auto& Quote = test::ShellQuote;

// The show lies inside `dir`, so the returned path is good only while that folder exists.
std::string DemoShow(const TempDir& dir) {
    const std::string path = dir.File("demo.pxa");
    WriteWholeFile(path, WriteDemoScene(MakeDemoScene()));
    return path;
}

TEST(VideoExport, BadRequestsAreRefusedWithOneSentenceAndNoFile) {
    TempDir dir;
    const std::string show = DemoShow(dir);
    const std::string mp4 = dir.File("bad.mp4");
    // Rows with status 2 are refused for what was asked. The two with status 1 are well-formed
    // requests that fail on their path: one folder does not exist, and the other is the show file
    // itself used as a folder.
    const struct {
        std::vector<std::string> args;
        // This is also the number of lines the program must print: one for a failure, two for
        // wrong usage, where the second points to the help.
        int status;
        const char* says;
    } cases[] = {
        {{"--out", dir.File("bad.mov")}, 2, "--out must end in .avi, .mp4, .webm, .gif or .fseq"},
        {{"--out", dir.File("still.png")}, 2, "numbered PNG pattern"},
        {{"--out", mp4, "--size", "0x0"}, 2, "The size must be at least 1 x 1, not 0 x 0."},
        {{"--out", mp4, "--size", "1279x720"},
         2,
         "MP4 needs an even width and height; 1279 x 720 is odd."},
        {{"--out", dir.File("bad.webm"), "--size", "640x481"}, 2, "WebM needs an even width"},
        {{"--out", mp4, "--size", "9000x200"}, 2, "at most 8192 x 8192"},
        {{"--out", mp4, "--size", "huge"},
         2,
         "The size is 720p, 1080p, 1440p, 2160p or WxH, not 'huge'."},
        {{"--out", mp4, "--crf", "52"}, 2, "CRF must be 0 to 51 for MP4, not 52."},
        {{"--out", mp4, "--crf", "-1"}, 2, "CRF must be 0 to 51 for MP4, not -1."},
        {{"--out", dir.File("bad.webm"), "--crf", "64"},
         2,
         "CRF must be 0 to 63 for WebM, not 64."},
        {{"--out", dir.File("bad.gif"), "--crf", "20"},
         2,
         "CRF and preset apply to MP4 and WebM only."},
        {{"--out", mp4, "--preset", "warp"}, 2, "Unknown preset 'warp'"},
        {{"--out", mp4, "--fps", "0"},
         2,
         "The frame rate must be 1 to 60 frames per second, not 0."},
        {{"--out", mp4, "--fps", "61"}, 2, "not 61."},
        {{"--out", mp4, "--quality", "24"}, 2, "--quality and --split are for AVI files"},
        {{"--out", dir.File("a.avi"), "--size", "720p"}, 2, "are for MP4, WebM, GIF and PNG"},
        {{"--out", mp4, "--start", "6", "--end", "5"}, 2, "--start is after --end"},
        {{"--out", "/nonexistent-dir/x.mp4", "--end", "3"},
         1,
         "Cannot write /nonexistent-dir/x.mp4: its folder does not exist."},
        {{"--out", show + "/x.webm", "--end", "3"}, 1, "Cannot write "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"export", show};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.says << " in " << r.out;
        // A failure is one sentence; wrong usage one sentence and where help is.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.status) << r.out;
        if (c.status == 2) {
            EXPECT_NE(r.out.find("Try 'neonplay-cli export --help'."), std::string::npos);
        }
    }
    // The rows that name bad.mp4 share the path, so one look after the loop catches a file left by
    // whichever of them wrote it.
    EXPECT_FALSE(std::filesystem::exists(mp4));
}

// Builds the encoder directly, because a request through the planner would be turned down before
// it got this far. The rate of 20 in the expected text is the default of TVideoSettings.
TEST(VideoExport, SettingsAnEncoderRefusesAreOneSentenceAndNoFile) {
    TempDir dir;
    TVideoSettings settings;
    settings.file_name = dir.File("odd.mp4");
    settings.kind = TExportKind::Mp4;
    settings.size = {1279, 720};  // the planner never asks this of H.264
    // Stays empty if nothing is thrown, and then the check of the opening words fails.
    std::string error;
    try {
        TVideoEncoder encoder(settings);
    } catch (const VideoExportError& e) {
        error = ErrorText(e, Language::English);
    }
    // rfind with position 0 tests the beginning only, so the encoder's own reason may follow the
    // colon in whatever words it uses.
    EXPECT_EQ(error.rfind("The libx264 encoder refused 1279 x 720 at 20 frames per second: ", 0),
              0u)
        << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // The whole folder is checked, not just odd.mp4, so a working file under another name would
    // count too.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(VideoExport, ACancelClosesTheFileWithTheFramesWritten) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    LatticeSource source(40, {64, 40});
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        const TVideoPlan plan =
            Plan(dir.File(std::string("cancel-") + f.name), source.FrameSize(), 40);
        int asked = 0;
        TVideoCallbacks callbacks;
        // False for the first 12 questions and true from the 13th. The question comes after a
        // frame is written, so the 13th answer leaves 13 frames in the file.
        callbacks.cancel_requested = [&] { return ++asked > 12; };
        // -1 means that no cancel was thrown, which keeps that case apart from a cancel that kept
        // 0 frames.
        std::int64_t kept = -1;
        try {
            RunVideoExport(plan, source, IconPicture(), callbacks);
        } catch (const ExportCancelled& cancelled) {
            kept = cancelled.frames_kept();
        }
        // A GIF asks through its palette pass too, so it writes nothing.
        if (std::string(f.codec) == "gif") {
            // Its 13th question falls in the palette pass over 40 frames, before anything is
            // written.
            EXPECT_EQ(kept, 0);
            EXPECT_FALSE(std::filesystem::exists(plan.settings.file_name));
            continue;
        }
        EXPECT_EQ(kept, 13);
        const std::vector<QJsonObject> streams = testing::ProbeStreams(plan.settings.file_name);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].value("nb_read_frames").toString(), "13");
    }
    // Cancelled in its writing pass (39 asks in the palette pass, 12 more), a GIF keeps the
    // frames written, on the palette of all of them.
    const TVideoPlan plan = Plan(dir.File("cancel-late.gif"), source.FrameSize(), 40);
    int asked = 0;
    TVideoCallbacks callbacks;
    // The palette pass asks between frames, 39 times for 40 frames. The first true answer is the
    // 52nd, the 13th of the writing pass, so again 13 frames are kept.
    callbacks.cancel_requested = [&] { return ++asked > 39 + 12; };
    std::int64_t kept = -1;
    try {
        RunVideoExport(plan, source, IconPicture(), callbacks);
    } catch (const ExportCancelled& cancelled) {
        kept = cancelled.frames_kept();
    }
    EXPECT_EQ(kept, 13);
    const std::vector<QJsonObject> streams = testing::ProbeStreams(plan.settings.file_name);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].value("nb_read_frames").toString(), "13");
}

TEST(VideoExport, AFullDiskEndsWithOneSentenceAndAFileThatPlays) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    for (const char* name : {"full.mp4", "full.webm", "full.gif", "full/%05d.png"}) {
        SCOPED_TRACE(name);
        // A new disk for every format, so that each starts empty and fills up through its own
        // output.
        testing::SmallDisk disk;
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
        NoiseSource source;
        TVideoRequest request;
        request.file_name = disk.File(name);
        request.end = source.FrameCount();
        request.band = false;
        const std::string kind = name;
        if (kind == "full.mp4" || kind == "full.webm") {
            // CRF 0 is the top of the quality range and makes the largest files, while the fast
            // preset keeps the time spent on encoding them short.
            request.crf = 0;
            request.preset = "ultrafast";
        }
        const TVideoPlan plan = PlanVideoExport(request, source.FrameSize(), source.FrameCount());
        std::string error;
        try {
            RunVideoExport(plan, source, IconPicture());
        } catch (const VideoExportError& e) {
            error = ErrorText(e, Language::English);
        }
        EXPECT_NE(error.find("The disk is full: "), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        const std::vector<QJsonObject> streams = testing::ProbeStreams(disk.File(name));
        ASSERT_EQ(streams.size(), 1u);
        // How many frames fit depends on the format, so only the presence of a picture is
        // required.
        EXPECT_GE(streams[0].value("nb_read_frames").toString().toInt(), 1);
        // Every picture ffmpeg finds decodes: nothing cut short is left behind.
        EXPECT_EQ(std::system(("ffmpeg -v error -xerror -i " + Quote(disk.File(name)) +
                               " -f null - 2>/dev/null")
                                  .c_str()),
                  0);
    }
}

TEST(VideoExport, CtrlCInTheCliFinishesTheFileAndExitsWith130) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    const std::string show = DemoShow(dir);
    const std::string out = dir.File("stopped.mp4");
    // Large pictures and a slow preset keep the export running long enough to be interrupted
    // partway.
    std::vector<std::string> args = {NEONPLAY_CLI_PATH, "export", show,       "--out", out,
                                     "--size",          "1080p",  "--preset", "slow"};
    // posix_spawn takes mutable pointers ended by a null. They point into the strings of `args`,
    // which must stay unchanged until the child has been started.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // Wait until frames reach the file, then interrupt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The file grows unnamed in the target's folder until it is complete.
    auto written = [&] { return testing::FurthestOffsetIn(pid, dir.path()) >= 100000; };
    // When the deadline passes the loop just ends and the signal is sent all the same; the checks
    // below then judge the result.
    while (std::chrono::steady_clock::now() < deadline && !written())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Until waitpid collects it the child keeps its process id, so the signal cannot reach a
    // different process even if the child has already ended.
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    // The program has to handle the signal and leave by itself; being killed by it would fail
    // here. 130 is the shell convention of 128 plus 2, the number of SIGINT.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const std::vector<QJsonObject> streams = testing::ProbeStreams(out);
    ASSERT_EQ(streams.size(), 1u);
    const int frames = streams[0].value("nb_read_frames").toString().toInt();
    EXPECT_GE(frames, 1);
    // The upper bound shows that the interrupt cut the export short.
    EXPECT_LT(frames, 300);
}

TEST(VideoExport, TheCliWritesTheDemoAt1080pWithAndWithoutTheBand) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    const std::string show = DemoShow(dir);
    for (bool band : {true, false}) {
        // Both rounds write d.mp4, so the second also has to replace a finished file. Frames 10 to
        // 19 include both ends, which makes 10.
        std::vector<std::string> args = {
            "export", show,    "--out", dir.File("d.mp4"), "--size", "1080p",    "--start",
            "10",     "--end", "19",    "--fps",           "30",     "--preset", "ultrafast"};
        if (!band) args.push_back("--no-band");
        const RunResult r = RunCli(args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("wrote " + dir.File("d.mp4") +
                             " (10 frames, frames 10 to 19, "
                             "1920 x 1080, 30 fps)"),
                  std::string::npos)
            << r.out;
        const QJsonObject s = testing::ProbeStreams(dir.File("d.mp4")).at(0);
        EXPECT_EQ(s.value("nb_read_frames").toString(), "10");
        EXPECT_EQ(s.value("r_frame_rate").toString(), "30/1");
        // 640 × 405 with the band, 640 × 360 without: ×2, ×3.
        const QImage first = testing::FfmpegDecodeFrames(dir.File("d.mp4"), 1920, 1080).at(0);
        if (band) {
            // With the band the picture is 810 high, leaving bars of 135, and y = 67 is the middle
            // of the upper one. Without it 3 x 360 fills all 1080 rows, so there is no bar to look
            // at.
            EXPECT_LE(ColourDistance(first.pixel(960, 67), 0xFF000000u), 4);
        }
        EXPECT_GT(ColourDistance(first.pixel(960, 540), 0xFF000000u), 4);
    }
}

TEST(VideoExport, AGifTakesNoMoreMemoryForTenTimesTheFrames) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    const std::string show = dir.File("long.pxg");
    // The first argument is the number of frames, which the probe at the end finds again in the
    // GIF.
    WriteWholeFile(show, test::FixtureGridFile(300, 12, 24, 8, 8));
    const std::string out = dir.File("long.gif");
    // A 720p picture is 3.7 MB: holding the frames of either pass would show by hundreds of MB.
    const std::int64_t short_peak =
        test::PeakMemoryOfCli({"export", show, "--out", out, "--size", "720p", "--end", "30"});
    const std::int64_t long_peak =
        test::PeakMemoryOfCli({"export", show, "--out", out, "--size", "720p"});
    // Both figures must be real measurements, or the comparison below would mean nothing.
    ASSERT_GT(short_peak, 0);
    ASSERT_GT(long_peak, 0);
    // 48 MiB is room for about 13 pictures of 1280 x 720 x 4 bytes. Keeping the 270 extra frames
    // would take nearly 1 GB, far beyond normal variation between runs.
    EXPECT_LT(long_peak, short_peak + (48 << 20)) << short_peak << " then " << long_peak;
    // The file is now the one from the long run, so finding all its frames shows that the second
    // peak covers the complete export.
    const std::vector<QJsonObject> streams = testing::ProbeStreams(out);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].value("nb_read_frames").toString(), "300");
}

}  // namespace
}  // namespace np
