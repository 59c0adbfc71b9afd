/*
 * Tests AVI export from the arithmetic of a request to the bytes on disk. PlanExport turns a
 * request into a list of files, and RunExport draws the frames of a TExportFrameSource, sets each
 * above a 45-pixel band with the icon, and writes them out. The sources defined here paint
 * pictures that follow from the frame index, so a lost, doubled or misplaced frame shows when the
 * file is read back. Requests and command-line options count frames from 1, while sources and
 * plans count from 0. The later tests run the command-line program and compare its files with the
 * renderers' own pictures.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCryptographicHash>
#include <QPainter>
#include <filesystem>
#include <numeric>
#include <thread>

#include "core/app_icon.h"
#include "core/file_io.h"
#include "export/avi_writer.h"
#include "export/export_loop.h"
#include "export/export_plan.h"
#include "export/frame_pipeline.h"
#include "export/halftone.h"
#include "show/demo_grid.h"
#include "show/demo_scene.h"
#include "show/grid_file.h"
#include "show/show_document.h"
#include "support/avi_test_reader.h"
#include "support/cli_run.h"
#include "support/gui_environment.h"
#include "support/scene_fixtures.h"

namespace np {
namespace {

using testing::TempDir;

// Frame k is a flat colour made from k, with a white mark at a place made from k.
class PatternSource : public TExportFrameSource {
  public:
    PatternSource(std::int32_t frames, QSize size) : frames_(frames), size_(size) {}
    std::int32_t FrameCount() const override { return frames_; }
    QSize FrameSize() const override { return size_; }
    // The range check makes any request beyond the show fail the test. The mark lies in row 0, so
    // the tests that compare the flat colour sample a pixel further down.
    void RenderFrame(std::int32_t index, QImage& target) override {
        EXPECT_GE(index, 0);
        EXPECT_LT(index, frames_);
        rendered.push_back(index);
        target.fill(Expected(index));
        target.setPixel(index % size_.width(), 0, qRgb(255, 255, 255));
    }
    // For k = 7 this is red 280 % 256 = 24 and green 248. Red repeats after 32 frames, but green
    // falls by one per frame, so 256 frames in a row differ.
    static QColor Expected(std::int32_t k) { return QColor((k * 40) % 256, 255 - k % 256, 60); }
    // The indexes in the order they were drawn, which need not be the order in the file.
    std::vector<std::int32_t> rendered;

  private:
    std::int32_t frames_;
    QSize size_;
};

// --- Sizes, budget, names, checks ------------------------------------------------------------

TEST(ExportPlan, BitmapSizeAndFramesPerFile) {
    // The size is 54 header bytes, 1024 more for the palette at 8 bits, and rows padded to 4
    // bytes. For 640 × 480 at 24 bits that is 54 + 1920 · 525 = 1008054, and the budget of
    // 671088640 bytes (640 MiB) holds 665 of them. At 101 pixels the padding shows: 303 bytes
    // become 304, and 101 become 104.
    const struct {
        QSize frame;
        int bits;
        std::int64_t bmp;
        std::int32_t per_file;
    } cases[] = {
        {{640, 480}, 24, 1008054, 665},
        {{640, 480}, 8, 337078, 1990},
        {{101, 10}, 24, 54 + 304 * 55, 671088640 / (54 + 304 * 55)},
        {{101, 10}, 8, 1078 + 104 * 55, 671088640 / (1078 + 104 * 55)},
        {{16000, 16000}, 24, 54 + 48000LL * 16045, 1},  // larger than the budget: one per file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.frame.width() << "x" << c.frame.height() << " @" << c.bits);
        const QSize bitmap = ExportBitmapSize(c.frame);
        // The 45 extra rows are the band under the frame; the width stays as it is.
        EXPECT_EQ(bitmap, QSize(c.frame.width(), c.frame.height() + 45));
        EXPECT_EQ(BmpFileSize(bitmap.width(), bitmap.height(), c.bits), c.bmp);
        EXPECT_EQ(FramesPerFile(bitmap.width(), bitmap.height(), c.bits), c.per_file);
    }
}

TEST(ExportPlan, SplitFileNames) {
    // The last four characters are cut off whatever they are, then the number and ".avi" are
    // added. So "clip.mpeg" keeps its dot and becomes "clip.1.avi", and "ab", shorter than four,
    // leaves nothing in front of the number.
    const struct {
        const char* entered;
        std::int32_t k;
        const char* name;
    } cases[] = {
        {"a.avi", 1, "a1.avi"},
        {"a.avi", 2, "a2.avi"},
        {"D:\\out\\show.avi", 12, "D:\\out\\show12.avi"},
        {"clip.mpeg", 1, "clip.1.avi"},
        {"/tmp/视频.avi", 3, "/tmp/视频3.avi"},
        {"灯光秀视频", 1, "灯1.avi"},  // four characters, not four bytes
        {"ab", 1, "1.avi"},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitFileName(c.entered, c.k), c.name) << c.entered;
}

TEST(ExportPlan, RangeChecksInOrder) {
    // The order is: start below 1, start not before end, end past the show. 0..0 breaks the first
    // two rules and reports the first. A range of one frame, 5..5, is refused here, although the
    // command line takes it (see WritesTheRequestedFrames).
    const struct {
        std::int32_t s, e, frames;
        const char* warning;  // nullptr: accepted
    } cases[] = {
        {0, 0, 10, kStartFrameTooSmall},  // the first check wins
        {-3, 20, 10, kStartFrameTooSmall},
        {1, 0, 0, kStartNotBeforeEnd},  // no show open
        {1, 2, 0, kEndAfterLastFrame},
        {5, 5, 10, kStartNotBeforeEnd},
        {6, 5, 10, kStartNotBeforeEnd},
        {1, 11, 10, kEndAfterLastFrame},
        {1, 10, 10, nullptr},
        {9, 10, 10, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.s << ".." << c.e << " of " << c.frames);
        const auto warning = CheckExportRange(c.s, c.e, c.frames);
        if (c.warning)
            EXPECT_EQ(warning.value_or("(accepted)"), c.warning);
        else
            EXPECT_FALSE(warning) << *warning;
    }
}

TEST(ExportPlan, FrameFields) {
    // Blanks around the number and a sign are accepted, but the whole text must be the number, so
    // "1.5" and "12ab" give nothing. A value beyond 32 bits gives nothing either rather than
    // wrapping. "-2" is parsed, since judging the range is the job of CheckExportRange.
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"1", 1},    {" 250 ", 250}, {"+7", 7},   {"-2", -2},          {"", {}},
        {"1.5", {}}, {"12ab", {}},   {"abc", {}}, {"99999999999", {}}, {"2147483647", 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(ParseFrameNumber(c.text), c.value) << c.text;
    EXPECT_EQ(NotAnIntegerText("x1"), "“x1”不是有效的整数");
}

TEST(ExportPlan, FilesOfARequest) {
    const QSize vga(640, 480);
    // One expected file: `first` is an index from 0, `count` the number of frames.
    struct Want {
        const char* name;
        std::int32_t first, count;
    };
    // Start and end are both included. 1..1500 is 1500 frames, split at 665 into 665 + 665 + 170;
    // 1000..2000 is 1001 frames starting at index 999, split into 665 + 336. When everything fits
    // into one file the entered name gets no number, even with split on.
    const struct {
        const char* what;
        TExportRequest request;
        std::vector<Want> files;
    } cases[] = {
        {"defaults write the end frame too",
         {"show.avi", 1, 100, TExportQuality::Colors256, false, 20},
         {{"show.avi", 0, 100}}},
        {"split series at 24 bits",
         {"show.avi", 1, 1500, TExportQuality::TrueColor, true, 20},
         {{"show1.avi", 0, 665}, {"show2.avi", 665, 665}, {"show3.avi", 1330, 170}}},
        {"split on, range fits one file",
         {"show.avi", 1, 665, TExportQuality::TrueColor, true, 20},
         {{"show.avi", 0, 665}}},
        {"split series from a later start",
         {"b.avi", 1000, 2000, TExportQuality::TrueColor, true, 20},
         {{"b1.avi", 999, 665}, {"b2.avi", 1664, 336}}},
        {"8 bits fit more frames",
         {"c.avi", 1, 1991, TExportQuality::Colors256, true, 20},
         {{"c1.avi", 0, 1990}, {"c2.avi", 1990, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TExportPlan plan = PlanExport(c.request, vga, 5000);
        EXPECT_EQ(plan.bitmap_size, QSize(640, 525));
        // The frame time is in whole milliseconds: 1000 / 20 = 50.
        EXPECT_EQ(plan.frame_time, 50);
        EXPECT_EQ(plan.last_index, c.request.end - 1);
        // ASSERT, because the loop below indexes both lists by the same i.
        ASSERT_EQ(plan.files.size(), c.files.size());
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(plan.files[i].file_name, c.files[i].name);
            EXPECT_EQ(plan.files[i].first, c.files[i].first);
            EXPECT_EQ(plan.files[i].count, c.files[i].count);
        }
    }
    TExportRequest seven{"x.avi", 1, 2, TExportQuality::Colors256, false, 7};
    // 1000 / 7 is 142.86, and the fraction is dropped.
    EXPECT_EQ(PlanExport(seven, vga, 2).frame_time, 142);
}

TEST(ExportPlan, RefusedRequests) {
    const QSize vga(640, 480);
    // The first request breaks several rules at once, an empty name and the range 0..0, and so
    // fixes that the name is checked first. For the last one, 2200 frames of 1008054 bytes make
    // 2217718800, more than 2^31 = 2147483648.
    const struct {
        const char* what;
        TExportRequest request;
        QSize frame;
        std::int32_t frames;
        std::string warning;
    } cases[] = {
        {"no file name before any range check", {"", 0, 0}, vga, 10, kNoAviFileChosen},
        {"stale range: end past the show", {"a.avi", 1, 11}, vga, 10, kEndAfterLastFrame},
        {"rate 0",
         {"a.avi", 1, 2, TExportQuality::Colors256, false, 0},
         vga,
         10,
         kFrameRateOutOfRange},
        {"rate 51",
         {"a.avi", 1, 2, TExportQuality::Colors256, false, 51},
         vga,
         10,
         kFrameRateOutOfRange},
        {"nothing drawn", {"a.avi", 1, 2}, QSize(0, 0), 10, kNothingToExport},
        {"one file past 2 GB",
         {"a.avi", 1, 2200, TExportQuality::TrueColor, false, 20},
         vga,
         3000,
         kSingleFileTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only ExportWarning is caught, so an exception of another type fails the test as well.
        try {
            PlanExport(c.request, c.frame, c.frames);
            ADD_FAILURE() << "accepted";
        } catch (const ExportWarning& w) {
            EXPECT_EQ(w.what(), c.warning);
        }
    }
    // Just below the limit is accepted; the split option takes the large range.
    EXPECT_NO_THROW(
        PlanExport({"a.avi", 1, 2100, TExportQuality::TrueColor, false, 20}, vga, 3000));
    // 2100 frames make 2116913400 bytes, still below 2^31. 2200 frames in files of 665 need four:
    // three full ones and one of 205.
    EXPECT_EQ(
        PlanExport({"a.avi", 1, 2200, TExportQuality::TrueColor, true, 20}, vga, 3000).files.size(),
        4u);
}

// --- The loop -----------------------------------------------------------------------------

TExportPlan SmallPlan(const std::string& dir, std::int32_t start, std::int32_t end, int bits,
                      QSize frame = {40, 20}) {
    // The plan is made for a show of 200 frames whatever the source really has. Tests may
    // therefore ask for ranges up to 200, and FailuresAreReportedAndCompletedFilesStay uses this
    // to get a plan that its source cannot satisfy.
    TExportRequest r{dir + "/out.avi",
                     start,
                     end,
                     bits == 8 ? TExportQuality::Colors256 : TExportQuality::TrueColor,
                     false,
                     20};
    return PlanExport(r, frame, 200);
}

// A frame drawn into the ExportBitmap's top part leaves black wherever it does not reach,
// whatever the part held before, for both the row copy and the painter path.
TEST(ExportLoop, CopyFrameIntoBlackensWhatTheFrameLeaves) {
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        QImage frame(3, 2, format);
        frame.fill(QColor(10, 20, 30));
        QImage target(5, 4, QImage::Format_RGB32);
        // Red plays the part of an earlier frame's pixels; any red left after the copy means that
        // old content would show through.
        target.fill(Qt::red);
        CopyFrameInto(frame, target);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(target.pixel(x, y), x < 3 && y < 2 ? qRgb(10, 20, 30) : qRgb(0, 0, 0))
                    << format << " " << x << "," << y;
    }
}

TEST(ExportLoop, GaugeFollowsTheShowAndEndsAt100) {
    TempDir dir;
    {
        PatternSource source(200, {40, 20});
        std::vector<std::int32_t> gauge;
        RunExport(SmallPlan(dir.path(), 1, 2, 24), source, IconPicture(),
                  {[&](std::int32_t p) { gauge.push_back(p); }, {}, {}});
        // The percentage is the frame's index against the last index of the plan. Index 0 gives no
        // report, index 1 of 1 gives 100, and the end of the export gives 100 once more.
        EXPECT_EQ(gauge, (std::vector<std::int32_t>{100, 100}));
        // Workers may draw in either order; each frame is drawn once.
        std::sort(source.rendered.begin(), source.rendered.end());
        EXPECT_EQ(source.rendered, (std::vector<std::int32_t>{0, 1}));
    }
    {
        PatternSource source(200, {40, 20});
        std::vector<std::int32_t> gauge;
        RunExport(SmallPlan(dir.path(), 1, 101, 24), source, IconPicture(),
                  {[&](std::int32_t p) { gauge.push_back(p); }, {}, {}});
        ASSERT_EQ(gauge.size(), 101u);  // frames with index 1 … 100, then completion
        // The list starts with the report for index 1, so position 49 belongs to index 50, and 50
        // of 100 is 50 percent.
        EXPECT_EQ(gauge[49], 50);       // after the frame with index 50
        EXPECT_EQ(gauge[98], 99);
        EXPECT_EQ(gauge[99], 100);  // the end frame is written
        EXPECT_EQ(gauge.back(), 100);
        EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end()));
    }
}

// The expected ExportBitmap, drawn the long way: black, the frame at (0, 0), the icon picture
// scaled into the bottom-right corner.
QImage ExpectedBitmap(const QImage& frame) {
    // Computes the wanted picture without the exporter's own composing code. The icon is drawn
    // last, over the frame where the two meet, and the smoothing hint matters: without it the
    // scaled icon would have other edge pixels, and the exact comparisons would fail.
    QImage bmp(frame.width(), frame.height() + 45, QImage::Format_RGB32);
    bmp.fill(Qt::black);
    QPainter p(&bmp);
    p.drawImage(QPoint(0, 0), frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(bmp.width() - 35, bmp.height() - 30, 35, 30), IconPicture());
    return bmp;
}

// Turns a true-colour picture into what an 8-bit file should show, each pixel replaced by the
// palette entry chosen for it. It asks the project's own mapper, so a comparison against it checks
// that the mapping was applied, not that the table is right.
QImage ToTable(const QImage& img) {
    QImage out = img.convertToFormat(QImage::Format_RGB32);
    const HalftoneMapper& m = HalftoneMapper::Instance();
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            out.setPixel(x, y, ToArgb(HalftonePalette()[m.Map(qRed(p), qGreen(p), qBlue(p))]));
        }
    return out;
}

// A 3 × 4 grid show of 6 frames, every cell a different colour in every frame.
GridShow GridFixture() {
    // The highest red is 40 · 5 + 7 · 3 = 221 and the lowest blue 255 - 60 - 5 = 190, so nothing
    // wraps in the 8-bit casts. A bigger grid or more frames could wrap and make colours repeat.
    GridShow show;
    show.frames = ColorFrameStore(6, 3, 4);
    show.cell_width = 9;
    show.cell_height = 5;
    for (int f = 0; f < 6; ++f)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                show.frames.At(f, r, c) =
                    MakeColor(std::uint8_t(40 * f + 7 * c), std::uint8_t(60 * r + 3 * f),
                              std::uint8_t(255 - 20 * c - f));
    return show;
}

TShowDocument& GridShowFixture(TShowDocument& doc) {
    // The show goes through the file format instead of being set directly, so the document is
    // filled as it would be from a file. The caller keeps ownership; the same reference is
    // returned.
    doc.ReadGridBytes(WriteGridFile(GridFixture()));
    return doc;
}

TEST(ExportLoop, GridShowFramesWithBandAndIcon) {
    // A missing ffmpeg merely drops the second opinion here; the checks with the project's own
    // reader still run.
    const bool ffmpeg = testing::HaveFfmpeg();
    if (!ffmpeg) std::cout << "ffmpeg not installed: checking with our own reader only\n";
    for (int bits : {24, 8}) {
        SCOPED_TRACE(bits);
        TempDir dir;
        TShowDocument doc;
        GridShowFixture(doc);
        TShowFrameSource source(doc);
        // Four cells of 9 and three of 5 alone would give 36 × 15. The extra 3 and 2 are one pixel
        // between neighbouring cells.
        ASSERT_EQ(source.FrameSize(), QSize(39, 17));
        TExportRequest request{dir.File("grid.avi"),
                               2,
                               6,
                               bits == 8 ? TExportQuality::Colors256 : TExportQuality::TrueColor,
                               false,
                               25};
        std::vector<std::string> done;
        RunExport(PlanExport(request, source.FrameSize(), doc.FrameCount), source, IconPicture(),
                  {{}, [&](const std::string& f) { done.push_back(f); }, {}});
        // The callback reports each finished file once, by name, and this plan has one file.
        EXPECT_EQ(done, std::vector<std::string>{dir.File("grid.avi")});

        // Frames 2 … 6: indexes 1 … 5, each rendered by the grid renderer.
        std::vector<QImage> expected;
        // The request 2..6 means indexes 1..5, so expected[0] belongs to index 1.
        for (int k = 1; k <= 5; ++k) {
            QImage frame(39, 17, QImage::Format_RGB32);
            frame.fill(Qt::black);
            RenderGridCells(doc.ColorFrames, k, 9, 5, frame);
            const QImage bmp = ExpectedBitmap(frame);
            expected.push_back(bits == 24 ? bmp : ToTable(bmp));
        }
        const testing::AviContents avi = testing::ReadAviFile(dir.File("grid.avi"));
        ASSERT_EQ(avi.frames.size(), 5u);
        // 1000 / 25 = 40 milliseconds per frame.
        EXPECT_EQ(avi.strh.dwScale, 40u);
        EXPECT_EQ(avi.strf.biWidth, 39);
        // The height is 17 rows of frame and 45 of band.
        EXPECT_EQ(avi.strf.biHeight, 62);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(testing::DecodeFrame(avi, i), expected[i]) << i;
        // The band is black apart from the icon.
        const QImage first = testing::DecodeFrame(avi, 0);
        // Row 31 is the last one above the icon, which is 30 rows high and starts at row 62 - 30 =
        // 32. At both ends of that row the band must be black.
        EXPECT_EQ(first.pixel(0, 17 + 14), qRgb(0, 0, 0));
        EXPECT_EQ(first.pixel(38, 17 + 14), qRgb(0, 0, 0));

        if (ffmpeg) {
            const auto streams = testing::ProbeStreams(dir.File("grid.avi"));
            ASSERT_EQ(streams.size(), 1u);
            // The pixel format shows that the depth reached the file as asked: a palette at 8
            // bits, plain BGR at 24.
            EXPECT_EQ(streams[0]["pix_fmt"].toString().toStdString(), bits == 8 ? "pal8" : "bgr24");
            EXPECT_EQ(streams[0]["nb_read_frames"].toString().toStdString(), "5");
            EXPECT_EQ(streams[0]["avg_frame_rate"].toString().toStdString(), "25/1");
            const auto decoded = testing::FfmpegDecodeFrames(dir.File("grid.avi"), 39, 62);
            ASSERT_EQ(decoded.size(), 5u);
            for (int i = 0; i < 5; ++i) EXPECT_EQ(decoded[i], expected[i]) << i;
        }
    }
}

// Registered while static objects are initialised, hence before any test runs. googletest takes
// ownership of the object, so it must not be deleted here.
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

// The files of a plan written one frame after the other on this thread: each frame composed in
// one export bitmap, then converted by the writer itself.
void ExportOneFrameAtATime(const TExportPlan& plan, TExportFrameSource& source) {
    // The reference for the test below. One bitmap is reused for the frames, so Compose has to
    // replace everything the previous frame left.
    TExportBitmap bitmap(plan.frame_size, IconPicture());
    TAviWriter writer;
    writer.Width = plan.bitmap_size.width();
    writer.Height = plan.bitmap_size.height();
    writer.FrameTime = plan.frame_time;
    for (const TExportFile& f : plan.files) {
        writer.FileName = f.file_name;
        for (std::int32_t i = 0; i < f.count; ++i) {
            bitmap.Compose(source, f.first + i);
            // The first frame of a file starts it, and later ones are appended. The writer gets i,
            // the position within the file, while Compose gets the index in the show, f.first + i.
            if (i == 0)
                plan.bits == 8 ? writer.StartFile8(bitmap.Bitmap())
                               : writer.StartFile24(bitmap.Bitmap());
            else
                plan.bits == 8 ? writer.Append8(bitmap.Bitmap(), i)
                               : writer.Append24(bitmap.Bitmap(), i);
        }
        // Each file is finished before the next name is set, because one writer serves the whole
        // series.
        writer.Finish();
    }
}

// Frames drawn on worker threads give the very bytes of frames drawn one at a time, for grids
// and scenes, both depths and split series.
TEST(ExportLoop, WorkersWriteTheBytesOfAOneThreadExport) {
    TempDir dir;
    TShowDocument grid, scene;
    grid.ReadGridBytes(WriteGridFile(MakeDemoGridShow()));
    scene.ReadSceneBytes(WriteDemoScene(MakeDemoScene()));
    // The document now holds the state of frame 7. The export must give the same bytes regardless
    // of that.
    scene.RenderSceneFrame(7);  // the window showed some frame before the export
    // The cases refer to the two documents and do not copy them, so a document is used again after
    // an earlier export from it.
    const struct {
        const char* name;
        TShowDocument& doc;
        std::int32_t start, end;
        int bits;
        bool split;
    } cases[] = {
        {"grid 24", grid, 1, 90, 24, false},    {"grid 8", grid, 30, 200, 8, false},
        {"scene 24", scene, 1, 60, 24, false},  {"scene 8", scene, 200, 300, 8, false},
        {"grid split", grid, 1, 360, 24, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TShowFrameSource source(c.doc);
        TExportRequest request{dir.File("workers.avi"),
                               c.start,
                               c.end,
                               c.bits == 8 ? TExportQuality::Colors256 : TExportQuality::TrueColor,
                               c.split,
                               25};
        TExportPlan plan = PlanExport(request, source.FrameSize(), c.doc.FrameCount);
        if (c.split) {  // three files of a few frames rather than the real budget
            // For 1..360 this gives 120 frames per file. The last file takes the remainder, so the
            // counts add up to n even when n is not divisible by 3.
            const std::int32_t n = c.end - c.start + 1;
            plan.files = {{dir.File("workers1.avi"), c.start - 1, n / 3},
                          {dir.File("workers2.avi"), c.start - 1 + n / 3, n / 3},
                          {dir.File("workers3.avi"), c.start - 1 + 2 * (n / 3), n - 2 * (n / 3)}};
        }
        RunExport(plan, source, IconPicture());
        // Same frames, sizes and depth, under other names, so that both sets of files exist side
        // by side for the comparison.
        TExportPlan reference = plan;
        for (TExportFile& f : reference.files) f.file_name += ".reference";
        ExportOneFrameAtATime(reference, source);
        for (std::size_t i = 0; i < plan.files.size(); ++i) {
            const auto ours = ReadWholeFile(plan.files[i].file_name);
            // Guards against two files that are equal merely because both are nearly empty.
            EXPECT_GT(ours.size(), std::size_t(plan.files[i].count) * 1000);
            // The comparison sits inside EXPECT_TRUE so that a failure does not print whole files.
            EXPECT_TRUE(ours == ReadWholeFile(reference.files[i].file_name)) << i;
        }
    }
}

// Frames of noise and runs of one colour, drawn by as many workers as asked for.
class NoiseSource : public TExportFrameSource {
  public:
    std::int32_t FrameCount() const override { return 40; }
    QSize FrameSize() const override { return {37, 11}; }  // rows that need padding
    void RenderFrame(std::int32_t index, QImage& target) override {
        // The generator is seeded from the index alone, so a frame looks the same whichever worker
        // draws it and in whatever order. The known hashes in FilesKeepTheirKnownBytes depend on
        // these constants and on the order of the steps.
        std::uint32_t n = std::uint32_t(index) * 2654435761u + 1;
        for (int y = 0; y < target.height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(target.scanLine(y));
            for (int x = 0; x < target.width();) {
                n = n * 1664525u + 1013904223u;
                // The top three bits give 0..7, so a run is 1..8 pixels long; the inner loop cuts
                // it off at the end of the row.
                const int run = 1 + int(n >> 29);
                // The shift binds tighter than the OR: the upper 24 bits of n become the colour
                // and the alpha is always full. Writing whole 32-bit pixels requires a target with
                // 4 bytes per pixel.
                for (int k = 0; k < run && x < target.width(); ++k) row[x++] = 0xFF000000u | n >> 8;
            }
        }
    }
    // Each worker gets its own object. As the class has no data, there is nothing to share or to
    // lock.
    std::unique_ptr<TExportFrameSource> MakeWorker() override {
        return std::make_unique<NoiseSource>();
    }
};

// One worker per processor, but no more than the frames need for as few rounds.
TEST(ExportLoop, WorkersAreAsManyAsTheRoundsNeed) {
    // The rounds are the frames divided by the processors, rounded up; the workers are the frames
    // divided by the rounds, rounded up. For 15 processors and 40 frames that is 3 rounds and 14
    // workers; for 16 frames, 2 rounds and 8 workers. No frames, or a processor count of zero or
    // below, still gives one worker.
    const struct {
        int processors;
        std::int64_t frames;
        int workers;
    } cases[] = {{15, 40, 14},   {15, 45, 15}, {15, 16, 8}, {15, 15, 15}, {15, 3, 3},
                 {15, 1000, 15}, {1, 7, 1},    {4, 0, 1},   {0, 5, 1},    {-3, 9, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(TFramePipeline::WorkerCount(c.processors, c.frames), c.workers)
            << c.processors << " processors, " << c.frames << " frames";
}

// Packed buffers are made for the frames between drawing and writing, not for every slot, and
// one the writer still reads is never handed to a worker. The paced case lets a worker draw a
// frame only once the writer has the one before: two buffers are enough however many slots.
TEST(ExportLoop, PackedBuffersFollowTheFramesInFlight) {
    class CountSource : public TExportFrameSource {
      public:
        // `taken` is the number of frames the writer has received. It is atomic because the
        // writing thread stores it while workers read it, and it must outlive the workers.
        CountSource(const std::atomic<std::int32_t>* taken) : taken_(taken) {}
        std::int32_t FrameCount() const override { return 60; }
        QSize FrameSize() const override { return {8, 4}; }
        void RenderFrame(std::int32_t index, QImage& target) override {
            // The wait has an end, so a pipeline that never hands over the frame before makes the
            // test fail on its checks instead of hanging.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Frame k is drawn once taken has reached k, that is, after the writer has received
            // frame k - 1.
            while (taken_ && taken_->load() < index && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            // The index is stored in the lowest byte of the colour, and `pack` reads it from
            // there. This works as long as the indexes stay below 256.
            target.fill(QColor::fromRgb(QRgb(0xFF000000u | std::uint32_t(index))));
        }
        std::unique_ptr<TExportFrameSource> MakeWorker() override {
            return std::make_unique<CountSource>(taken_);
        }

      private:
        const std::atomic<std::int32_t>* taken_;
    };
    constexpr std::size_t kPacked = 4096;
    // Fills the whole buffer with the frame's index, so a buffer that two frames shared would show
    // mixed bytes.
    auto pack = [](const QImage& composed, std::span<std::uint8_t> packed) {
        std::fill(packed.begin(), packed.end(), std::uint8_t(composed.pixel(0, 0) & 0xFF));
    };
    const struct {
        const char* name;
        int workers;
        bool paced;
        // In the paced cases the writer holds one buffer while the next frame is packed into a
        // second. The free-running bound is the number of slots: six workers times the rounds they
        // may be ahead.
        std::int64_t most_buffers;
    } cases[] = {{"paced, one worker", 1, true, 2},
                 {"paced, four workers", 4, true, 2},
                 {"free-running", 6, false, 6 * TFramePipeline::RoundsAhead(6, kPacked)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 1 << 30 is larger than any index here, so in the free-running case no worker waits.
        std::atomic<std::int32_t> taken{c.paced ? 0 : 1 << 30};
        CountSource source(&taken);
        std::vector<std::int32_t> frames(60);
        std::iota(frames.begin(), frames.end(), 0);
        TFramePipeline pipeline(frames, source.FrameSize(), source, QImage(), pack, kPacked,
                                c.workers);
        for (std::int32_t k = 0; k < 60; ++k) {
            // Frames must come out in order whoever drew them. The span points into a pipeline
            // buffer and is good until the next call of Next.
            const std::span<const std::uint8_t> bytes = pipeline.Next();
            ASSERT_EQ(bytes.size(), kPacked);
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), std::uint8_t(k)),
                      std::ptrdiff_t(kPacked))
                << k;
            // This lets frame k + 1 be drawn while the bytes of frame k are still in use, so the
            // second look below would notice if its buffer had been given away.
            if (c.paced) taken.store(k + 1);
            // A frame the writer holds is not written over meanwhile.
            if (!c.paced && k % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_EQ(bytes.front(), std::uint8_t(k));
            EXPECT_EQ(bytes.back(), std::uint8_t(k));
        }
        // An empty span marks the end of the frames.
        EXPECT_TRUE(pipeline.Next().empty());
        EXPECT_GE(pipeline.buffers_made(), 1);
        EXPECT_LE(pipeline.buffers_made(), c.most_buffers);
    }
}

// Exported files keep the bytes they had: a change of the writer, the mapping or the workers
// that changes a single byte shows here. The icon is opaque and unscaled, so no painter's
// rounding enters the figures.
TEST(ExportLoop, FilesKeepTheirKnownBytes) {
    QImage icon(kIconPictureWidth, kIconPictureHeight, QImage::Format_RGB32);
    // The product 3 · x · y goes beyond 255, and qRgb keeps its low 8 bits, so the blue value
    // wraps and the colours stay well defined.
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) icon.setPixel(x, y, qRgb(7 * x, 8 * y, 3 * x * y));
    // The hash covers the whole file, headers and index included, so a deliberate change of the
    // format needs new values here.
    const struct {
        int bits;
        const char* sha256;
    } cases[] = {
        {24, "e65a8f20096abfd47014507ac284578d27099418334f1105ddad16a92dce858b"},
        {8, "bae31724e11cd02eb224391e7e96f36765531a98a0cdff0465fc4a88006f1e73"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        TempDir dir;
        NoiseSource source;
        // NoiseSource suits this test because its width of 37 needs padding at both depths: 111
        // bytes become 112, and 37 become 40.
        RunExport(SmallPlan(dir.path(), 1, 40, c.bits, source.FrameSize()), source, icon);
        const auto bytes = ReadWholeFile(dir.File("out.avi"));
        const QByteArray hash = QCryptographicHash::hash(
            QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
        EXPECT_EQ(hash.toHex().toStdString(), c.sha256);
    }
}

// A frame that cannot be drawn stops the export there, whichever worker drew it: the file
// keeps the frames before it.
TEST(ExportLoop, AFrameThatFailsEndsTheFileJustBeforeIt) {
    class FailingSource : public PatternSource {
      public:
        using PatternSource::PatternSource;
        void RenderFrame(std::int32_t index, QImage& target) override {
            // Frames after 13 may already have been drawn by other workers when this is thrown;
            // they must not reach the file.
            if (index == 13) throw RangeError();
            PatternSource::RenderFrame(index, target);
        }
    };
    TempDir dir;
    FailingSource source(40, {16, 8});
    // The error has to arrive in the calling thread with its own type, although a worker may have
    // raised it.
    EXPECT_THROW(RunExport(SmallPlan(dir.path(), 1, 40, 24, {16, 8}), source, IconPicture()),
                 RangeError);
    // Indexes 0 to 12 make 13 frames. The strict reader accepts the file, so it was closed
    // properly in spite of the error.
    const testing::AviContents avi = testing::ReadAviFile(dir.File("out.avi"));
    ASSERT_EQ(avi.frames.size(), 13u);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(testing::DecodeFrame(avi, i).pixel(5, 4), PatternSource::Expected(i).rgb()) << i;
}

TEST(ExportLoop, SplitSeriesContinuesFileAfterFile) {
    TempDir dir;
    PatternSource source(20, {16, 8});
    TExportPlan plan = SmallPlan(dir.path(), 3, 12, 24, {16, 8});
    // A budget of 4 frames per file: 10 frames in files of 4, 4 and 2.
    plan.files = {
        {dir.File("s1.avi"), 2, 4}, {dir.File("s2.avi"), 6, 4}, {dir.File("s3.avi"), 10, 2}};
    RunExport(plan, source, IconPicture());
    std::int32_t next = 2;
    for (const auto& f : plan.files) {
        const testing::AviContents avi = testing::ReadAviFile(f.file_name);
        ASSERT_EQ(avi.frames.size(), std::size_t(f.count));
        EXPECT_EQ(avi.strh.dwLength, std::uint32_t(f.count));
        // `next` runs on across the files, so a frame dropped or doubled at a boundary shifts all
        // later colours. It ends at 12, one past the last index.
        for (int i = 0; i < f.count; ++i, ++next)
            EXPECT_EQ(testing::DecodeFrame(avi, i).pixel(5, 4), PatternSource::Expected(next).rgb())
                << f.file_name << " " << i;
    }
    EXPECT_EQ(next, 12);
}

TEST(ExportLoop, FailuresAreReportedAndCompletedFilesStay) {
    TempDir dir;
    PatternSource source(20, {16, 8});
    TExportPlan plan = SmallPlan(dir.path(), 1, 6, 24, {16, 8});
    // The second file lies in a folder that does not exist, so the failure comes after the first
    // file is complete.
    plan.files = {{dir.File("ok.avi"), 0, 3}, {dir.File("missing/no.avi"), 3, 3}};
    try {
        RunExport(plan, source, IconPicture());
        ADD_FAILURE() << "no error";
    } catch (const AviWriterError& e) {
        const std::string text = ExportErrorText(e);
        // The text must begin with the two fixed sentences and a full-width bracket; the system's
        // own reason follows inside the bracket.
        EXPECT_EQ(text.rfind(std::string(kExportFailed) + kAviCreateFileFailed + "（", 0), 0u)
            << text;
        EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    }
    EXPECT_EQ(testing::ReadAviFile(dir.File("ok.avi")).frames.size(), 3u);

    // A plan that no longer fits the show renders nothing and creates nothing.
    PatternSource small(4, {16, 8});
    // The plan reaches index 5, while the source has indexes 0..3. This must be noticed before the
    // first frame is drawn, as the empty list and the missing file show.
    TExportPlan stale = SmallPlan(dir.path(), 1, 6, 24, {16, 8});
    EXPECT_THROW(RunExport(stale, small, IconPicture()), RangeError);
    EXPECT_TRUE(small.rendered.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.avi")));
}

TEST(ExportLoop, CancelFinishesThePlayableFramesSoFar) {
    TempDir dir;
    PatternSource source(20, {16, 8});
    TExportPlan plan = SmallPlan(dir.path(), 1, 12, 24, {16, 8});
    plan.files = {{dir.File("c1.avi"), 0, 4}, {dir.File("c2.avi"), 4, 8}};
    for (const std::int32_t stop_after : {2, 4, 7}) {
        std::int32_t asked = 0;
        TExportCallbacks callbacks;
        // Answers yes at call number stop_after. The loop asks once after each frame, so the
        // number of calls equals the number of frames kept; asking more often or before a frame
        // would break the counts below.
        callbacks.cancel_requested = [&] { return ++asked > stop_after - 1; };
        try {
            RunExport(plan, source, IconPicture(), callbacks);
            ADD_FAILURE() << "not cancelled";
        } catch (const ExportCancelled& e) {
            EXPECT_EQ(e.frames_kept(), stop_after) << stop_after;
        }
        const auto first = testing::ReadAviFile(dir.File("c1.avi"));
        // For 7 the first file keeps its 4 frames and the second gets 3. For 4 the stop falls
        // exactly on the boundary between the files.
        EXPECT_EQ(first.frames.size(), std::size_t(std::min(stop_after, 4))) << stop_after;
        // The total in the header has to be corrected when the export stops early, because the
        // plan promised more frames.
        EXPECT_EQ(first.avih.dwTotalFrames, first.frames.size());
        if (stop_after > 4) {
            EXPECT_EQ(testing::ReadAviFile(dir.File("c2.avi")).frames.size(),
                      std::size_t(stop_after - 4));
        }
        // Removing a file that does not exist is no error, so this also serves the rounds that
        // stop within the first file.
        std::filesystem::remove(dir.File("c2.avi"));
    }
}

// --- neonplay-cli export ------------------------------------------------------------------

using test::CliRun;
using test::RunCli;

TEST(CliExport, WritesTheRequestedFrames) {
    TempDir dir;
    TShowDocument doc;
    GridShowFixture(doc);
    const std::string pxg = dir.File("show.pxg");
    WriteWholeFile(pxg, WriteGridFile(GridFixture()));
    // `scale` is the frame time in milliseconds, 1000 / 3 = 333 for --fps 3, and `first` is the
    // index of the first frame written, one less than --start.
    const struct {
        std::vector<std::string> options;
        std::string file;
        std::uint32_t frames, scale;
        int bits;
        std::int32_t first;
    } cases[] = {
        {{}, "all.avi", 6, 50, 8, 0},  // defaults: the whole show, 20 fps, 8 bits
        {{"--start", "2", "--end", "4", "--quality", "24", "--fps", "25"},
         "part.avi",
         3,
         40,
         24,
         1},
        {{"--split", "--fps", "3"}, "split.avi", 6, 333, 8, 0},    // fits: the name as entered
        {{"--start", "5", "--end", "5"}, "one.avi", 1, 50, 8, 4},  // one frame is a range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"export", pxg, "--out", dir.File(c.file)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun run = RunCli(args);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("wrote " + dir.File(c.file)), std::string::npos) << run.out;
        // kAviFileDone is the finishing message that must not be mixed into the command's output.
        EXPECT_EQ(run.out.find(kAviFileDone), std::string::npos) << "one language: " << run.out;
        const testing::AviContents avi = testing::ReadAviFile(dir.File(c.file));
        EXPECT_EQ(avi.frames.size(), c.frames);
        EXPECT_EQ(avi.strh.dwScale, c.scale);
        EXPECT_EQ(avi.strf.biBitCount, c.bits);
        QImage frame(39, 17, QImage::Format_RGB32);
        frame.fill(Qt::black);
        RenderGridCells(doc.ColorFrames, c.first, 9, 5, frame);
        const QImage bmp = ExpectedBitmap(frame);
        // Checking the first frame is enough to prove the start index, since the fixture's frames
        // all differ.
        EXPECT_EQ(testing::DecodeFrame(avi, 0), c.bits == 24 ? bmp : ToTable(bmp));
    }
}

TEST(CliExport, RefusalsAndUsage) {
    TempDir dir;
    TShowDocument doc;
    GridShowFixture(doc);
    const std::string pxg = dir.File("show.pxg");
    WriteWholeFile(pxg, WriteGridFile(GridFixture()));
    const std::string out = dir.File("o.avi");
    // Status 2 stands for a command that makes no sense as written, 1 for one that fails against
    // the show or the disk. A start past the last frame counts as the first kind, an end past it
    // as the second.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string text;
    } cases[] = {
        {{"export", pxg, "--out", out, "--start", "0"}, 2, "--start counts from 1"},
        {{"export", pxg, "--out", out, "--start", "4", "--end", "3"}, 2, "--start is after --end"},
        {{"export", pxg, "--out", out, "--start", "7"}, 2, "is after the last frame (6)"},
        {{"export", pxg, "--out", out, "--end", "7"}, 1, "beyond the last frame (6)"},
        {{"export", pxg, "--out", "-"}, 2, "--out - is not possible"},
        {{"export", pxg, "--out", dir.File("no/o.avi")},
         1,
         std::string("AVI export failed: ") + kAviCreateFileFailed + " (Cannot create"},
        {{"export", dir.File("missing.pxg"), "--out", out}, 1, "missing.pxg"},
        {{"export", pxg}, 2, "--out"},
        {{"export", pxg, "--out", out, "--quality", "16"}, 2, "--quality"},
        {{"export", pxg, "--out", out, "--fps", "0"}, 2, "--fps"},
        {{"export", pxg, "--out", out, "--end", "x"}, 2, "--end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    }
    // Checked after the whole list: none of the refused commands may have created the output file.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A scene show exports frame for frame what the scene renderer draws, over the band.
TEST(CliExport, SceneShowFramesAreTheRenderersFrames) {
    TempDir dir;
    const std::string pxa = dir.File("demo.pxa");
    const CliRun demo = RunCli({"demo", "scene", "--out", pxa});
    ASSERT_EQ(demo.status, 0) << demo.out;
    const CliRun run = RunCli({"export", pxa, "--out", dir.File("scene.avi"), "--start", "100",
                               "--end", "104", "--quality", "24"});
    ASSERT_EQ(run.status, 0) << run.out;

    TShowDocument doc;
    doc.ReadSceneFile(pxa);
    ASSERT_TRUE(doc.SceneMode);
    const QSize size = doc.FrameSize();
    const testing::AviContents avi = testing::ReadAviFile(dir.File("scene.avi"));
    ASSERT_EQ(avi.frames.size(), 5u);
    EXPECT_EQ(avi.strf.biWidth, size.width());
    EXPECT_EQ(avi.strf.biHeight, size.height() + 45);
    std::vector<QImage> expected;
    // The options 100..104 are indexes 99..103. Each picture is kept as its own image because the
    // document draws the next frame into the same FrameBitmap.
    for (int k = 99; k <= 103; ++k) {
        doc.RenderFrame(k);
        expected.push_back(ExpectedBitmap(doc.FrameBitmap.convertToFormat(QImage::Format_RGB32)));
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(testing::DecodeFrame(avi, i), expected[i]) << i;
    if (testing::HaveFfmpeg()) {
        // ffmpeg has to see the same pixels as the project's reader, so a mistake shared by the
        // writer and that reader would still be found.
        const auto decoded =
            testing::FfmpegDecodeFrames(dir.File("scene.avi"), size.width(), size.height() + 45);
        ASSERT_EQ(decoded.size(), 5u);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(decoded[i], expected[i]) << i;
    }
}

std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
    // The view refers to the bytes without copying them, so `bytes` has to live until the hash is
    // finished.
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// The AVI files of a scene of every shape kind keep the bytes they had, whatever the number of
// workers sharing its prepared scene; their frames are the document's, and drawers on several
// threads at once draw the same.
TEST(CliExport, SceneFilesKeepTheirKnownBytes) {
    TempDir dir;
    const std::string pxa = dir.File("kinds.pxa");
    WriteWholeFile(pxa, test::EveryKindScene(24).File());
    // The order matters: both runs write kinds.avi, and the comparison after the loop expects true
    // colour, so the 24-bit case must come last.
    const struct {
        const char* bits;
        const char* sha256;
    } cases[] = {
        {"8", "ba600b66df31600983df489f464b49bd48e8aa48d97c2da9b643621a0a75c1d3"},
        {"24", "9fbf2676d97e55722d506f249e85435baefa0547127aad4134c736b1c50072f1"},  // kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const CliRun run =
            RunCli({"export", pxa, "--out", dir.File("kinds.avi"), "--quality", c.bits});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(Sha256Hex(ReadWholeFile(dir.File("kinds.avi"))), c.sha256);
    }

    TShowDocument doc;
    doc.ReadSceneFile(pxa);
    const testing::AviContents avi = testing::ReadAviFile(dir.File("kinds.avi"));
    ASSERT_EQ(avi.frames.size(), 24u);
    std::vector<QImage> expected;
    for (int k = 0; k < 24; ++k) {
        doc.RenderFrame(k);
        expected.push_back(doc.FrameBitmap.convertToFormat(QImage::Format_RGB32));
        // The file was written by the command in another process, so this ties its frames to what
        // the document draws here.
        EXPECT_EQ(testing::DecodeFrame(avi, k), ExpectedBitmap(expected.back())) << k;
    }

    constexpr int kThreads = 4;
    // The drawers on the four threads share this one prepared start, which is const through the
    // pointer.
    const std::shared_ptr<const TSceneStart> start = doc.SceneStart();
    // One counter per thread, so the threads need no lock and never write to the same element.
    std::vector<int> mismatches(kThreads, 0);
    {
        // The closing brace of this block joins the threads, so the counters are complete before
        // they are compared.
        std::vector<std::jthread> drawers;
        for (int t = 0; t < kThreads; ++t)
            drawers.emplace_back([&, t] {
                // Each thread has a drawer of its own, so the bitmap it draws into is not shared.
                TSceneDrawer drawer(doc, start);
                // Thread 1 draws frames 1, 5, 9 and so on. Every drawer thus skips frames, which
                // checks that a frame does not depend on having drawn the one before it.
                for (int k = t; k < 24; k += kThreads) {
                    drawer.RenderFrame(k);
                    mismatches[std::size_t(t)] += drawer.Bitmap() != expected[std::size_t(k)];
                }
            });
    }
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

// The progress line is for terminals only; `script` gives the command one.
TEST(CliExport, ProgressLineOnATerminalOnly) {
    TempDir dir;
    const std::string pxg = dir.File("show.pxg");
    WriteWholeFile(pxg, WriteGridFile(GridFixture()));
    // These arguments go through a shell inside a double-quoted string, hence the single quotes
    // around the paths.
    const std::string args = " export '" + pxg + "' --out '" + dir.File("p.avi") + "'";
    const CliRun piped = RunCli({"export", pxg, "--out", dir.File("p.avi")});
    ASSERT_EQ(piped.status, 0) << piped.out;
    EXPECT_EQ(piped.out.find("exporting"), std::string::npos) << piped.out;
    if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    // -c runs the command on a pseudo-terminal, and -e passes on its exit status, which makes the
    // check of pclose below meaningful. The recording itself goes to /dev/null.
    const std::string command =
        "script -qec \"" + std::string(NEONPLAY_CLI_PATH) + args + "\" /dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << out;
    // The fixture has 6 frames, so the last index is 5 and index 1 gives 1 · 100 / 5 = 20. The
    // carriage return makes each report overwrite the one before on the same line.
    EXPECT_NE(out.find("\rexporting  20%"), std::string::npos) << out;  // after the frame index 1
    EXPECT_NE(out.find("\rexporting 100%"), std::string::npos) << out;
}

TEST(IconPicture, SizeAndTransparentGround) {
    const QImage icon = AppIcon();
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(icon.pixel(16, 16)), 0);  // the lit letter
    const QImage picture = IconPicture();
    // These are the measures of the rectangle in ExpectedBitmap; if they differed, the icon would
    // be drawn scaled.
    EXPECT_EQ(picture.size(), QSize(35, 30));
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
}

}  // namespace
}  // namespace np
