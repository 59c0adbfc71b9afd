/*
 * Tests the AVI export from its parts up to whole files: DIB headers, placement of a picture in
 * the frame, the writer, the RIFF layer under it and the 256-colour table. Most file tests draw
 * numbered patterns, pass them through a start call, appends in order and Finish, then read the
 * result back and compare it with the sources. A second opinion comes from ffmpeg where it is
 * installed. Failures are provoked with bad settings, a full device and a file size limit, and the
 * tests check both the error and what is left on disk.
 */
#include "export/avi_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QPainter>
#include <climits>
#include <filesystem>
#include <random>
#include <set>

#include "core/checked.h"
#include "core/file_io.h"
#include "export/dib.h"
#include "export/halftone.h"
#include "support/avi_test_reader.h"

namespace np {
namespace {

using testing::AviContents;
using testing::TempDir;

// A source with a distinct colour at every pixel, so misplaced rows or channels show.
QImage Pattern(int w, int h, int seed = 0) {
    // Within 256 columns and 256 rows no two pixels are equal: 7 and 13 are odd, so red and green
    // each pass through all 256 values before they repeat. The seed shifts all three channels, so
    // frames in the wrong order show as well: pixel (0, 0) is (0, 0, 0) for seed 0 and (31, 1, 5)
    // for seed 1.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(
                x, y,
                qRgb((x * 7 + seed * 31) & 255, (y * 13 + seed) & 255, (x + y + seed * 5) & 255));
    return img;
}

// Turns a throw into its text so that it can be compared in one line. A call that does not throw
// gives "(no error)", which then fails the comparison.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// --- DIB header and sizes -----------------------------------------------------------------

TEST(DibHeader, RowBytesAndSizesOf101By10) {
    // Rows are padded to whole 4-byte units: 101 pixels of 24 bits are 303 bytes and become 304,
    // and 101 pixels of 1 bit are 13 bytes and become 16. The format size is the 40-byte header
    // plus 4 bytes for each table colour: 40 + 4 × 256 = 1064 at 8 bits, 40 + 4 × 2 = 48 at 1 bit,
    // and no table at 24.
    const struct {
        int bits;
        std::int32_t row;
        std::uint32_t image, format;
    } cases[] = {{24, 304, 3040, 40}, {8, 104, 1040, 1064}, {4, 52, 520, 104}, {1, 16, 160, 48}};
    const QImage bmp(101, 10, QImage::Format_RGB32);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(DibRowBytes(101, c.bits), c.row);
        const BitmapInfoHeader h = BuildDibHeader(bmp, c.bits);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 101);
        EXPECT_EQ(h.biHeight, 10);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.bits);
        EXPECT_EQ(h.biCompression, 0u);
        EXPECT_EQ(h.biSizeImage, c.image);
        // The OR is zero just when all four fields are zero.
        EXPECT_EQ(h.biXPelsPerMeter | h.biYPelsPerMeter | h.biClrUsed | h.biClrImportant, 0u);
        EXPECT_EQ(DibFormatSize(h), c.format);
        EXPECT_EQ(BuildDibFormatBlock(h).size(), c.format);
    }
}

// The texts are compared in full, spelling included, so a change of wording in the code has to be
// made here too.
TEST(DibHeader, RefusesWhatItCannotDescribe) {
    EXPECT_EQ(ErrorOf([] { BuildDibHeader(QImage(), 24); }), "Invalid bitmap");
    for (int bits : {0, 2, 15, 16, 32})
        EXPECT_EQ(ErrorOf([&] { BuildDibHeader(QImage(4, 4, QImage::Format_RGB32), bits); }),
                  "Invalid pixel foramt")
            << bits;
    // The width fits an int and the row itself would be some 805 million bytes, but its
    // 6,442,450,920 bits do not fit 32 bits. The overflow has to be caught at that step.
    EXPECT_THROW(DibRowBytes(INT_MAX / 8, 24), IntegerOverflowError);
}

// --- Placement -----------------------------------------------------------------------------

TEST(FitRectangle, KeepsOrShrinksAndCentres) {
    // The expected rectangles are left, top, right, bottom, with the last two exclusive. 400 × 100
    // in 100 × 10 shows both limits at work: fitting the width gives 100 × 25, which is too high,
    // so the height decides, the width becomes 10 × 4 = 40, and (100 - 40) / 2 = 30 is left on
    // either side.
    const struct {
        int w, h, W, H;
        TRect expected;
    } cases[] = {
        {100, 100, 100, 100, {0, 0, 100, 100}},   // the frame itself
        {200, 100, 100, 100, {0, 25, 100, 75}},   // wider: shrunk to 100 × 50
        {50, 50, 100, 100, {25, 25, 75, 75}},     // never enlarged
        {100, 300, 200, 200, {67, 0, 133, 200}},  // height limits: w' = trunc(200 / 3) = 66
        {400, 100, 100, 10, {30, 0, 70, 10}},     // wider, but the height limits
        {0, 500, 100, 100, {0, 0, 100, 100}},     // degenerate: the whole frame
        {300, 299, 100, 100, {0, 0, 100, 99}},    // trunc(100 / (300 / 299)) = 99
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " in " << c.W << "x" << c.H);
        EXPECT_EQ(FitRectangle(c.w, c.h, c.W, c.H), c.expected);
    }
}

// These are the placements of the test above, but a QRect holds x, y, width and height: {67, 0,
// 66, 200} here is {67, 0, 133, 200} there.
TEST(ComposeFrame, StretchPlacesTheSourceOnBlack) {
    const struct {
        int w, h, W, H;
        QRect at;
    } cases[] = {{100, 100, 100, 100, {0, 0, 100, 100}},
                 {50, 50, 100, 100, {25, 25, 50, 50}},
                 {200, 100, 100, 100, {0, 25, 100, 50}},
                 {100, 300, 200, 200, {67, 0, 66, 200}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " in " << c.W << "x" << c.H);
        TAviWriter writer;
        writer.Width = c.W;
        writer.Height = c.H;
        TempDir dir;
        writer.FileName = dir.File("f.avi");
        const QImage source = Pattern(c.w, c.h);
        writer.StartFile24(source);
        const QImage frame = writer.ComposeFrame(source);
        // scaled() ignores the aspect ratio by default, so the result has exactly the size asked
        // for and can be indexed with the offsets into the placed area.
        const QImage expected_inside = source.scaled(c.at.size());  // nearest neighbour
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                const QRgb want = c.at.contains(x, y)
                                      ? expected_inside.pixel(x - c.at.x(), y - c.at.y())
                                      : qRgb(0, 0, 0);
                ASSERT_EQ(frame.pixel(x, y), want) << x << "," << y;
            }
        // Locals are destroyed in reverse order, the TempDir before the writer, so the file is
        // closed here while its folder object still exists.
        writer.Finish();
    }
}

TEST(ComposeFrame, WithoutStretchFillsWithTheTopLeftColour) {
    TAviWriter writer;
    writer.Width = 40;
    writer.Height = 30;
    writer.Stretch = false;
    TempDir dir;
    writer.FileName = dir.File("f.avi");
    QImage small = Pattern(10, 8);
    // Pattern gives black at this corner, the same colour the stretching mode uses for its border.
    // A colour of its own proves that the fill is read from the source.
    small.setPixel(0, 0, qRgb(10, 200, 30));
    writer.StartFile24(small);
    const QImage frame = writer.ComposeFrame(small);
    EXPECT_EQ(frame.copy(0, 0, 10, 8), small);
    // The far corner and the first pixel right of the 10-pixel source both lie outside it, so they
    // show the fill.
    EXPECT_EQ(frame.pixel(39, 29), qRgb(10, 200, 30));
    EXPECT_EQ(frame.pixel(10, 0), qRgb(10, 200, 30));
    // A larger source is cut at the frame's edges, not scaled.
    const QImage large = Pattern(80, 60);
    EXPECT_EQ(writer.ComposeFrame(large), large.copy(0, 0, 40, 30));
    writer.Finish();
}

// --- Files ---------------------------------------------------------------------------------

struct WrittenFile {
    // The file as read back, next to the pictures it was made from; index i means the same frame
    // in both.
    AviContents avi;
    std::vector<QImage> sources;
};

// Needs at least one frame, because the start call takes the first source. Each frame gets its
// number as seed, and the sources have the frame's own size, so no scaling comes between source
// and stored pixels.
WrittenFile WriteFile(const std::string& path, int bits, int w, int h, int frames,
                      std::int32_t frame_time) {
    TAviWriter writer;
    writer.Width = w;
    writer.Height = h;
    writer.FrameTime = frame_time;
    writer.FileName = path;
    WrittenFile out;
    for (int i = 0; i < frames; ++i) out.sources.push_back(Pattern(w, h, i));
    if (bits == 8)
        writer.StartFile8(out.sources[0]);
    else
        writer.StartFile24(out.sources[0]);
    for (int i = 1; i < frames; ++i) {
        if (bits == 8)
            writer.Append8(out.sources[i], i);
        else
            writer.Append24(out.sources[i], i);
    }
    writer.Finish();
    // Reading has to wait for Finish, which completes the file.
    out.avi = testing::ReadAviFile(path);
    return out;
}

// The picture an 8-bit file should give back: each pixel replaced by the table colour it maps to.
// This relies on HalftoneMapper, so the file tests check how indices are stored, while the
// nearest-colour test further down checks the mapping itself.
QImage ToTable(const QImage& img) {
    QImage out = img.copy();
    const HalftoneMapper& m = HalftoneMapper::Instance();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            out.setPixel(x, y, ToArgb(HalftonePalette()[m.Map(qRed(p), qGreen(p), qBlue(p))]));
        }
    return out;
}

// The height is 10 and the width 101, so both depths need row padding and a swap of width and
// height would show.
TEST(AviFile, EveryHeaderValueAndFrame) {
    const struct {
        int bits;
        std::int32_t frame_time;
        std::uint32_t image, format;
    } cases[] = {{24, 50, 3040, 40}, {8, 333, 1040, 1064}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        TempDir dir;
        const std::string path = dir.File("clip.avi");
        const WrittenFile f = WriteFile(path, c.bits, 101, 10, 4, c.frame_time);
        const AviContents& a = f.avi;
        const std::uint32_t n = 4;
        EXPECT_EQ(a.avih.dwMicroSecPerFrame, std::uint32_t(c.frame_time) * 1000);
        // Bytes per second are rounded up, so the header does not promise too little: 3040 × 1000
        // / 50 is exactly 60,800, but 1040 × 1000 / 333 is 3123.1 and becomes 3124.
        EXPECT_EQ(a.avih.dwMaxBytesPerSec, (c.image * 1000 + c.frame_time - 1) / c.frame_time);
        EXPECT_EQ(a.avih.dwPaddingGranularity, 0u);
        EXPECT_EQ(a.avih.dwFlags, kAviHasIndex);
        EXPECT_EQ(a.avih.dwTotalFrames, n);
        EXPECT_EQ(a.avih.dwInitialFrames, 0u);
        EXPECT_EQ(a.avih.dwStreams, 1u);
        EXPECT_EQ(a.avih.dwSuggestedBufferSize, c.image);
        EXPECT_EQ(a.avih.dwWidth, 101u);
        EXPECT_EQ(a.avih.dwHeight, 10u);
        for (std::uint32_t r : a.avih.dwReserved) EXPECT_EQ(r, 0u);

        EXPECT_EQ(a.strh.fccType, FourCC("vids"));
        EXPECT_EQ(a.strh.fccHandler, 0u);
        EXPECT_EQ(a.strh.dwFlags, 0u);
        EXPECT_EQ(a.strh.wPriority, 0);
        EXPECT_EQ(a.strh.wLanguage, 0);
        EXPECT_EQ(a.strh.dwInitialFrames, 0u);
        EXPECT_EQ(a.strh.dwScale, std::uint32_t(c.frame_time));
        EXPECT_EQ(a.strh.dwRate, 1000u);
        EXPECT_EQ(a.strh.dwStart, 0u);
        EXPECT_EQ(a.strh.dwLength, n);
        EXPECT_EQ(a.strh.dwSuggestedBufferSize, c.image);
        EXPECT_EQ(a.strh.dwQuality, 0u);
        EXPECT_EQ(a.strh.dwSampleSize, 0u);
        EXPECT_EQ(a.strh.left, 0);
        EXPECT_EQ(a.strh.top, 0);
        EXPECT_EQ(a.strh.right, 101);
        EXPECT_EQ(a.strh.bottom, 10);

        EXPECT_EQ(a.strf_size, c.format);
        EXPECT_EQ(a.strf.biSize, 40u);
        EXPECT_EQ(a.strf.biWidth, 101);
        EXPECT_EQ(a.strf.biHeight, 10);
        EXPECT_EQ(a.strf.biPlanes, 1);
        EXPECT_EQ(a.strf.biBitCount, c.bits);
        EXPECT_EQ(a.strf.biCompression, 0u);
        EXPECT_EQ(a.strf.biSizeImage, c.image);
        EXPECT_EQ(a.strf.biClrUsed | a.strf.biClrImportant, 0u);
        if (c.bits == 8)
            EXPECT_TRUE(std::equal(a.palette.begin(), a.palette.end(), HalftonePalette().begin(),
                                   HalftonePalette().end()));
        else
            EXPECT_TRUE(a.palette.empty());

        // Both checks must stop the test on failure, because the loop below indexes the frames and
        // their index entries.
        ASSERT_TRUE(a.has_index);
        ASSERT_EQ(a.frames.size(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(a.index[i].dwFlags, kAviKeyFrame);
            ASSERT_EQ(a.frames[i].size(), c.image);
            const QImage want = c.bits == 24 ? f.sources[i] : ToTable(f.sources[i]);
            EXPECT_EQ(testing::DecodeFrame(a, i), want) << "frame " << i;
            // Row padding is zero.
            const std::size_t row = c.image / 10, used = std::size_t(101) * (c.bits / 8);
            // At 24 bits a row uses 303 of its 304 bytes and leaves one to check; at 8 bits it
            // uses 101 of 104 and leaves three.
            for (std::size_t y = 0; y < 10; ++y)
                for (std::size_t b = used; b < row; ++b) ASSERT_EQ(a.frames[i][y * row + b], 0);
        }
    }
}

// ffprobe gives the rate in lowest terms: 1000/50 becomes 20/1 and 1000/142 becomes 500/71, while
// 1000/333 has no common factor and stays as it is.
TEST(AviFile, FfmpegReadsWhatWeWrite) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    const struct {
        int bits;
        std::int32_t frame_time;
        const char* pix_fmt;
        const char* rate;
    } cases[] = {
        {24, 50, "bgr24", "20/1"}, {8, 333, "pal8", "1000/333"}, {24, 142, "bgr24", "500/71"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        TempDir dir;
        const std::string path = dir.File("clip.avi");
        const WrittenFile f = WriteFile(path, c.bits, 101, 10, 5, c.frame_time);
        const auto streams = testing::ProbeStreams(path);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]["codec_type"].toString().toStdString(), "video");
        EXPECT_EQ(streams[0]["codec_name"].toString().toStdString(), "rawvideo");
        EXPECT_EQ(streams[0]["pix_fmt"].toString().toStdString(), c.pix_fmt);
        EXPECT_EQ(streams[0]["width"].toInt(), 101);
        EXPECT_EQ(streams[0]["height"].toInt(), 10);
        EXPECT_EQ(streams[0]["nb_read_frames"].toString().toStdString(), "5");
        EXPECT_EQ(streams[0]["avg_frame_rate"].toString().toStdString(), c.rate);
        const auto decoded = testing::FfmpegDecodeFrames(path, 101, 10);
        ASSERT_EQ(decoded.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            const QImage want = c.bits == 24 ? f.sources[i] : ToTable(f.sources[i]);
            EXPECT_EQ(decoded[i], want) << "frame " << i;
        }
    }
}

// The default frame is a tenth of the screen each way: 1920 / 10 = 192 and 1080 / 10 = 108.
TEST(AviWriter, Defaults) {
    const TAviWriter w;  // no screen here: a 1920 × 1080 one is assumed
    EXPECT_EQ(w.Width, 192);
    EXPECT_EQ(w.Height, 108);
    EXPECT_TRUE(w.Stretch);
    EXPECT_EQ(w.FrameTime, 1000);
    EXPECT_TRUE(w.FileName.empty());
    EXPECT_FALSE(w.OnProcess);
    EXPECT_FALSE(w.IsOpen());
}

// One writer makes two files in turn, so the callback must start afresh with each file. Appending
// and finishing add no calls, which leaves one 0 per file.
TEST(AviWriter, OnProcessOncePerFileWithZeroBeforeTheFirstFrame) {
    TempDir dir;
    TAviWriter writer;
    writer.Width = 8;
    writer.Height = 8;
    std::vector<int> calls;
    writer.OnProcess = [&](TAviWriter& sender, std::uint8_t prent) {
        EXPECT_EQ(&sender, &writer);
        EXPECT_TRUE(sender.IsOpen());
        calls.push_back(prent);
    };
    for (const char* name : {"a.avi", "b.avi"}) {
        writer.FileName = dir.File(name);
        writer.StartFile8(Pattern(8, 8));
        writer.Append8(Pattern(8, 8, 1), 1);
        writer.Finish();
    }
    EXPECT_EQ(calls, (std::vector<int>{0, 0}));
}

// Each case prepares a writer with setup, which must succeed, and then fails in act. The split
// matters for the last two cases, where setup has to open a file and store frame 0 before a wrong
// append can be tried. The number after "Err=" is an errno value in hexadecimal: 16 there is 22,
// which is EINVAL on Linux.
TEST(AviWriter, FailuresCarryTheWritersTexts) {
    TempDir dir;
    const QImage src = Pattern(8, 8);
    const struct {
        const char* name;
        std::function<void(TAviWriter&)> setup;
        std::function<void(TAviWriter&)> act;
        std::string text;
        std::string cause;  // part of cause()
    } cases[] = {
        {"missing folder", [&](TAviWriter& w) { w.FileName = dir.File("none/x.avi"); },
         [&](TAviWriter& w) { w.StartFile24(src); }, kAviCreateFileFailed, "No such file"},
        {"negative FrameTime", [](TAviWriter& w) { w.FrameTime = -1; },
         [&](TAviWriter& w) { w.StartFile24(src); }, kAviCreateStreamFailed, "FrameTime"},
        {"zero FrameTime", [](TAviWriter& w) { w.FrameTime = 0; },
         [&](TAviWriter& w) { w.StartFile8(src); }, kAviCreateStreamFailed, "FrameTime"},
        {"empty frame", [](TAviWriter& w) { w.Width = 0; },
         [&](TAviWriter& w) { w.StartFile24(src); }, kAviInvalidBitmap, ""},
        {"frame too wide for the stream header", [](TAviWriter& w) { w.Width = 40000; },
         [&](TAviWriter& w) { w.Height = 1, w.StartFile24(src); }, kAviCreateStreamFailed,
         "rectangle"},
        {"no file open", [](TAviWriter&) {}, [&](TAviWriter& w) { w.Append24(src, 1); },
         "Failed to add frame to AVI. Err=00000009", "no AVI file"},
        {"position out of order", [&](TAviWriter& w) { w.StartFile24(src); },
         [&](TAviWriter& w) { w.Append24(src, 2); }, "Failed to add frame to AVI. Err=00000016",
         "out of order"},
        {"depth changed within the file", [&](TAviWriter& w) { w.StartFile24(src); },
         [&](TAviWriter& w) { w.Append8(src, 1); }, "Failed to add frame to AVI. Err=00000016",
         "8-bit frame in a 24-bit stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAviWriter w;
        w.Width = 8;
        w.Height = 8;
        w.FileName = dir.File("out.avi");
        // Runs after the common settings, so a case can replace the size or the file name.
        c.setup(w);
        try {
            c.act(w);
            ADD_FAILURE() << "no error";
        } catch (const AviWriterError& e) {
            EXPECT_EQ(e.what(), c.text);
            EXPECT_NE(e.cause().find(c.cause), std::string::npos) << e.cause();
        }
        // Finish must not throw after a failed start or append, whether or not a file is still
        // open.
        w.Finish();
        w.Finish();  // a second Finish does nothing
        EXPECT_FALSE(w.IsOpen());
    }
    // The code is printed as eight upper-case hex digits of its 32-bit pattern, so -1 becomes
    // FFFFFFFF.
    EXPECT_EQ(AddFrameErrorText(-1), "Failed to add frame to AVI. Err=FFFFFFFF");
    EXPECT_EQ(AddFrameErrorText(10), "Failed to add frame to AVI. Err=0000000A");
}

TEST(AviWriter, FailedStartLeavesNoHalfFile) {
    TempDir dir;
    TAviWriter w;
    w.FrameTime = -5;
    w.FileName = dir.File("x.avi");
    EXPECT_THROW(w.StartFile24(Pattern(8, 8)), AviWriterError);
    w.Finish();
    // Looked at after Finish, so it does not matter whether the file was never made or was removed
    // along the way.
    EXPECT_FALSE(std::filesystem::exists(w.FileName));
}

TEST(AviWriter, DiskFullIsReportedWithItsCause) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Small frames are buffered and fail when the file is completed; a frame larger than the
    // buffer fails at once.
    {
        TAviWriter w;
        w.Width = w.Height = 8;
        w.FileName = "/dev/full";
        // A frame here is 8 × 3 × 8 = 192 bytes, so the start succeeds although the device takes
        // no data.
        w.StartFile24(Pattern(8, 8));
        try {
            w.Finish();
            ADD_FAILURE() << "no error";
        } catch (const AviWriterError& e) {
            EXPECT_STREQ(e.what(), kAviFinishFailed);
            EXPECT_NE(e.cause().find("No space left on device"), std::string::npos) << e.cause();
        }
        // The writer counts as closed even though Finish threw, so it does not hold on to the
        // broken file.
        EXPECT_FALSE(w.IsOpen());
    }
    {
        TAviWriter w;
        w.Width = 1024;
        w.Height = 768;
        w.FileName = "/dev/full";
        // 1024 × 768 × 3 is 2,359,296 bytes, which forces a write during the start call. 1C is 28,
        // ENOSPC on Linux.
        EXPECT_EQ(ErrorOf([&] { w.StartFile24(Pattern(1024, 768)); }),
                  "Failed to add frame to AVI. Err=0000001C");
        EXPECT_THROW(w.Finish(), AviWriterError);
    }
}

// A write that fails part way (here: the file size limit) leaves a playable file holding
// every frame that reached the disk whole.
TEST(AviWriter, WriteFailureKeepsAValidFileOfTheWrittenFrames) {
    TempDir dir;
    const std::string path = dir.File("cut.avi");
    const int w = 320, h = 240;  // 230,400-byte frames
    // The limit and the signal action belong to the whole process, so both old values are kept and
    // put back before the results are checked.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG,
    // which the writer can report.
    auto* old_handler = signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit is lowered; with the hard limit untouched, an ordinary user can raise it
    // again.
    rlimit limited = old;
    limited.rlim_cur = 1000000;  // room for 4 frames and a part of the fifth
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string error;
    int written = 0;
    {
        // The block ends the writer's life while the limit still holds, so completing the file has
        // to work without room to grow past it.
        TAviWriter writer;
        writer.Width = w;
        writer.Height = h;
        writer.FileName = path;
        writer.StartFile24(Pattern(w, h, 0));
        try {
            for (written = 1; written < 10; ++written)
                writer.Append24(Pattern(w, h, written), written);
        } catch (const AviWriterError& e) {
            error = e.what();
        }
        // Finish may report the earlier failure or not; the file it leaves is what counts, and
        // that is checked below.
        try {
            writer.Finish();
        } catch (const AviWriterError&) {
        }
    }
    // Restored ahead of the checks: a failed ASSERT leaves the function at once, and ffprobe would
    // inherit the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(error, "Failed to add frame to AVI. Err=0000001B");  // EFBIG
    const AviContents avi = testing::ReadAviFile(path);
    ASSERT_EQ(avi.frames.size(), 4u);
    EXPECT_EQ(avi.avih.dwTotalFrames, 4u);
    EXPECT_EQ(avi.strh.dwLength, 4u);
    // Four frames take 921,600 bytes and five would take 1,152,000, so the append of position 4
    // fails and positions 0 to 3 remain.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(testing::DecodeFrame(avi, i), Pattern(w, h, i));
    if (testing::HaveFfmpeg()) {
        const auto streams = testing::ProbeStreams(path);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]["nb_read_frames"].toString().toStdString(), "4");
    }
}

// The file layer refuses a frame that would take the file past what RIFF AVI 1.0 readers take,
// and a frame left incomplete is not part of the finished file.
TEST(RiffAviFile, SizeLimitAndIncompleteFrames) {
    // The calls follow a fixed order: Create, CreateStream, SetFormat, samples, Release. Each
    // returns 0 or an errno value instead of throwing.
    TempDir dir;
    RiffAviFile file;
    ASSERT_EQ(file.Create(dir.File("r.avi")), 0);
    AviStreamInfo info;
    info.dwScale = 50;
    info.dwRate = 1000;
    info.right = 4;
    info.bottom = 1;
    ASSERT_EQ(file.CreateStream(info), 0);
    const QImage one(4, 1, QImage::Format_RGB32);
    ASSERT_EQ(file.SetFormat(0, BuildDibFormatBlock(BuildDibHeader(one, 24))), 0);
    const std::vector<std::uint8_t> pixels(12, 7);
    ASSERT_EQ(file.WriteSample(0, pixels, kAviKeyFrame), 0);
    // A refused BeginSample leaves the file as it was: position 1 is still the next one and is
    // begun again below with a size that fits.
    EXPECT_EQ(file.BeginSample(1, kAviMaxFileSize, kAviKeyFrame), EFBIG);
    EXPECT_NE(file.error_text().find("2 GB"), std::string::npos);
    // For one frame, 20 is an 8-byte chunk head with 12 bytes of pixels, and 8 + 16 is the index
    // head with one entry: 268 bytes in all.
    EXPECT_EQ(RiffAviFile::FileSizeFor(40, 12, 1), 224u + 20u + 8u + 16u);
    // Begun, half filled, never ended.
    ASSERT_EQ(file.BeginSample(1, 12, kAviKeyFrame), 0);
    // Half of the 12 bytes announced, so EndSample must refuse the frame.
    file.CommitSampleBytes(6);
    EXPECT_EQ(file.EndSample(), EINVAL);
    EXPECT_EQ(file.Release(), 0);
    const testing::AviContents avi = testing::ReadAviFile(dir.File("r.avi"));
    ASSERT_EQ(avi.frames.size(), 1u);
    EXPECT_EQ(avi.frames[0], pixels);
    // The size is that of a file with one frame, so no bytes of the abandoned one are left behind.
    EXPECT_EQ(std::filesystem::file_size(dir.File("r.avi")), RiffAviFile::FileSizeFor(40, 12, 1));
}

// --- 8-bit table ---------------------------------------------------------------------------

TEST(Halftone, TableIsFixedAndDistinct) {
    // The first 216 entries are a colour cube with six steps a channel, in which a red step counts
    // 36: 36 × 5 = 180 is pure red and 215 is white. The remaining 40 are greys. No colour may
    // occur twice, or two indices would be equally near.
    const auto& t = HalftonePalette();
    std::set<TColor> distinct(t.begin(), t.end());
    EXPECT_EQ(distinct.size(), 256u);
    EXPECT_EQ(t[0], MakeColor(0, 0, 0));
    EXPECT_EQ(t[215], MakeColor(255, 255, 255));
    EXPECT_EQ(t[36 * 5], MakeColor(255, 0, 0));
    for (int i = 216; i < 256; ++i)
        EXPECT_TRUE(RedOf(t[i]) == GreenOf(t[i]) && GreenOf(t[i]) == BlueOf(t[i]));
}

// Rows map pixel by pixel as Map does, over runs of every length, colours that differ only in
// the top byte (not a channel) and rows that end inside a run.
TEST(Halftone, RowsMapAsSinglePixels) {
    const HalftoneMapper& m = HalftoneMapper::Instance();
    std::vector<std::uint32_t> row;
    std::uint32_t n = 7;
    const std::uint32_t colours[] = {0xFF000000u, 0x00000000u, 0xFF336699u, 0x12336699u,
                                     0xFFFFFFFFu};
    for (int run = 1; run <= 11; ++run)
        for (std::uint32_t c : colours) row.insert(row.end(), std::size_t(run), c);
    // Unsigned arithmetic wraps, and the fixed start value gives the same 64 colours on each run.
    // The shift leaves 24 bits, so the top byte stays FF.
    for (int i = 0; i < 64; ++i)
        row.push_back(0xFF000000u | ((n = n * 1664525u + 1013904223u) >> 8));
    for (std::size_t count : {row.size(), row.size() - 3, std::size_t(5), std::size_t(0)}) {
        // One byte more than the row needs, filled with a marker that shows a write past the end,
        // also for a row of no pixels.
        std::vector<std::uint8_t> out(count + 1, 0xEE);
        m.MapRow(row.data(), int(count), out.data());
        for (std::size_t x = 0; x < count; ++x) {
            const std::uint32_t p = row[x];
            ASSERT_EQ(out[x], m.Map(std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)))
                << x << " of " << count;
        }
        EXPECT_EQ(out[count], 0xEE) << "nothing past the row";
    }
}

// Compares the mapper with a plain search through all 256 entries. The search replaces its best
// only for a smaller distance, so a tie goes to the lower index, and Map has to settle ties the
// same way.
TEST(Halftone, MapsToTheNearestTableColour) {
    const auto& t = HalftonePalette();
    auto brute = [&](int r, int g, int b) {
        int best = 0;
        long best_d = LONG_MAX;
        for (int i = 0; i < 256; ++i) {
            const long dr = r - RedOf(t[i]), dg = g - GreenOf(t[i]), db = b - BlueOf(t[i]);
            const long d = dr * dr + dg * dg + db * db;
            if (d < best_d) best = i, best_d = d;
        }
        return best;
    };
    const HalftoneMapper& m = HalftoneMapper::Instance();
    // A fixed seed makes a failing colour come up again on the next run.
    std::mt19937 rng(7);
    std::vector<std::array<int, 3>> colours;
    for (int v = 0; v < 256; ++v) colours.push_back({v, v, v});                     // greys
    for (int v = 0; v < 256; ++v) colours.push_back({v, v, std::min(255, v + 1)});  // near-greys
    for (int i = 0; i < 50000; ++i)
        colours.push_back({int(rng() % 256), int(rng() % 256), int(rng() % 256)});
    for (const auto& c : colours)
        ASSERT_EQ(m.Map(c[0], c[1], c[2]), brute(c[0], c[1], c[2]))
            << c[0] << "," << c[1] << "," << c[2];
}

}  // namespace
}  // namespace np
