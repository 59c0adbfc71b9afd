// Layout arithmetic and the open dispatch rules.
#include <gtest/gtest.h>

#include "app/layout.h"
#include "core/errors.h"

namespace np {
namespace {

TEST(LayoutContent, GrowsTheWindowOrCentresTheContent) {
    const struct {
        const char* name;
        QSize content, panel2;
        QRect want;
        std::optional<int> width, height;
    } cases[] = {
        {"600 x 400 scene in the start window",
         {600, 400},
         {486, 316},
         {25, 10, 600, 400},
         650,
         559},
        {"49 x 49 grid in the start window", {49, 49}, {486, 316}, {218, 133, 49, 49}, {}, {}},
        {"49 x 49 grid after Play", {49, 49}, {520, 191}, {235, 71, 49, 49}, {}, {}},
        {"exactly fitting with margins", {436, 266}, {486, 316}, {25, 25, 436, 266}, {}, {}},
        {"one pixel too wide", {437, 10}, {486, 316}, {25, 153, 437, 10}, 487, {}},
        {"one pixel too tall", {10, 267}, {486, 316}, {238, 10, 10, 267}, {}, 85 + 24 + 317},
        {"odd remainder truncates", {50, 51}, {101, 102}, {25, 25, 50, 51}, {}, {}},
        {"empty grid", {0, 0}, {486, 316}, {243, 158, 0, 0}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TContentLayout got = LayoutContent(c.content, c.panel2);
        EXPECT_EQ(got.content, c.want);
        EXPECT_EQ(got.window_width, c.width);
        EXPECT_EQ(got.window_height, c.height);
    }
}

TEST(LayoutContent, OverflowIsAnError) {
    EXPECT_THROW(LayoutContent({0x7FFFFFF0, 10}, {486, 316}), IntegerOverflowError);
}

TEST(LayoutFullScreen, CentresTheContentWithTheIconBelowItsRightEnd) {
    const TFullScreenLayout got = LayoutFullScreen({1280, 800}, {359, 239});
    EXPECT_EQ(got.content, QRect(460, 280, 359, 239));
    // Right edge 819, bottom edge 519: the icon's left is 819 - 35 + 15, its top 519 + 20.
    EXPECT_EQ(got.image2, QRect(799, 539, 35, 30));
}

TEST(CentreOnScreen, TruncatesTowardZero) {
    EXPECT_EQ(CentreOnScreen({1280, 800}, {520, 398}), QPoint(380, 201));
    EXPECT_EQ(CentreOnScreen({1281, 801}, {520, 398}), QPoint(380, 201));
    EXPECT_EQ(CentreOnScreen({800, 600}, {1049, 758}), QPoint(-124, -79));
}

TEST(FileKind, LowerCaseSubstringTestsInOrder) {
    const struct {
        const char* name;
        TFileKind kind;
    } cases[] = {
        {"C:\\Shows\\A.PXA", TFileKind::Scene}, {"x.pxg.bak", TFileKind::Grid},
        {"show.avi.pxa", TFileKind::Video},     {"clip.AVI", TFileKind::Video},
        {"notes.txt", TFileKind::Grid},         {"a.pxa.pxg", TFileKind::Scene},
        {"/tmp/demo.pxg", TFileKind::Grid},
    };
    for (const auto& c : cases) EXPECT_EQ(FileKindOf(QString::fromUtf8(c.name)), c.kind) << c.name;
}

TEST(FileKind, CommandLineOpensOnlyScenesAndGrids) {
    const struct {
        const char* argument;
        bool opens;
    } cases[] = {
        {"C:\\Shows\\A.PXA", true}, {"x.pxg.bak", true},  {"clip.avi", false},
        {"show.avi.pxa", true},     {"notes.txt", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandLineOpens(QString::fromUtf8(c.argument)), c.opens) << c.argument;
}

}  // namespace
}  // namespace np
