// How the channels of a sequence become the cells of a grid: matrices wired every way, placed
// in the grid, and the layout files that describe them.
#include "show/channel_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace np {
namespace {

// Points into the string without copying it, so the string must outlive the parse.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TChannelLayout Parse(const std::string& json) {
    return TChannelLayout::FromJson(Bytes(json));
}

// The message of a refused layout, or "(accepted)", which is not the start of any expected
// message. Only LayoutError is caught; another exception fails the test.
std::string ErrorOf(const std::string& json) {
    try {
        Parse(json);
    } catch (const LayoutError& e) {
        return ErrorText(e, Language::English);
    }
    return "(accepted)";
}

// Pixel p of the channel space lights (p + 1, 100 + p, 200 + p): its cell tells which pixel
// landed there and in which order its channels were read.
std::vector<std::uint8_t> NumberedPixels(int pixels) {
    // Three channels per pixel: pixel 0 gives 1, 100, 200 and pixel 5 gives 6, 105, 205. The first
    // value starts at 1 so that no pixel can look black. The third passes 255 from pixel 56 on, so
    // keep `pixels` at 56 or less for the numbering to hold.
    std::vector<std::uint8_t> channels;
    for (int p = 0; p < pixels; ++p)
        for (int base : {1, 100, 200}) channels.push_back(std::uint8_t(base + p));
    return channels;
}

std::vector<TColor> Cells(const TChannelLayout& layout, std::span<const std::uint8_t> channels) {
    // Filled with a colour that is not black, so a cell that Map leaves untouched is not mistaken
    // for one it made dark. Map gets exactly cols * rows cells, row by row.
    std::vector<TColor> cells(std::size_t(layout.Cols() * layout.Rows()), 0xDEADBEEF);
    layout.Map(channels, cells);
    return cells;
}

// The pixel each cell shows, row by row; -1 for a black cell.
std::vector<int> PixelsShown(const std::vector<TColor>& cells) {
    // Undoes NumberedPixels, so it fits only colours made from those channels read in RGB order.
    std::vector<int> shown;
    for (TColor c : cells) {
        if (c == 0) {
            shown.push_back(-1);
            continue;
        }
        // The red value alone gives the number. The check below rebuilds the full colour from it,
        // so channels mixed from two pixels or read in the wrong order fail even when the red is
        // right.
        const int p = RedOf(c) - 1;
        EXPECT_EQ(c, MakeColor(std::uint8_t(p + 1), std::uint8_t(100 + p), std::uint8_t(200 + p)));
        shown.push_back(p);
    }
    return shown;
}

TEST(ChannelLayout, WiresAMatrixFromEveryCornerEitherWayWithAndWithoutZigzag) {
    // A 3 x 2 matrix; the expected grid lists the pixel in each cell, row by row.
    const struct {
        // The corner where pixel 0 sits; the wiring runs away from it in both axes.
        const char* start;
        // The way the wire runs first. From top-left, vertical fills column 0 with pixels 0 and 1,
        // column 1 with 2 and 3, column 2 with 4 and 5, which read row by row is 0, 2, 4, 1, 3, 5.
        const char* direction;
        // Turns every second run around. In the vertical case above, column 1 then goes upwards
        // with pixel 2 at the bottom and 3 at the top, giving 0, 3, 4, 1, 2, 5.
        bool zigzag;
        std::vector<int> cells;
    } cases[] = {
        {"top-left", "horizontal", false, {0, 1, 2, 3, 4, 5}},
        {"top-left", "horizontal", true, {0, 1, 2, 5, 4, 3}},
        {"top-left", "vertical", false, {0, 2, 4, 1, 3, 5}},
        {"top-left", "vertical", true, {0, 3, 4, 1, 2, 5}},
        {"top-right", "horizontal", false, {2, 1, 0, 5, 4, 3}},
        {"top-right", "horizontal", true, {2, 1, 0, 3, 4, 5}},
        {"top-right", "vertical", false, {4, 2, 0, 5, 3, 1}},
        {"top-right", "vertical", true, {4, 3, 0, 5, 2, 1}},
        {"bottom-left", "horizontal", false, {3, 4, 5, 0, 1, 2}},
        {"bottom-left", "horizontal", true, {5, 4, 3, 0, 1, 2}},
        {"bottom-left", "vertical", false, {1, 3, 5, 0, 2, 4}},
        {"bottom-left", "vertical", true, {1, 2, 5, 0, 3, 4}},
        {"bottom-right", "horizontal", false, {5, 4, 3, 2, 1, 0}},
        {"bottom-right", "horizontal", true, {3, 4, 5, 2, 1, 0}},
        {"bottom-right", "vertical", false, {5, 3, 1, 4, 2, 0}},
        {"bottom-right", "vertical", true, {5, 2, 1, 4, 3, 0}},
    };
    const std::vector<std::uint8_t> channels = NumberedPixels(6);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.direction + (c.zigzag ? " zigzag" : ""));
        const TChannelLayout layout =
            Parse(std::string(R"({"matrices": [{"cols": 3, "rows": 2, "start": ")") + c.start +
                  R"(", "direction": ")" + c.direction + R"(", "zigzag": )" +
                  (c.zigzag ? "true" : "false") + "}]}");
        // Checked first because a swapped width and height would make the cell list below
        // meaningless.
        ASSERT_EQ(layout.Cols(), 3);
        ASSERT_EQ(layout.Rows(), 2);
        EXPECT_EQ(PixelsShown(Cells(layout, channels)), c.cells);
    }
}

TEST(ChannelLayout, ReadsTheChannelsOfACellInItsOrder) {
    const std::vector<std::uint8_t> channels = {10, 20, 30, 40, 50, 60};
    // The letters name the colour each channel feeds, in channel order. With GBR, 10 goes to
    // green, 20 to blue and 30 to red, hence MakeColor(30, 10, 20). GBR and BRG are the two that
    // show a mapping applied backwards, since each is the inverse of the other.
    const struct {
        TColorOrder order;
        TColor first;
    } cases[] = {
        {TColorOrder::RGB, MakeColor(10, 20, 30)}, {TColorOrder::RBG, MakeColor(10, 30, 20)},
        {TColorOrder::GRB, MakeColor(20, 10, 30)}, {TColorOrder::GBR, MakeColor(30, 10, 20)},
        {TColorOrder::BRG, MakeColor(20, 30, 10)}, {TColorOrder::BGR, MakeColor(30, 20, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ColorOrderName(c.order)));
        const std::vector<TColor> cells = Cells(TChannelLayout::Grid(2, 1, c.order), channels);
        // The first cell is checked against a colour worked out by hand. Comparing all cells with
        // those of the parsed layout then ties the name in the file to the same order.
        EXPECT_EQ(cells[0], c.first);
        // The same order from a file.
        const TChannelLayout read = Parse(R"({"matrices": [{"cols": 2, "rows": 1, "order": ")" +
                                          std::string(ColorOrderName(c.order)) + R"("}]})");
        EXPECT_EQ(Cells(read, channels), cells);
    }
}

TEST(ChannelLayout, PlacesMatricesSideBySideOrWhereTheySay) {
    // Pixels 0-3 in a 2 x 2 at the left, 4-5 beside it one row lower, 10-11 at (0, 3).
    const TChannelLayout layout = Parse(R"({"matrices": [
        {"cols": 2, "rows": 2},
        {"first_channel": 12, "cols": 1, "rows": 2, "y": 1},
        {"first_channel": 30, "cols": 2, "rows": 1, "x": 0, "y": 3}]})");
    // The second matrix gives no x and lands right of the first, at column 2; its y of 1 is kept.
    // The grid grows to hold what was placed: three columns, and four rows because the last matrix
    // sits on row 3.
    EXPECT_EQ(layout.Cols(), 3);
    EXPECT_EQ(layout.Rows(), 4);
    // The end of the highest channel range, 30 + 2 * 3, and not the sum of the three matrices,
    // which would be 24. Channels 18 to 29 belong to no matrix but still have to be present in a
    // frame.
    EXPECT_EQ(layout.ChannelsUsed(), 36u);
    EXPECT_EQ(layout.Describe(), "3 matrices, 3 x 4 cells");
    // Channel 12 is the start of pixel 4 and channel 30 that of pixel 10. Cells that no matrix
    // covers are black, shown as -1.
    const std::vector<int> expected = {0,  1,  -1,  //
                                       2,  3,  4,   //
                                       -1, -1, 5,   //
                                       10, 11, -1};
    EXPECT_EQ(PixelsShown(Cells(layout, NumberedPixels(12))), expected);
}

TEST(ChannelLayout, LaterMatricesCoverEarlierOnesAndMissingChannelsAreDark) {
    const TChannelLayout layout = Parse(R"({"matrices": [
        {"cols": 3, "rows": 1}, {"first_channel": 9, "cols": 1, "rows": 1, "x": 1}]})");
    EXPECT_EQ(layout.Cols(), 3);
    // Channel 9 is the start of pixel 3, which replaces pixel 1 in the middle cell. The second
    // matrix lies inside the first, so the grid stays three cells wide.
    EXPECT_EQ(PixelsShown(Cells(layout, NumberedPixels(4))), (std::vector<int>{0, 3, 2}));
    // A frame shorter than the layout: whole cells past it are black, a cut cell keeps the
    // channels it has.
    const std::vector<std::uint8_t> short_frame = {1, 2, 3, 4};
    EXPECT_EQ(Cells(TChannelLayout::Grid(3, 1), short_frame),
              (std::vector<TColor>{MakeColor(1, 2, 3), MakeColor(4, 0, 0), 0}));
}

TEST(ChannelLayout, NearSquareHoldsEveryWholeCell) {
    // Channels left over after the last full group of three get no cell. The width is the smallest
    // whose square holds the cells, and the rows are as few as then suffice: 512 channels are 170
    // cells, 13 * 13 = 169 is one short, so 14 columns and 13 rows. With no whole cell the grid is
    // still 1 x 1.
    const struct {
        std::uint32_t channels;
        std::int32_t cols, rows;
    } cases[] = {{0, 1, 1},
                 {2, 1, 1},
                 {3, 1, 1},
                 {12, 2, 2},
                 {15, 3, 2},
                 {27, 3, 3},
                 {30, 4, 3},
                 {48, 4, 4},
                 {512, 14, 13},
                 {510 * 4, 27, 26},
                 {3 * 1000000, 1000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        const TChannelLayout layout = TChannelLayout::NearSquare(c.channels);
        EXPECT_EQ(layout.Cols(), c.cols);
        EXPECT_EQ(layout.Rows(), c.rows);
        EXPECT_GE(std::int64_t(layout.Cols()) * layout.Rows(),
                  std::max<std::int64_t>(1, c.channels / 3));
    }
    // About 1.4 billion cells, far above the 4,194,304 that can be drawn, so it must be refused
    // rather than overflow or allocate.
    EXPECT_THROW(TChannelLayout::NearSquare(UINT32_MAX), LayoutError);
}

TEST(ChannelLayout, NamesTheMatrixAndFieldThatIsWrong) {
    // Matrices are counted from 1. A syntax error gives line and column, while a wrong field gives
    // the matrix, the field and the value found. The last two cases sit just over the limits: a
    // matrix at column 65535 with two columns would need cell 65536, and 4096 * 1025 is one row
    // more than the 4096 * 1024 cells allowed.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"matrices": [)", "line 1, column 14: unterminated array"},
        {"{\n  \"matrices\": [\n    {\"cols\": 2,, \"rows\": 1}]}", "line 3, column 16: "},
        {R"([])", "the file must hold an object with a list \"matrices\""},
        {R"({"matrices": {}})", "the file must hold an object with a list \"matrices\""},
        {R"({"matrices": [], "grid": 1})", "unknown field \"grid\""},
        {R"({"matrices": []})", "\"matrices\" is empty"},
        {R"({"matrices": [3]})", "matrix 1 is not an object"},
        {R"({"matrices": [{"cols": 2, "rows": 2}, {"rows": 2}]})", "matrix 2: \"cols\" is missing"},
        {R"({"matrices": [{"cols": 2, "rows": 2, "colour": 1}]})",
         "matrix 1: unknown field \"colour\""},
        {R"({"matrices": [{"cols": 0, "rows": 2}]})",
         "matrix 1: \"cols\" must be a whole number from 1 to 65535, not 0"},
        {R"({"matrices": [{"cols": 2, "rows": 2.5}]})",
         "matrix 1: \"rows\" must be a whole number from 1 to 65535, not 2.5"},
        {R"({"matrices": [{"cols": 2, "rows": 2, "first_channel": -3}]})",
         "matrix 1: \"first_channel\" must be a whole number from 0 to 2147483647, not -3"},
        {R"({"matrices": [{"cols": 2, "rows": 2, "first_channel": "0"}]})",
         "matrix 1: \"first_channel\" must be a whole number from 0 to 2147483647, not \"0\""},
        {R"({"matrices": [{"cols": 2, "rows": 2, "start": "top"}]})",
         "matrix 1: \"start\" must be top-left, top-right, bottom-left or bottom-right, not "
         "\"top\""},
        {R"({"matrices": [{"cols": 2, "rows": 2, "direction": 1}]})",
         "matrix 1: \"direction\" must be horizontal or vertical, not 1"},
        {R"({"matrices": [{"cols": 2, "rows": 2, "zigzag": "yes"}]})",
         "matrix 1: \"zigzag\" must be true or false, not \"yes\""},
        {R"({"matrices": [{"cols": 2, "rows": 2, "order": "RGBW"}]})",
         "matrix 1: \"order\" \"RGBW\" is not RGB, RBG, GRB, GBR, BRG or BGR"},
        {R"({"matrices": [{"cols": 2, "rows": 2, "x": 65536}]})",
         "matrix 1: \"x\" must be a whole number from 0 to 65535, not 65536"},
        {R"({"matrices": [{"cols": 65535, "rows": 1}, {"cols": 2, "rows": 1}]})",
         "matrix 2: placed at 65535, 0 it reaches past cell 65,535"},
        {R"({"matrices": [{"cols": 4096, "rows": 1025}]})",
         "the layout has 4,198,400 cells, at most 4,194,304 can be drawn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The text must begin with the expected message, so a case that names a matrix also proves
        // that nothing stands before it; text parsed from memory has no file name to show.
        EXPECT_EQ(ErrorOf(c.json).rfind(c.message, 0), 0u) << ErrorOf(c.json);
    }
}

TEST(ChannelLayout, FileErrorsNameTheFile) {
    const std::string path = testing::TempDir() + "/bad_layout.json";
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before FromFile opens it.
    std::ofstream(path) << R"({"matrices": [{"cols": 2}]})";
    try {
        TChannelLayout::FromFile(path);
        FAIL() << "accepted";
    } catch (const LayoutError& e) {
        EXPECT_EQ(ErrorText(e, Language::English), path + ": matrix 1: \"rows\" is missing");
    }
    // A file that cannot be opened is a FileError, kept apart from the LayoutError for a file
    // whose content is wrong.
    EXPECT_THROW(TChannelLayout::FromFile(path + ".none"), FileError);
    std::filesystem::remove(path);
}

TEST(ChannelLayout, ReadsGridAndCellSizes) {
    // Both numbers must be from 1 to 65535 with one x of either case between them. Signs, blanks
    // and further parts make the text invalid, and the result is then empty rather than an
    // exception.
    const struct {
        const char* text;
        std::optional<std::pair<std::int32_t, std::int32_t>> size;
    } cases[] = {
        {"32x8", std::pair{32, 8}}, {"1X1", std::pair{1, 1}},  {"65535x2", std::pair{65535, 2}},
        {"0x8", std::nullopt},      {"65536x1", std::nullopt}, {"32", std::nullopt},
        {"x8", std::nullopt},       {"32x", std::nullopt},     {"32x8x2", std::nullopt},
        {"-3x8", std::nullopt},     {" 3x8", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseGridSize(c.text), c.size);
    }
    // Unlike a grid size, a single number is enough here and means a square cell, so "8" is 8 by
    // 8. The limit is lower too: 1024 passes and 1025 does not.
    const struct {
        const char* text;
        std::optional<std::pair<std::int32_t, std::int32_t>> size;
    } cells[] = {
        {"8", std::pair{8, 8}}, {"12x4", std::pair{12, 4}}, {"1024", std::pair{1024, 1024}},
        {"1025", std::nullopt}, {"0", std::nullopt},        {"4x", std::nullopt},
        {"", std::nullopt}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseCellSize(c.text), c.size);
    }
}

}  // namespace
}  // namespace np
