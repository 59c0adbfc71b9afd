/*
 * Checks the steps between a frame of lamp colours and the channel bytes an output sends, and the
 * patterns used to test the lamps. The channel map picks cells, orders their channels and passes
 * each level through a brightness and gamma table. The channel space functions decide where each
 * output starts in a shared run of channels and where it ends. The test patterns build whole
 * frames of colours from a step number, for all outputs or just one. Tests share no state: each
 * builds its own settings and compares with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/errors.h"
#include "output/channel_map.h"
#include "output/channel_space.h"
#include "output/test_pattern.h"

namespace np {
namespace {

// The letter at position k names the colour that goes out as channel k, and upper or lower case
// makes no difference. Three different levels make each of the six orders give its own bytes.
TEST(ChannelMap, ColourOrdersTakeTheNamedChannels) {
    const TColor cell = MakeColor(0x11, 0x22, 0x33);  // r, g, b
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"RGB", {0x11, 0x22, 0x33}}, {"rbg", {0x11, 0x33, 0x22}}, {"GRB", {0x22, 0x11, 0x33}},
        {"GBR", {0x22, 0x33, 0x11}}, {"BRG", {0x33, 0x11, 0x22}}, {"bgr", {0x33, 0x22, 0x11}},
    };
    for (const auto& c : cases) {
        const auto order = ParseColorOrder(c.name);
        ASSERT_TRUE(order) << c.name;
        TChannelMap map({.order = *order});
        std::vector<std::uint8_t> out(3);
        map.Map(std::span(&cell, 1), out.data());
        EXPECT_EQ(out, c.bytes) << c.name;
    }
    // Exactly one each of R, G and B is accepted: too few letters, a fourth one, a repeat or a
    // foreign letter all give no order.
    for (const char* bad : {"", "RG", "RGBW", "RRG", "XYZ"}) EXPECT_FALSE(ParseColorOrder(bad));
}

TEST(ChannelMap, RunsOfCellsKeepOrderAndChannelsAtEveryBrightness) {
    // Seven cells: a run of four and a rest of three, at full brightness (the cells' own bytes)
    // and dimmed (through the table).
    std::vector<TColor> cells;
    // The three channels stay in separate ranges (10 to 16, 100 to 106, 200 to 206), so a byte
    // from the wrong channel or cell cannot pass as the right one.
    for (int i = 0; i < 7; ++i) cells.push_back(MakeColor(10 + i, 100 + i, 200 + i));
    for (const char* name : {"RGB", "RBG", "GRB", "GBR", "BRG", "BGR"})
        for (int brightness : {100, 50}) {
            TChannelMap map({.order = *ParseColorOrder(name), .brightness = brightness});
            // Room for two bytes beyond the 21 needed, set to 0xEE, which lies above every level
            // used here, so a write past the last cell shows at index 21.
            std::vector<std::uint8_t> out(map.ChannelCount(7) + 2, 0xEE);
            map.Map(cells, out.data());
            for (int i = 0; i < 7; ++i)
                for (int k = 0; k < 3; ++k) {
                    const char ch = name[k];
                    const std::uint8_t v = ch == 'R'   ? RedOf(cells[i])
                                           : ch == 'G' ? GreenOf(cells[i])
                                                       : BlueOf(cells[i]);
                    // Comparing with Level keeps this test to order and position; the values Level
                    // gives are tested on their own below.
                    EXPECT_EQ(out[3 * i + k], map.Level(v))
                        << name << " " << brightness << " " << i;
                }
            EXPECT_EQ(out[21], 0xEE) << "wrote past its channels";
        }
}

// A count of -1 runs to the frame's end, and a larger count than what is left is cut: first 8,
// count 5 of 10 cells uses 2. Starting at or past the end uses none and is not an error.
TEST(ChannelMap, FirstCellCountAndFrameEnd) {
    std::vector<TColor> cells;
    // Red holds the cell's index, so every third output byte tells which cell it came from.
    for (int i = 0; i < 10; ++i) cells.push_back(MakeColor(i, 100 + i, 200 + i));
    const struct {
        std::int32_t first, count, used;
    } cases[] = {{0, -1, 10}, {3, -1, 7}, {3, 4, 4}, {8, 5, 2}, {10, -1, 0}, {12, 3, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        TChannelMap map({.first_cell = c.first, .cell_count = c.count});
        ASSERT_EQ(map.CellsUsed(10), c.used) << c.first << " " << c.count;
        // One guard byte at the back; when no cells are used it is the whole buffer and must stay
        // untouched.
        std::vector<std::uint8_t> out(map.ChannelCount(10) + 1, 0xEE);
        map.Map(cells, out.data());
        for (int i = 0; i < c.used; ++i) EXPECT_EQ(out[3 * i], c.first + i) << c.first;
        EXPECT_EQ(out.back(), 0xEE) << "wrote past its channels";
    }
}

// Levels round to the nearest: 255 at 50 percent is 127.5 and becomes 128. Gamma bends only the
// middle and leaves 0 and 255 where they are, so black stays black and full stays full.
TEST(ChannelMap, BrightnessAndGammaThroughOneTable) {
    TChannelMap full;
    EXPECT_EQ(full.Level(0), 0);
    EXPECT_EQ(full.Level(128), 128);
    EXPECT_EQ(full.Level(255), 255);
    TChannelMap dim({.brightness = 50});
    EXPECT_EQ(dim.Level(255), 128);
    EXPECT_EQ(dim.Level(100), 50);
    TChannelMap off({.brightness = 0});
    EXPECT_EQ(off.Level(255), 0);
    TChannelMap gamma({.gamma = 2.2});
    EXPECT_EQ(gamma.Level(255), 255);
    EXPECT_EQ(gamma.Level(128), 56);  // (128/255)^2.2 · 255
    EXPECT_EQ(gamma.Level(0), 0);

    // Bad settings are refused when the map is made, so Map never meets them. -1 is a valid
    // cell_count, which makes -2 the first bad one, and a gamma of 0 would raise any level to the
    // power 0, which is full.
    for (const TChannelMapSettings bad :
         {TChannelMapSettings{.first_cell = -1}, TChannelMapSettings{.cell_count = -2},
          TChannelMapSettings{.brightness = 101}, TChannelMapSettings{.brightness = -1},
          TChannelMapSettings{.gamma = 0}, TChannelMapSettings{.gamma = -1}})
        EXPECT_THROW(TChannelMap{bad}, RangeError);
}

// E1.31 counts universes from 1 and Art-Net from 0, so universe 3 of 510 starts at 2 × 510 = 1020,
// while Art-Net universe 2 of 300 starts at 600. DDP has no universe and starts at 0. An explicit
// first_channel overrides all of this.
TEST(ChannelSpace, EachOutputLiesWhereItsProtocolOrFirstChannelPutsIt) {
    auto output = [](TLampProtocol protocol, std::int32_t universe, std::int32_t per,
                     std::optional<std::uint32_t> first = std::nullopt) {
        TOutputSettings s;
        s.protocol = protocol;
        s.universe = universe;
        s.channels_per_universe = per;
        s.first_channel = first;
        return s;
    };
    const struct {
        TOutputSettings output;
        std::uint64_t first;
        // Names the setting that decided the position, and is empty when none did.
        const char* field;
    } cases[] = {
        {output(TLampProtocol::E131, 1, 510), 0, "universe"},
        {output(TLampProtocol::E131, 3, 510), 1020, "universe"},
        {output(TLampProtocol::E131, 63999, 510), 63998ull * 510, "universe"},
        {output(TLampProtocol::ArtNet, 0, 510), 0, "universe"},
        {output(TLampProtocol::ArtNet, 2, 300), 600, "universe"},
        {output(TLampProtocol::Ddp, 1, 510), 0, ""},
        {output(TLampProtocol::E131, 3, 510, 7), 7, "first_channel"},
        {output(TLampProtocol::Ddp, 1, 510, 4096), 4096, "first_channel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputFirstChannel(c.output), c.first) << DescribeOutput(c.output);
        EXPECT_EQ(OutputFirstChannelField(c.output), c.field) << DescribeOutput(c.output);
    }
}

TEST(OutputNames, TheWindowNamesAnOutputInChineseTheCommandLineInEnglish) {
    TOutputSettings multicast;
    multicast.multicast = true;
    multicast.universe = 7;
    TOutputSettings artnet;
    artnet.protocol = TLampProtocol::ArtNet;
    artnet.host = "10.0.0.5";
    // Set explicitly, so it appears after the host; the DDP output keeps the default port and its
    // name shows none.
    artnet.port = 6455;
    artnet.universe = 0;
    TOutputSettings ddp;
    ddp.protocol = TLampProtocol::Ddp;
    ddp.host = "lamp.local";
    const struct {
        // Refers to the outputs declared above, which outlive the table.
        const TOutputSettings& output;
        const char* english;
        const char* chinese;
    } cases[] = {
        {multicast, "E1.31 multicast universe 7", "E1.31 组播 域7"},
        {artnet, "Art-Net 10.0.0.5:6455 universe 0", "Art-Net 10.0.0.5:6455 域0"},
        {ddp, "DDP lamp.local", "DDP lamp.local"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescribeOutput(c.output), c.english);
        // Without a language argument the text is English. Only the words change, so the DDP name,
        // which has none to translate, is the same in both.
        EXPECT_EQ(DescribeOutput(c.output, Language::Chinese), c.chinese);
    }
}

TEST(ChannelSpace, AnOutputRunsToItsRangeTheNextOutputOrItsCells) {
    // Protocol and channels per universe stay at their defaults, which put universe 5 at 4 × 510 =
    // 2040 in the cases below.
    auto e131 = [](std::int32_t universe, std::int32_t cell_count = -1) {
        TOutputSettings s;
        s.universe = universe;
        s.map.cell_count = cell_count;
        return s;
    };
    TOutputSettings ddp;
    ddp.protocol = TLampProtocol::Ddp;
    const struct {
        const char* what;
        std::vector<TOutputSettings> outputs;
        std::uint64_t space;
        // Each run is {first channel, count}, listed in the order of the outputs, not by position.
        // With no ranges the whole space counts as one. An output that gets nothing keeps its
        // first channel with a count of 0, so the results still line up with the outputs.
        std::vector<TChannelRun> ranges, runs;
    } cases[] = {
        {"one output takes the whole space", {e131(1)}, 3000, {}, {{0, 3000}}},
        {"the next output further on ends the one before",
         {e131(5), e131(1)},
         3000,
         {},
         {{2040, 960}, {0, 2040}}},
        {"outputs at the same channel each take it all", {ddp, ddp}, 900, {}, {{0, 900}, {0, 900}}},
        {"a sparse file: each output its range",
         {e131(1), e131(5)},
         2340,
         {{0, 30}, {2040, 300}},
         {{0, 30}, {2040, 300}}},
        {"an output inside a range runs to its end", {e131(2)}, 1000, {{0, 1000}}, {{510, 490}}},
        {"cell_count cuts it to whole lamps", {e131(1, 10)}, 3000, {}, {{0, 30}}},
        {"cell_count never reaches past the range",
         {e131(1, 100)},
         2100,
         {{0, 30}, {2040, 60}},
         {{0, 30}}},
        {"between ranges there is nothing", {e131(2)}, 2100, {{0, 30}, {2040, 60}}, {{510, 0}}},
        {"past the space there is nothing", {e131(9)}, 3000, {}, {{4080, 0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputChannelRuns(c.outputs, c.space, c.ranges), c.runs) << c.what;
}

TEST(ChannelMap, ChannelsTakenAsTheyAreAreReorderedInThreesOnlyWhenAsked) {
    const std::vector<std::uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<std::uint8_t> out(in.size());
    TChannelMap().MapChannels(in.data(), in.size(), out.data());
    EXPECT_EQ(out, in);
    TChannelMap(TChannelMapSettings{.order = TColorOrder::BGR})
        .MapChannels(in.data(), in.size(), out.data());
    // Two whole threes are reversed; 7 and 8 do not make a third one and stay as they are.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4, 7, 8}));
    // The cell range settings are for cells: channels ignore them.
    TChannelMap(TChannelMapSettings{.order = TColorOrder::GBR, .first_cell = 5, .cell_count = 0})
        .MapChannels(in.data(), in.size(), out.data());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{2, 3, 1, 5, 6, 4, 7, 8}));
    // Source and destination are the same buffer here, so MapChannels must work in place.
    std::vector<std::uint8_t> full = {255, 128, 0, 255};
    TChannelMap(TChannelMapSettings{.brightness = 50})
        .MapChannels(full.data(), full.size(), full.data());
    EXPECT_EQ(full, (std::vector<std::uint8_t>{128, 64, 0, 128}));
}

}  // namespace
}  // namespace np

namespace np {
namespace {

// Lamp colours as the installer reads them.
constexpr TColor kBlack = 0;
TColor White(std::uint8_t v) {
    return MakeColor(v, v, v);
}

TEST(TestPatterns, LevelsRoundToTheNearestChannelValue) {
    const std::pair<int, int> levels[] = {{0, 0},    {1, 3},    {33, 84},
                                          {50, 128}, {99, 252}, {100, 255}};
    for (const auto& [level, channel] : levels) {
        const TTestPattern all({.kind = TTestPatternKind::All, .level = level}, 3);
        EXPECT_EQ(all.Frame(0), std::vector<TColor>(3, White(std::uint8_t(channel)))) << level;
    }
}

TEST(TestPatterns, EachPatternStepsThroughItsFramesAndRepeats) {
    const auto p = [](TTestPatternKind kind) {
        return TTestPattern({.kind = kind, .level = 100}, 3);
    };
    const TColor w = White(255), r = MakeColor(255, 0, 0), g = MakeColor(0, 255, 0),
                 b = MakeColor(0, 0, 255);
    const struct {
        TTestPatternKind kind;
        // The last frame of each list must equal the first, which shows the pattern repeating;
        // hence the period is one less than the list's size. Chase takes as many steps as there
        // are lamps, three here.
        std::vector<std::vector<TColor>> frames;  // from step 0 to one past the period
    } cases[] = {
        {TTestPatternKind::Off, {{0, 0, 0}, {0, 0, 0}}},
        {TTestPatternKind::All, {{w, w, w}, {w, w, w}}},
        {TTestPatternKind::Rgb, {{r, r, r}, {g, g, g}, {b, b, b}, {w, w, w}, {r, r, r}}},
        {TTestPatternKind::Chase, {{w, 0, 0}, {0, w, 0}, {0, 0, w}, {w, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(TestPatternName(c.kind)));
        const TTestPattern pattern = p(c.kind);
        EXPECT_EQ(pattern.Period(), std::int64_t(c.frames.size()) - 1);
        for (std::size_t step = 0; step < c.frames.size(); ++step)
            EXPECT_EQ(pattern.Frame(std::int64_t(step)), c.frames[step]) << "step " << step;
        EXPECT_EQ(ParseTestPattern(TestPatternName(c.kind)), c.kind);
    }
    // Pattern names must match in case, unlike colour orders.
    EXPECT_EQ(ParseTestPattern("ALL"), std::nullopt);
    // Whole steps only: 999 / 500 is 1, and step 2 begins at 1000.
    EXPECT_EQ(p(TTestPatternKind::Rgb).StepAt(999), 1);  // 500 ms a step
}

// The rarest mark wins where several apply: 100 is also a fiftieth and a tenth but shows blue, and
// 150 shows green, not red. Lamp 0 would fit every rule and gets white so that the start stands
// out.
TEST(TestPatterns, TheCountCodeMarksLampZeroAndEveryTenthFiftiethAndHundredth) {
    const TTestPattern count({.kind = TTestPatternKind::Count, .level = 100}, 260);
    const std::vector<TColor> frame = count.Frame(0);
    const TColor dim = White(32), red = MakeColor(255, 0, 0), green = MakeColor(0, 255, 0),
                 blue = MakeColor(0, 0, 255);
    const std::pair<int, TColor> lamps[] = {
        {0, White(255)}, {1, dim},     {9, dim},    {10, red},    {11, dim},
        {40, red},       {50, green},  {60, red},   {99, dim},    {100, blue},
        {110, red},      {150, green}, {200, blue}, {250, green}, {259, dim},
    };
    for (const auto& [lamp, colour] : lamps) EXPECT_EQ(frame[lamp], colour) << "lamp " << lamp;
    // At a low level the dim lamps still glow: dark means a fault.
    EXPECT_EQ(TTestPattern::CountColor(7, 5), White(2));
    // Level 0 is the one case where a dim lamp may be dark.
    EXPECT_EQ(TTestPattern::CountColor(7, 0), kBlack);
}

TEST(TestPatterns, OneOutputLightsOnlyItsLampsFromItsFirst) {
    std::vector<TOutputSettings> outputs(3);
    outputs[0].map.cell_count = 4;
    outputs[1].map.first_cell = 4;
    outputs[1].map.cell_count = 3;
    outputs[2].map.first_cell = 7;  // no count: runs to the frame's end
    // The frame grows to hold every output: the second ends at 4 + 3 = 7, so asking for 5 gives 7.
    // Asking for 12 is enough for all and stays 12.
    EXPECT_EQ(OutputsCellCount(outputs, 5), 7);
    EXPECT_EQ(OutputsCellCount(outputs, 12), 12);
    const TTestPatternSettings chase{.kind = TTestPatternKind::Chase, .level = 100};
    // The third output has no count and takes lamps 7 to 11, five steps of chase.
    EXPECT_EQ(PatternForOutputs(chase, outputs, 12, 2).Period(), 5);
    // In a frame of 7 the third output starts right at the end and has no lamps, so nothing
    // lights.
    EXPECT_EQ(PatternForOutputs(chase, outputs, 5, 2).Frame(0), std::vector<TColor>(7, kBlack));
    const TTestPattern second = PatternForOutputs(chase, outputs, 12, 1);
    EXPECT_EQ(second.Period(), 3);
    for (std::int64_t step = 0; step < 4; ++step) {
        std::vector<TColor> expected(12, kBlack);
        // The chase runs within lamps 4 to 6 and returns to 4 at step 3, while the frame keeps its
        // full 12 lamps.
        expected[4 + step % 3] = White(255);
        EXPECT_EQ(second.Frame(step), expected) << step;
    }
    // Without an output index the chase crosses the whole frame, regardless of where outputs begin
    // and end.
    const TTestPattern every = PatternForOutputs(chase, outputs, 12);
    EXPECT_EQ(every.Period(), 12);
    EXPECT_EQ(every.Frame(11)[11], White(255));
    EXPECT_THROW(PatternForOutputs(chase, outputs, 12, 3), RangeError);
}

TEST(TestPatterns, ValuesOutsideTheirBoundsAreRefused) {
    // Each value is one step outside its limits, so levels 0 to 100 and intervals 20 to 10000 ms
    // are the accepted range.
    const TTestPatternSettings bad[] = {
        {.level = -1}, {.level = 101}, {.interval_ms = 19}, {.interval_ms = 10001}};
    for (const auto& s : bad) EXPECT_THROW(TTestPattern(s, 10), RangeError);
    EXPECT_THROW(TTestPattern({}, 10, 11), RangeError);
    // The start is fine but 4 + 7 = 11 passes the 10 lamps.
    EXPECT_THROW(TTestPattern({}, 10, 4, 7), RangeError);
    // An empty range at the very end is allowed. Chase is the telling kind here: its period
    // elsewhere equals its number of lamps, which is now 0, and it must still give a dark frame.
    EXPECT_EQ(TTestPattern({.kind = TTestPatternKind::Chase}, 10, 10, 0).Frame(0),
              std::vector<TColor>(10, kBlack));
}

}  // namespace
}  // namespace np
