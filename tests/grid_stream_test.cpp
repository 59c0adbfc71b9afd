// Grid shows read from their file as they are drawn: the same outcome as the whole read for
// every file, frames in any order and from several threads through the restart points, and
// exports that write the same bytes and draw the same pixels as from the whole read.
#include "show/grid_stream.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app_icon.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "export/export_loop.h"
#include "export/fseq_export.h"
#include "show/container.h"
#include "show/grid_file.h"
#include "show/grid_load.h"
#include "show/show_document.h"
#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/load_gate.h"
#include "support/show_fixtures.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Outcome = test::GridOutcome;

// Cells of a few bits of noise over a gradient: deflate makes many blocks of them, so that
// restart points fall between frames and inside them.
Bytes NoisyGridFile(std::int32_t frames, std::int32_t rows, std::int32_t cols,
                    std::int32_t cell_width = 1, std::int32_t cell_height = 1) {
    GridShow show;
    show.frames = ColorFrameStore(frames, rows, cols);
    show.cell_width = cell_width;
    show.cell_height = cell_height;
    // The seed is fixed and runs on from cell to cell, so the same arguments give the same bytes
    // on every call. Tests rely on this when they build a file once and compare several reads of
    // it.
    std::uint32_t noise = 99;
    for (std::int32_t f = 0; f < frames; ++f)
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < cols; ++c) {
                noise = noise * 1664525u + 1013904223u;
                // Only the top bits of the noise are used: 0 to 7 on top of the frame's gradient,
                // 0 to 63 in the last component. The casts wrap, so frame 100 starts its first
                // component at 300 - 256 = 44.
                show.frames.At(f, r, c) =
                    MakeColor(std::uint8_t(f * 3 + (noise >> 29)), std::uint8_t(r * 8 + c),
                              std::uint8_t(noise >> 26));
            }
    return WriteGridFile(show);
}

// What ReadGridFile does with a file: read it whole, then parse it.
Outcome WholeFileRead(const std::string& path, ReadOptions options) {
    // The read runs inside the capture so that a refusal becomes the outcome's error text, which
    // can be compared like any other result.
    return test::CaptureGridOutcome([&] {
        return test::GridOutcomeOf(ParseGridFile(
            ReadFileBytes(path, Msg::FileKindShow, kContainerHeaderSize, CheckGridFileHead),
            options));
    });
}

// The scan, then every frame from the last to the first: each but the last goes back. Without
// `frames` the outcome holds no cells, only the error of the scan.
Outcome StreamRead(const std::string& path, ReadOptions options, std::size_t slice,
                   std::uint64_t restart_every, bool frames = true) {
    return test::CaptureGridOutcome([&] {
        // The stream is built inside the capture too, since its constructor already throws for a
        // file of the wrong kind.
        TGridStream stream(path, options, restart_every);
        EXPECT_TRUE(stream.Scan(slice));
        // Reached only when the scan did not throw, so an empty outcome here means the scan found
        // nothing wrong.
        if (!frames) return test::GridOutcome{};
        const GridHeader& h = stream.header();
        GridShow show;
        show.frames = ColorFrameStore(h.frames, h.rows, h.cols);
        show.cell_width = h.cell_width;
        show.cell_height = h.cell_height;
        // GridOutcomeOf sees only the show, so the check made by the scan has to be carried over
        // to it.
        show.check = stream.check();
        // Zero for a show with no rows. The loop below then asks for each frame with an empty
        // span, which the stream must accept as well.
        const std::size_t cells = std::size_t(h.rows) * std::size_t(h.cols);
        // Each frame is written straight to its own place in the store, whatever the order. With 3
        // x 5 cells, frame 11 fills cells 165 to 179.
        for (std::int32_t f = h.frames - 1; f >= 0; --f)
            stream.ReadFrame(f, show.frames.cells().subspan(std::size_t(f) * cells, cells));
        return test::GridOutcomeOf(show);
    });
}

std::vector<Bytes> CorpusFiles() {
    return test::CorpusFiles(std::filesystem::path(NEONPLAY_SOURCE_DIR) / "fuzz/corpus/grid_file");
}

// The whole read is the reference. Each file is written to disk, read whole, then streamed with
// tiny and huge slices, with and without the CRC verified, and every outcome has to match.
TEST(GridStream, EndsAsTheWholeReadEndsForEveryDamageAndSlicing) {
    // Sound files (one whose frames hold no cells), then every cut and flipped bytes at every
    // offset of them, streams longer and shorter than their UnpackedSize, and the fuzz corpus.
    std::vector<Bytes> files = CorpusFiles();
    // Without this an empty corpus would go unnoticed, because the damaged files made below fill
    // the table anyway.
    ASSERT_FALSE(files.empty());
    for (const Bytes& sound : {NoisyGridFile(12, 3, 5, 2, 2), NoisyGridFile(300, 0, 2)})
        for (Bytes& f : test::DamagedGridFiles(sound)) files.push_back(std::move(f));
    test::TempDir dir;
    int loaded = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i) + " of " + std::to_string(files[i].size()) +
                     " bytes");
        // The same name is written anew for each file. That works because the streams of the file
        // before live inside StreamRead and are gone by now.
        const std::string path = dir.Write("show.pxg", files[i]);
        for (bool verify : {false, true}) {
            const Outcome whole = WholeFileRead(path, {.verify_crc = verify});
            // Adds 0 or 1, once for each setting of verify_crc, so a sound file counts twice.
            loaded += whole.error.empty();
            // One byte a slice makes the scan pause at every possible place, also inside a frame;
            // 1 MiB takes these small shows in one go.
            for (std::size_t slice : {std::size_t(1), std::size_t(1) << 20}) {
                // The scan alone finds what is wrong, before any frame is drawn.
                const Outcome scan = StreamRead(path, {.verify_crc = verify}, slice, 64, false);
                ASSERT_EQ(scan.error, whole.error) << "slice " << slice;
                // A second stream is needed for the frames. The restart spacing of 64 bytes is
                // close to the 60 bytes of a 3 x 5 frame, so that going back uses many points.
                const Outcome streamed = StreamRead(path, {.verify_crc = verify}, slice, 64);
                // The errors are compared before the whole outcomes so that a failure prints both
                // texts.
                ASSERT_EQ(streamed.error, whole.error) << "slice " << slice;
                ASSERT_TRUE(streamed == whole) << "slice " << slice;
            }
        }
    }
    EXPECT_GT(loaded, 10);  // the table holds loadable files, not only refused ones
}

TEST(GridStream, RestartPointsAreSpacedAsAskedHoweverTheBodyIsRead) {
    test::TempDir dir;
    const std::string path = dir.Write("show.pxg", NoisyGridFile(300, 16, 16));  // 300 KiB
    constexpr std::uint64_t kEvery = 64 << 10;
    // 307200 / 65536 gives 4, and 1 for the first point makes 5. The lower bound below is 5 / 2 =
    // 2, loose because a point can only be set where a deflate block begins, which may be well
    // after the spacing is reached.
    const std::uint64_t most = 300 * 1024 / kEvery + 1;  // and the first, at the first block
    // Slices of any size, and frame by frame as an export reads.
    for (const std::size_t slice : {std::size_t(1), std::size_t(1000), std::size_t(1) << 20}) {
        // A new stream for each slice size, as the points belong to the stream that was scanned.
        TGridStream stream(path, {}, kEvery);
        ASSERT_TRUE(stream.Scan(slice));
        EXPECT_GE(stream.RestartPointCount(), most / 2) << slice;
        EXPECT_LE(stream.RestartPointCount(), most) << slice;
    }
    TGridStream stream(path, {}, kEvery);
    // Scan is not called on this stream. After ScanAsRead the frames read in order move the scan
    // along, and FinishScan takes it through to the end before the points are counted.
    stream.ScanAsRead();
    std::vector<TColor> cells(16 * 16);
    for (std::int32_t f = 0; f < 300; ++f) stream.ReadFrame(f, cells);
    stream.FinishScan();
    EXPECT_GE(stream.RestartPointCount(), most / 2);
    EXPECT_LE(stream.RestartPointCount(), most);
}

TEST(GridStream, FramesInAnyOrderAndFromSeveralThreadsAreTheWholeReadsFrames) {
    constexpr std::int32_t kFrames = 150, kRows = 24, kCols = 40;
    test::TempDir dir;
    const Bytes bytes = NoisyGridFile(kFrames, kRows, kCols);
    const std::string path = dir.Write("noisy.pxg", bytes);
    const GridShow whole = ParseGridFile(bytes);
    // 960 cells of 4 bytes, so a frame is 3840 bytes and the whole body about 560 KiB.
    const std::size_t cells = kRows * kCols;
    // Returns a bool instead of asserting, so that the threads below can count their mismatches
    // and leave the verdict to the main thread.
    auto expect_frame = [&](std::int32_t f, const std::vector<TColor>& got) {
        return std::memcmp(got.data(), whole.frames.cells().data() + std::size_t(f) * cells,
                           cells * sizeof(TColor)) == 0;
    };

    // 4 KiB is about one frame between points and 64 KiB about 17, so reads start close to their
    // frame in one case and must inflate many frames to reach it in the other. The last is the
    // spacing used by default.
    for (const std::uint64_t every :
         {std::uint64_t(4) << 10, std::uint64_t(64) << 10, TGridStream::kRestartEvery}) {
        SCOPED_TRACE(every);
        TGridStream stream(path, {}, every);
        ASSERT_TRUE(stream.Scan());
        std::vector<TColor> got(cells);
        // Backwards, leaping about (more than the kept frames apart), the same frame twice.
        std::vector<std::int32_t> order;
        // Runs 149, 142 and so on down to 2, each step going back.
        for (std::int32_t f = kFrames - 1; f >= 0; f -= 7) order.push_back(f);
        // 67 and 150 share no factor, so this visits every frame exactly once: 0, 67, 134, 51,
        // 118. Each step is 67 forward or 83 back.
        for (std::int32_t i = 0; i < kFrames; ++i) order.push_back(i * 67 % kFrames);
        // The last frame of the order is 149 * 67 % 150 = 83, which is now read twice in a row.
        order.push_back(order.back());
        for (const std::int32_t f : order) {
            stream.ReadFrame(f, got);
            ASSERT_TRUE(expect_frame(f, got)) << "frame " << f;
        }
        // Valid frames are 0 to 149, so kFrames is the first one out of range. The stream must
        // stay usable after both refusals, as the threads below go on with it.
        EXPECT_THROW(stream.ReadFrame(kFrames, got), RangeError);
        // One cell less than a frame needs, so the refusal is tested at its exact limit.
        std::vector<TColor> short_room(cells - 1);
        EXPECT_THROW(stream.ReadFrame(0, short_room), RangeError);

        // Four threads through the same stream, each in an order of its own.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                std::vector<TColor> mine(cells);
                for (std::int32_t i = 0; i < kFrames; ++i) {
                    // The steps are 1, 3, 5 and 7 and the starts 0, 31, 62 and 93. Steps 1 and 7
                    // pass every frame; 3 and 5 divide 150, so those threads come back to the same
                    // 50 and 30 frames again and again.
                    const std::int32_t f = (i * (t * 2 + 1) + t * 31) % kFrames;
                    stream.ReadFrame(f, mine);
                    if (!expect_frame(f, mine)) ++wrong;
                }
            });
        // All threads must be joined before the count is read and before the stream they share
        // goes out of scope.
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

// As the player reads: frames below the scanned count, while the scan goes on.
TEST(GridStream, FramesBelowTheScannedCountReadWhileTheScanGoesOn) {
    constexpr std::int32_t kFrames = 120, kRows = 16, kCols = 32;
    test::TempDir dir;
    const Bytes bytes = NoisyGridFile(kFrames, kRows, kCols);
    const std::string path = dir.Write("noisy.pxg", bytes);
    const GridShow whole = ParseGridFile(bytes);
    const std::size_t cells = kRows * kCols;

    // With 2 KiB a frame, points 8 KiB apart come about every four frames, so new ones are added
    // while frames are being read.
    TGridStream stream(path, {.verify_crc = true}, 8 << 10);
    std::atomic<bool> done{false};
    std::thread scan([&] {
        // Small slices let the scanned count rise in many small steps. The flag is set only after
        // Scan has returned.
        EXPECT_TRUE(stream.Scan(1000));
        done = true;
    });
    std::vector<TColor> got(cells);
    std::uint32_t pick = 5;
    int read = 0;
    // At least 50 frames are read even when the scan finishes before this thread gets going.
    while (!done || read < 50) {
        // Taken once for each turn. The count may grow before the read, which leaves a frame
        // picked below it valid.
        const std::int32_t scanned = stream.ScannedFrames();
        // Nothing can be read before the first frame is scanned, and the remainder below would
        // divide by zero.
        if (scanned == 0) continue;
        pick = pick * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short cycle, so the pick is made from
        // the higher ones.
        const std::int32_t f = std::int32_t((pick >> 8) % std::uint32_t(scanned));
        stream.ReadFrame(f, got);
        ASSERT_EQ(std::memcmp(got.data(), whole.frames.cells().data() + std::size_t(f) * cells,
                              cells * sizeof(TColor)),
                  0)
            << "frame " << f;
        ++read;
    }
    scan.join();
    EXPECT_EQ(stream.ScannedFrames(), kFrames);
    // Compared with a filled optional, so a check that was not made fails here just as one that
    // does not match.
    EXPECT_EQ(stream.check().crc_matches(), std::optional<bool>(true));
}

TEST(GridStream, AScanCanBeStoppedAndAFileOfTheWrongKindIsRefusedAtOnce) {
    test::TempDir dir;
    const std::string path = dir.Write("noisy.pxg", NoisyGridFile(40, 8, 8));
    TGridStream stream(path, {});
    std::vector<std::int32_t> seen;
    // A frame is 8 * 8 * 4 = 256 bytes, the size of a slice, so the callback sees the count rise
    // one frame at a time. Returning false at 10 ends the scan, and Scan reports this by returning
    // false, not by throwing.
    EXPECT_FALSE(stream.Scan(256, [&](std::int32_t scanned) {
        seen.push_back(scanned);
        return scanned < 10;
    }));
    EXPECT_EQ(seen.back(), 10);
    EXPECT_EQ(stream.ScannedFrames(), 10);
    std::vector<TColor> got(64);
    // A stopped scan leaves its frames readable: 0 to 9 can be drawn, while frame 10 is refused
    // although the file holds it.
    EXPECT_NO_THROW(stream.ReadFrame(9, got));
    EXPECT_THROW(stream.ReadFrame(10, got), RangeError);

    Bytes scene = NoisyGridFile(2, 2, 2);
    // Only a byte of the head is changed, and the constructor must refuse it without any scan.
    scene[4] = 'M';
    EXPECT_THROW(TGridStream(dir.Write("scene.pxg", scene), {}), WrongFormatError);
    // The path of a folder, which exists but cannot be read as a file.
    EXPECT_THROW(TGridStream(dir.path().string(), {}), FileError);
}

// Comparing hashes keeps a failure message to two short strings instead of two whole exports.
std::string Sha256Of(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    // The view does not own its bytes; they stay alive in the local vector until the hash is made.
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

TEST(GridStreamExport, WritesTheSameFilesAndDrawsTheSamePixelsAsTheWholeRead) {
    constexpr std::int32_t kFrames = 90, kRows = 12, kCols = 20;
    test::TempDir dir;
    const std::string show = dir.Write("show.pxg", NoisyGridFile(kFrames, kRows, kCols, 3, 2));
    TShowDocument whole, streamed;
    whole.ReadGridFile(show);
    // stream_from = 0 has even this small show streamed; with the default it would be read whole,
    // as the third document shows.
    streamed.ReadGridStreamFile(show, {.stream_from = 0});
    ASSERT_NE(streamed.GridStream(), nullptr);
    EXPECT_EQ(streamed.ColorFrames.frame_count(), 1);  // one frame in memory, not the show
    EXPECT_EQ(streamed.FrameCount, kFrames);
    EXPECT_EQ(streamed.LastBodyCheck.stored_crc, whole.LastBodyCheck.stored_crc);
    // A small show is read whole all the same.
    TShowDocument small;
    small.ReadGridStreamFile(show);
    EXPECT_EQ(small.GridStream(), nullptr);
    EXPECT_EQ(small.ColorFrames.frame_count(), kFrames);

    whole.PrepareFrame();
    streamed.PrepareFrame();
    // Steps forward by one, jumps far ahead, goes back, goes back by one, and returns to a frame
    // drawn shortly before.
    for (const std::int32_t f : {0, 1, 89, 40, 39, 40, 7}) {
        whole.RenderFrame(f);
        streamed.RenderFrame(f);
        ASSERT_EQ(streamed.FrameBitmap, whole.FrameBitmap) << "frame " << f;
        ASSERT_TRUE(std::ranges::equal(streamed.FrameCells(f), whole.FrameCells(f)));
        ASSERT_TRUE(std::ranges::equal(streamed.StoredCells(f), whole.StoredCells(f)));
    }
    // The loop ended with frame 7. StoredCells only hands out what is in memory and gives nothing
    // for another frame, whereas FrameCells reads the frame asked for.
    EXPECT_TRUE(streamed.StoredCells(8).empty());  // not the frame read last

    const struct {
        TExportQuality quality;
        std::int32_t start, end;
    } avis[] = {{TExportQuality::Colors256, 1, kFrames},
                {TExportQuality::TrueColor, 1, kFrames},
                {TExportQuality::Colors256, 31, 80}};
    // Checked as drawn too: its first export makes the scan, the later ones use its points.
    TShowDocument as_drawn;
    // Made outside the loop on purpose, so that one document serves all three exports and its
    // state carries over from one to the next.
    as_drawn.ReadGridStreamFileAsDrawn(show, {.stream_from = 0});
    for (const auto& c : avis) {
        SCOPED_TRACE(c.start);
        std::string hashes[3];
        for (int i = 0; i < 3; ++i) {
            TShowDocument& doc = i == 0 ? whole : i == 1 ? streamed : as_drawn;
            const std::string out = (dir.path() / ("out" + std::to_string(i) + ".avi")).string();
            std::unique_ptr<TExportFrameSource> source = MakeExportSource(doc);
            const TExportPlan plan = PlanExport({out, c.start, c.end, c.quality, false, 20},
                                                source->FrameSize(), source->FrameCount());
            RunExport(plan, *source, IconPicture());
            hashes[i] = Sha256Of(out);
        }
        EXPECT_EQ(hashes[1], hashes[0]);
        EXPECT_EQ(hashes[2], hashes[0]);
    }
    // Can only be compared now: the check of this document comes from the scan that its first
    // export made.
    EXPECT_EQ(as_drawn.LastBodyCheck.stored_crc, whole.LastBodyCheck.stored_crc);

    for (const auto& [start, end] : {std::pair{1, kFrames}, std::pair{50, 60}}) {
        SCOPED_TRACE(start);
        TFseqExportRequest request;
        request.start = start;
        request.end = end;
        request.file_name = (dir.path() / "out.fseq").string();
        TFseqExportPlan plan = PlanFseqExport(request, kFrames, kRows * kCols);
        plan.writer.unique_id = 42;  // otherwise the time the file was begun
        RunFseqExport(plan, whole.ColorFrames);
        // Hashed before the next export, which runs the same plan and writes over the same file.
        const std::string from_whole = Sha256Of(request.file_name);
        RunFseqExport(plan, kFrames, kRows * kCols,
                      [&](std::int32_t f) { return streamed.FrameCells(f); });
        EXPECT_EQ(Sha256Of(request.file_name), from_whole);
        // A new document for each range, so that each of these exports has to make the scan
        // itself.
        TShowDocument fseq_drawn;
        fseq_drawn.ReadGridStreamFileAsDrawn(show, {.stream_from = 0});
        RunFseqExport(plan, kFrames, kRows * kCols,
                      [&](std::int32_t f) { return fseq_drawn.FrameCells(f); }, {},
                      {.finish = [&] { fseq_drawn.FinishReading(); }});
        EXPECT_EQ(Sha256Of(request.file_name), from_whole);
        // The range 50 to 60 leaves the later frames unread, so it is the finish hook that takes
        // the scan to the end of the file.
        EXPECT_TRUE(fseq_drawn.GridStream()->ScanFinished());
    }
}

// The first byte from `from` on whose flip the whole read refuses the file.
Bytes FlippedFrom(const Bytes& sound, std::size_t from, const std::string& path) {
    // Some flips may do no harm, so each one is tried with a real read. Every try starts from a
    // new copy, which keeps the damage to a single byte.
    for (std::size_t at = from; at < sound.size(); ++at) {
        Bytes f = sound;
        f[at] ^= 0x5A;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the read below.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
        try {
            TShowDocument().ReadGridFile(path);
        } catch (const Error&) {
            return f;
        }
    }
    ADD_FAILURE() << "no flip from " << from << " is refused";
    // The failure is already recorded; the sound bytes only give the caller something to return.
    return sound;
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, and the callers compare with an exact list.
    std::ranges::sort(names);
    return names;
}

// Every damage is combined with every range, both formats, and a target that is new or already
// there. The export must fail with the error of the whole read, even when the damage lies outside
// the frames it writes.
TEST(GridStreamExport, ADamageFoundWhileWritingLeavesNoFileAndReadsAsTheWholeRead) {
    constexpr std::int32_t kFrames = 300, kRows = 16, kCols = 16;  // 1 KiB a frame
    test::TempDir dir;
    const Bytes sound = NoisyGridFile(kFrames, kRows, kCols);
    const std::string probe = (dir.path() / "probe.pxg").string();
    Bytes cut = sound;
    cut.resize(sound.size() * 9 / 10);
    Bytes tail = sound;
    tail.back() ^= 0x5A;  // only the check at the end fails
    const struct {
        const char* name;
        Bytes file;
    } damages[] = {{"early", FlippedFrom(sound, sound.size() / 10, probe)},
                   {"middle", FlippedFrom(sound, sound.size() / 2, probe)},
                   {"cut", cut},
                   {"tail", tail}};
    // Ranges before, around and after each damage: frames 1 to 300, 31 to 80, 250 to 300.
    const std::pair<std::int32_t, std::int32_t> ranges[] = {{1, kFrames}, {31, 80}, {250, kFrames}};
    // A folder apart from the shows, so that its listing holds only what an export left behind,
    // temporary files included.
    const std::filesystem::path out_dir = dir.path() / "out";

    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string show = dir.Write("show.pxg", damage.file);
        std::string whole_error;
        try {
            TShowDocument().ReadGridFile(show);
        } catch (const Error& e) {
            whole_error = e.what();
        }
        // If the whole read took the file there would be no error to compare with, and the cases
        // below would prove nothing.
        ASSERT_FALSE(whole_error.empty());

        for (const auto& [start, end] : ranges) {
            for (const char* kind : {"avi", "fseq"}) {
                for (const bool existing : {false, true}) {
                    SCOPED_TRACE(std::string(kind) + " " + std::to_string(start) + "-" +
                                 std::to_string(end) + (existing ? " over a file" : ""));
                    std::filesystem::remove_all(out_dir);
                    std::filesystem::create_directory(out_dir);
                    const std::string out = (out_dir / (std::string("out.") + kind)).string();
                    const Bytes before{'o', 'l', 'd'};
                    if (existing) WriteWholeFile(out, before);

                    // A new document each time, so that no scan or failure from the case before is
                    // carried over.
                    TShowDocument doc;
                    doc.ReadGridStreamFileAsDrawn(show, {.stream_from = 0});
                    ASSERT_NE(doc.GridStream(), nullptr);
                    std::string error;
                    try {
                        // Turned into a string so that the texts are compared and not the
                        // pointers.
                        if (kind == std::string("avi")) {
                            std::unique_ptr<TExportFrameSource> source = MakeExportSource(doc);
                            const TExportPlan plan =
                                PlanExport({out, start, end, TExportQuality::Colors256, false, 20},
                                           source->FrameSize(), source->FrameCount());
                            RunExport(plan, *source, IconPicture());
                        } else {
                            TFseqExportRequest request;
                            request.start = start;
                            request.end = end;
                            request.file_name = out;
                            const TFseqExportPlan plan =
                                PlanFseqExport(request, kFrames, kRows * kCols);
                            // This export only sees a function that gives cells, so it gets hooks
                            // as well: finish reads the show to its end, where damage behind the
                            // range comes to light, and failed tells whether reading went wrong.
                            // The AVI export gets its source made from the document instead.
                            RunFseqExport(plan, kFrames, kRows * kCols,
                                          [&](std::int32_t f) { return doc.FrameCells(f); }, {},
                                          {.finish = [&] { doc.FinishReading(); },
                                           .failed = [&] { return doc.ReadFailed(); }});
                        }
                    } catch (const Error& e) {
                        error = e.what();
                    }
                    // An export that wrongly succeeds leaves the text empty and fails here.
                    EXPECT_EQ(error, whole_error);
                    EXPECT_TRUE(doc.ReadFailed());
                    if (existing) {
                        EXPECT_EQ(FilesIn(out_dir),
                                  std::vector<std::string>{"out." + std::string(kind)});
                        // The old file must keep its bytes, so the export may replace it only
                        // after the whole show has been read well.
                        EXPECT_EQ(ReadWholeFile(out), before);
                    } else {
                        EXPECT_TRUE(FilesIn(out_dir).empty());
                    }
                }
            }
        }
    }
}

TEST(GridStreamExport, TheCliRefusesADamagedLargeShowAsItsWholeReadDoes) {
    // Cells of 65 MiB, beyond what the commands read whole: flat frames, a small file.
    GridShow grid;
    grid.frames = ColorFrameStore(65, 256, 1024);
    // One coloured cell in each frame, a row lower every time, so that no two frames are equal
    // while the file still packs small.
    for (std::int32_t f = 0; f < 65; ++f) grid.frames.At(f, f % 256, 7) = MakeColor(200, 0, 0);
    grid.cell_width = grid.cell_height = 1;
    const Bytes sound = WriteGridFile(grid);
    Bytes cut = sound;
    cut.resize(sound.size() - 40);  // the last frames are missing
    Bytes tail = sound;
    tail.back() ^= 0x5A;  // only the check at the end fails
    test::TempDir dir;
    const std::filesystem::path out_dir = dir.path() / "out";
    for (const Bytes& file : {cut, tail}) {
        const std::string show = dir.Write("show.pxg", file);
        std::string whole_error;
        try {
            TShowDocument().ReadGridFile(show);
        } catch (const Error& e) {
            // The error is taken in English because it is looked for in the output of the command
            // below.
            whole_error = e.Text(Language::English);
        }
        ASSERT_FALSE(whole_error.empty());
        for (const char* name : {"out.avi", "out.fseq", "out.mp4"}) {
            SCOPED_TRACE(name);
            std::filesystem::remove_all(out_dir);
            std::filesystem::create_directory(out_dir);
            const std::string out = (out_dir / name).string();
            const Bytes before{'o', 'l', 'd'};
            WriteWholeFile(out, before);
            const test::CliRun run = test::RunCli({"export", show, "--out", out});
            EXPECT_EQ(run.status, 1);
            // The prefix and the line end are part of the search, so the message must stand
            // complete at the end of its line, whatever else the command prints.
            EXPECT_NE(run.out.find("neonplay-cli: " + whole_error + "\n"), std::string::npos)
                << run.out;
            EXPECT_EQ(FilesIn(out_dir), std::vector<std::string>{name});
            EXPECT_EQ(ReadWholeFile(out), before);
        }
    }
}

GridLoadSettings InBackground(
    std::function<void(std::int32_t, const std::atomic<bool>&)> after_slice = {}) {
    // Starting at 0 sends a show of any size to the background. Slices of 4096 bytes are four
    // frames of the 16 x 16 shows used below.
    return {.background_from = 0, .slice_bytes = 4096, .after_slice = std::move(after_slice)};
}

const ReadOptions kStreamed{.stream_from = 0};

void ExpectSameFrames(TShowDocument& doc, TShowDocument& whole,
                      std::initializer_list<std::int32_t> frames) {
    // Only the reference is prepared here; the document under test is drawn just as opening it
    // left it.
    whole.PrepareFrame();
    for (const std::int32_t f : frames) {
        doc.RenderGridFrame(f);
        whole.RenderGridFrame(f);
        ASSERT_EQ(doc.FrameBitmap, whole.FrameBitmap) << "frame " << f;
    }
}

// As the player opens a large show: the first frame at once, the frames the scan has passed
// while it goes on, the show before kept until the scan ends well.
TEST(GridStreamDocument, DrawsWhatIsScannedAndKeepsTheShowBeforeUntilTheEnd) {
    test::TempDir dir;
    const std::string before = dir.Write("before.pxg", NoisyGridFile(7, 2, 2));
    const std::string big = dir.Write("big.pxg", NoisyGridFile(300, 16, 16));  // 1 KiB a frame
    TShowDocument whole;
    whole.ReadGridFile(big, {.verify_crc = true});
    TShowDocument doc;
    // False means the show is already complete and there is no load to finish; true means that a
    // load is running.
    EXPECT_FALSE(doc.OpenGridFile(before, GridLoadSettings{}));  // small: read at once

    // The count goes 1, 5, 9, so the gate holds the scan at a number it really reaches.
    test::LoadGate gate(9);  // frame 1, then four a slice
    ASSERT_TRUE(
        doc.OpenGridFile(big, InBackground(gate.Hook()), {.verify_crc = true, .stream_from = 0}));
    EXPECT_NE(doc.GridStream(), nullptr);
    // From here the scan stands still at nine frames, which makes the exact counts below certain.
    gate.WaitUntilHeld();
    EXPECT_TRUE(doc.Loading());
    EXPECT_EQ(doc.FrameCount, 300);
    EXPECT_EQ(doc.LoadedFrames(), 9);
    // With the scan held this must return false at once; waiting for the end would hang the test.
    EXPECT_FALSE(doc.FinishGridLoad());
    ExpectSameFrames(doc, whole, {0, 8, 3});
    // A frame beyond what is scanned leaves the bitmap as the last one drew it.
    const QImage drawn = doc.FrameBitmap.copy();
    doc.RenderGridFrame(9);
    EXPECT_EQ(doc.FrameBitmap, drawn);
    EXPECT_TRUE(doc.FrameCells(9).empty());

    gate.Release();
    while (!doc.FinishGridLoad()) std::this_thread::yield();
    EXPECT_FALSE(doc.Loading());
    EXPECT_EQ(doc.LoadedFrames(), 300);
    EXPECT_EQ(doc.LastBodyCheck.computed_crc, whole.LastBodyCheck.computed_crc);
    EXPECT_EQ(doc.LastBodyCheck.stored_crc, whole.LastBodyCheck.stored_crc);
    EXPECT_EQ(doc.ColorFrames.frame_count(), 1);  // one frame in memory, not the show
    // Both ends, neighbours in the middle, and frame 9, which could not be drawn during the scan.
    ExpectSameFrames(doc, whole, {299, 0, 150, 151, 9, 298});
}

TEST(GridStreamDocument, ADamagedTailOrAnAbandonedScanBringsTheShowBeforeBack) {
    test::TempDir dir;
    const Bytes sound = NoisyGridFile(300, 16, 16);
    Bytes damaged = sound;
    damaged.back() ^= 0x5A;  // the check at the end: every frame inflates fine
    Bytes cut = sound;
    cut.resize(cut.size() * 9 / 10);
    const std::string sound_file = dir.Write("sound.pxg", sound);

    TShowDocument doc;
    doc.ReadGridFile(dir.Write("before.pxg", NoisyGridFile(7, 2, 3)));
    // Copied out, because the document's own cells give way to the new show while it loads.
    const std::vector<TColor> before(doc.ColorFrames.cells().begin(),
                                     doc.ColorFrames.cells().end());
    auto expect_before_back = [&] {
        EXPECT_FALSE(doc.Loading());
        EXPECT_EQ(doc.GridStream(), nullptr);
        EXPECT_EQ(doc.FrameCount, 7);
        EXPECT_TRUE(std::ranges::equal(doc.ColorFrames.cells(), before));
    };

    for (const Bytes& bytes : {damaged, cut}) {
        const std::string file = dir.Write("bad.pxg", bytes);
        std::string whole_error;
        try {
            TShowDocument().ReadGridFile(file);
        } catch (const Error& e) {
            whole_error = e.what();
        }
        ASSERT_FALSE(whole_error.empty());
        // The head is sound, so opening succeeds. The damage is only found by the scan, and its
        // error comes out of FinishGridLoad on the calling thread.
        ASSERT_TRUE(doc.OpenGridFile(file, InBackground(), kStreamed));
        std::string error;
        try {
            while (!doc.FinishGridLoad()) std::this_thread::yield();
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, whole_error);
        expect_before_back();
    }

    // This gate is never released, so AbandonGridLoad has to end a scan that is still held in its
    // hook.
    test::LoadGate gate(5);
    ASSERT_TRUE(doc.OpenGridFile(sound_file, InBackground(gate.Hook()), kStreamed));
    gate.WaitUntilHeld();
    doc.AbandonGridLoad();
    expect_before_back();

    // A read during a scan abandons it first; when that read fails, the show before stays.
    ASSERT_TRUE(doc.OpenGridFile(sound_file, InBackground(), kStreamed));
    // Two things go wrong in a row here, a load cut short and a read that fails, and the show of
    // seven frames must outlast both.
    EXPECT_THROW(doc.ReadGridFile(dir.Write("cut.pxg", cut)), Error);
    expect_before_back();
}

}  // namespace
}  // namespace np
