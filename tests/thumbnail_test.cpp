// The file manager's thumbnail: which frame it shows and how it is drawn.
#include "show/thumbnail.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/errors.h"
#include "show/grid_file.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"

namespace np {
namespace {

// A grid show of one colour a frame: frame f lit at `levels[f]` (grey), 3 x 4 cells of 5 pixels.
std::vector<std::uint8_t> GreyShow(const std::vector<std::uint8_t>& levels) {
    GridShow show;
    show.frames = ColorFrameStore(std::int32_t(levels.size()), 3, 4);
    show.cell_width = show.cell_height = 5;
    for (std::int32_t f = 0; f < std::int32_t(levels.size()); ++f)
        for (std::int32_t r = 0; r < 3; ++r)
            for (std::int32_t c = 0; c < 4; ++c)
                show.frames.At(f, r, c) = MakeColor(levels[f], levels[f], levels[f]);
    return WriteGridFile(show);
}

TEST(Thumbnail, SamplesTheMiddlesOfEightParts) {
    const struct {
        std::int32_t frames;
        std::vector<std::int32_t> samples;
    } cases[] = {
        {0, {}},
        {1, {0}},
        {3, {0, 1, 2}},
        {16, {1, 3, 5, 7, 9, 11, 13, 15}},
        {100, {6, 18, 31, 43, 56, 68, 81, 93}},
        {2000000000,
         {125000000, 375000000, 625000000, 875000000, 1125000000, 1375000000, 1625000000,
          1875000000}},
    };
    for (const auto& c : cases) EXPECT_EQ(ThumbnailSamples(c.frames), c.samples) << c.frames;
}

TEST(Thumbnail, TakesTheBrightestSampleWhicheverWayTheShowIsRead) {
    // A show that is dark a third of the way in, brightest late, as a fade in and out.
    std::vector<std::uint8_t> fade(100, 0);
    fade[43] = 60;
    fade[81] = 200;
    fade[82] = 255;                          // not a sample: never looked at
    std::vector<std::uint8_t> flat(10, 90);  // equals: the earliest sample
    std::vector<std::uint8_t> single{40};
    const struct {
        const char* name;
        std::vector<std::uint8_t> levels;
        std::int32_t frame;
    } cases[] = {{"fade", fade, 81}, {"flat", flat, 0}, {"one frame", single, 0}};
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = GreyShow(c.levels);
        EXPECT_EQ(BrightestGridFrame(file), c.frame);
        TShowDocument whole;
        whole.ReadGridBytes(file);
        EXPECT_EQ(BrightestFrame(whole), c.frame);
        // The file manager's path: the picture is that frame's, cells and gaps.
        const QImage picture = FileThumbnail(dir.Write("show.pxg", file), 256);
        ASSERT_EQ(picture.size(), QSize(2 * 23, 2 * 17));
        const int level = c.levels[std::size_t(c.frame)];
        EXPECT_EQ(picture.pixel(1, 1), qRgb(level, level, level));
        EXPECT_EQ(picture.pixel(2 * 5, 1), qRgb(0, 0, 0)) << "the gap between cells";
    }
}

TEST(Thumbnail, RefusesWhatHasNothingToShow) {
    test::TempDir dir;
    EXPECT_THROW(FileThumbnail(dir.Write("empty.pxg", GreyShow({})), 64), Error);
    EXPECT_THROW(FileThumbnail(dir.Write("junk.pxg", {1, 2, 3, 4}), 64), Error);
    TShowDocument document;
    document.ReadGridBytes(GreyShow({10}));
    EXPECT_THROW(ShowThumbnail(document, 0, 0), Error);
}

}  // namespace
}  // namespace np
