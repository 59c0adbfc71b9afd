// FSEQ v2 sequences: the writer's layout read byte by byte, our reader on what it writes and on
// damaged copies, the export of a show's cells, and an independent zstd decoding the blocks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "export/export_plan.h"
#include "export/fseq_export.h"
#include "export/fseq_writer.h"
#include "show/color_frames.h"
#include "show/fseq_info.h"
#include "show/grid_file.h"
#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/show_fixtures.h"
#include "support/small_disk.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes sequences with TFseqWriter and checks them in three ways: field by field with the
// little-endian readers below, through ReadFseqInfo, and with the zstd program run on the blocks.
// Settings, Frames and Noise make the input, WriteSequence the file, and Decoded brings back the
// stored frames for comparison. The reader tests cut short or alter such files and expect an error
// or unchanged frames. The export tests go from a show's cells through PlanFseqExport and
// RunFseqExport, or through the command line, to the same checks. A writer must be finished before
// its target file can be read.
std::uint32_t U16(const Bytes& d, std::size_t at) {
    return d.at(at) | d.at(at + 1) << 8;
}
// For the sparse ranges, whose start and count take three bytes each.
std::uint32_t U24(const Bytes& d, std::size_t at) {
    return U16(d, at) | std::uint32_t(d.at(at + 2)) << 16;
}
// U16 returns an unsigned value, so shifting the upper half by 16 cannot overflow a signed int.
// Like the others it throws when the file ends too early, through the checked access.
std::uint32_t U32(const Bytes& d, std::size_t at) {
    return U16(d, at) | U16(d, at + 2) << 16;
}

// Frame f's channel k: varies along both so a misplaced byte shows, and compresses even in a
// few frames (frames repeat every 16), so that the writer keeps such sequences compressed.
std::uint8_t ChannelValue(std::uint32_t f, std::uint32_t k) {
    // The upper half is the channel within its group of 16, the lower half moves with the frame
    // and the group. Frame 3, channel 18: 18 % 16 = 2 and (3 + 1) % 16 = 4 give 0x24.
    return std::uint8_t((k % 16) * 16 | ((f + k / 16) % 16));
}

Bytes Frames(std::uint32_t frames, std::uint32_t channels) {
    // Frame after frame without gaps, frame f starting at f × channels; the widening keeps that
    // product out of 32-bit arithmetic.
    Bytes all(std::size_t(frames) * channels);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t k = 0; k < channels; ++k)
            all[std::size_t(f) * channels + k] = ChannelValue(f, k);
    return all;
}

// Bytes that do not compress; with `bits` below 8, bytes that hardly compress.
Bytes Noise(std::size_t size, int bits = 8) {
    Bytes out(size);
    // A fixed start value, so each run of the tests sees the same bytes and a failure can be
    // repeated.
    std::uint32_t x = 12345;
    for (std::uint8_t& b : out) {
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods. The mask keeps the lowest of its bits: 7 gives values up to 0x7F, so about an
        // eighth can be saved by packing.
        b = std::uint8_t((x >> 24) & ((1u << bits) - 1));
    }
    return out;
}

// Writes `written` frames (all of frame_count by default) and returns the file.
Bytes WriteSequence(const test::TempDir& dir, const TFseqWriterSettings& s,
                    std::int64_t written = -1, const Bytes* content = nullptr) {
    // Each call uses the same name and replaces the file before; callers work on the returned
    // bytes, not on the path.
    const std::string path = (dir.path() / "s.fseq").string();
    // A count below frame_count ends the sequence early, as the writer allows. Content that is
    // passed in must hold at least this many frames.
    const std::uint32_t n = written < 0 ? s.frame_count : std::uint32_t(written);
    const Bytes frames = content ? *content : Frames(n, s.channels);
    TFseqWriter writer(path, s);
    for (std::uint32_t f = 0; f < n; ++f)
        writer.AddFrame(std::span(frames).subspan(std::size_t(f) * s.channels, s.channels));
    // The target gets its name here; reading before this line would find no file or the one of an
    // earlier call.
    writer.Finish();
    return ReadWholeFile(path);
}

Bytes Decoded(const Bytes& file) {
    Bytes out;
    TFseqReadOptions options;
    // The reader hands over the decoded data in pieces, in the order of the frames. They are
    // joined as stored, without gaps for sparse ranges, and an error in the file leaves Decoded as
    // an exception.
    options.data = [&](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
    };
    ReadFseqInfo(file, options);
    return out;
}

TFseqWriterSettings Settings(std::uint32_t frames, std::uint32_t channels,
                             TFseqCompression compression = TFseqCompression::Zstd) {
    TFseqWriterSettings s;
    s.frame_count = frames;
    s.channels = channels;
    s.compression = compression;
    s.step_ms = 25;
    // Eight different bytes, so that a swapped half or a reversed order would show in the header.
    s.unique_id = 0x0102030405060708ull;
    return s;
}

TEST(FseqWriter, HeaderFieldsOfSmallSequences) {
    // The expected header bytes of one sequence. The low half of compression_byte is the kind and
    // the upper half the top four bits of the block count; block_byte has the low eight. 256
    // blocks are 0x100, hence 0x11 and 0, and hence minor 1.
    struct Case {
        const char* what;
        TFseqWriterSettings settings;
        std::uint32_t blocks;
        std::uint8_t minor, compression_byte, block_byte;
    };
    // One frame in the first block and then the smallest blocks allowed. For 600 frames and at
    // most 255 blocks the expected 201 are one frame, then the other 599 in threes: 199 full
    // blocks and one of 2 frames.
    auto blocks_of = [](std::uint32_t frames, std::uint32_t max_blocks) {
        TFseqWriterSettings s = Settings(frames, 600);
        s.first_block_frames = 1;
        s.block_bytes = 0;  // every block as small as the block limit allows
        s.max_blocks = max_blocks;
        return s;
    };
    TFseqWriterSettings sparse = Settings(4, 900, TFseqCompression::Zlib);
    // The counts have to add up to the channels, 600 + 300 = 900; the gap from 600 to 1023 takes
    // no space in the file.
    sparse.ranges = {{0, 600}, {1024, 300}};
    TFseqWriterSettings large_range = Settings(2, 5, TFseqCompression::None);
    // The start needs all three bytes, and the range ends at channel 0xFFFFFE.
    large_range.ranges = {{0xFFFFFA, 5}};
    const Case cases[] = {
        {"1 frame of 1 cell, too small to compress", Settings(1, 3), 0, 0, 0x00, 0},
        {"1 frame that compresses", Settings(1, 600), 1, 0, 0x01, 1},
        {"1 frame uncompressed", Settings(1, 3, TFseqCompression::None), 0, 0, 0x00, 0},
        {"255 blocks", blocks_of(255, 255), 255, 0, 0x01, 255},
        {"256 blocks need minor 1", blocks_of(256, 4095), 256, 1, 0x11, 0},
        {"the block limit folds frames", blocks_of(600, 255), 201, 0, 0x01, 201},
        {"sparse ranges", sparse, 1, 0, 0x02, 1},
        {"a range at the top of u24", large_range, 0, 0, 0x00, 0},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TFseqWriterSettings& s = c.settings;
        const Bytes d = WriteSequence(dir, s);
        // Stops the case when the fixed header is incomplete, as the unchecked accesses below read
        // into it.
        ASSERT_GE(d.size(), 32u);
        EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "PSEQ");
        EXPECT_EQ(d[6], c.minor);
        EXPECT_EQ(d[7], 2);
        // Where the variable headers begin: after 32 fixed bytes, 8 for a block and 6 for a range.
        // The sparse case has one block and two ranges, so 32 + 8 + 12 = 52.
        const std::size_t variable = 32 + 8 * c.blocks + 6 * s.ranges.size();
        EXPECT_EQ(U16(d, 8), variable);
        EXPECT_EQ(U32(d, 10), s.channels);
        EXPECT_EQ(U32(d, 14), s.frame_count);
        EXPECT_EQ(d[18], 25);
        EXPECT_EQ(d[19], 0);
        EXPECT_EQ(d[20], c.compression_byte);
        EXPECT_EQ(d[21], c.block_byte);
        EXPECT_EQ(d[22], s.ranges.size());
        EXPECT_EQ(d[23], 0);
        // The low half of the id comes first, and within each half the low byte.
        EXPECT_EQ(U32(d, 24), 0x05060708u);
        EXPECT_EQ(U32(d, 28), 0x01020304u);
        for (std::size_t i = 0; i < s.ranges.size(); ++i) {
            EXPECT_EQ(U24(d, 32 + 8 * c.blocks + 6 * i), s.ranges[i].start);
            EXPECT_EQ(U24(d, 32 + 8 * c.blocks + 6 * i + 3), s.ranges[i].count);
        }
        // The producer header, then zeros up to a multiple of 4: the channel data.
        EXPECT_EQ(std::string(d.begin() + variable + 2, d.begin() + variable + 4), "sp");
        // Read up to its terminating zero, which the length checked below counts too.
        const std::string name(reinterpret_cast<const char*>(&d[variable + 4]));
        EXPECT_EQ(name.rfind("neonplay ", 0), 0u) << name;
        const std::size_t producer = name.size();
        // The length covers the whole record: two bytes for itself, two for the code, the text and
        // its zero.
        EXPECT_EQ(U16(d, variable), 4 + producer + 1);
        // Adding 3 and dividing rounds up to a multiple of 4. With the headers at 32 and a name of
        // 13 letters the record ends at 50 and the data begins at 52.
        const std::size_t data = (variable + 4 + producer + 1 + 3) / 4 * 4;
        EXPECT_EQ(U16(d, 4), data);
        for (std::size_t i = variable + 4 + producer; i < data; ++i) EXPECT_EQ(d[i], 0) << i;
        // The index: frames from 0 up, lengths that end exactly at the end of the file.
        std::uint64_t end = data;
        // Strictly rising starts mean that no block is empty. The index holds no offsets, so a
        // wrong length would shift each later block; adding them up to the file's size catches
        // that.
        for (std::uint32_t b = 0; b < c.blocks; ++b) {
            if (b == 0) {
                EXPECT_EQ(U32(d, 32), 0u);
            } else {
                EXPECT_GT(U32(d, 32 + 8 * b), U32(d, 32 + 8 * (b - 1)));
            }
            end += U32(d, 32 + 8 * b + 4);
        }
        // Without blocks the frames follow raw, and their size comes from the header alone.
        if (c.blocks == 0) end += std::uint64_t(s.frame_count) * s.channels;
        EXPECT_EQ(end, d.size());
    }
}

TEST(FseqWriter, RoundTripsThroughTheReader) {
    struct Case {
        const char* what;
        TFseqWriterSettings settings;
    };
    TFseqWriterSettings sparse = Settings(30, 900, TFseqCompression::Zlib);
    // The higher range comes first, so a writer that sorted the ranges would fail the comparison
    // below.
    sparse.ranges = {{6000, 600}, {3, 300}};
    TFseqWriterSettings many = Settings(40, 600);
    many.first_block_frames = 3;
    many.block_bytes = 400;
    TFseqWriterSettings level = Settings(25, 300);
    // A level that zstd takes and zlib does not.
    level.level = 19;
    const Case cases[] = {
        {"zstd", Settings(100, 150)},
        {"zlib", Settings(100, 150, TFseqCompression::Zlib)},
        {"none", Settings(100, 150, TFseqCompression::None)},
        {"sparse zlib", sparse},
        {"many small blocks", many},
        {"zstd level 19", level},
        {"fewer frames than a first block", Settings(4, 30)},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TFseqWriterSettings& s = c.settings;
        const Bytes file = WriteSequence(dir, s);
        const TFseqInfo info = ReadFseqInfo(file);
        EXPECT_EQ(info.major_version, 2);
        EXPECT_EQ(info.channels, s.channels);
        EXPECT_EQ(info.frame_count, s.frame_count);
        EXPECT_EQ(info.step_ms, s.step_ms);
        EXPECT_EQ(info.compression, s.compression);
        EXPECT_EQ(info.unique_id, s.unique_id);
        // Same ranges in the same order: the stored bytes of a frame follow this list.
        EXPECT_EQ(info.ranges, s.ranges);
        ASSERT_EQ(info.variable_headers.size(), 1u);
        EXPECT_EQ(info.variable_headers[0].code, "sp");
        EXPECT_EQ(info.variable_headers[0].Text().rfind("neonplay ", 0), 0u);
        std::uint32_t frames = 0;
        for (const TFseqBlock& b : info.blocks) frames += b.frame_count;
        // An uncompressed sequence has no blocks whose frames could be added up.
        if (s.compression != TFseqCompression::None) {
            EXPECT_EQ(frames, s.frame_count);
        }
        EXPECT_EQ(Decoded(file), Frames(s.frame_count, s.channels));
    }
}

TEST(FseqWriter, BlocksStartSmallThenAimAtTheirSize) {
    test::TempDir dir;
    // Frames that hardly compress: blocks of about 64 KiB.
    TFseqWriterSettings s = Settings(500, 1200);
    // 600,000 bytes of which about an eighth can be saved: enough for several blocks of 64 KiB,
    // and small enough a saving that size, not good compression, decides where they end. They
    // still shrink, so the sequence stays compressed.
    const Bytes noise = Noise(500 * 1200, 7);
    const Bytes file = WriteSequence(dir, s, -1, &noise);
    const TFseqInfo info = ReadFseqInfo(file);
    ASSERT_GE(info.blocks.size(), 5u);
    // The settings leave the first block at its default, 10 frames.
    EXPECT_EQ(info.blocks[0].frame_count, 10u);
    // Leaves out the first block, which has its own size, and the last, which takes whatever
    // frames remain.
    for (std::size_t i = 1; i + 1 < info.blocks.size(); ++i)
        EXPECT_GE(info.blocks[i].length, 64u * 1024) << "block " << i + 1;
    EXPECT_EQ(Decoded(file), noise);

    // Tiny frames over a long show: the block limit wins over the size.
    TFseqWriterSettings tiny = Settings(100000, 3);
    // No size to aim at, so the default limit on blocks decides. It stays at 255, a number one
    // byte can hold, however many frames there are.
    tiny.block_bytes = 0;
    EXPECT_EQ(ReadFseqInfo(WriteSequence(dir, tiny)).blocks.size(), 255u);
}

// Some readers cut a block to the size of its frames: frames that do not compress are written
// uncompressed, whether the first block or a later one finds it, and never a block larger than
// its frames.
TEST(FseqWriter, FramesThatDoNotCompressAreWrittenRaw) {
    // `compressed` says what the finished file should be, whatever kind the settings ask for.
    struct Case {
        const char* what;
        TFseqWriterSettings settings;
        Bytes frames;
        bool compressed;
    };
    // Regular frames up to noisy_from, noise from there on. The noise is made for the whole
    // length, so both copies can use the same offset.
    auto mixed = [](std::uint32_t frames, std::uint32_t channels, std::uint32_t noisy_from) {
        Bytes all = Frames(frames, channels);
        const Bytes noise = Noise(all.size());
        std::copy(noise.begin() + std::size_t(noisy_from) * channels, noise.end(),
                  all.begin() + std::size_t(noisy_from) * channels);
        return all;
    };
    // Blocks this small are finished long before frame 30, where the noise begins. The writer has
    // then already compressed part of the sequence and must still end with a file that is raw from
    // the first frame.
    TFseqWriterSettings small_blocks = Settings(60, 500);
    small_blocks.first_block_frames = 4;
    small_blocks.block_bytes = 1000;
    TFseqWriterSettings sparse = Settings(3, 700, TFseqCompression::Zlib);
    sparse.ranges = {{5000, 400}, {10, 300}};
    const Case cases[] = {
        {"10 frames of noise, zstd", Settings(10, 512), Noise(10 * 512), false},
        {"1 frame of noise, zlib", Settings(1, 90, TFseqCompression::Zlib), Noise(90), false},
        {"3 frames of noise, sparse zlib", sparse, Noise(3 * 700), false},
        {"noise after the first block", small_blocks, mixed(60, 500, 30), false},
        {"frames that compress", small_blocks, Frames(60, 500), true},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TFseqWriterSettings& s = c.settings;
        const Bytes file = WriteSequence(dir, s, -1, &c.frames);
        const TFseqInfo info = ReadFseqInfo(file);
        // A sequence falls back as a whole: the header has one compression for the file and no
        // mark for a single raw block.
        EXPECT_EQ(info.compression, c.compressed ? s.compression : TFseqCompression::None);
        EXPECT_EQ(info.ranges, s.ranges);
        for (const TFseqBlock& b : info.blocks)
            EXPECT_LE(b.length, std::uint64_t(b.frame_count) * s.channels) << b.index_entry;
        EXPECT_EQ(Decoded(file), c.frames);
        if (!c.compressed) {
            // As a reader that knows nothing but the layout finds them.
            EXPECT_EQ(file.size(), U16(file, 4) + c.frames.size());
            // The frames start at the data offset in the header and stand there unchanged, those
            // that had compressed at first included.
            EXPECT_TRUE(std::equal(c.frames.begin(), c.frames.end(), file.begin() + U16(file, 4)));
        }
    }
}

TEST(FseqWriter, EndedEarlyKeepsTheFramesWritten) {
    TFseqWriterSettings s = Settings(300, 40);
    s.first_block_frames = 10;
    s.block_bytes = 100;  // blocks of a few frames, so an early end drops planned ones
    test::TempDir dir;
    // The counts around the first block's 10 frames: nothing at all, half a block, exactly one,
    // one frame more. 137 ends somewhere among the small blocks and 299 is one short of what was
    // announced.
    for (std::uint32_t written : {0u, 5u, 10u, 11u, 137u, 299u}) {
        SCOPED_TRACE(written);
        for (TFseqCompression c :
             {TFseqCompression::Zstd, TFseqCompression::Zlib, TFseqCompression::None}) {
            s.compression = c;
            const Bytes file = WriteSequence(dir, s, written);
            const TFseqInfo info = ReadFseqInfo(file);
            // The header has to give the frames written, not the 300 announced when the writer was
            // opened.
            EXPECT_EQ(info.frame_count, written);
            EXPECT_EQ(Decoded(file), Frames(written, s.channels));
        }
    }
}

TEST(FseqWriter, TakesTheTargetsNameOnlyWhenFinished) {
    test::TempDir dir;
    const std::string path = (dir.path() / "kept.fseq").string();
    // Not a sequence at all, so the old content cannot be mistaken for anything the writer made.
    const Bytes before = {1, 2, 3};
    WriteWholeFile(path, before);
    const Bytes frame(6, 0x42);
    {
        // Leaves the scope without Finish: the destructor has to remove what was written so far
        // and leave the target alone.
        TFseqWriter abandoned(path, Settings(4, 6));
        abandoned.AddFrame(frame);
    }
    EXPECT_EQ(ReadWholeFile(path), before);
    // One entry means the old file is all there is; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    {
        // Abandoned while blocks are still being compressed.
        TFseqWriterSettings s = Settings(3000, 6);
        // Makes as many small blocks as the limit allows, so that compression is likely to be
        // still under way when the writer is destroyed.
        s.block_bytes = 1;
        TFseqWriter abandoned(path, s);
        for (int f = 0; f < 2000; ++f) abandoned.AddFrame(frame);
    }
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    TFseqWriter writer(path, Settings(4, 6));
    writer.AddFrame(frame);
    // The old content stays readable while the new sequence is being written, up to the call of
    // Finish.
    EXPECT_EQ(ReadWholeFile(path), before);
    writer.Finish();
    // One frame of the four announced: the replaced file is a valid sequence of the shorter
    // length.
    EXPECT_EQ(ReadFseqInfo(ReadWholeFile(path)).frame_count, 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Frames filled in place: asking twice for a room gives the same frame, and a room still
// open at the end is not a frame of the sequence.
TEST(FseqWriter, FramesFilledInPlace) {
    test::TempDir dir;
    const std::string path = (dir.path() / "room.fseq").string();
    for (TFseqCompression c :
         {TFseqCompression::Zstd, TFseqCompression::Zlib, TFseqCompression::None}) {
        SCOPED_TRACE(FseqCompressionName(c));
        // Ten more frames are announced than get added, so there is still a room to ask for after
        // the fiftieth.
        TFseqWriterSettings s = Settings(60, 12, c);
        s.first_block_frames = 2;
        s.block_bytes = 40;  // many blocks in flight at once
        const Bytes frames = Frames(50, s.channels);
        TFseqWriter writer(path, s);
        // No room has been asked for yet, so there is no filled frame to add.
        EXPECT_THROW(writer.AddFilledFrame(), RangeError);
        for (std::uint32_t f = 0; f < 50; ++f) {
            // On frames 0, 7, 14 and so on the room is taken and spoilt first. If the second call
            // moved on to another frame, the 0xEE bytes would end up in the sequence.
            if (f % 7 == 0) std::fill_n(writer.FrameRoom().begin(), s.channels, 0xEE);
            const std::span<std::uint8_t> room = writer.FrameRoom();
            ASSERT_EQ(room.size(), s.channels);
            // Fills the whole room, since whatever is left in it would be written as part of the
            // frame.
            std::copy_n(frames.begin() + std::ptrdiff_t(f) * s.channels, s.channels, room.begin());
            writer.AddFilledFrame();
        }
        // Filled but never added: Finish has to drop it, which leaves 50 frames and none of 0xEE.
        std::fill_n(writer.FrameRoom().begin(), s.channels, 0xEE);
        writer.Finish();
        const Bytes file = ReadWholeFile(path);
        EXPECT_EQ(ReadFseqInfo(file).frame_count, 50u);
        EXPECT_EQ(Decoded(file), frames);
    }
}

TEST(FseqWriter, RefusesWhatTheFormatCannotHold) {
    TFseqWriterSettings ranges_mismatch = Settings(1, 9);
    // Ranges for 6 channels where the settings say 9.
    ranges_mismatch.ranges = {{0, 6}};
    TFseqWriterSettings too_many_ranges = Settings(1, 256);
    // 256 ranges of one channel match the 256 channels, so the number of ranges is the one thing
    // wrong: the header counts them in a byte.
    too_many_ranges.ranges.assign(256, {0, 1});
    TFseqWriterSettings past_u24 = Settings(1, 3);
    // One above 0xFFFFFF, the highest start three bytes can hold.
    past_u24.ranges = {{0x1000000, 3}};
    TFseqWriterSettings no_step = Settings(1, 3);
    no_step.step_ms = 0;
    TFseqWriterSettings bad_level = Settings(1, 3, TFseqCompression::Zlib);
    // Past 9, zlib's highest level; zstd would take it.
    bad_level.level = 12;
    TFseqWriterSettings blocks = Settings(1, 3);
    // The block count has 12 bits, which end at 4095.
    blocks.max_blocks = 4096;
    test::TempDir dir;
    const std::string path = (dir.path() / "x.fseq").string();
    for (const TFseqWriterSettings& s : {Settings(1, 0), Settings(0, 3), ranges_mismatch,
                                         too_many_ranges, past_u24, no_step, bad_level, blocks})
        EXPECT_THROW(TFseqWriter(path, s), RangeError);
    // The settings are refused before a file is created under the target's name.
    EXPECT_FALSE(std::filesystem::exists(path));

    TFseqWriter writer(path, Settings(1, 3));
    const Bytes two(2), three(3);
    // A frame of the wrong size is refused without using up the one announced: the right one is
    // still accepted after it.
    EXPECT_THROW(writer.AddFrame(two), RangeError);
    writer.AddFrame(three);
    EXPECT_THROW(writer.AddFrame(three), RangeError);  // more than announced
    // The folder does not exist, which is an error of the file system and not of the settings,
    // hence another type.
    EXPECT_THROW(TFseqWriter((dir.path() / "none" / "x.fseq").string(), Settings(1, 3)), FileError);
}

// A small sequence of each kind with several blocks, ranges and a producer header.
std::vector<std::pair<const char*, Bytes>> DamageSubjects(const test::TempDir& dir) {
    std::vector<std::pair<const char*, Bytes>> subjects;
    for (TFseqCompression c :
         {TFseqCompression::Zstd, TFseqCompression::Zlib, TFseqCompression::None}) {
        TFseqWriterSettings s = Settings(24, 12, c);
        s.first_block_frames = 2;
        s.block_bytes = 60;
        s.ranges = {{0, 9}, {100, 3}};
        // The pair keeps a bare pointer to the name, so the name has to outlive the list. The file
        // is returned as bytes, so the next round may write to the same path.
        subjects.emplace_back(FseqCompressionName(c).data(), WriteSequence(dir, s));
    }
    return subjects;
}

TEST(FseqReader, EveryPrefixIsAClearError) {
    test::TempDir dir;
    for (const auto& [what, file] : DamageSubjects(dir)) {
        SCOPED_TRACE(what);
        // From the empty file to the one that lacks its last byte; the complete file is left out,
        // as it is valid.
        for (std::size_t n = 0; n < file.size(); ++n) {
            try {
                ReadFseqInfo(std::span(file).first(n));
                ADD_FAILURE() << "a prefix of " << n << " of " << file.size() << " bytes passed";
            } catch (const Error& e) {
                // A rough measure of a message that says something, against an empty one or a bare
                // code. An exception of another type is not caught and fails the test.
                EXPECT_GT(std::strlen(e.what()), 20u) << e.what();
            }
        }
    }
}

// A flipped bit is refused, or what it changed is no frame: the frames read are the frames
// written (only the raw frames of an uncompressed file carry no check of their own).
TEST(FseqReader, BitFlipsAreRefusedOrHarmless) {
    test::TempDir dir;
    for (const auto& [what, original] : DamageSubjects(dir)) {
        SCOPED_TRACE(what);
        const Bytes frames = Decoded(original);
        // For "none" the checked part ends at the data offset, since a flip in a raw frame just
        // gives another valid colour. Compressed files are held to it up to their last byte.
        const std::size_t checked_end =
            std::string(what) == "none" ? U16(original, 4) : original.size();
        int refused = 0;
        // Bit 0 is the lowest bit of the first byte; bit 50 is bit 2 of byte 6.
        for (std::size_t bit = 0; bit < original.size() * 8; ++bit) {
            Bytes file = original;
            file[bit / 8] ^= std::uint8_t(1 << (bit % 8));
            try {
                // No error means the flip went through, and then the frames have to be the
                // original ones. A change in the unique id, bytes 24 to 31, can be such a case.
                const Bytes read = Decoded(file);
                if (bit / 8 < checked_end) {
                    EXPECT_EQ(read, frames) << "bit " << bit;
                }
            } catch (const Error& e) {
                ++refused;
                EXPECT_GT(std::strlen(e.what()), 20u) << e.what();
            }
        }
        // Guards the test itself: if nothing were refused, the loop would have shown very little.
        EXPECT_GT(refused, 0);
    }
}

TEST(FseqReader, NamesWhatIsWrong) {
    test::TempDir dir;
    const Bytes good = WriteSequence(dir, Settings(30, 48));
    // Sets one byte and keeps the rest. For a number of several bytes that is one part of it: 31
    // at offset 14 changes the low byte of the frame count, from 30 to one more than the blocks
    // hold.
    auto with = [&](std::size_t at, std::uint8_t value) {
        Bytes d = good;
        d.at(at) = value;
        return d;
    };
    // The added byte lies behind the last block, where neither the index nor a block accounts for
    // it.
    Bytes longer = good;
    longer.push_back(0);
    const struct {
        const char* what;
        Bytes file;
        const char* text;
    } cases[] = {
        {"empty", {}, "Data ends early: FSEQ magic"},
        {"another magic", with(0, 'X'), "Not an FSEQ file"},
        {"version 3", with(7, 3), "FSEQ version 3.0 is not supported"},
        {"compression 3", with(20, 3), "unknown compression type 3"},
        {"more blocks than the index", with(21, 9), "variable headers said to begin at"},
        {"trailing bytes", longer, "1 bytes follow the last block"},
        {"more frames than the blocks", with(14, 31), "decodes to"},
        {"step 0", with(18, 0), "step time 0 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ReadFseqInfo(c.file);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_NE(ErrorText(e, Language::English).find(c.text), std::string::npos) << e.what();
        }
    }
}

// --- the export of a show's cells ------------------------------------------------------------

ColorFrameStore NumberedCells(int frames, int rows, int cols) {
    return test::NumberedGridShow(frames, rows, cols, 1, 1).frames;
}

TEST(FseqExport, PlanRefusesWithTheFirstWarning) {
    // Starts from a request for frames 1 to 4, valid for the show of 4 frames and 12 cells planned
    // below, and changes one thing.
    auto request = [](auto change) {
        TFseqExportRequest r;
        r.file_name = "a.fseq";
        r.start = 1;
        r.end = 4;
        change(r);
        return r;
    };
    TChannelMapSettings past_end;
    // Cells are numbered from 0, so 12 is just past the last of 12 cells and the map takes none.
    past_end.first_cell = 12;
    // A part of 12 cells covers 36 channels. Parts at 0 and 30 therefore share the channels from
    // 30 on, which the message counts from 1 as 31. A part that starts at 0xFFFFFF has room for a
    // single channel before the limit.
    const struct {
        const char* what;
        TFseqExportRequest request;
        std::string warning;
    } cases[] = {
        {"no name", request([](auto& r) { r.file_name.clear(); }), kNoAviFileChosen},
        {"start 0", request([](auto& r) { r.start = 0; }), kStartFrameTooSmall},
        {"end past the show", request([](auto& r) { r.end = 5; }), kEndAfterLastFrame},
        {"step 0", request([](auto& r) { r.step_ms = 0; }), kFseqStepOutOfRange},
        {"step 256", request([](auto& r) { r.step_ms = 256; }), kFseqStepOutOfRange},
        {"no cells taken", request([&](auto& r) { r.map = past_end; }), kNothingToExport},
        {"a part without cells", request([&](auto& r) {
             r.parts = {{past_end, 0}};
         }),
         "第1个输出不占动画的任何格子"},
        {"overlapping parts", request([](auto& r) {
             r.parts = {{{}, 0}, {{}, 30}};
         }),
         "输出在第31通道重叠"},
        {"a part past u24", request([](auto& r) {
             r.parts = {{{}, 0xFFFFFF}};
         }),
         "第1个输出超出了第16,777,216通道"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            PlanFseqExport(c.request, 4, 12);
            ADD_FAILURE() << "accepted";
        } catch (const ExportWarning& w) {
            // Compared from the beginning only, so a warning may add details after the expected
            // text.
            EXPECT_EQ(std::string(w.what()).rfind(c.warning, 0), 0u) << w.what();
        }
    }
}

TEST(FseqExport, WritesTheCellsThroughTheChannelMaps) {
    const ColorFrameStore cells = NumberedCells(6, 2, 3);
    test::TempDir dir;
    const std::string path = (dir.path() / "show.fseq").string();

    // Two controllers: cells 4 … 5 in GRB at channel 512, cells 0 … 2 at channel 0.
    TFseqExportRequest request;
    request.file_name = path;
    request.start = 2;
    request.end = 5;
    request.step_ms = 40;
    // No cell count is set, so this map runs from cell 4 to the last of the 6 cells, two cells.
    TChannelMapSettings second;
    second.first_cell = 4;
    second.order = TColorOrder::GRB;
    TChannelMapSettings first;
    first.cell_count = 3;
    // The part with the higher channels comes first. The ranges and the bytes of a stored frame
    // keep this order.
    request.parts = {{second, 512}, {first, 0}};
    const TFseqExportPlan plan = PlanFseqExport(request, 6, 6);
    std::vector<std::int32_t> gauge;
    std::vector<std::string> done;
    TExportCallbacks callbacks;
    callbacks.gauge = [&](std::int32_t p) { gauge.push_back(p); };
    callbacks.file_done = [&](const std::string& name) { done.push_back(name); };
    RunFseqExport(plan, cells, callbacks);

    const Bytes file = ReadWholeFile(path);
    const TFseqInfo info = ReadFseqInfo(file);
    EXPECT_EQ(info.frame_count, 4u);
    EXPECT_EQ(info.step_ms, 40);
    // Two cells and three cells at 3 channels each: 6 + 9.
    EXPECT_EQ(info.channels, 15u);
    EXPECT_EQ(info.ranges, (std::vector<TFseqRange>{{512, 6}, {0, 9}}));
    Bytes expected;
    // The request's frames 2 to 5 count from 1; the cells' frames count from 0, so these are 1 to
    // 4.
    for (int f = 1; f <= 4; ++f) {
        // With 3 columns, cells 4 and 5 are columns 1 and 2 of row 1. Their green goes before red,
        // the order set for this part.
        for (int c = 1; c <= 2; ++c) {
            const TColor color = test::NumberedCell(f, 1, c);
            expected.insert(expected.end(), {GreenOf(color), RedOf(color), BlueOf(color)});
        }
        for (int c = 0; c < 3; ++c) {
            const TColor color = test::NumberedCell(f, 0, c);
            expected.insert(expected.end(), {RedOf(color), GreenOf(color), BlueOf(color)});
        }
    }
    EXPECT_EQ(Decoded(file), expected);
    EXPECT_EQ(gauge, (std::vector<std::int32_t>{50, 75, 100, 100}));
    // Reported once, with the name of the target.
    EXPECT_EQ(done, std::vector<std::string>{path});
}

TEST(FseqExport, CancelKeepsAValidShorterSequence) {
    const ColorFrameStore cells = NumberedCells(50, 3, 4);
    test::TempDir dir;
    TFseqExportRequest request;
    request.file_name = (dir.path() / "cut.fseq").string();
    request.end = 50;
    const TFseqExportPlan plan = PlanFseqExport(request, 50, 12);
    int asked = 0;
    TExportCallbacks callbacks;
    // Answers yes on the 23rd question. That 23 frames are kept shows one question for each frame,
    // asked when that frame is already in the sequence.
    callbacks.cancel_requested = [&] { return ++asked == 23; };
    try {
        RunFseqExport(plan, cells, callbacks);
        ADD_FAILURE() << "not cancelled";
    } catch (const ExportCancelled& c) {
        // The exception tells how many frames the file holds, and the checks below find the same
        // number in the file itself.
        EXPECT_EQ(c.frames_kept(), 23);
    }
    const Bytes file = ReadWholeFile(request.file_name);
    EXPECT_EQ(ReadFseqInfo(file).frame_count, 23u);
    // 12 cells take 36 channels in a frame.
    EXPECT_EQ(Decoded(file).size(), 23u * 36);
}

TEST(FseqExport, OutputsPlaceTheirCellsAtTheirControllersChannels) {
    TOutputSettings left;  // E1.31 universes 1 … 2 of 510 channels: cells 0 … 339
    left.protocol = TLampProtocol::E131;
    left.universe = 1;
    // 340 cells are 1020 channels, exactly two universes of 510.
    left.map.cell_count = 340;
    // Copies the 340 cells too, though only 60 are left from cell 340 on in the show of 400 below;
    // the plan then gives this output 180 channels.
    TOutputSettings right = left;  // universes 5 …: channel 4 × 510
    right.universe = 5;
    right.map.first_cell = 340;
    right.map.order = TColorOrder::GRB;
    TOutputSettings artnet;  // port-address 3 of 512-channel universes
    artnet.protocol = TLampProtocol::ArtNet;
    artnet.universe = 3;
    artnet.channels_per_universe = 512;
    artnet.map.cell_count = 2;
    TOutputSettings ddp;
    ddp.protocol = TLampProtocol::Ddp;
    // E1.31 universes count from 1, so universe 5 starts at 4 × 510 = 2040. Art-Net's count from
    // 0, so port-address 3 starts at 3 × 512 = 1536. The DDP output has no universe and starts at
    // 0.
    const std::vector<TFseqChannelPart> parts = FseqPartsOfOutputs({left, right, artnet, ddp});
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].start_channel, 0u);
    EXPECT_EQ(parts[1].start_channel, 2040u);
    EXPECT_EQ(parts[2].start_channel, 1536u);
    EXPECT_EQ(parts[3].start_channel, 0u);
    EXPECT_EQ(parts[1].map.order, TColorOrder::GRB);

    TFseqExportRequest request;
    request.file_name = "x.fseq";
    request.end = 2;
    // Leaves out the DDP output, which would overlap the first one. The ranges keep the order of
    // the outputs, although 1536 comes after 2040, and 1020 + 180 + 6 make 1206 channels.
    request.parts = {parts[0], parts[1], parts[2]};
    const TFseqExportPlan plan = PlanFseqExport(request, 2, 400);
    EXPECT_EQ(plan.writer.ranges, (std::vector<TFseqRange>{{0, 1020}, {2040, 180}, {1536, 6}}));
    EXPECT_EQ(plan.writer.channels, 1206u);
    // Both start at channel 0, so the plan refuses them, while computing the parts alone had
    // raised no error.
    request.parts = {parts[0], parts[3]};  // two devices' first channels
    EXPECT_THROW(PlanFseqExport(request, 2, 400), ExportWarning);
}

TEST(FseqExport, FirstChannelPlacesAnOutputAndAPlacePastTheRangesIsNamed) {
    TOutputSettings ddp;
    ddp.protocol = TLampProtocol::Ddp;
    // Given directly, the first channel is taken as it is, with no universe to reckon from.
    ddp.first_channel = 3000;
    TOutputSettings far;  // (40000 − 1) × 510 lies past the 24 bits of a range's start
    far.universe = 40000;
    EXPECT_EQ(FseqPartsOfOutputs({ddp})[0].start_channel, 3000u);
    // The messages count outputs from 1 and name the setting to change: the universe where it was
    // used to compute the place, first_channel where that was given. 16777216 is 2 to the power of
    // 24, one past the last possible start.
    const struct {
        std::vector<TOutputSettings> outputs;
        std::string message;
    } cases[] = {
        {{ddp, far},
         "output 2: \"universe\" puts its first channel at 20399490, past 16777215, the last an "
         "FSEQ range can start at"},
        {{[] {
             TOutputSettings s;
             s.first_channel = 16777216;
             return s;
         }()},
         "output 1: \"first_channel\" puts its first channel at 16777216, past 16777215, the "
         "last an FSEQ range can start at"},
    };
    for (const auto& c : cases) {
        try {
            FseqPartsOfOutputs(c.outputs);
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(ErrorText(e, Language::English), c.message);
        }
    }
}

// --- independent decoding ---------------------------------------------------------------------

const auto& Quote = test::ShellQuote;

int RunShell(const std::string& command, std::string* out = nullptr) {
    // A shell runs the command, so callers must quote their paths. Error output is joined to the
    // normal output, which lets the tests look for messages in one text.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf;
    // Reads to the end even if nobody wants the output; otherwise a talkative program could block
    // on a full pipe.
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
        if (out) out->append(buf.data(), n);
    const int raw = pclose(pipe);
    // A program ended by a signal has no exit status and gives −1, the same as one that could not
    // be started.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The blocks carved out by the index alone and decoded by the zstd program, each on its own.
Bytes DecodeWithZstdProgram(const Bytes& file, const test::TempDir& dir) {
    const std::size_t data = U16(file, 4);
    // Below minor 1 the upper half of the compression byte is no part of the count. With 0x11 at
    // 20 and 0 at 21 the count is 1 << 8, 256 blocks.
    const std::uint32_t blocks = file[21] | (file[6] >= 1 ? (file[20] >> 4) << 8 : 0);
    Bytes all;
    // The index gives lengths and no offsets, so each block's place is the sum of the lengths
    // before it.
    std::size_t at = data;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::uint32_t length = U32(file, 32 + 8 * b + 4);
        const std::string block = (dir.path() / ("block" + std::to_string(b))).string();
        WriteWholeFile(block, std::span(file).subspan(at, length));
        // Each block has to be a complete zstd stream of its own, or the program could not decode
        // it without the ones before.
        EXPECT_EQ(RunShell("zstd -q -d -f " + Quote(block) + " -o " + Quote(block + ".raw")), 0);
        const Bytes raw = ReadWholeFile(block + ".raw");
        all.insert(all.end(), raw.begin(), raw.end());
        at += length;
    }
    // Bytes left over, or a length that runs too far, would show here even if each block had
    // decoded.
    EXPECT_EQ(at, file.size());
    return all;
}

TEST(FseqExport, TheZstdProgramDecodesTheShowsCells) {
    test::TempDir dir;
    const std::string show = (dir.path() / "demo.pxg").string();
    const std::string out = (dir.path() / "demo.fseq").string();
    std::string log;
    ASSERT_EQ(RunShell(Quote(NEONPLAY_CLI_PATH) + " demo grid --out " + Quote(show), &log), 0)
        << log;
    for (const char* order : {"RGB", "BGR"}) {
        SCOPED_TRACE(order);
        // The program itself makes the file, so its options are tested along with the writer.
        ASSERT_EQ(RunShell(Quote(NEONPLAY_CLI_PATH) + " export " + Quote(show) + " --out " +
                               Quote(out) + " --order " + order,
                           &log),
                  0)
            << log;
        const Bytes file = ReadWholeFile(out);
        const GridShow demo = ParseGridFile(ReadWholeFile(show));
        const ColorFrameStore& cells = demo.frames;
        EXPECT_EQ(U32(file, 14), std::uint32_t(cells.frame_count()));
        EXPECT_EQ(U32(file, 10), std::uint32_t(cells.row_count() * cells.col_count() * 3));
        EXPECT_GE(file[21], 3);  // a first block and others
        Bytes expected;
        expected.reserve(cells.cells().size() * 3);
        // The two orders swap red and blue, and green stays in the middle.
        const bool rgb = std::string(order) == "RGB";
        for (TColor c : cells.cells())
            expected.insert(expected.end(),
                            {rgb ? RedOf(c) : BlueOf(c), GreenOf(c), rgb ? BlueOf(c) : RedOf(c)});
        const Bytes decoded = DecodeWithZstdProgram(file, dir);
        EXPECT_EQ(decoded.size(), expected.size());
        // Compared as a plain truth value, so a failure does not print both sequences byte by
        // byte; the size is checked first to tell a short result from a wrong one.
        EXPECT_TRUE(decoded == expected);
    }
}

// A disk that fills up during the export: one clear line, and no file, not even a half one.
TEST(FseqExport, AFullDiskLeavesNoFile) {
    test::TempDir home;
    const std::string show = (home.path() / "demo.pxg").string();
    // The show is written to the ordinary temporary folder, so the small disk has nothing to hold
    // but the export.
    ASSERT_EQ(RunShell(Quote(NEONPLAY_CLI_PATH) + " demo grid --out " + Quote(show)), 0);
    testing::SmallDisk disk("64k");  // the demo's sequence is about 170 kB
    // Mounting needs rights that a test run may not have; the test is then skipped and not failed.
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    const std::string out = disk.File("full.fseq");
    std::string log;
    EXPECT_EQ(RunShell(Quote(NEONPLAY_CLI_PATH) + " export " + Quote(show) + " --out " + Quote(out),
                       &log),
              1)
        << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    // One line break in the joined output means one line of message, with no progress or second
    // error around it.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_FALSE(std::filesystem::exists(out));
    // Covers the temporary file too, which has another name than the target checked above.
    EXPECT_TRUE(std::filesystem::is_empty(disk.path()));
}

}  // namespace
}  // namespace np
