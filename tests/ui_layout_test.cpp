// Layout arithmetic and the open dispatch rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "app/layout.h"
#include "app/player_memory.h"
#include "app/window_fit.h"
#include "core/errors.h"

namespace np {
namespace {

// The margins of 25 on both sides decide whether the window grows: 600 + 50 = 650 exceeds 486, so
// a new width comes back, and the height becomes 85 + 24 + 400 + 50 = 559. Where the content and
// its margins fit, it is centred instead.
TEST(LayoutContent, GrowsTheWindowOrCentresTheContent) {
    const struct {
        const char* name;
        QSize content, panel2;
        QRect want;
        // Each direction is decided on its own. An unset value means the window keeps that
        // dimension, so 437 x 10 asks for a width of 487 and no height.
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
        // Centring uses integer division: (486 - 49) / 2 gives 218 and (316 - 49) / 2 gives 133.
        // Content that makes the window taller starts at 10 from the top, not at 25.
        const TContentLayout got = LayoutContent(c.content, c.panel2);
        EXPECT_EQ(got.content, c.want);
        EXPECT_EQ(got.window_width, c.width);
        EXPECT_EQ(got.window_height, c.height);
    }
}

TEST(LayoutContent, OverflowIsAnError) {
    // 0x7FFFFFF0 is only 15 below the largest 32-bit int, so adding the margins of 50 cannot be
    // represented. The error must come as an exception, not as a wrapped, negative width.
    EXPECT_THROW(LayoutContent({0x7FFFFFF0, 10}, {486, 316}), IntegerOverflowError);
}

TEST(LayoutFullScreen, CentresTheContentWithTheIconBelowItsRightEnd) {
    // Half pixels are dropped: (1280 - 359) / 2 gives 460 and (800 - 239) / 2 gives 280.
    const TFullScreenLayout got = LayoutFullScreen({1280, 800}, {359, 239});
    EXPECT_EQ(got.content, QRect(460, 280, 359, 239));
    // Right edge 819, bottom edge 519: the icon's left is 819 - 35 + 15, its top 519 + 20.
    EXPECT_EQ(got.image2, QRect(799, 539, 35, 30));
}

// The third check separates truncation from rounding down: (800 - 1049) / 2 is -124.5 and must
// become -124. A window larger than the screen therefore gets a negative corner.
TEST(CentreOnScreen, TruncatesTowardZero) {
    EXPECT_EQ(CentreOnScreen({1280, 800}, {520, 398}), QPoint(380, 201));
    EXPECT_EQ(CentreOnScreen({1281, 801}, {520, 398}), QPoint(380, 201));
    EXPECT_EQ(CentreOnScreen({800, 600}, {1049, 758}), QPoint(-124, -79));
}

// The test for avi comes before the one for pxa, so show.avi.pxa is a video and a.pxa.pxg a scene.
// A name that matches neither is taken as a grid, notes.txt included.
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

// This rule is separate from FileKindOf: show.avi.pxa opens here although its kind is Video, and
// notes.txt does not although its kind is Grid. The name must contain pxa or pxg.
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

// The window for a show: screen size and scale factor (the window works in its logical
// pixels), the show's size and whether the user sized the window → client size and picture.
TEST(WindowFit, TheWindowNeverPassesTheScreenAndThePictureScalesInside) {
    // The two panels take 85 + 24 = 109 of the window's height; what is left is the show area in
    // which the picture is placed.
    const int panels = kPanel1Height + kPanel3Height;
    const struct {
        const char* name;
        QSize screen;
        int factor;
        QSize content;
        QSize window;  // before: the size Play sets, or the user's
        bool user_sized;
        QSize want_window;
        QRect want_picture;
        double want_scale;
    } cases[] = {
        {"small grid, starting size",
         {1280, 800},
         1,
         {49, 49},
         kPlaySize,
         false,
         kPlaySize,
         {235, 71, 49, 49},
         1},
        {"scene grows the window",
         {1280, 800},
         1,
         {600, 400},
         kPlaySize,
         false,
         {650, 559},
         {25, 10, 600, 400},
         1},
        {"small grid, scale factor 2",
         {1280, 800},
         2,
         {49, 49},
         kPlaySize,
         false,
         kPlaySize,
         {235, 71, 49, 49},
         1},
        {"scene at scale factor 2: capped, shrunk to the show area",
         {1280, 800},
         2,
         {600, 400},
         kPlaySize,
         false,
         {640, 400},
         {102, 0, 436, 291},
         291.0 / 400},
        {"show larger than the screen",
         {1600, 1000},
         1,
         {1499, 999},
         kPlaySize,
         false,
         {1549, 1000},
         {106, 0, 1336, 891},
         891.0 / 999},
        {"too wide only",
         {1280, 800},
         1,
         {1400, 100},
         kPlaySize,
         false,
         {1280, 300},
         {0, 50, 1280, 91},
         1280.0 / 1400},
        {"user made it larger: whole factor with margins",
         {1280, 800},
         1,
         {49, 49},
         {800, 600},
         true,
         {800, 600},
         {179, 25, 441, 441},
         9},
        {"user made it a little larger: the content as it is",
         {1280, 800},
         1,
         {600, 400},
         {700, 520},
         true,
         {700, 520},
         {50, 5, 600, 400},
         1},
        {"user made it smaller: shrunk",
         {1280, 800},
         1,
         {600, 400},
         {330, 309},
         true,
         {330, 309},
         {15, 0, 300, 200},
         0.5},
    };
    // In the capped scene the window is 640 x 400, so the show area is 640 x 291. The scale is 291
    // / 400, the width 600 * 0.7275 truncates to 436, and the left edge is (640 - 436) / 2 = 102.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a scale factor of 2 a 1280 x 800 screen offers 640 x 400 logical pixels, the unit
        // of the other sizes in the plan.
        const QSize available = c.screen / c.factor;
        const TWindowPlan plan =
            PlanShowWindow(c.content, c.window, available, c.user_sized, panels);
        EXPECT_EQ(plan.window, c.want_window);
        EXPECT_LE(plan.window.width(), available.width());
        EXPECT_LE(plan.window.height(), available.height());
        // For the user's 800 x 600 window the show area is 800 x 491. Less the margins, 441 / 49
        // gives the factor 9, and the 441 pixel square starts at (800 - 441) / 2 = 179.
        EXPECT_EQ(plan.picture.rect, c.want_picture);
        EXPECT_NEAR(plan.picture.scale, c.want_scale, 1e-9);
        // The picture is placed relative to the show area, so the panels' height is taken off the
        // window before the containment check.
        EXPECT_TRUE(
            QRect(QPoint(0, 0), plan.window - QSize(0, panels)).contains(plan.picture.rect));
    }
}

// A centred picture needs as much space above it as below, so the icon's 20 gap and 30 height cost
// 100 pixels. For 49 x 49 on 1280 x 800, 700 / 49 gives 14.
TEST(WindowFit, FullScreenTakesTheLargestWholeFactorWithRoomForTheIcon) {
    const struct {
        QSize content, screen;
        bool original;
        QRect want;
        double scale;
    } cases[] = {
        {{640, 360}, {1600, 1000}, false, {160, 140, 1280, 720}, 2},
        {{640, 360}, {1600, 1000}, true, {480, 320, 640, 360}, 1},
        {{49, 49}, {1280, 800}, false, {297, 57, 686, 686}, 14},
        {{600, 400}, {1280, 800}, false, {340, 200, 600, 400}, 1},  // 2x leaves no room
        {{1920, 1080}, {1280, 800}, false, {0, 40, 1280, 720}, 2.0 / 3},
        {{0, 0}, {1280, 800}, false, {640, 400, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        // Content larger than the screen shrinks to the whole screen without keeping room for the
        // icon: 1920 x 1080 becomes 1280 x 720. Empty content keeps scale 1, so no division by its
        // size may decide the result.
        const TPicturePlace place = FitFullScreen(c.content, c.screen, c.original);
        EXPECT_EQ(place.rect, c.want) << c.content.width() << "x" << c.content.height();
        EXPECT_NEAR(place.scale, c.scale, 1e-9);
    }
    EXPECT_EQ(ScaleText(2), QStringLiteral("200%"));
    // The percentage is rounded, not truncated: 72.75 becomes 73%.
    EXPECT_EQ(ScaleText(291.0 / 400), QStringLiteral("73%"));
}

TEST(WindowFit, AWindowIsKeptOnTheScreen) {
    const QRect area(0, 30, 1280, 770);  // a panel above
    EXPECT_EQ(KeepOnScreen({100, 100}, {520, 300}, area), QPoint(100, 100));
    EXPECT_EQ(KeepOnScreen({100, -18}, {520, 300}, area), QPoint(100, 30));
    // The far edges limit the corner: 1280 - 520 = 760 across, and 30 + 770 - 300 = 500 down.
    EXPECT_EQ(KeepOnScreen({1000, 700}, {520, 300}, area), QPoint(760, 500));
    // A window larger than the area cannot satisfy both edges. The top left corner wins, which
    // keeps the title bar side reachable.
    EXPECT_EQ(KeepOnScreen({-50, 40}, {2000, 900}, area), QPoint(0, 30));
}

TEST(PlayerMemory, WrittenAndReadBackFromATemporaryFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("neonplay.conf"));
    TPlayerMemory memory;
    memory.open_folder = QStringLiteral("/shows/夜景");
    memory.export_folder = dir.path();
    memory.speed = 12;
    memory.multiplier = 6;
    // A negative coordinate must survive the file, since a window can stand left of the primary
    // screen's origin.
    memory.window_position = QPoint(-40, 17);
    memory.original_size_full_screen = true;
    memory.music_on = false;
    memory.audio_offset_ms = -350;
    // Twelve additions to a list that holds ten push out s0 and s1, which leaves s11 first and s2
    // last.
    for (int i = 0; i < 12; ++i)
        memory.recent =
            AddRecentFile(memory.recent, dir.filePath(QStringLiteral("s%1.pxg").arg(i)));
    {
        // The inner block ends this object's life, and QSettings writes its pending changes on
        // destruction. The second object then reads what was stored.
        QSettings settings(file, QSettings::IniFormat);
        SavePlayerMemory(settings, memory);
    }
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(LoadPlayerMemory(settings), memory);

    // Ten at most, newest first; opening one again moves it to the head, once.
    ASSERT_EQ(memory.recent.size(), kRecentFileCount);
    EXPECT_EQ(memory.recent.front(), dir.filePath(QStringLiteral("s11.pxg")));
    EXPECT_EQ(memory.recent.back(), dir.filePath(QStringLiteral("s2.pxg")));
    const QStringList again = AddRecentFile(memory.recent, dir.filePath(QStringLiteral("s5.pxg")));
    EXPECT_EQ(again.size(), kRecentFileCount);
    EXPECT_EQ(again.front(), dir.filePath(QStringLiteral("s5.pxg")));
    EXPECT_EQ(again.count(dir.filePath(QStringLiteral("s5.pxg"))), 1);
    // A relative name is remembered by its absolute path.
    EXPECT_EQ(AddRecentFile({}, QStringLiteral("x.pxa")).front(),
              QDir::current().absoluteFilePath("x.pxa"));
}

TEST(PlayerMemory, DamagedOrMissingValuesKeepTheirDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("neonplay.conf"));
    {
        QSettings settings(file, QSettings::IniFormat);
        // Numbers out of range are clamped to the nearest limit, here 100, while text that is no
        // number gives the default. Blank and repeated recent files are dropped without changing
        // the order of the rest.
        settings.setValue(QStringLiteral("playback/speed"), 100000);
        settings.setValue(QStringLiteral("playback/multiplier"), QStringLiteral("fast"));
        settings.setValue(QStringLiteral("audio/offsetMs"), 5000);
        settings.setValue(QStringLiteral("recent/files"),
                          QStringList({"a.pxg", "", "a.pxg", "b.pxg"}));
    }
    QSettings settings(file, QSettings::IniFormat);
    const TPlayerMemory m = LoadPlayerMemory(settings);
    EXPECT_EQ(m.speed, 100);
    EXPECT_EQ(m.multiplier, 1);
    EXPECT_EQ(m.audio_offset_ms, kMaxAudioOffsetMs);
    EXPECT_TRUE(m.music_on);
    EXPECT_EQ(m.recent, QStringList({"a.pxg", "b.pxg"}));
    EXPECT_FALSE(m.window_position);
    // No such file was written, so every value must come from the defaults.
    QSettings empty(dir.filePath(QStringLiteral("none.conf")), QSettings::IniFormat);
    EXPECT_EQ(LoadPlayerMemory(empty), TPlayerMemory{});
}

}  // namespace
}  // namespace np
