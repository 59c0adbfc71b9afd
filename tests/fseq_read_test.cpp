// FSEQ sequences as other programs write them, made here from the published layout with zlib
// and libzstd directly, read frame by frame from their files; and damaged ones refused in one
// sentence naming where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "show/fseq_info.h"
#include "show/fseq_sequence.h"
#include "support/cli_run.h"
#include "support/fseq_fixture.h"
#include "support/grid_fixture.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RawFseq;

// Describes FSEQ files as RawFseq values, has the fixture write them out, and reads them back
// through TFseqSequence, comparing frames with the bytes the fixture derives from the same
// description. EveryKind is the list of layouts that the reading test and the header test both
// walk through. The damage tests alter chosen bytes of a good file and check the error's type or
// text, in part with ReadFseqInfo as a second judge of the same bytes. The last test goes through
// the command line and searches its text and JSON output.
RawFseq Compressed(std::uint8_t compression, std::uint32_t channels, std::uint32_t frames,
                   std::uint32_t per_block) {
    RawFseq s;
    s.compression = compression;
    s.channels = channels;
    s.frames = frames;
    // The list holds the first frame of each block: 40 frames by 6 start at 0, 6, 12 … 36, so the
    // seventh block is left with 4 frames.
    s.block_starts = test::EveryNFrames(frames, per_block);
    return s;
}

// The layout serves twice: WriteRawFseq makes the file from it and RawFseqSpreadFrame the frames
// expected from that file, so a kind needs no stored bytes of its own.
struct Kind {
    const char* name;
    RawFseq layout;
};

std::vector<Kind> EveryKind() {
    std::vector<Kind> kinds;
    RawFseq v1;
    v1.major = 1;
    v1.channels = 30;
    v1.frames = 7;
    v1.step_ms = 50;
    v1.headers = {{"mf", "song.mp3"}};
    kinds.push_back({"v1 PSEQ", v1});
    // The entry pushed before holds its own copy and keeps its magic; the two v1 kinds differ in
    // this one letter.
    v1.magic = 'F';
    kinds.push_back({"v1 FSEQ", v1});

    RawFseq none;
    none.channels = 21;
    none.frames = 9;
    kinds.push_back({"v2.0 none", none});
    kinds.push_back({"v2.0 zstd", Compressed(1, 48, 40, 6)});
    kinds.push_back({"v2.0 zlib", Compressed(2, 48, 40, 6)});

    // More blocks than a byte counts: the upper four bits live in the compression byte.
    RawFseq many_zstd = Compressed(1, 6, 700, 2);
    // 350 is 0x15E: the count byte holds 0x5E, which is 94, and the upper bits hold 1. A reader
    // that skipped the upper bits would see 94 blocks and lose the frames from 188 on.
    many_zstd.minor = 1;
    kinds.push_back({"v2.1 zstd, 350 blocks", many_zstd});
    RawFseq many_zlib = Compressed(2, 6, 700, 2);
    many_zlib.minor = 2;
    kinds.push_back({"v2.2 zlib, 350 blocks", many_zlib});

    // A short first block, then the index padded with unused (0, 0) entries, as the field's
    // writer leaves it.
    RawFseq reserved = Compressed(1, 33, 300, 20);
    // With 3 frames in the first block the later starts are no multiples of 20, so the block of a
    // frame has to be looked up in the index and cannot be had by dividing.
    reserved.block_starts = test::EveryNFrames(300, 20, 3);
    reserved.minor = 1;
    reserved.unused_entries = 25;
    kinds.push_back({"zstd with unused index entries", reserved});

    RawFseq sparse = Compressed(1, 12, 30, 8);
    // The counts add up to the 12 stored channels, while a spread frame needs 2003, the end of the
    // furthest range. The ranges are not ascending, so the stored bytes follow this list and not
    // the channel numbers.
    sparse.ranges = {{500, 5}, {10, 4}, {2000, 3}};
    kinds.push_back({"zstd sparse", sparse});
    RawFseq sparse_none;
    sparse_none.channels = 7;
    sparse_none.frames = 5;
    // Seven stored channels spread over 95 (90 + 5), here with no block index ahead of the ranges.
    sparse_none.ranges = {{3, 2}, {90, 5}};
    kinds.push_back({"none sparse", sparse_none});

    RawFseq headers = Compressed(2, 9, 12, 5);
    headers.headers = {{"sp", "Some Sequencer 2024.1"}, {"mf", "/music/show.ogg"}, {"xy", "kept"}};
    kinds.push_back({"zlib with variable headers", headers});
    return kinds;
}

TEST(FseqSequence, ReadsEveryKindFrameExactInAnyOrder) {
    test::TempDir dir;
    for (const Kind& kind : EveryKind()) {
        SCOPED_TRACE(kind.name);
        const RawFseq& s = kind.layout;
        const std::string path = dir.Write("k.fseq", test::WriteRawFseq(s));
        const std::unique_ptr<TFseqSequence> seq = TFseqSequence::Open(path);
        ASSERT_EQ(seq->FrameCount(), s.frames);
        EXPECT_EQ(seq->StepMs(), s.step_ms);
        // The size of a spread frame, gaps between ranges included: 2003 for the sparse zstd kind,
        // though its frames store 12 channels. For a kind without ranges it is the channel count.
        const std::uint32_t space = std::uint32_t(test::RawFseqSpreadFrame(s, 0).size());
        ASSERT_EQ(seq->ChannelSpace(), space);

        Bytes frame(space);
        std::vector<std::uint32_t> order(s.frames);
        for (std::uint32_t f = 0; f < s.frames; ++f) order[f] = f;
        // Forward (read ahead), backward, and jumps across blocks.
        std::vector<std::uint32_t> jumps(order.rbegin(), order.rend());
        // 37 is prime and divides none of the frame counts used, so the jumps meet each frame
        // once. With 40 frames they go 11, 8, 5, 2, 39: in blocks of 6 that is the second block,
        // the first, then the last.
        for (std::uint32_t f = 0; f < s.frames; ++f) jumps.push_back((f * 37 + 11) % s.frames);
        order.insert(order.end(), jumps.begin(), jumps.end());
        for (std::uint32_t f : order) {
            // The filler shows a channel the reader leaves alone; without it the previous frame's
            // bytes could stand in for the right ones, above all in the gaps between ranges.
            std::fill(frame.begin(), frame.end(), 0xEE);
            seq->ReadFrame(f, frame);
            ASSERT_EQ(frame, test::RawFseqSpreadFrame(s, f)) << "frame " << f;
        }
        // The in-memory check reads the same file alike.
        EXPECT_EQ(ReadFseqInfo(test::WriteRawFseq(s)).frame_count, s.frames);
    }
}

TEST(FseqSequence, KeepsTheLayoutAndEveryVariableHeader) {
    test::TempDir dir;
    for (const Kind& kind : EveryKind()) {
        SCOPED_TRACE(kind.name);
        const RawFseq& s = kind.layout;
        const std::unique_ptr<TFseqSequence> seq =
            TFseqSequence::Open(dir.Write("k.fseq", test::WriteRawFseq(s)));
        const TFseqInfo& info = seq->Info();
        EXPECT_EQ(info.major_version, s.major);
        EXPECT_EQ(info.minor_version, s.minor);
        // The stored channels, not the spread ones: 12 for the sparse zstd kind, where
        // ChannelSpace gives 2003.
        EXPECT_EQ(info.channels, s.channels);
        // Unused index entries are no blocks.
        EXPECT_EQ(info.blocks.size(), s.compression ? s.block_starts.size() : 0u);
        for (std::size_t i = 0; i < info.blocks.size(); ++i)
            EXPECT_EQ(info.blocks[i].first_frame, s.block_starts[i]);
        ASSERT_EQ(info.ranges.size(), s.ranges.size());
        // Stops the test on a mismatch, because the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(info.variable_headers.size(), s.headers.size());
        std::string media;
        for (std::size_t i = 0; i < s.headers.size(); ++i) {
            EXPECT_EQ(info.variable_headers[i].code, s.headers[i].first);
            EXPECT_EQ(info.variable_headers[i].Text(), s.headers[i].second);
            // MediaName is held to the first "mf" header, and to an empty text for the kinds that
            // have none.
            if (s.headers[i].first == "mf" && media.empty()) media = s.headers[i].second;
        }
        EXPECT_EQ(seq->MediaName(), media);
    }
}

TEST(FseqSequence, RefusesWrongSizedBuffersAndFramesPastTheEnd) {
    test::TempDir dir;
    const RawFseq s = Compressed(1, 10, 4, 2);
    const std::unique_ptr<TFseqSequence> seq =
        TFseqSequence::Open(dir.Write("k.fseq", test::WriteRawFseq(s)));
    // One byte short of a frame, and one that fits, so that each refusal below has a single cause.
    Bytes small(9), frame(10);
    EXPECT_THROW(seq->ReadFrame(0, small), RangeError);
    // Four frames are numbered 0 to 3; 4 is the first number past the end.
    EXPECT_THROW(seq->ReadFrame(4, frame), ListIndexError);
    // A directory has to fail with the same type as a name that does not exist.
    EXPECT_THROW(TFseqSequence::Open(dir.path().string()), FileError);
    EXPECT_THROW(TFseqSequence::Open(dir.path().string() + "/none.fseq"), FileError);
}

// --- damaged files ---------------------------------------------------------------------------

void SetU32(Bytes& d, std::size_t at, std::uint32_t v) {
    // Low byte first, as the format stores numbers: 100000 (0x186A0) becomes A0 86 01 00. The
    // checked access throws when an offset lies outside the file, so a wrong offset cannot pass
    // unnoticed.
    for (int i = 0; i < 4; ++i) d.at(at + i) = std::uint8_t(v >> (8 * i));
}

// Reads every frame forward; the first error's text, "" when all frames read.
std::string ReadAll(const std::string& path) {
    try {
        // Opening is inside the try as well, so damage found in the header and damage found in a
        // late block both come back as text.
        const std::unique_ptr<TFseqSequence> seq = TFseqSequence::Open(path);
        Bytes frame(seq->ChannelSpace());
        for (std::uint32_t f = 0; f < seq->FrameCount(); ++f) seq->ReadFrame(f, frame);
        return "";
    } catch (const Error& e) {
        return e.Text(Language::English);
    }
}

TEST(FseqSequence, DamagedFilesAreOneSentenceNamingWhere) {
    // Three zstd blocks of 4 frames of 16 channels; the index is at 32.
    const RawFseq base = Compressed(1, 16, 12, 4);
    const Bytes good = test::WriteRawFseq(base);
    // Each case starts from a fresh copy of the good file and so carries one damage only.
    auto changed = [&](const std::function<void(Bytes&)>& change) {
        Bytes d = good;
        change(d);
        return d;
    };
    RawFseq wrong_ranges = Compressed(1, 16, 12, 4);
    // The ranges hold 10 + 4 channels against 16 in the header.
    wrong_ranges.ranges = {{0, 10}, {40, 4}};
    RawFseq v1 = base;
    v1.major = 1;
    v1.compression = 0;
    Bytes v1_short = test::WriteRawFseq(v1);
    // The low byte of the fixed header's length in a v1 file; 20 is below what that version needs.
    v1_short[8] = 20;
    // An index entry takes 8 bytes, the first frame and then the length, so block n's entry is at
    // 32 + 8 × (n − 1) and its length 4 further on. Raising the frame count to 13 leaves block 3
    // with frames 8 to 12, 80 bytes, while it inflates to 64.
    const struct {
        const char* what;
        Bytes file;
        const char* text;
    } cases[] = {
        {"a block past the end", changed([](Bytes& d) { SetU32(d, 32 + 8 * 2 + 4, 100000); }),
         "Data ends early: block 3"},
        {"frames out of order", changed([](Bytes& d) { SetU32(d, 32 + 8 * 2, 2); }),
         "block 2 of the index (offset 40) starts at frame 4, out of order for 12 frames"},
        {"the first block not at frame 0", changed([](Bytes& d) { SetU32(d, 32, 1); }),
         "block 1 of the index (offset 32) starts at frame 1"},
        {"a block inflating to more than its frames",
         changed([](Bytes& d) { SetU32(d, 32 + 8 * 2, 5); }), "block 2 (at offset"},
        {"a block inflating to less than its frames",
         changed([](Bytes& d) { SetU32(d, 32 + 8, 3); }), "block 1 (at offset"},
        {"more frames than the blocks hold", changed([](Bytes& d) { SetU32(d, 14, 13); }),
         "block 3 (at offset"},
        {"channel count 0", changed([](Bytes& d) { SetU32(d, 10, 0); }), "frames of 0 channels"},
        {"channel count above 2^31", changed([](Bytes& d) { SetU32(d, 10, 0x80000001u); }),
         "2147483649 channels a frame (offset 10)"},
        {"step 0", changed([](Bytes& d) { d[18] = 0; }), "step time 0 ms at offset 18"},
        {"ranges past the channel count", test::WriteRawFseq(wrong_ranges),
         "the sparse ranges hold 14 channels, the header says 16"},
        {"version 3", changed([](Bytes& d) { d[7] = 3; }), "FSEQ version 3.0 is not supported"},
        {"another magic", changed([](Bytes& d) { d[0] = 'Q'; }), "Not an FSEQ file"},
        {"a short header", Bytes(good.begin(), good.begin() + 20), "Data ends early: FSEQ header"},
        {"a v1 header shorter than v1's", v1_short, "fixed header is said to be 20 bytes long"},
        {"a garbled block",
         changed([&](Bytes& d) { d[ReadFseqInfo(good).blocks[2].offset] ^= 0x5A; }),
         "block 3 (at offset"},
        {"bytes after the last block", changed([](Bytes& d) { d.push_back(0); }),
         "1 bytes follow the last block"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = ReadAll(dir.Write("d.fseq", c.file));
        // ReadAll returns an empty text for a file it could read to the end, and no expected text
        // is found in that, so an accepted file fails here too.
        EXPECT_NE(text.find(c.text), std::string::npos) << c.text << "\n" << text;
        // One sentence: no second line, no bare code.
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        // The in-memory check refuses it too (it may find another block first).
        EXPECT_THROW(ReadFseqInfo(c.file), Error);
    }
}

// A damaged block far into the file is found when it is reached, on the reader thread or not;
// the frames before it read, and it stays an error when read again.
TEST(FseqSequence, ADamagedBlockFailsWhereItIs) {
    RawFseq s = Compressed(2, 40, 60, 5);
    Bytes file = test::WriteRawFseq(s);
    // Taken before the damage, since the in-memory check decodes the blocks and would throw on the
    // changed file.
    const TFseqInfo info = ReadFseqInfo(file);
    const TFseqBlock& bad = info.blocks[8];  // frames 40-44
    // A byte in the middle of the block's compressed data: the index and the lengths stay valid,
    // so opening succeeds and the damage shows on decoding.
    file[bad.offset + bad.length / 2] ^= 0xFF;
    test::TempDir dir;
    const std::string path = dir.Write("d.fseq", file);
    // With a read-ahead the damaged block can be met while earlier frames are still being asked
    // for; its error must wait until one of its own frames is wanted.
    for (std::uint32_t ahead : {0u, 2u, 5u}) {
        SCOPED_TRACE(ahead);
        const std::unique_ptr<TFseqSequence> seq = TFseqSequence::Open(path, {.read_ahead = ahead});
        Bytes frame(40);
        for (std::uint32_t f = 0; f < 40; ++f) {
            seq->ReadFrame(f, frame);
            ASSERT_EQ(frame, test::RawFseqSpreadFrame(s, f));
        }
        // Frame 42 lies inside the damaged block and 40 is its first frame. The second call proves
        // that a failed block is not taken for a decoded one later.
        EXPECT_THROW(seq->ReadFrame(42, frame), CorruptDataError);
        EXPECT_THROW(seq->ReadFrame(40, frame), CorruptDataError);
        // The last block is intact and has to be readable after two errors on the same sequence.
        seq->ReadFrame(59, frame);
        EXPECT_EQ(frame, test::RawFseqSpreadFrame(s, 59));
    }
}

TEST(FseqSequence, RefusesABlockLargerThanItMayHold) {
    test::TempDir dir;
    // Ten frames of 100 channels make blocks of 1000 bytes, one more than the limit set below. The
    // data begins at 48, after the 32 bytes of header and two index entries of 8.
    const std::string path = dir.Write("k.fseq", test::WriteRawFseq(Compressed(1, 100, 20, 10)));
    // The limit does not stop the opening; the block is refused when its first frame is read.
    const std::unique_ptr<TFseqSequence> seq = TFseqSequence::Open(path, {.max_block_bytes = 999});
    Bytes frame(100);
    try {
        seq->ReadFrame(0, frame);
        ADD_FAILURE() << "read";
    } catch (const CorruptDataError& e) {
        EXPECT_NE(ErrorText(e, Language::English).find("block 1 (at offset 48) holds 1000 bytes"),
                  std::string::npos)
            << e.what();
    }
}

// --- info --------------------------------------------------------------------------------------

TEST(FseqInfoCommand, DescribesFilesOfOtherWritersWithTheirHeaders) {
    test::TempDir dir;
    RawFseq s = Compressed(1, 33, 300, 20);
    s.minor = 1;
    // 300 frames by 20 are 15 blocks, and both outputs must say 15, not 40 with the unused
    // entries.
    s.unused_entries = 25;
    s.headers = {{"sp", "Some Sequencer"}, {"mf", "show.mp3"}, {"zz", "other"}};
    const std::string path = dir.Write("s.fseq", test::WriteRawFseq(s));
    const test::CliRun text = test::RunCli({"info", path});
    EXPECT_EQ(text.status, 0) << text.out;
    // The codes "sp" and "mf" are shown with their meaning in brackets; "zz" is unknown and shown
    // with its text alone.
    for (const char* line :
         {"kind:        FSEQ 2.1 sequence", "15 blocks", "header sp:   Some Sequencer (producer)",
          "header mf:   show.mp3 (media file)", "header zz:   other"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

    const test::CliRun json = test::RunCli({"info", "--json", path});
    EXPECT_EQ(json.status, 0) << json.out;
    // The media file and the producer get members of their own and still appear in the full list,
    // which keeps the file's order.
    for (const char* member :
         {"\"blockCount\": 15", "\"mediaFile\": \"show.mp3\"", "\"producer\": \"Some Sequencer\"",
          "\"variableHeaders\": [{\"code\": \"sp\", \"text\": \"Some Sequencer\"}, {\"code\": "
          "\"mf\", \"text\": \"show.mp3\"}, {\"code\": \"zz\", \"text\": \"other\"}]"})
        EXPECT_NE(json.out.find(member), std::string::npos) << member << "\n" << json.out;

    RawFseq v1;
    v1.major = 1;
    v1.channels = 12;
    v1.frames = 3;
    const test::CliRun old = test::RunCli({"info", dir.Write("v1.fseq", test::WriteRawFseq(v1))});
    EXPECT_EQ(old.status, 0) << old.out;
    EXPECT_NE(old.out.find("kind:        FSEQ 1.0 sequence"), std::string::npos) << old.out;

    Bytes damaged = test::WriteRawFseq(s);
    // The file ends with its last block, so the last byte belongs to block 15 and the error has to
    // name that one.
    damaged.back() ^= 0xFF;
    const test::CliRun bad = test::RunCli({"info", dir.Write("bad.fseq", damaged)});
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find("neonplay-cli: Damaged FSEQ file: block 15 (at offset"),
              std::string::npos)
        << bad.out;
}

}  // namespace
}  // namespace np
