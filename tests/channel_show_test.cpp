// FSEQ sequences shown as grid shows: their channels drawn through a layout, one frame read at a
// time, in the document and in the commands that draw.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/file_io.h"
#include "export/fseq_writer.h"
#include "show/file_kind.h"
#include "show/show_document.h"
#include "support/cli_run.h"
#include "support/fseq_fixture.h"
#include "support/grid_fixture.h"

namespace np {
namespace {

using test::RunCli;

// The cells of every frame of a grid show as RGB channels, row by row.
std::vector<std::uint8_t> ChannelsOf(const GridShow& show) {
    // Each cell gives three bytes, red first, and the frames follow one another without padding. A
    // show of 9 frames of 5 rows by 6 columns thus becomes 9 x 30 x 3 = 810 bytes, which
    // WriteSequence cuts back into frames by size alone.
    std::vector<std::uint8_t> channels;
    for (const TColor c : show.frames.cells())
        channels.insert(channels.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
    return channels;
}

// Writes `frames` frames of `channels` bytes each as an FSEQ file.
std::string WriteSequence(const test::TempDir& dir, const std::string& name,
                          std::span<const std::uint8_t> data, std::uint32_t frames,
                          TFseqCompression compression = TFseqCompression::Zstd) {
    // The channel count is not passed in but follows from the data: 810 bytes over 9 frames give
    // 90 channels a frame. `frames` must not be zero, and `data` must divide evenly by it, since
    // the integer division would leave a remainder out of the file.
    TFseqWriterSettings s;
    s.frame_count = frames;
    s.channels = std::uint32_t(data.size() / frames);
    s.compression = compression;
    s.first_block_frames = 2;  // several blocks even for a few frames
    s.block_bytes = 64;
    const std::string path = (dir.path() / name).string();
    TFseqWriter writer(path, s);
    // Frame f is the slice that starts at byte f x channels, so with 90 channels frame 2 is bytes
    // 180 to 269.
    for (std::uint32_t f = 0; f < frames; ++f)
        writer.AddFrame(data.subspan(f * s.channels, s.channels));
    // The file has to be complete before its path is returned, because the callers open it at
    // once.
    writer.Finish();
    return path;
}

TEST(ChannelShow, DrawsEveryFrameAsTheGridShowOfTheSameCells) {
    const test::TempDir dir;
    const GridShow grid = test::MakeFixtureGrid(9, 5, 6, 4, 3);
    TShowDocument shown;
    // The reference takes the other way in: the same cells, read as a grid file. Whatever the
    // sequence draws is compared with this document, so no expected pixels are written out here.
    shown.ReadGridBytes(WriteGridFile(grid));
    const std::vector<std::uint8_t> channels = ChannelsOf(grid);
    for (const TFseqCompression compression :
         {TFseqCompression::None, TFseqCompression::Zstd, TFseqCompression::Zlib}) {
        SCOPED_TRACE(int(compression));
        // Each pass writes over the same file. That works because `doc` lives inside the loop and
        // is gone before the next pass, so no open sequence loses its file under it.
        const std::string path = WriteSequence(dir, "s.fseq", channels, 9, compression);
        TShowDocument doc;
        doc.ReadChannelFile(
            path, {.layout = TChannelLayout::Grid(6, 5), .cell_width = 4, .cell_height = 3});
        ASSERT_NE(doc.ChannelShow(), nullptr);
        EXPECT_EQ(doc.FrameCount, 9);
        EXPECT_EQ(doc.RowCount, 5);
        EXPECT_EQ(doc.ColCount, 6);
        ASSERT_EQ(doc.FrameSize(), shown.FrameSize());
        // Only the frame drawn is held, whatever the length of the show.
        EXPECT_EQ(doc.ColorFrames.frame_count(), 1);
        doc.PrepareFrame();
        shown.PrepareFrame();
        // Back and forth across blocks, and one frame twice.
        for (const std::int32_t frame : {0, 8, 3, 3, 1, 7, 2, 0, 5, 4, 6}) {
            SCOPED_TRACE(frame);
            doc.RenderFrame(frame);
            shown.RenderFrame(frame);
            ASSERT_EQ(doc.FrameBitmap, shown.FrameBitmap);
            // Cells are held for the frame drawn last and no other, so they must be asked for
            // after RenderFrame with the same number.
            const std::span<const TColor> cells = doc.StoredCells(frame);
            // 6 columns by 5 rows make 30 cells. The count is asserted first because std::equal
            // below is bounded by `cells` alone: an empty span would compare equal to anything.
            ASSERT_EQ(cells.size(), 30u);
            EXPECT_TRUE(std::equal(cells.begin(), cells.end(), shown.StoredCells(frame).begin()));
        }
        // The loop ended on frame 6, so asking for frame 1 must give an empty span rather than the
        // cells of another frame.
        EXPECT_TRUE(doc.StoredCells(1).empty()) << "frame 1 is not the one drawn last";
    }
}

TEST(ChannelShow, WithoutALayoutDrawsANearSquareGridInTheOrderAsked) {
    const test::TempDir dir;
    // 10 cells of GRB channels and one channel more: a cell of its own, lit by what it has.
    std::vector<std::uint8_t> channels;
    // In GRB order the first byte of a cell is its green. Cell i is sent as (i, 200, 7) and must
    // come out with red 200, green i and blue 7; three different values make any mix-up of the
    // order show.
    for (int i = 0; i < 10; ++i) channels.insert(channels.end(), {std::uint8_t(i), 200, 7});
    // This is byte 31 of the frame. It starts an eleventh cell that has a first channel but no
    // second or third.
    channels.push_back(99);
    const std::string path = WriteSequence(dir, "near.fseq", channels, 1);
    TShowDocument doc;
    doc.ReadChannelFile(path, {.order = TColorOrder::GRB});
    // 31 channels need 11 cells, the last one partial. Four columns are the fewest whose square
    // holds 11, and three rows of four then give 12 places, one more than there are cells.
    EXPECT_EQ(doc.ColCount, 4);
    EXPECT_EQ(doc.RowCount, 3);
    EXPECT_EQ(doc.CellWidth, 8);
    EXPECT_EQ(doc.CellHeight, 8);
    // Neighbouring cells are one pixel apart, with no border outside: 4 x 8 + 3 = 35 wide and 3 x
    // 8 + 2 = 26 high.
    EXPECT_EQ(doc.FrameSize(), QSize(35, 26));
    doc.RenderFrame(0);
    const std::span<const TColor> cells = doc.StoredCells(0);
    ASSERT_EQ(cells.size(), 12u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(cells[std::size_t(i)], MakeColor(200, std::uint8_t(i), 7));
    // The lone channel is the first of its cell, which is green in this order; the two absent
    // channels count as zero.
    EXPECT_EQ(cells[10], MakeColor(0, 99, 0));
    // The twelfth place has no channels at all and stays dark.
    EXPECT_EQ(cells[11], 0u);
    // The first cell covers columns 0 to 7, so pixel 0 has its colour and pixel 8 is the gap. The
    // gap is opaque black, with the alpha byte set.
    EXPECT_EQ(doc.FrameBitmap.pixel(0, 0), ToArgb(MakeColor(200, 0, 7)));
    EXPECT_EQ(doc.FrameBitmap.pixel(8, 0), 0xFF000000u) << "the gap between cells";
}

TEST(ChannelShow, ASparseSequenceIsDrawnOverItsWholeChannelSpace) {
    const test::TempDir dir;
    // Channels 6 … 11 stored, in zlib blocks of another writer: four cells, the first two dark.
    test::RawFseq raw;
    raw.compression = 2;
    // This counts the channels stored in a frame, not the channels the sequence spans. The one
    // range begins at channel 6 and holds 6, so a full frame spans 12 channels, which is four
    // cells in a 2 x 2 grid.
    raw.channels = 6;
    raw.frames = 5;
    raw.ranges = {{6, 6}};
    raw.block_starts = test::EveryNFrames(5, 2);
    const std::string path = dir.Write("sparse.fseq", test::WriteRawFseq(raw));
    TShowDocument doc;
    doc.ReadChannelFile(path);
    ASSERT_EQ(doc.ColCount, 2);
    ASSERT_EQ(doc.RowCount, 2);
    // The last frame comes first, then the first, then one between, so the blocks are not read in
    // file order.
    for (const std::uint32_t frame : {4u, 0u, 3u}) {
        SCOPED_TRACE(frame);
        doc.RenderFrame(std::int32_t(frame));
        // The expected frame has the stored bytes put back at their own channel numbers, so it is
        // indexed over all 12 channels: cell 3 takes bytes 9 to 11.
        const std::vector<std::uint8_t> spread = test::RawFseqSpreadFrame(raw, frame);
        const std::span<const TColor> cells = doc.StoredCells(std::int32_t(frame));
        ASSERT_EQ(cells.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(cells[i], MakeColor(spread[i * 3], spread[i * 3 + 1], spread[i * 3 + 2]));
        // Channels 0 to 2 lie before the stored range. This compares with a plain zero, so it
        // holds the drawing to account without relying on the helper that spreads the frame.
        EXPECT_EQ(cells[0], 0u);
    }
}

TEST(ChannelShow, AFailedOpenLeavesTheShowAsItWas) {
    const test::TempDir dir;
    const GridShow grid = test::MakeFixtureGrid(4, 2, 3, 4, 4);
    const std::string good = WriteSequence(dir, "good.fseq", ChannelsOf(grid), 4);
    // The cut is made in a copy held in memory and written under another name, because the whole
    // file is still needed by each case below.
    std::vector<std::uint8_t> cut = ReadWholeFile(good);
    cut.resize(cut.size() - 5);
    // The first three cases fail because of the file: cut short, of another kind despite its name,
    // or absent. The last uses the good file and fails on the look alone: 2048 cells of 8 pixels
    // with gaps between them come to 18431 pixels a side.
    const struct {
        const char* what;
        std::string path;
        ChannelShowLook look;
    } cases[] = {
        {"a cut file", dir.Write("cut.fseq", cut), {}},
        {"a grid show", dir.Write("grid.fseq", WriteGridFile(grid)), {}},
        {"no file", (dir.path() / "none.fseq").string(), {}},
        {"a picture too large",
         good,
         {.layout = TChannelLayout::Grid(2048, 2048), .cell_width = 8, .cell_height = 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new document with the good sequence open, so one failure cannot
        // affect the next case.
        TShowDocument doc;
        doc.ReadChannelFile(
            good, {.layout = TChannelLayout::Grid(3, 2), .cell_width = 4, .cell_height = 4});
        doc.RenderFrame(2);
        // A deep copy keeps the picture from before the failed open, whatever the document does to
        // its own bitmap afterwards.
        const QImage before = doc.FrameBitmap.copy();
        EXPECT_THROW(doc.ReadChannelFile(c.path, c.look), Error);
        EXPECT_NE(doc.ChannelShow(), nullptr);
        EXPECT_EQ(doc.FrameCount, 4);
        EXPECT_EQ(doc.ColCount, 3);
        // The frame is asked for again after the failure, so the old sequence and its layout must
        // still be able to answer, beyond the counts being unchanged.
        doc.RenderFrame(2);
        EXPECT_EQ(doc.FrameBitmap, before);
    }
    // Another kind of show read afterwards closes the sequence.
    TShowDocument doc;
    doc.ReadChannelFile(good);
    doc.ReadGridBytes(WriteGridFile(grid));
    EXPECT_EQ(doc.ChannelShow(), nullptr);
    EXPECT_EQ(doc.ChannelLayout(), nullptr);
    // All four frames of a grid show are held in memory, where an open sequence holds one. The
    // count therefore tells that the frames were replaced along with the layout.
    EXPECT_EQ(doc.ColorFrames.frame_count(), 4);
}

TEST(ChannelShow, IsToldByItsMagic) {
    // Four letters are enough, in either spelling, and nothing after them is required: a bare
    // "FSEQ" is accepted. Three letters are too few, and lower case does not match.
    const struct {
        std::string head;
        TContentKind kind;
    } cases[] = {{"PSEQ\x1c\x00\x00\x02", TContentKind::Channels},
                 {"FSEQ", TContentKind::Channels},
                 {"PSE", TContentKind::Unknown},
                 {"pseq", TContentKind::Unknown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(
            ContentKindOf({reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()}),
            c.kind);
    }
}

// Keeps one set of cells in two files, a grid show and a sequence, so that a command can be run on
// both and the results compared. GoogleTest builds a new fixture for each test, so the files of
// one test are not seen by another.
class ChannelShowCommands : public testing::Test {
  protected:
    void SetUp() override {
        // Six frames of 4 rows by 5 columns, with cells of 3 x 2 pixels. The sequence gets 20 x 3
        // = 60 channels a frame but neither the grid nor the cell size, which is why the tests
        // pass --grid and --cell to get the same picture.
        grid_ = test::MakeFixtureGrid(6, 4, 5, 3, 2);
        show_ = dir_.Write("show.pxg", WriteGridFile(grid_));
        // Named as a grid show: the content decides.
        sequence_ = WriteSequence(dir_, "channels.pxg.bin", ChannelsOf(grid_), 6);
    }
    std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

    test::TempDir dir_;
    GridShow grid_;
    std::string show_, sequence_;
};

TEST_F(ChannelShowCommands, RenderDrawsTheSequenceAsTheGridShow) {
    const test::CliRun grid = RunCli({"render", show_, "--frame", "4", "--out", Path("g.png")});
    ASSERT_EQ(grid.status, 0) << grid.out;
    const test::CliRun seq = RunCli({"render", sequence_, "--frame", "4", "--grid", "5x4", "--cell",
                                     "3x2", "--out", Path("s.png")});
    ASSERT_EQ(seq.status, 0) << seq.out;
    const QImage a(QString::fromStdString(Path("g.png")));
    const QImage b(QString::fromStdString(Path("s.png")));
    // Two pictures that both failed to load would compare equal, so the first is checked. If only
    // the second is missing, the comparison fails by itself.
    ASSERT_FALSE(a.isNull());
    // Both are brought to one pixel format first, so that the comparison is about colours and not
    // about the format each PNG was loaded in.
    EXPECT_EQ(a.convertToFormat(QImage::Format_RGB32), b.convertToFormat(QImage::Format_RGB32));

    // A layout file of the same grid wired from the bottom right, read back to front.
    std::ofstream(Path("layout.json")) << R"({"matrices": [{"cols": 5, "rows": 4,
        "start": "bottom-right"}]})";
    const test::CliRun turned =
        RunCli({"render", sequence_, "--frame", "4", "--layout", Path("layout.json"), "--cell",
                "3x2", "--out", Path("t.png")});
    ASSERT_EQ(turned.status, 0) << turned.out;
    const QImage c(QString::fromStdString(Path("t.png")));
    // Starting at the bottom right and running backwards puts the first channels in the last cell
    // and the last in the first. That is the picture turned by 180 degrees, which is a mirroring
    // both ways.
    EXPECT_EQ(c.convertToFormat(QImage::Format_RGB32),
              a.convertToFormat(QImage::Format_RGB32).mirrored(true, true));
}

TEST_F(ChannelShowCommands, InfoSaysHowItWillBeDrawn) {
    const test::CliRun near = RunCli({"info", sequence_});
    ASSERT_EQ(near.status, 0) << near.out;
    // No grid is given, so it is worked out: 20 cells fit in 5 columns and 4 rows. At the default
    // 8 pixels with one between, that is 5 x 8 + 4 = 44 by 4 x 8 + 3 = 35.
    EXPECT_NE(near.out.find("drawn as:    5 x 4 cells (near-square) of 8 x 8 pixels, a frame of "
                            "44 x 35 pixels"),
              std::string::npos)
        << near.out;
    const test::CliRun json = RunCli({"info", sequence_, "--json", "--cell", "3x2"});
    ASSERT_EQ(json.status, 0) << json.out;
    // The comma or brace after each number is part of the search, so that 19 cannot be found in
    // 190. With 3 x 2 cells the frame is 5 x 3 + 4 = 19 by 4 x 2 + 3 = 11.
    for (const char* field : {"\"rowCount\": 4,", "\"colCount\": 5,", "\"cellWidth\": 3,",
                              "\"cellHeight\": 2,", "\"width\": 19,", "\"height\": 11}"})
        EXPECT_NE(json.out.find(field), std::string::npos) << field << " in " << json.out;
    // A single number for --cell means a square cell. The frame is 20 x 2 + 19 = 59 wide, and one
    // row has no gap, so the height stays 2.
    const test::CliRun grid = RunCli({"info", sequence_, "--grid", "20x1", "--cell", "2"});
    ASSERT_EQ(grid.status, 0) << grid.out;
    EXPECT_NE(grid.out.find("drawn as:    20 x 1 cells of 2 x 2 pixels, a frame of 59 x 2 pixels"),
              std::string::npos)
        << grid.out;
}

TEST_F(ChannelShowCommands, ExportsTheDrawnFrames) {
    const test::CliRun png =
        RunCli({"export", sequence_, "--grid", "5x4", "--cell", "3x2", "--start", "2", "--end", "4",
                "--no-band", "--out", Path("frames/%03d.png")});
    ASSERT_EQ(png.status, 0) << png.out;
    TShowDocument shown;
    shown.ReadGridBytes(WriteGridFile(grid_));
    shown.PrepareFrame();
    // Three numberings meet here. The command counts frames from 1 and includes both ends, the
    // files are numbered from 001 whatever the start, and the document counts from 0. Frame 2 is
    // thus in 001.png and is index 1 of the document.
    for (int frame = 2; frame <= 4; ++frame) {
        SCOPED_TRACE(frame);
        char name[32];
        std::snprintf(name, sizeof name, "frames/%03d.png", frame - 1);
        const QImage written(QString::fromStdString(Path(name)));
        ASSERT_FALSE(written.isNull());
        shown.RenderFrame(frame - 1);
        EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), shown.FrameBitmap);
    }
    // Here the channel order is given without a grid, which is allowed: it then applies to the
    // near-square one. With no range given, all six frames are written.
    const test::CliRun avi =
        RunCli({"export", sequence_, "--order", "BGR", "--out", Path("s.avi")});
    EXPECT_EQ(avi.status, 0) << avi.out;
    EXPECT_NE(avi.out.find("6 frames"), std::string::npos) << avi.out;
}

TEST_F(ChannelShowCommands, RefusesWhatCannotBeDrawn) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a command reads it.
    std::ofstream(Path("bad.json")) << R"({"matrices": [{"cols": 5, "rows": 4, "zigzag": 1}]})";
    // Status 2 is for options that are wrong or do not go together, status 1 for a failure in the
    // layout file or the show. Two of the cases with status 2 name the faulty layout file as well,
    // so the clash of options has to be reported before that file's contents. Frame 7 is one past
    // the end.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"render", show_, "--frame", "1", "--grid", "5x4", "--out", Path("x.png")},
         2,
         "--grid, --layout, --cell and --order are for FSEQ sequences"},
        {{"info", sequence_, "--grid", "5x4", "--layout", Path("bad.json")},
         2,
         "give --grid or --layout, not both"},
        {{"render", sequence_, "--frame", "1", "--cell", "0", "--out", Path("x.png")},
         2,
         "--cell is W or WxH in pixels, 1 to 1024, not '0'"},
        {{"render", sequence_, "--frame", "1", "--grid", "5by4", "--out", Path("x.png")},
         2,
         "--grid is COLSxROWS, 1 to 65535 each, not '5by4'"},
        {{"export", sequence_, "--layout", Path("bad.json"), "--order", "GRB", "--out",
          Path("x.gif")},
         2,
         "--order goes with --grid"},
        {{"export", show_, "--cell", "4", "--out", Path("x.gif")},
         2,
         "--grid, --layout and --cell draw FSEQ sequences as pictures"},
        {{"render", sequence_, "--frame", "1", "--layout", Path("bad.json"), "--out",
          Path("x.png")},
         1,
         "bad.json: matrix 1: \"zigzag\" must be true or false, not 1"},
        {{"render", sequence_, "--frame", "7", "--out", Path("x.png")},
         1,
         "Frame 7 is outside the show (1 to 6)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.says);
        const test::CliRun r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // A sequence is read from its file as it plays.
    const std::string command = test::ShellQuote(NEONPLAY_CLI_PATH) + " render - --frame 1 --out " +
                                test::ShellQuote(Path("x.png")) + " < " +
                                test::ShellQuote(sequence_) + " 2>" +
                                test::ShellQuote(Path("piped.txt"));
    // std::system returns a wait status rather than the exit code. The exit code may be taken out
    // of it only once WIFEXITED has confirmed a normal end, hence the order of the two tests.
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    // The message went to a file through the shell's redirection of standard error, so it is read
    // back from there.
    const std::vector<std::uint8_t> said = ReadWholeFile(Path("piped.txt"));
    EXPECT_NE(std::string(said.begin(), said.end()).find("not from standard input"),
              std::string::npos);
}

}  // namespace
}  // namespace np
