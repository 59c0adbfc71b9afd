/*
 * Checks how cells become output bytes through TChannelMap. The settings choose a range of cells,
 * a channel order, a brightness and a gamma; Map then writes three bytes per used cell into the
 * caller's buffer, passing values through the same table that Level reads. Map is given a bare
 * pointer, so callers size the buffer with ChannelCount first, and the tests put marker bytes
 * behind it to catch an overrun.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/errors.h"
#include "output/channel_map.h"

namespace np {
namespace {

// Names are matched without regard to case, as "rbg" and "bgr" show. Empty, short, long, repeating
// and unknown names yield no order.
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
    for (const char* bad : {"", "RG", "RGBW", "RRG", "XYZ"}) EXPECT_FALSE(ParseColorOrder(bad));
}

TEST(ChannelMap, RunsOfCellsKeepOrderAndChannelsAtEveryBrightness) {
    // Seven cells: a run of four and a rest of three, at full brightness (the cells' own bytes)
    // and dimmed (through the table).
    std::vector<TColor> cells;
    for (int i = 0; i < 7; ++i) cells.push_back(MakeColor(10 + i, 100 + i, 200 + i));
    for (const char* name : {"RGB", "RBG", "GRB", "GBR", "BRG", "BGR"})
        for (int brightness : {100, 50}) {
            TChannelMap map({.order = *ParseColorOrder(name), .brightness = brightness});
            // Two marker bytes follow the 21 channel bytes. The check at out[21] fails if the run
            // or its rest writes too far.
            std::vector<std::uint8_t> out(map.ChannelCount(7) + 2, 0xEE);
            map.Map(cells, out.data());
            for (int i = 0; i < 7; ++i)
                for (int k = 0; k < 3; ++k) {
                    const char ch = name[k];
                    const std::uint8_t v = ch == 'R'   ? RedOf(cells[i])
                                           : ch == 'G' ? GreenOf(cells[i])
                                                       : BlueOf(cells[i]);
                    // Compares with Level, so this test covers order and position; the actual
                    // dimmed values are pinned in the table test below.
                    EXPECT_EQ(out[3 * i + k], map.Level(v))
                        << name << " " << brightness << " " << i;
                }
            EXPECT_EQ(out[21], 0xEE) << "wrote past its channels";
        }
}

// A count of -1 means up to the end. The range is clipped to the frame: first 8 with count 5
// leaves 2 of 10 cells, and a first cell at or past the end leaves 0.
TEST(ChannelMap, FirstCellCountAndFrameEnd) {
    std::vector<TColor> cells;
    for (int i = 0; i < 10; ++i) cells.push_back(MakeColor(i, 100 + i, 200 + i));
    const struct {
        std::int32_t first, count, used;
    } cases[] = {{0, -1, 10}, {3, -1, 7}, {3, 4, 4}, {8, 5, 2}, {10, -1, 0}, {12, 3, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        TChannelMap map({.first_cell = c.first, .cell_count = c.count});
        ASSERT_EQ(map.CellsUsed(10), c.used) << c.first << " " << c.count;
        std::vector<std::uint8_t> out(map.ChannelCount(10) + 1, 0xEE);
        map.Map(cells, out.data());
        // In the default order the first byte is red, which holds the cell's index.
        for (int i = 0; i < c.used; ++i) EXPECT_EQ(out[3 * i], c.first + i) << c.first;
        EXPECT_EQ(out.back(), 0xEE) << "wrote past its channels";
    }
}

TEST(ChannelMap, BrightnessAndGammaThroughOneTable) {
    TChannelMap full;
    EXPECT_EQ(full.Level(0), 0);
    EXPECT_EQ(full.Level(128), 128);
    EXPECT_EQ(full.Level(255), 255);
    TChannelMap dim({.brightness = 50});
    // 255 at 50 percent is 127.5, which rounds up to 128.
    EXPECT_EQ(dim.Level(255), 128);
    EXPECT_EQ(dim.Level(100), 50);
    TChannelMap off({.brightness = 0});
    EXPECT_EQ(off.Level(255), 0);
    TChannelMap gamma({.gamma = 2.2});
    EXPECT_EQ(gamma.Level(255), 255);
    EXPECT_EQ(gamma.Level(128), 56);  // (128/255)^2.2 · 255
    EXPECT_EQ(gamma.Level(0), 0);

    // The constructor itself refuses bad settings. The values sit just outside the limits: -1 is a
    // valid cell_count, so -2 is the first bad one.
    for (const TChannelMapSettings bad :
         {TChannelMapSettings{.first_cell = -1}, TChannelMapSettings{.cell_count = -2},
          TChannelMapSettings{.brightness = 101}, TChannelMapSettings{.brightness = -1},
          TChannelMapSettings{.gamma = 0}, TChannelMapSettings{.gamma = -1}})
        EXPECT_THROW(TChannelMap{bad}, RangeError);
}

}  // namespace
}  // namespace np
