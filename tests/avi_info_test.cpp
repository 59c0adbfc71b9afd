/*
 * Checks that AVI headers come back with the right size, frame rate and frame count, whoever made
 * the file. Files reach the reader three ways: written by TAviWriter through WriteOurs, made by
 * ffmpeg, or put together byte by byte from small chunk builders. The builders nest: MainHeader
 * and StreamHeader give chunks, List groups them, and Riff wraps the groups and fills in the total
 * size. The last test skips files and feeds scale and rate straight to AviFrameIntervalMs.
 */
#include "export/avi_info.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "core/byte_writer.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "export/avi_writer.h"
#include "export/riff_avi.h"
#include "support/avi_test_reader.h"

namespace np {
namespace {

using testing::TempDir;

// Returns the path of a finished file that holds `frames` copies of one red picture. The file lies
// in `dir`, so the caller must keep `dir` alive until it has read it.
std::string WriteOurs(const TempDir& dir, const char* name, int bits, std::int32_t frame_time,
                      int frames) {
    TAviWriter w;
    w.Width = 24;
    w.Height = 16;
    w.FrameTime = frame_time;
    w.FileName = dir.File(name);
    QImage img(24, 16, QImage::Format_RGB32);
    img.fill(Qt::red);
    bits == 8 ? w.StartFile8(img) : w.StartFile24(img);
    // Starting the file already counts as frame 0, so the loop begins at 1: with frames = 10 it
    // appends 9 and the header must still say 10.
    for (int i = 1; i < frames; ++i) bits == 8 ? w.Append8(img, i) : w.Append24(img, i);
    w.Finish();
    return w.FileName;
}

TEST(AviInfo, ReadsOurFiles) {
    TempDir dir;
    const struct {
        int bits;
        std::int32_t frame_time;
        int frames;
    } cases[] = {{24, 40, 10}, {8, 333, 3}};
    // Our files store the frame time in milliseconds as the scale against a fixed rate of 1000, so
    // 40 means 40/1000 s, or 25 fps, and 333 gives 333000 microseconds per frame. Both passes use
    // the name a.avi, so the second also needs the first file to be replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const AviInfo info = ReadAviInfo(WriteOurs(dir, "a.avi", c.bits, c.frame_time, c.frames));
        EXPECT_EQ(info.dwWidth, 24u);
        EXPECT_EQ(info.dwHeight, 16u);
        EXPECT_EQ(info.dwScale, std::uint32_t(c.frame_time));
        EXPECT_EQ(info.dwRate, 1000u);
        EXPECT_EQ(info.dwLength, std::uint32_t(c.frames));
        EXPECT_EQ(info.dwTotalFrames, std::uint32_t(c.frames));
        EXPECT_EQ(info.dwStreams, 1u);
        EXPECT_EQ(info.dwMicroSecPerFrame, std::uint32_t(c.frame_time) * 1000);
    }
}

TEST(AviInfo, ReadsFfmpegFilesWithTheVideoStreamAnywhere) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    const struct {
        const char* what;
        std::string args;
        std::uint32_t width, height;
        double fps;
    } cases[] = {
        {"raw video at 15 fps", "-f lavfi -i testsrc=size=32x24:rate=15 -t 1 -c:v rawvideo", 32, 24,
         15},
        {"audio stream first, then mjpeg at 24 fps",
         "-f lavfi -i testsrc=size=48x32:rate=24 -f lavfi -i sine=d=1 -t 1 -map 1:a -map 0:v "
         "-c:v mjpeg -c:a pcm_s16le",
         48, 32, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("f.avi");
        // -y lets the second case overwrite f.avi without a prompt that would hang the test. A
        // failed run ends the test here, since the file left behind would be absent or from the
        // case before.
        ASSERT_EQ(std::system(("ffmpeg -v error -y " + c.args + " " + path).c_str()), 0);
        const AviInfo info = ReadAviInfo(path);
        EXPECT_EQ(info.dwWidth, c.width);
        EXPECT_EQ(info.dwHeight, c.height);
        // Only the quotient is compared, because 15 fps can be stored as 15/1 or as 30/2; a zero
        // scale has to be ruled out before the division.
        ASSERT_NE(info.dwScale, 0u);
        EXPECT_DOUBLE_EQ(double(info.dwRate) / info.dwScale, c.fps);
    }
}

// A RIFF file made of the given top-level chunks.
std::vector<std::uint8_t> Riff(const std::vector<std::vector<std::uint8_t>>& chunks,
                               const char (&form)[5] = "AVI ") {
    ByteWriter w;
    w.WriteU32(FourCC("RIFF"));
    // Holds the place of the size, which is known only once the chunks are written.
    w.WriteU32(0);
    w.WriteU32(FourCC(form));
    for (const auto& c : chunks) w.WriteBytes(c);
    std::vector<std::uint8_t> out = w.Take();
    // The RIFF size leaves out its own id and size field, 8 bytes. With one empty movi list the
    // file has 12 + 12 = 24 bytes and the field says 16.
    const std::uint32_t size = std::uint32_t(out.size() - 8);
    // Patches bytes 4 to 7, lowest byte first, as RIFF numbers are stored.
    for (int i = 0; i < 4; ++i) out[4 + i] = std::uint8_t(size >> (8 * i));
    return out;
}

// The size field gives the body without the pad byte. A body of 5 bytes is stored with size 5 but
// takes 8 + 5 + 1 = 14 bytes, so a reader that skips by the bare size lands one byte short of the
// next chunk.
std::vector<std::uint8_t> Chunk(const char (&id)[5], const std::vector<std::uint8_t>& body) {
    ByteWriter w;
    w.WriteU32(FourCC(id));
    w.WriteU32(std::uint32_t(body.size()));
    w.WriteBytes(body);
    if (body.size() & 1) w.WriteU8(0);
    return w.Take();
}

// The list type is part of the body and counts in its size, so a list without chunks still has
// size 4.
std::vector<std::uint8_t> List(const char (&type)[5],
                               const std::vector<std::vector<std::uint8_t>>& chunks) {
    ByteWriter w;
    w.WriteU32(FourCC(type));
    for (const auto& c : chunks) w.WriteBytes(c);
    return Chunk("LIST", w.Take());
}

// Fourteen 32-bit values, 56 bytes, with width and height as the ninth and tenth. A value added or
// dropped before them would shift both.
std::vector<std::uint8_t> MainHeader(std::uint32_t w, std::uint32_t h) {
    ByteWriter b;
    for (std::uint32_t v : {40000u, 0u, 0u, 0x10u, 7u, 0u, 1u, 0u, w, h, 0u, 0u, 0u, 0u})
        b.WriteU32(v);
    return Chunk("avih", b.Take());
}

// Scale and rate must sit at bytes 20 and 24 of the body, right after the type and 16 bytes left
// zero. The whole body is 56 bytes.
std::vector<std::uint8_t> StreamHeader(const char (&type)[5], std::uint32_t scale,
                                       std::uint32_t rate) {
    ByteWriter b;
    b.WriteU32(FourCC(type));
    b.WriteZeros(16);
    b.WriteU32(scale);
    b.WriteU32(rate);
    b.WriteU32(0);
    b.WriteU32(7);
    b.WriteZeros(20);
    return Chunk("strh", b.Take());
}

TEST(AviInfo, HandMadeHeaders) {
    const auto video =
        List("strl", {StreamHeader("vids", 1, 25), Chunk("strf", std::vector<std::uint8_t>(40))});
    const auto audio = List("strl", {StreamHeader("auds", 1, 44100)});
    // The audio stream stands first on purpose: a reader that takes the first stream header would
    // report a rate of 44100 instead of 25.
    const auto hdrl = List("hdrl", {MainHeader(64, 48), audio, video});
    const auto movi = List("movi", {});
    {
        // A JUNK chunk before the header list, odd sizes padded.
        const AviInfo info =
            ParseAviInfo(Riff({Chunk("JUNK", std::vector<std::uint8_t>(5)), hdrl, movi}));
        EXPECT_EQ(info.dwWidth, 64u);
        EXPECT_EQ(info.dwScale, 1u);
        EXPECT_EQ(info.dwRate, 25u);  // the video stream, not the audio before it
        EXPECT_EQ(AviFrameIntervalMs(info), 40);
    }
    // For the last case "Truncated" is a marker for the type of exception and not the start of a
    // message; the catch blocks below tell the two apart.
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string error;  // start of the text
    } refused[] = {
        {"empty", {}, "not an AVI file"},
        {"a WAVE file", Riff({hdrl}, "WAVE"), "not an AVI file"},
        {"no header list", Riff({movi}), "AVI file without a header list"},
        {"no main header", Riff({List("hdrl", {video})}), "AVI file without a main header"},
        {"audio only", Riff({List("hdrl", {MainHeader(1, 1), audio})}), "AVI file without a video"},
        {"stream header cut short",
         Riff({List("hdrl",
                    {MainHeader(1, 1), List("strl", {Chunk("strh", {'v', 'i', 'd', 's'})})})}),
         "Truncated"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            ParseAviInfo(c.file);
            ADD_FAILURE() << "accepted";
        } catch (const CorruptDataError& e) {
            // rfind with position 0 matches only at the very start of the text, so an expected
            // phrase further inside does not count.
            EXPECT_EQ(ErrorText(e, Language::English).rfind(c.error, 0), 0u) << e.what();
        } catch (const TruncatedDataError& e) {
            EXPECT_EQ(c.error, "Truncated") << e.what();
        }
    }
    // A file that ends inside its header list.
    std::vector<std::uint8_t> cut = Riff({hdrl, movi});
    // The header list starts at byte 12 and the body of the main header at byte 32, so 60 bytes
    // keep 28 of its 56. The sizes written earlier still promise the full length.
    cut.resize(60);
    EXPECT_THROW(ParseAviInfo(cut), TruncatedDataError);
    EXPECT_THROW(ReadAviInfo("/nonexistent/x.avi"), FileError);
}

TEST(AviInfo, FrameIntervalRoundsHalfToEven) {
    // The interval is 1000 * scale / rate. 1/15 gives 66.67 and so 67, while 1/16 gives exactly
    // 62.5 and goes to the even 62. 1/3000 would round to 0 ms, which is refused just like a zero
    // rate or a zero scale; that is why 0 can stand for "refused" in the table.
    const struct {
        std::uint32_t scale, rate;
        std::int32_t ms;  // 0: refused
    } cases[] = {{1, 15, 67},      {1, 24, 42}, {1, 16, 62},  {1, 25, 40}, {50, 1000, 50},
                 {333, 1000, 333}, {1, 0, 0},   {1, 3000, 0}, {0, 25, 0}};
    for (const auto& c : cases) {
        AviInfo info;
        info.dwScale = c.scale;
        info.dwRate = c.rate;
        if (c.ms)
            EXPECT_EQ(AviFrameIntervalMs(info), c.ms) << c.scale << "/" << c.rate;
        else
            EXPECT_THROW(AviFrameIntervalMs(info), CorruptDataError) << c.scale << "/" << c.rate;
    }
}

}  // namespace
}  // namespace np
