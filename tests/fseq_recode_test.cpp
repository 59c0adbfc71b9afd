// FSEQ sequences made by an independent writer, written again by the export (recompressed, cut,
// at another step) and read back frame for frame.
#include "export/fseq_recode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show/fseq_sequence.h"
#include "support/cli_run.h"
#include "support/fseq_fixture.h"
#include "support/grid_fixture.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sparse, zstd, blocks of 7 frames with unused index entries, and headers of three kinds.
test::RawFseq Sparse() {
    test::RawFseq s;
    s.compression = 1;
    // The sum of the two range counts below; the two have to agree for the file to be valid.
    s.channels = 16 + 24;
    s.frames = 30;
    s.step_ms = 50;
    s.ranges = {{5, 16}, {100, 24}};
    s.headers = {{"sp", "another sequencer"}, {"mf", "song.mp3"}, {"xy", "kept as it is"}};
    // Blocks start at 0, 7, 14, 21 and 28, the last one holding 2 frames, so the cuts tested below
    // begin and end inside blocks.
    s.block_starts = test::EveryNFrames(s.frames, 7);
    s.unused_entries = 3;
    return s;
}

// Indexed by the place in the stored frame, not by the channel the ranges put it at: byte 16 is
// the first of the second range, channel 100.
Bytes StoredFrame(const test::RawFseq& s, std::uint32_t frame) {
    Bytes bytes(s.channels);
    for (std::uint32_t k = 0; k < s.channels; ++k) bytes[k] = test::RawFseqValue(frame, k);
    return bytes;
}

// A missing header gives a text of its own, which keeps it apart from a header that is present but
// empty.
std::string HeaderText(const TFseqInfo& info, const char* code) {
    const TFseqVariableHeader* v = info.VariableHeader(code);
    return v ? v->Text() : "(none)";
}

TEST(FseqRecode, RecompressedCutOrAtAnotherStepReadsBackFrameForFrame) {
    const test::RawFseq source = Sparse();
    test::TempDir dir;
    const std::string in = dir.Write("in.fseq", test::WriteRawFseq(source));
    // Start and end count from 1 and are both included; a step of 0 keeps the source's 50 ms. The
    // frame count is the duration over the new step, rounded up: 30 frames last 1500 ms, 50 frames
    // at 30 ms, and 10 frames last 500 ms, 5 frames at 120 ms. The media header survives a new
    // step but not a cut.
    const struct {
        const char* what;
        std::int32_t start, end, step;
        TFseqCompression compression;
        std::uint32_t frames;
        bool media_kept;
    } cases[] = {
        {"zstd to zlib", 1, 30, 0, TFseqCompression::Zlib, 30, true},
        {"to none", 1, 30, 0, TFseqCompression::None, 30, true},
        {"cut", 4, 12, 0, TFseqCompression::Zstd, 9, false},
        // 40 channels do not compress: written raw, never a block larger than its frame.
        {"one frame", 30, 30, 0, TFseqCompression::None, 1, false},
        {"twice as fast", 1, 30, 25, TFseqCompression::Zstd, 60, true},
        {"half as fast", 1, 30, 100, TFseqCompression::Zstd, 15, true},
        {"a step that does not divide", 1, 30, 30, TFseqCompression::Zstd, 50, true},
        {"cut and slower", 11, 20, 120, TFseqCompression::Zlib, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sequence = TFseqSequence::Open(in);
        TFseqRecodeRequest request;
        request.file_name = (dir.path() / "out.fseq").string();
        request.start = c.start;
        request.end = c.end;
        request.step_ms = c.step;
        request.compression = c.compression;
        // The plan needs no more than the source's header data; the frames are pulled from the
        // open sequence while the export runs.
        RunFseqRecode(PlanFseqRecode(request, sequence->Info()), *sequence);

        const auto out = TFseqSequence::Open(request.file_name);
        const TFseqInfo& info = out->Info();
        const std::uint32_t step = c.step ? std::uint32_t(c.step) : source.step_ms;
        ASSERT_EQ(info.frame_count, c.frames);
        EXPECT_EQ(info.step_ms, step);
        EXPECT_EQ(info.compression, c.compression);
        // The ranges come through unchanged, so 40 stored channels still spread over 124 (100 +
        // 24).
        EXPECT_EQ(info.ranges, (std::vector<TFseqRange>{{5, 16}, {100, 24}}));
        EXPECT_EQ(out->ChannelSpace(), 124u);
        EXPECT_EQ(HeaderText(info, "xy"), "kept as it is");
        EXPECT_EQ(HeaderText(info, "mf"), c.media_kept ? "song.mp3" : "(none)");
        // The producer is replaced by the program that wrote the new file, while the unknown
        // header "xy" is carried over.
        EXPECT_EQ(HeaderText(info, "sp").rfind("neonplay", 0), 0u) << HeaderText(info, "sp");
        // ReadStoredFrame fills the 40 stored channels; a buffer of ChannelSpace would have the
        // wrong size for it.
        Bytes frame(info.channels);
        // The division drops the remainder. At 30 ms frame 4 is shown at 120 ms, which is source
        // frame 2. For "cut and slower" frame 4 is at 480 ms, 9 frames after the cut's first, so
        // source frame 19, the last one of the cut.
        for (std::uint32_t k = 0; k < c.frames; ++k) {
            // The frame shown at k × the new step.
            const std::uint32_t shown = std::uint32_t(c.start - 1) + k * step / source.step_ms;
            out->ReadStoredFrame(k, frame);
            ASSERT_EQ(frame, StoredFrame(source, shown)) << "frame " << k;
        }
    }
}

TEST(FseqRecode, AnOldSequenceBecomesAVersionTwoOne) {
    test::RawFseq v1;
    v1.major = 1;
    v1.channels = 30;
    v1.frames = 7;
    v1.step_ms = 40;
    test::TempDir dir;
    const std::string in = dir.Write("old.fseq", test::WriteRawFseq(v1));
    const std::string out = (dir.path() / "new.fseq").string();
    // Without an end the export runs to the last frame: 2 to 7 are 6 frames. The step is not given
    // either and stays at 40 ms.
    const test::CliRun run = test::RunCli(
        {"export", in, "--out", out, "--start", "2", "--compression", "zlib", "--level", "9"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(
        run.out.find("wrote " + out + " (6 frames from 2 to 7, 30 channels, 40 ms a frame, zlib)"),
        std::string::npos)
        << run.out;
    const auto sequence = TFseqSequence::Open(out);
    EXPECT_EQ(sequence->Info().major_version, 2);
    Bytes frame(30);
    for (std::uint32_t k = 0; k < 6; ++k) {
        sequence->ReadStoredFrame(k, frame);
        // "--start 2" counts from 1 and the fixture from 0, so the new frame 0 is the old frame 1.
        EXPECT_EQ(frame, StoredFrame(v1, k + 1)) << "frame " << k;
    }
}

TEST(FseqRecode, WrongUsageAndDamagedSequencesAreRefused) {
    test::TempDir dir;
    const std::string in = dir.Write("in.fseq", test::WriteRawFseq(Sparse()));
    const std::string out = (dir.path() / "out.fseq").string();
    // Status 2 stands for options that are wrong in themselves, such as 2 frames a second, a step
    // of 500 ms where a byte ends at 255. Status 1 is for what the file decides: frame 31 of a
    // sequence that has 30.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"--order", "GRB"}, 2, "a sequence keeps its channels"},
        {{"--fps", "2"}, 2, "FSEQ steps are 1 to 255 ms"},
        {{"--end", "31"}, 1, "31"},
        {{"--level", "3", "--compression", "none"}, 2, "--level needs --compression zstd or zlib"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"export", in, "--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::CliRun run = test::RunCli(args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
    Bytes damaged = test::WriteRawFseq(Sparse());
    // The last block loses its end while the index still gives its full length.
    damaged.resize(damaged.size() - 10);
    const std::string cut = dir.Write("cut.fseq", damaged);
    const test::CliRun run = test::RunCli({"export", cut, "--out", out});
    EXPECT_EQ(run.status, 1) << run.out;
}

}  // namespace
}  // namespace np
