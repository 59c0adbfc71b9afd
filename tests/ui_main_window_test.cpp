// The main window under the offscreen platform: texts, the open dispatcher, layout, full screen
// and error handling.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "app/channel_layout_controls.h"
#include "app/channel_layout_dialog.h"
#include "app/display_widget.h"
#include "app/main_window.h"
#include "app/player_memory.h"
#include "app/video_mode.h"
#include "app/window_fit.h"
#include "core/errors.h"
#include "export/dialogs/export_dialogs.h"
#include "export/fseq_writer.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/scene_fixtures.h"
#include "support/window_probe.h"

namespace np {
namespace {

// Widgets need a QApplication, and qApp is null until main has built one. The gtest ASSERT macros
// leave with a plain return, so this helper returns void.
void App() {
    ASSERT_NE(qApp, nullptr);
}

// Separators become "-" so that one string list can check the grouping of a menu as well as its
// texts and their order.
QStringList MenuTexts(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Stands in for the AVI mode: records what the window and the controller ask of it.
class FakeVideoMode : public TVideoMode {
  public:
    // The failure comes before the log entry, so "open " in the log stands for an open that
    // succeeded.
    void Open(const QString& name) override {
        if (fail_open) throw FileError("cannot open " + name.toStdString());
        log += "open ";
    }
    void Close() override { log += "close "; }
    QSize VideoSize() const override { return {320, 240}; }
    // The window shows this text in its second status panel while a video is open.
    QString StatusText() const override { return QStringLiteral("总时间45秒"); }
    void EnteredFullScreen(TPlaybackController&) override { log += "enter "; }
    void LeftFullScreen(TPlaybackController&) override { log += "leave "; }
    // Starting the controller's timer is what makes ticks arrive. The tests that wait for a
    // failing tick depend on it.
    void Play(TPlaybackController& c) override {
        log += "play ";
        c.SetTimerEnabled(true);
    }
    // The entry is written before either throw, so the log also shows the tick that failed. The
    // two exception types lead the window to different recoveries: one keeps the document, the
    // other releases it.
    void Tick(TPlaybackController&) override {
        log += "tick ";
        if (fail_tick) throw CorruptDataError("media went away");
        if (out_of_memory) throw std::bad_alloc();
    }
    void PositionChanged(TPlaybackController&) override {}
    void Stop(TPlaybackController&) override { log += "stop "; }
    void First(TPlaybackController&) override {}
    void Last(TPlaybackController&) override {}
    void Next(TPlaybackController&) override {}
    void Prior(TPlaybackController&) override {}
    // The position is read from the controller's bar at the moment of the call. The log thereby
    // proves that the bar had already moved when the press arrived.
    void PositionPressed(TPlaybackController& c) override {
        log += "press@" + std::to_string(c.SeSkinTrackBar1.Position()) + " ";
    }
    void PositionReleased(TPlaybackController& c) override {
        log += "release@" + std::to_string(c.SeSkinTrackBar1.Position()) + " ";
    }

    // Entries end with a space and are only appended, so exact comparisons need a clear() first
    // when earlier steps have logged.
    std::string log;
    // The three flags are read at call time, so a test can open a clip normally and make it fail
    // afterwards.
    bool fail_open = false;
    bool fail_tick = false;
    bool out_of_memory = false;
};

class MainWindowTest : public ::testing::Test {
  protected:
    // Each test gets its own window. The hook collects messages instead of letting a box wait for
    // a click, so a test can count them and check their text, caption and icon.
    void SetUp() override {
        App();
        w = std::make_unique<TMainFrm>();
        w->MessageHook = [this](const TMessage& m) { messages.push_back(m); };
    }
    // The hook writes into messages, which is declared after w and would be destroyed before it.
    // Resetting the window here ends it while the vector still exists.
    void TearDown() override { w.reset(); }

    // Cells have a gap of one pixel between them, so the defaults give 10 * 4 + 9 = 49 pixels each
    // way. Many expected sizes below rest on this 49 x 49 picture.
    std::string Grid(const std::string& name, int frames, int rows = 10, int cols = 10,
                     int cell = 4) {
        return dir.Write(name, test::FixtureGridFile(frames, rows, cols, cell, cell));
    }
    QString QGrid(const std::string& name, int frames, int rows = 10, int cols = 10, int cell = 4) {
        return QString::fromStdString(Grid(name, frames, rows, cols, cell));
    }
    // Frames count from 0 and the position bar from 1, so the frame shown is the bar's value less
    // one.
    int ShownFrame() const { return test::ShownFrameOf(*w); }
    // The title while a file is open.
    static QString TitleOf(const QString& file) { return UiText(Msg::PlayingCaption).arg(file); }
    bool Playing() const { return test::IsPlaying(*w); }
    // For conditions that the real timer must bring about. Tests that need an exact number of
    // steps call Timer1Timer directly.
    template <class Pred>
    bool WaitFor(Pred done) {
        return test::WaitUntil(done);
    }

    test::TempDir dir;
    std::unique_ptr<TMainFrm> w;
    std::vector<TMessage> messages;
};

// These are the values before any file is opened. The height 425 is made up of 85 + 316 + 24, the
// two panels and the show area between them.
TEST_F(MainWindowTest, StartsWithTheProgramsTexts) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("专用播放器") + QString(15, QLatin1Char(' ')));
    EXPECT_EQ(w->size(), QSize(486, 425));
    EXPECT_EQ(w->Panel1->height(), 85);
    EXPECT_EQ(w->Panel3->height(), 24);
    EXPECT_EQ(w->Panel2->size(), QSize(486, 316));

    const QList<QAction*> menus = w->SeSkinMenuBar1->actions();
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("  文件  "));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("  控制  "));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("  工具  "));
    EXPECT_EQ(menus[3]->text(), QStringLiteral("  帮助  "));
    EXPECT_EQ(MenuTexts(w->FileMenu),
              QStringList({"打开动画", "打开音乐…", "最近打开", "-", "退出"}));
    EXPECT_FALSE(w->RecentMenu->isEnabled()) << "nothing opened yet";
    EXPECT_EQ(
        MenuTexts(w->ControlMenu),
        QStringList(
            {"播放", "停止",   "暂停/继续",      "循环",   "-",        "快放倍数", "-",    "前进",
             "后退", "下一帧", "上一帧",         "第一帧", "最后一帧", "-",        "加快", "减慢",
             "-",    "全屏",   "全屏时按原尺寸", "-",      "音乐",     "音乐偏移…"}));
    EXPECT_EQ(MenuTexts(w->CustomItem12),
              QStringList({"1X", "2X", "3X", "4X", "5X", "6X", "7X", "8X"}));
    EXPECT_EQ(MenuTexts(w->ToolsMenu), QStringList({"制作AVI文件", "灯光输出…", "灯光测试…",
                                                    "接收灯光数据…", "布局…", "同步…"}));
    EXPECT_EQ(MenuTexts(w->HelpMenu), QStringList({"关于"}));
    EXPECT_EQ(w->CustomItemOpen->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(w->CustomItem7->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // The menus name the keys that do the same.
    EXPECT_EQ(w->PauseItem->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(w->LoopItem->shortcut(), QKeySequence(Qt::Key_L));
    EXPECT_EQ(w->CustomItem1next->shortcut(), QKeySequence(QStringLiteral("Shift+Right")));
    EXPECT_EQ(w->CustomItem12Items[2]->shortcut(), QKeySequence(Qt::Key_3));
    EXPECT_EQ(w->CustomItemExport->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    EXPECT_FALSE(w->OriginalSizeItem->isChecked());
    // Nothing to export before a show is open; the show area says how to start.
    EXPECT_FALSE(w->SeSkinSpeedButton3->isEnabled());
    EXPECT_FALSE(w->CustomItemExport->isEnabled());
    EXPECT_FALSE(w->EmptyHint->isHidden());
    EXPECT_TRUE(w->EmptyHint->text().contains(QStringLiteral("Ctrl+O")));
    // The multiplier items act as one choice: exactly the item for the current value is checked,
    // and item i stands for i + 1.
    for (int i = 0; i < kMaxMultiplier; ++i)
        EXPECT_EQ(w->CustomItem12Items[i]->isChecked(), i == 0) << i;

    QStringList hints;
    // Toolbar actions whose widget is no tool button, such as separators, fail the cast and are
    // skipped. The list checks the order of the buttons too.
    for (QAction* a : w->SeSkinToolBar1->actions())
        if (auto* b = qobject_cast<QToolButton*>(w->SeSkinToolBar1->widgetForAction(a)))
            hints << b->toolTip();
    EXPECT_EQ(hints, QStringList({"打开动画（Ctrl+O）", "制作AVI文件（Ctrl+E）", "播放", "停止",
                                  "循环开关", "开始（Home）", "快进（Shift+Right）",
                                  "快退（Shift+Left）", "结束（End）"}));
    EXPECT_EQ(w->SeSkinButton2->toolTip(), QStringLiteral("全屏（F11）"));
    EXPECT_EQ(w->SeSkinLabel3->text(), QStringLiteral(" 倍速   "));
    EXPECT_EQ(w->SeSkinButton2->text(), QStringLiteral("全屏"));
    EXPECT_EQ(w->SeSkinSpinEdit1->value(), 1);
    EXPECT_EQ(w->SeSkinSpinEdit1->minimum(), 1);
    EXPECT_EQ(w->SeSkinSpinEdit1->maximum(), 8);
    EXPECT_EQ(w->SeSkinLabel4->text(), QStringLiteral("影像"));
    EXPECT_EQ(w->SeSkinLabel5->text(), QStringLiteral("速度"));
    EXPECT_EQ(w->SeSkinLabel2->text(), QStringLiteral("0帧  "));
    // The speed bar counts in steps of 10 ms, so its starting value of 5 reads as 50ms. Opening a
    // grid later changes this to 40.
    EXPECT_EQ(w->SeSkinLabel1->text(), QStringLiteral("50ms"));
    EXPECT_EQ(w->SeSkinTrackBar2->value(), 5);
    EXPECT_EQ(w->SeSkinTrackBar2->minimum(), 2);
    EXPECT_EQ(w->SeSkinTrackBar2->maximum(), 100);
    EXPECT_EQ(w->StatusPanelText(0), QStringLiteral("   就绪"));
    EXPECT_EQ(w->StatusPanels[0]->sizeHint().width(), 50);
    EXPECT_EQ(w->StatusPanels[1]->sizeHint().width(), 85);
    EXPECT_EQ(w->SeSkinButton3->text(), QStringLiteral(NEONPLAY_MAKER_NAME) + QStringLiteral("  ") +
                                            QStringLiteral(NEONPLAY_MAKER_URL));
    EXPECT_TRUE(w->Image2->isHidden());
    EXPECT_EQ(w->Image2->size(), QSize(35, 30));
    ASSERT_FALSE(w->Image2->pixmap().isNull());
    EXPECT_EQ(w->Image2->pixmap().size(), QSize(32, 32));
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_TRUE(w->Play->isEnabled() && w->Stop->isEnabled() && w->Xunhuan->isEnabled());
    EXPECT_FALSE(w->DXDraw1->Initialized());

    // Every control fits the start width.
    w->show();
    // The controls sit inside nested parents, so each position is mapped to the window before its
    // right edge is compared with the window's width.
    for (QWidget* control :
         {static_cast<QWidget*>(w->SeSkinButton2), static_cast<QWidget*>(w->last),
          static_cast<QWidget*>(w->SeSkinLabel1)}) {
        EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
        const QRect box(control->mapTo(w.get(), QPoint(0, 0)), control->size());
        EXPECT_LE(box.right(), w->width()) << control->objectName().toStdString();
    }
}

// The filter text alternates descriptions and patterns, separated by bars. Each pair becomes one
// Qt filter, with semicolons turned into spaces and a lower-case twin added to each pattern for
// file systems that distinguish case.
TEST_F(MainWindowTest, OpenDialogFilterBecomesQtNameFilters) {
    EXPECT_EQ(
        kOpenDialogFilter,
        QStringLiteral("所有播放文件(*.AVI,*.PXA,*.PXG)|*.AVI;*.PXA;*.PXG|AVI文件(*.AVI)|*.AVI|"
                       "动画文件(*.PXA)|*.PXA|网格文件(*.PXG)|*.PXG"));
    EXPECT_EQ(OpenDialogNameFilters(),
              QStringList({"所有播放文件(*.AVI,*.PXA,*.PXG) (*.AVI *.avi *.PXA *.pxa *.PXG *.pxg)",
                           "AVI文件(*.AVI) (*.AVI *.avi)", "动画文件(*.PXA) (*.PXA *.pxa)",
                           "网格文件(*.PXG) (*.PXG *.pxg)"}));
    // The dialog adds FSEQ sequences: a filter of their own, and among all show files.
    EXPECT_EQ(ShowOpenDialogFilters(),
              QStringList({"所有播放文件(*.AVI,*.PXA,*.PXG) (*.AVI *.avi *.PXA *.pxa *.PXG *.pxg "
                           "*.FSEQ *.fseq)",
                           "AVI文件(*.AVI) (*.AVI *.avi)", "动画文件(*.PXA) (*.PXA *.pxa)",
                           "网格文件(*.PXG) (*.PXG *.pxg)", "FSEQ序列(*.FSEQ) (*.FSEQ *.fseq)"}));
}

// Follows one show from opening to the user's controls: open starts playback, ticks advance it,
// and after Stop the widgets still change the position, multiplier and speed.
TEST_F(MainWindowTest, OpensAGridAndPlaysItFrameByFrame) {
    const QString show = QGrid("show.pxg", 30);
    ASSERT_TRUE(w->OpenFile(show));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("  30帧"));
    EXPECT_TRUE(Playing());
    // Opening replaces the starting 50 ms with 40 ms, the bar's position 4.
    EXPECT_EQ(w->Timer1->interval(), 40);
    EXPECT_EQ(w->SeSkinLabel1->text(), QStringLiteral(" 40ms"));
    // Positions run from 1 to the frame count, so the bar's maximum can be read as the number of
    // frames.
    EXPECT_EQ(w->SeSkinTrackBar1->minimum(), 1);
    EXPECT_EQ(w->SeSkinTrackBar1->maximum(), 30);
    // Play shrinks the window to 520 x 300 and centres the 49 x 49 content in it.
    EXPECT_EQ(w->size(), QSize(520, 300));
    EXPECT_EQ(w->DXDraw1->geometry(), QRect(235, 71, 49, 49));
    EXPECT_EQ(w->windowTitle(), TitleOf(show));
    // The window stays where it was: centred as it started, not centred again.
    if (const QScreen* s = w->screen()) {
        // The expected corner is computed from the starting size 486 x 425, not from 520 x 300. A
        // window centred again after Play would fail here.
        const QRect area = s->geometry();
        EXPECT_EQ(w->pos(),
                  area.topLeft() + QPoint((area.width() - 486) / 2, (area.height() - 425) / 2));
    }

    // Calling the handler directly makes the count exact: three ticks from position 1 reach 4,
    // which shows frame 3.
    for (int i = 0; i < 3; ++i) w->Controller().Timer1Timer();
    EXPECT_EQ(w->SeSkinLabel2->text(), QStringLiteral(" 4 帧"));
    EXPECT_EQ(w->SeSkinTrackBar1->value(), 4);
    EXPECT_EQ(ShownFrame(), 3);
    // Cells start at every fifth pixel, so (10, 10) is the first pixel of the third cell each way.
    // The display's copy must match the document's bitmap there.
    EXPECT_EQ(w->Document().FrameBitmap.pixel(10, 10), w->DXDraw1->Shown().pixel(10, 10));
    // The gap between cells stays black on the surface.
    EXPECT_EQ(w->DXDraw1->Shown().pixel(4, 0), qRgb(0, 0, 0));

    // The real timer moves on by itself.
    ASSERT_TRUE(WaitFor([&] { return w->SeSkinTrackBar1->value() >= 7; }));
    // The buttons follow the playback state: after Stop, Play can be pressed and Stop cannot, and
    // the menu item agrees with the button.
    w->Stop->click();
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_TRUE(w->Play->isEnabled());
    EXPECT_FALSE(w->Stop->isEnabled());
    EXPECT_FALSE(w->CustomItemStop->isEnabled());

    // Widgets drive the controller: the menu multiplier, the spin edit and a drag.
    w->CustomItem12Items[4]->trigger();
    EXPECT_EQ(w->SeSkinSpinEdit1->value(), 5);
    // The menu and the spin box edit the same multiplier, so a change through either must show in
    // the other: value 3 checks item 2.
    w->SeSkinSpinEdit1->setValue(3);
    for (int i = 0; i < kMaxMultiplier; ++i)
        EXPECT_EQ(w->CustomItem12Items[i]->isChecked(), i == 2) << i;
    // Moving the bar draws the frame at once, even while the show is stopped.
    w->SeSkinTrackBar1->setValue(20);
    EXPECT_EQ(w->SeSkinLabel2->text(), QStringLiteral(" 20 帧"));
    EXPECT_EQ(ShownFrame(), 19);
    // 100 steps of 10 ms give the slowest speed, 1000 ms, and the interval changes although the
    // timer is not running.
    w->SeSkinTrackBar2->setValue(100);
    EXPECT_EQ(w->SeSkinLabel1->text(), QStringLiteral(" 1000ms"));
    EXPECT_EQ(w->Timer1->interval(), 1000);
}

// A plain QSlider may move by a page when its groove is clicked. Here the value has to jump to the
// clicked place, and the press must count as a grab with its release.
TEST_F(MainWindowTest, APressAnywhereOnThePositionBarMovesItThereAndGrabsIt) {
    auto owned = std::make_unique<FakeVideoMode>();
    // The window takes ownership of the mode, so a reference is kept before the move. It stays
    // usable while the window holds the mode.
    FakeVideoMode& video = *owned;
    w->InstallVideoMode(std::move(owned));
    w->show();
    QSlider* bar = w->SeSkinTrackBar1;
    int presses = 0, releases = 0;
    QObject::connect(bar, &QSlider::sliderPressed, [&] { ++presses; });
    QObject::connect(bar, &QSlider::sliderReleased, [&] { ++releases; });
    const auto click = [&](int x) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
    };

    // A show: the groove near either end, then its middle, shows that frame at once.
    ASSERT_TRUE(w->OpenFile(QGrid("bar.pxg", 101)));
    // Stopped, so that playback cannot move the bar between a click and its check.
    w->Stop->click();
    click(bar->width() - 2);
    EXPECT_EQ(bar->value(), 101);
    EXPECT_EQ(ShownFrame(), 100);
    click(1);
    EXPECT_EQ(bar->value(), 1);
    click(bar->width() / 2);
    // With 101 frames the middle is (1 + 101) / 2 = 51. The tolerance allows for the handle's
    // width and the rounding from pixels to values.
    EXPECT_NEAR(bar->value(), 51, 3);
    EXPECT_EQ(ShownFrame(), bar->value() - 1);
    EXPECT_EQ(presses, 3);
    EXPECT_EQ(releases, 3);
    // A press on the handle grabs it where it is.
    const int before = bar->value();
    // The handle already lies under this point. Taking the press as another jump could shift the
    // value by the rounding, so it must stay exactly the same.
    click(bar->width() / 2);
    EXPECT_EQ(bar->value(), before);
    EXPECT_EQ(presses, 4);

    // A video: the press and the release reach the video mode (which pauses and seeks there),
    // the bar already at the clicked place.
    ASSERT_TRUE(w->OpenFile(QStringLiteral("clip.avi")));
    // The fake does not set a range itself. The limits are put on the controller's bar, and
    // Changed() carries them over to the widget.
    w->Controller().SeSkinTrackBar1.SetMin(0);  // as the video mode sizes it
    w->Controller().SeSkinTrackBar1.SetMax(200);
    w->Controller().Changed();
    ASSERT_EQ(bar->maximum(), 200);
    video.log.clear();
    click(bar->width() - 2);
    // Both entries carry 200: the bar is set before the video mode hears of the press, and the
    // release leaves it there.
    EXPECT_EQ(video.log, "press@200 release@200 ");
    video.log.clear();
    click(1);
    EXPECT_EQ(video.log, "press@0 release@0 ");
}

TEST_F(MainWindowTest, LargeContentGrowsTheWindowAsFarAsTheScreenLets) {
    // The limits are taken from the running platform's screen. The second half needs one too small
    // for 1499 x 999 with its margins and panels.
    const QSize available = w->screen()->availableGeometry().size();
    // Content that fits: the window grows around it.
    const QString wide = QGrid("wide.pxg", 2, 40, 60, 9);  // 599 x 399
    ASSERT_TRUE(w->OpenFile(wide));
    // The picture is 60 * 10 - 1 = 599 by 40 * 10 - 1 = 399. The window adds 50 of margin each
    // way, and 85 + 24 of panels to the height.
    EXPECT_EQ(w->size(), QSize(599 + 50, 85 + 24 + 399 + 50));
    EXPECT_EQ(w->DXDraw1->geometry(), QRect(25, 10, 599, 399));
    EXPECT_EQ(w->windowTitle(), TitleOf(wide));

    // Content larger than the screen: the window stops at the screen, the picture is scaled
    // down to fit its show area and the title says so.
    ASSERT_TRUE(w->OpenFile(QGrid("big.pxg", 3, 100, 150, 9)));  // 1499 x 999
    w->show();
    EXPECT_LE(w->width(), available.width());
    EXPECT_LE(w->height(), available.height());
    const QRect picture = w->DXDraw1->geometry();
    EXPECT_TRUE(QRect(QPoint(0, 0), w->Panel2->size()).contains(picture));
    // Width and height are truncated to whole pixels separately, so the proportions only match
    // within a small tolerance.
    EXPECT_NEAR(double(picture.width()) / picture.height(), 1499.0 / 999.0, 0.01);
    EXPECT_LT(w->PictureScale(), 1.0);
    EXPECT_TRUE(w->windowTitle().endsWith(ScaleText(w->PictureScale())))
        << w->windowTitle().toStdString();
    // The surface still holds the frame at its own size.
    w->Controller().Timer1Timer();
    // Scaling happens when the picture is painted. The stored image keeps the size of the frame,
    // whatever the window's size.
    EXPECT_EQ(w->DXDraw1->Shown().size(), QSize(1499, 999));
}
TEST_F(MainWindowTest, AWindowTheUserSizedScalesTheShowByWholeFactors) {
    const QString show = QGrid("show.pxg", 100);
    ASSERT_TRUE(w->OpenFile(show));
    w->show();
    ASSERT_EQ(w->size(), QSize(520, 300));
    // Resizing a shown window counts as the user's choice. From here on the show adapts to the
    // window, not the window to the show.
    w->resize(800, 600);  // as the user drags the corner
    EXPECT_TRUE(w->UserSized());
    // Show area 800 x 491: nine times 49 fits with the margins.
    EXPECT_EQ(w->DXDraw1->geometry(), QRect(179, 25, 441, 441));
    EXPECT_EQ(w->windowTitle(), TitleOf(show) + QStringLiteral("  900%"));
    w->Controller().Timer1Timer();
    // The grab holds the enlarged picture as painted, so it can be compared pixel by pixel with
    // the frame in the document.
    const QImage shown = w->DXDraw1->grab().toImage();
    const QImage& frame = w->Document().FrameBitmap;
    // Offset 8 is the last pixel of a 9 x 9 block. If it still has the frame's own colour, nothing
    // was blended; (4, 2) checks a gap. The mask leaves out alpha, which the two image formats may
    // fill differently.
    for (const QPoint p : {QPoint(1, 1), QPoint(4, 2), QPoint(48, 48)})
        EXPECT_EQ(shown.pixel(p * 9 + QPoint(8, 8)) & 0xFFFFFF, frame.pixel(p) & 0xFFFFFF);

    // Play, Stop and full screen keep the user's size.
    w->Stop->click();
    // Play normally sets 520 x 300, so the check after this click shows that the user's size takes
    // precedence.
    w->Play->click();
    EXPECT_EQ(w->size(), QSize(800, 600));
    w->SeSkinButton2->click();
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_EQ(w->size(), QSize(800, 600));
    EXPECT_EQ(w->DXDraw1->geometry(), QRect(179, 25, 441, 441));

    // Smaller than the show: the picture shrinks instead of the window growing back.
    w->resize(400, 140);  // show area 400 x 31
    EXPECT_EQ(w->size(), QSize(400, 140));
    EXPECT_EQ(w->DXDraw1->geometry().height(), 31);
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("63%"))) << w->windowTitle().toStdString();

    // The next show starts at its own size again.
    const QString next = QGrid("next.pxg", 10);
    // Opening a file ends the user's hold on the size, so the 400 x 140 window goes back to 520 x
    // 300.
    ASSERT_TRUE(w->OpenFile(next));
    EXPECT_EQ(w->size(), QSize(520, 300));
    EXPECT_EQ(w->DXDraw1->geometry(), QRect(235, 71, 49, 49));
    EXPECT_EQ(w->windowTitle(), TitleOf(next));
}

TEST_F(MainWindowTest, RecentFilesAndChoicesAreRememberedAndApplied) {
    TPlayerMemory before;
    before.speed = 9;
    before.multiplier = 3;
    before.original_size_full_screen = true;
    before.window_position = QPoint(30, 40);
    // This path is never created, so the entry stands for a file deleted since it was last played.
    const QString gone = QString::fromStdString((dir.path() / "gone.pxg").string());
    before.recent = {gone};
    // Applied to a window without a show: the controls take the remembered values at once, and the
    // speed waits for the first Play.
    w->ApplyMemory(before);
    EXPECT_EQ(w->SeSkinSpinEdit1->value(), 3);
    EXPECT_TRUE(w->CustomItem12Items[2]->isChecked());
    EXPECT_TRUE(w->OriginalSizeItem->isChecked());
    EXPECT_EQ(w->pos(), QPoint(30, 40));
    EXPECT_TRUE(w->RecentMenu->isEnabled());

    // The remembered speed is the one Play starts with.
    const QString a = QGrid("a.pxg", 20), b = QGrid("b.pxg", 30);
    w->OpenDialogHook = [&] { return std::optional<QString>(a); };
    w->open->click();
    // Position 9 means 90 ms. The usual 40 ms start must not override a remembered speed.
    EXPECT_EQ(w->Timer1->interval(), 90);
    w->OpenDialogHook = [&] { return std::optional<QString>(b); };
    w->open->click();
    QStringList items;
    // The entries show bare file names, newest first. Files opened through the dialog go in front
    // of those remembered from before.
    for (QAction* item : w->RecentMenu->actions()) items << item->text();
    EXPECT_EQ(items, QStringList({"b.pxg", "a.pxg", "gone.pxg"}));

    // Choosing an entry opens it; an entry whose file is gone is reported and leaves the list.
    w->RecentMenu->actions()[1]->trigger();
    EXPECT_EQ(w->Document().FrameCount, 20);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("播放器   [") + a + QStringLiteral("]"));
    w->RecentMenu->actions()[2]->trigger();
    ASSERT_EQ(messages.size(), 1u);
    // The failed entry must not disturb the show: the 20 frames of a.pxg stay loaded.
    EXPECT_EQ(w->Document().FrameCount, 20);
    EXPECT_EQ(w->RecentMenu->actions().size(), 2);

    w->CustomItem12Items[6]->trigger();
    w->SeSkinTrackBar2->setValue(15);
    // Memory() reads the present state back, so the later multiplier 7 and speed 15 replace the
    // values applied at the start.
    const TPlayerMemory after = w->Memory();
    EXPECT_EQ(after.recent, QStringList({a, b}));
    EXPECT_EQ(after.open_folder, QString::fromStdString(dir.path().string()));
    EXPECT_EQ(after.multiplier, 7);
    EXPECT_EQ(after.speed, 15);
    EXPECT_TRUE(after.original_size_full_screen);
    // The corner is that of the frame, title bar included, the same point that pos() reports for a
    // top level window.
    EXPECT_EQ(after.window_position, w->frameGeometry().topLeft());
}

TEST_F(MainWindowTest, OpenDialogSetsTheCaptionAndACancelResumesPlayback) {
    const QString first = QGrid("first.pxg", 50);
    // The hook takes the place of the file dialog: a path stands for a choice, an empty optional
    // for a cancel.
    w->OpenDialogHook = [&] { return std::optional<QString>(first); };
    w->open->click();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("播放器   [") + first + QStringLiteral("]"));
    EXPECT_TRUE(Playing());

    w->OpenDialogHook = [] { return std::optional<QString>(); };
    w->CustomItemOpen->trigger();
    // Cancelling has to restore the state from before the dialog, not simply start playback. The
    // stopped case below tells the two apart.
    EXPECT_TRUE(Playing());  // the run goes on
    w->Stop->click();
    w->open->click();
    EXPECT_FALSE(w->Timer1->isActive());  // a stopped show stays stopped
    EXPECT_TRUE(messages.empty());
}

// Each case fails for a different reason, yet the outcome must be the same: one message, and the
// frames, title, position and playback of the good show unchanged.
TEST_F(MainWindowTest, AFileThatCannotBeReadKeepsTheShowLoadedBefore) {
    const QString good = QGrid("good.pxg", 30);
    auto damaged = test::FixtureGridFile(30, 10, 10);
    // Cutting the file in half leaves its beginning intact, so the fault is found only after
    // reading has started. By then nothing of the old show may have been replaced.
    damaged.resize(damaged.size() / 2);
    const QString folder = QString::fromStdString((dir.path() / "folder.pxg").string());
    // A folder can carry a show's extension. It exists and matches the name test, so it needs a
    // message of its own.
    std::filesystem::create_directory(folder.toStdString());
    const struct {
        const char* name;
        QString path;
        const char* text;  // start of the message
        const char* caption;
        QMessageBox::Icon icon;
        const char* detail = "";  // in the message too
    } cases[] = {
        {"wrong magic",
         QString::fromStdString(dir.Write("scene.pxg", std::vector<std::uint8_t>(40, 0x4F))),
         "文件格式错误", "警告", QMessageBox::NoIcon, "：“scene.pxg”"},
        {"fewer than 10 bytes",
         QString::fromStdString(dir.Write("tiny.pxg", std::vector<std::uint8_t>(5, 0x4F))),
         "文件格式错误", "警告", QMessageBox::NoIcon, "：“tiny.pxg”"},
        {"damaged body", QString::fromStdString(dir.Write("half.pxg", damaged)), "无法打开“",
         "错误", QMessageBox::Critical},
        {"missing file", QString::fromStdString((dir.path() / "none.pxg").string()), "无法打开“",
         "错误", QMessageBox::Critical},
        {"scene file with a wrong magic", QString::fromStdString(dir.Write("a.pxa", {1, 2, 3})),
         "文件格式不正确", "错误", QMessageBox::Critical, "文件格式不正确：“a.pxa”"},
        {"video without a video mode", QString::fromStdString(dir.Write("clip.avi", {1, 2, 3})),
         "此版本尚不支持播放AVI文件", "信息", QMessageBox::Information},
        {"a folder named like a show", folder, "无法打开“", "错误", QMessageBox::Critical,
         "是文件夹，不是动画文件"},
    };
    w->OpenDialogHook = [&] { return std::optional<QString>(good); };
    w->open->click();
    const QString caption = w->windowTitle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // One tick moves the position off its current place before each attempt, so a show
        // reopened from the start would be noticed.
        w->Controller().Timer1Timer();
        const int position = w->SeSkinTrackBar1->value();
        w->OpenDialogHook = [&] { return std::optional<QString>(c.path); };
        w->open->click();
        // The list was cleared for this case, so a single entry means the failure was reported
        // once and not again by an outer handler.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith(QString::fromUtf8(c.text)))
            << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8(c.detail)))
            << messages[0].text.toStdString();
        // Chinese throughout: Latin letters only in a format's name, a quoted file name or the
        // reader's own words in brackets.
        QString outside;
        int depth = 0;
        // AVI is the one format name allowed in Latin letters outside quotes, so it is removed
        // before the scan.
        const QString without_format = QString(messages[0].text).remove(QStringLiteral("AVI"));
        // The opening mark raises the depth before the letter test and the closing mark lowers it
        // after, so a quoted name is skipped whole. In “half.pxg” the letters are seen at depth 1,
        // and only those at depth 0 are collected.
        for (const QChar ch : without_format) {
            if (ch == u'“' || ch == u'（' || ch == u'(') ++depth;
            if (depth == 0 && ch.isLetter() && ch.unicode() < 0x80) outside += ch;
            if ((ch == u'”' || ch == u'）' || ch == u')') && depth > 0) --depth;
        }
        EXPECT_EQ(outside, "") << messages[0].text.toStdString();
        EXPECT_EQ(messages[0].caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(messages[0].icon, c.icon);
        EXPECT_EQ(w->Document().FrameCount, 30);
        EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("  30帧"));
        EXPECT_EQ(w->windowTitle(), caption);
        // Still at the position read before the attempt: the old show resumes where it was.
        EXPECT_EQ(w->SeSkinTrackBar1->value(), position);  // not replayed from the start
        EXPECT_TRUE(Playing());
    }
}

// FormCreate is called several times on one window, so each file also has to replace what the
// previous one left behind.
TEST_F(MainWindowTest, TheCommandLineFileOpensByItsContent) {
    auto owned = std::make_unique<FakeVideoMode>();
    FakeVideoMode& video = *owned;
    w->InstallVideoMode(std::move(owned));
    // A grid under a video's name plays as a grid, at the frame and speed asked for.
    TPlayerOptions grid;
    // The name says video and the content is a grid. Going by the name would hand the file to the
    // fake, which accepts any name and would log an open.
    grid.file = QString::fromStdString(Grid("clip.avi", 12));
    grid.frame = 5;
    grid.interval = 120;
    grid.loop = true;
    w->FormCreate(grid);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->Document().FrameCount, 12);
    EXPECT_FALSE(w->Controller().VideoMode());
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(w->Controller().LoopMode);
    // The requested frame counts from 1 like the bar: 5 shows frame 4.
    EXPECT_EQ(w->SeSkinTrackBar1->value(), 5);
    EXPECT_EQ(ShownFrame(), 4);
    EXPECT_EQ(w->Timer1->interval(), 120);
    // A file from the command line (a desktop entry, a file manager) is named in the title.
    EXPECT_EQ(w->windowTitle(), TitleOf(grid.file));
    EXPECT_TRUE(w->EmptyHint->isHidden());
    EXPECT_TRUE(w->SeSkinSpeedButton3->isEnabled());

    // A RIFF AVI header under any name is a video.
    std::vector<std::uint8_t> avi = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    TPlayerOptions clip;
    clip.file = QString::fromStdString(dir.Write("movie.dat", avi));
    w->FormCreate(clip);
    EXPECT_EQ(video.log, "open play ");
    EXPECT_TRUE(w->Controller().VideoMode());

    // A scene without its extension is still a scene.
    test::SceneDraft draft(3, 1, 1);
    draft.header.SceneRect = {0, 0, 40, 30};
    draft.Add(test::Box(2, 2, 20, 20, 0, 0, 0));
    TPlayerOptions scene;
    // Without an extension, the name rule alone would take this file for a grid.
    scene.file = QString::fromStdString(dir.Write("sign", draft.File()));
    w->FormCreate(scene);
    EXPECT_TRUE(w->Document().SceneMode);
    EXPECT_FALSE(w->Controller().VideoMode());

    // A file that cannot be read is reported as an open from the dialog is.
    TPlayerOptions missing;
    missing.file = QString::fromStdString((dir.path() / "none.pxg").string());
    w->FormCreate(missing);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("无法打开“")));
    // The failed start leaves the previous scene loaded, as a failed open from the dialog does.
    EXPECT_TRUE(w->Document().SceneMode) << "the scene stays";

    // --fullscreen starts full screen, a frame past the end is the last one.
    TPlayerOptions full;
    full.file = QString::fromStdString(Grid("full.pxg", 8));
    full.full_screen = true;
    // Beyond the eight frames of the file, so the position is limited to 8 instead of being
    // refused.
    full.frame = 50;
    w->FormCreate(full);
    EXPECT_TRUE(w->FullScreen());
    EXPECT_EQ(w->SeSkinTrackBar1->value(), 8);
}
// A sequence plays at the step it was made at (its music is in step only there), not at the
// 40 ms every other show starts with; the speed bar shows its nearest position.
TEST_F(MainWindowTest, ASequencePlaysAtItsOwnStep) {
    const struct {
        std::uint8_t step;
        int bar;
    } cases[] = {{50, 5}, {17, 2}, {25, 3}, {255, 26}};
    // The bar counts tens of milliseconds and rounds halves up: 17 gives 2, 25 gives 3 and 255
    // gives 26. The timer itself keeps the exact step.
    for (const auto& c : cases) {
        const std::string path = (dir.path() / ("s" + std::to_string(c.step) + ".fseq")).string();
        TFseqWriterSettings s;
        s.frame_count = 4;
        s.channels = 6;
        s.step_ms = c.step;
        TFseqWriter writer(path, s);
        for (int f = 0; f < 4; ++f) writer.AddFrame(std::vector<std::uint8_t>(6, std::uint8_t(f)));
        // The file has to be completed before the window reads it, so Finish comes before
        // OpenFile.
        writer.Finish();
        ASSERT_TRUE(w->OpenFile(QString::fromStdString(path)));
        EXPECT_EQ(w->Controller().Timer1.Interval, c.step);
        EXPECT_EQ(w->SeSkinLabel1->text(), QStringLiteral(" %1ms").arg(c.step));
        EXPECT_EQ(w->SeSkinTrackBar2->value(), c.bar);
    }
    // Other shows start at 40 ms again.
    ASSERT_TRUE(w->OpenFile(QGrid("after.pxg", 3)));
    // The sequence's step belongs to that file only. If it were kept as the chosen speed, this
    // grid would start at 255 ms.
    EXPECT_EQ(w->Controller().Timer1.Interval, 40);
    EXPECT_EQ(w->SeSkinLabel1->text(), QStringLiteral(" 40ms"));
}

// An FSEQ sequence opens by its content, whatever its name, drawn as a near-square grid; 工具 ›
// 布局… draws it otherwise and the window keeps that choice for the file.
TEST_F(MainWindowTest, OpensAnFseqByItsContentAndKeepsItsLayout) {
    // Twelve frames of 2 rows by 3 columns, with cells of 8 x 8 pixels. The same cells go into the
    // sequence and into a reference grid, so the two drawings can be compared.
    const GridShow grid = test::MakeFixtureGrid(12, 2, 3, 8, 8);
    const QString sequence = QString::fromStdString((dir.path() / "lights.bin").string());
    {
        TFseqWriterSettings s;
        s.frame_count = 12;
        // Six cells with three colour channels each.
        s.channels = 18;
        TFseqWriter writer(QFile::encodeName(sequence).toStdString(), s);
        for (std::int32_t f = 0; f < 12; ++f) {
            std::vector<std::uint8_t> frame;
            // The cells lie frame after frame, so frame f starts at f * 6. Each colour is written
            // as red, green, blue, the order in which the sequence is read back.
            for (const TColor c : grid.frames.cells().subspan(std::size_t(f) * 6, 6))
                frame.insert(frame.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
            writer.AddFrame(frame);
        }
        writer.Finish();
    }
    // The layout item is enabled only while a channel sequence is open, since grids and scenes
    // bring their own arrangement.
    QAction* layout_item = w->ChannelLayout().MenuItem;
    EXPECT_FALSE(layout_item->isEnabled());
    ASSERT_TRUE(w->OpenFile(sequence));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("  12帧"));
    TShowDocument& doc = w->Document();
    ASSERT_NE(doc.ChannelShow(), nullptr);
    // Three cells of 8 with 2 gaps give 26, and two cells with 1 gap give 17.
    EXPECT_EQ(doc.FrameSize(), QSize(26, 17));  // 6 cells: 3 x 2 of 8 x 8
    EXPECT_TRUE(layout_item->isEnabled());
    // Drawn as the grid show of the same cells.
    TShowDocument shown;
    // A second document, apart from the window, draws the reference from a grid file of the same
    // cells.
    shown.ReadGridBytes(WriteGridFile(grid));
    shown.PrepareFrame();
    // With the real timer stopped, nothing else can draw into the window's document between the
    // two renderings.
    w->Timer1->stop();
    for (const int frame : {5, 11}) {
        doc.RenderFrame(frame);
        // Both documents draw the same frame number, so a difference can only come from the cells
        // or their arrangement.
        shown.RenderFrame(frame);
        EXPECT_EQ(doc.FrameBitmap, shown.FrameBitmap) << frame;
    }

    // One row of six cells of 4 x 4 pixels.
    w->ChannelLayout().DialogHook = [](TChannelLayoutDialog& dialog) {
        dialog.GridButton->setChecked(true);
        dialog.ColsBox->setValue(6);
        dialog.RowsBox->setValue(1);
        dialog.CellWidthBox->setValue(4);
        dialog.CellHeightBox->setValue(4);
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    };
    layout_item->trigger();
    EXPECT_TRUE(messages.empty());
    // Six cells of 4 with 5 gaps give 29, in a single row 4 high.
    EXPECT_EQ(doc.FrameSize(), QSize(29, 4));
    EXPECT_EQ(doc.ColCount, 6);

    // Another show has no layout to choose; the sequence comes back as it was last drawn.
    ASSERT_TRUE(w->OpenFile(QGrid("other.pxg", 3)));
    EXPECT_FALSE(layout_item->isEnabled());
    ASSERT_TRUE(w->OpenFile(sequence));
    // The choice was kept for this file through the opening of another show; without that the size
    // would be 26 x 17 again.
    EXPECT_EQ(doc.FrameSize(), QSize(29, 4));

    // A layout file that cannot be used keeps the dialog open with the reason.
    const std::string bad = dir.Write("bad.json", {'{', '}'});
    QString warned;
    w->ChannelLayout().DialogHook = [&](TChannelLayoutDialog& dialog) {
        // The warning is caught here because accept() reports the problem instead of closing the
        // dialog. The result is then not Accepted and the layout stays at 29 x 4.
        dialog.WarningHook = [&](const QString& text) { warned = text; };
        dialog.FileButton->setChecked(true);
        dialog.FileEdit->setText(QString::fromStdString(bad));
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    };
    layout_item->trigger();
    EXPECT_TRUE(warned.contains(QStringLiteral("matrices"))) << warned.toStdString();
    EXPECT_EQ(doc.FrameSize(), QSize(29, 4));
}

// With no frames the bar still has the range 1 to 1, not a maximum below its minimum. The ticks
// must end playback without an error message.
TEST_F(MainWindowTest, AShowWithoutFramesOpensAndEndsQuietly) {
    ASSERT_TRUE(w->OpenFile(QGrid("empty.pxg", 0)));
    EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("  0帧"));
    for (int i = 0; i < 3; ++i) w->Controller().Timer1Timer();
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_EQ(w->SeSkinTrackBar1->minimum(), 1);
    EXPECT_EQ(w->SeSkinTrackBar1->maximum(), 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, VideoFilesGoToTheVideoModeAndAShowEndsIt) {
    auto owned = std::make_unique<FakeVideoMode>();
    FakeVideoMode& video = *owned;
    w->InstallVideoMode(std::move(owned));
    // The name contains avi, so it goes to the video mode despite its last extension. No such file
    // is needed, because the fake never touches the disk.
    ASSERT_TRUE(w->OpenFile(QStringLiteral("/shows/show.avi.pxa")));
    EXPECT_EQ(video.log, "open play ");
    EXPECT_TRUE(w->Controller().VideoMode());
    // A video runs at its own speed, so the speed controls are hidden. Export is disabled as well,
    // since it works on shows.
    EXPECT_TRUE(w->SeSkinTrackBar2->isHidden());
    EXPECT_TRUE(w->SeSkinSpinEdit1->isHidden());
    EXPECT_TRUE(w->SeSkinLabel1->isHidden());
    EXPECT_FALSE(w->SeSkinSpeedButton3->isEnabled());
    EXPECT_FALSE(w->CustomItemExport->isEnabled());
    EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("总时间45秒"));
    EXPECT_TRUE(Playing());

    // A grid that cannot be read leaves the video as it was.
    video.log.clear();
    // The grid is read before the video is closed. A failed read therefore leaves an empty log,
    // where closing first would have lost the clip.
    EXPECT_FALSE(w->OpenFile(QString::fromStdString(dir.Write("bad.pxg", {1, 2, 3}))));
    EXPECT_TRUE(w->Controller().VideoMode());
    EXPECT_EQ(video.log, "");

    ASSERT_TRUE(w->OpenFile(QGrid("after.pxg", 9)));
    // Only after a successful read is the video closed, exactly once.
    EXPECT_EQ(video.log, "close ");
    EXPECT_FALSE(w->Controller().VideoMode());
    EXPECT_TRUE(w->SeSkinSpeedButton3->isEnabled());
    // All five speed controls are back for a grid too (a grid show needs its speed).
    const std::vector<QWidget*> speed_controls = {
        w->SeSkinSpinEdit1, w->SeSkinLabel3, w->SeSkinLabel5, w->SeSkinTrackBar2, w->SeSkinLabel1};
    for (QWidget* speed : speed_controls)
        EXPECT_FALSE(speed->isHidden()) << speed->objectName().toStdString();
    w->Controller().Timer1Timer();
    EXPECT_EQ(ShownFrame(), 1);
}

TEST_F(MainWindowTest, AScenePlaysOnTheDisplayAndEndsAVideo) {
    // The bound box is red, then green; an unbound line stays white. (A third frame keeps the
    // show playing after one tick.)
    test::SceneDraft draft(3, 1, 1);
    draft.frames.At(0, 0, 0) = MakeColor(255, 0, 0);
    draft.frames.At(1, 0, 0) = MakeColor(0, 255, 0);
    // The rectangle is 600 x 400 but does not start at the origin, so drawing must subtract (10,
    // 20) from the coordinates.
    draft.header.SceneRect = {10, 20, 610, 420};
    draft.Add(test::Box(20, 30, 100, 90, 0, 0, 0));
    draft.Add(test::Line({10, 300}, {600, 300}, 3, MakeColor(255, 255, 255)));
    const QString scene = QString::fromStdString(dir.Write("sign.pxa", draft.File()));

    auto owned = std::make_unique<FakeVideoMode>();
    FakeVideoMode& video = *owned;
    w->InstallVideoMode(std::move(owned));
    ASSERT_TRUE(w->OpenFile(QStringLiteral("clip.avi")));
    ASSERT_TRUE(w->SeSkinTrackBar2->isHidden());

    ASSERT_TRUE(w->OpenFile(scene));
    // The log also holds the clip's open and play, so it is searched for the close instead of
    // compared whole.
    EXPECT_NE(video.log.find("close"), std::string::npos) << video.log;
    EXPECT_FALSE(w->Controller().VideoMode());
    EXPECT_TRUE(w->Document().SceneMode);
    EXPECT_FALSE(w->SeSkinTrackBar2->isHidden()) << "the speed controls are shown for scenes";
    EXPECT_TRUE(w->SeSkinSpeedButton3->isEnabled());
    EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("  3帧"));
    EXPECT_TRUE(Playing());
    // 600 × 400 content: the window grows to 650 wide, the display starts 25 in.
    EXPECT_EQ(w->DXDraw1->geometry().size(), QSize(600, 400));
    // 600 + 2 * 25 = 650 gives the window's width, which puts the display at the margin of 25.
    EXPECT_EQ(w->DXDraw1->geometry().left(), 25);
    EXPECT_EQ(w->width(), 650);

    const QImage& frame = w->Document().FrameBitmap;
    // Pixel (50, 30) is scene point (60, 50), inside the box from (20, 30) to (100, 90).
    EXPECT_EQ(frame.pixel(50, 30), ToArgb(MakeColor(255, 0, 0)))
        << "first frame, moved by -SceneRect";
    // Scene point (310, 300) lies on the line. The line is not bound to a cell, so it keeps its
    // own white.
    EXPECT_EQ(frame.pixel(300, 280), ToArgb(MakeColor(255, 255, 255)));
    w->Controller().Timer1Timer();
    // The second frame turns the box green, in the document's bitmap and in the display's copy
    // alike.
    EXPECT_EQ(w->Document().FrameBitmap.pixel(50, 30), ToArgb(MakeColor(0, 255, 0)));
    EXPECT_EQ(w->DXDraw1->Shown().pixel(50, 30), ToArgb(MakeColor(0, 255, 0)));

    // A grid after the scene takes the grid branch again.
    ASSERT_TRUE(w->OpenFile(QGrid("after.pxg", 3)));
    EXPECT_FALSE(w->Document().SceneMode);
    // The scene's drawing list has to be emptied, so that nothing of it is left behind the grid.
    EXPECT_TRUE(w->Document().DrawList.Count() == 0);
}

TEST_F(MainWindowTest, AnErrorDuringPlaybackStopsItAndTellsTheUser) {
    auto owned = std::make_unique<FakeVideoMode>();
    FakeVideoMode& video = *owned;
    // Set before the open, so the first tick fails. It can arrive only once events run, which
    // leaves time to enter full screen first.
    video.fail_tick = true;
    w->InstallVideoMode(std::move(owned));
    ASSERT_TRUE(w->OpenFile(QStringLiteral("clip.avi")));
    w->show();
    w->SeSkinButton2->click();
    ASSERT_TRUE(w->FullScreen());
    // The real timer delivers the failing tick, so the exception is raised inside event handling
    // and must be caught there, not by a caller in this test.
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
    // One message only: the timer has to stop on the first error, or each further tick would
    // report it again.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(w->FullScreen());  // the message is not hidden behind the show
    // The order matters: full screen was entered, the tick failed, and full screen was left.
    EXPECT_NE(video.log.find("enter tick leave"), std::string::npos) << video.log;
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("media went away")));
    EXPECT_EQ(messages[0].caption, QStringLiteral("错误"));
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_TRUE(w->Play->isEnabled());
    EXPECT_FALSE(w->Stop->isEnabled());

    video.fail_open = true;
    messages.clear();
    // A failed open reports and returns false; the reader's own text is kept inside the message.
    EXPECT_FALSE(w->OpenFile(QStringLiteral("other.avi")));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("cannot open other.avi")));
}

// Unlike other errors, this one releases the document and closes the video to get memory back. The
// window must remain fit for the next open.
TEST_F(MainWindowTest, RunningOutOfMemoryReleasesTheShowButKeepsTheProgram) {
    // The grid is loaded first so that the document holds frames and a bitmap. Without it the
    // checks for an empty document would prove nothing.
    ASSERT_TRUE(w->OpenFile(QGrid("show.pxg", 30)));
    auto owned = std::make_unique<FakeVideoMode>();
    FakeVideoMode& video = *owned;
    w->InstallVideoMode(std::move(owned));
    ASSERT_TRUE(w->OpenFile(QStringLiteral("clip.avi")));
    // Switched on after the open has succeeded, so the failure comes from a tick.
    video.out_of_memory = true;
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("内存不足")));
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("Out of memory")));
    EXPECT_EQ(w->Document().FrameCount, 0);
    EXPECT_TRUE(w->Document().FrameBitmap.isNull());
    EXPECT_FALSE(w->Controller().VideoMode());
    EXPECT_NE(video.log.find("close"), std::string::npos);
    EXPECT_FALSE(w->Timer1->isActive());
    // The player goes on: the next show opens and plays.
    EXPECT_TRUE(w->OpenFile(QGrid("next.pxg", 5)));
    EXPECT_TRUE(Playing());
}

TEST_F(MainWindowTest, FullScreenScalesTheShowAndAnyKeyOrClickLeavesIt) {
    const QString show = QGrid("show.pxg", 100);
    ASSERT_TRUE(w->OpenFile(show));
    w->show();
    const QSize screen = w->screen()->geometry().size();
    // Both settings of the original size option are combined with both ways out, which also shows
    // that each round leaves the window ready for the next.
    for (int original_size : {0, 1}) {
        w->OriginalSizeItem->setChecked(original_size);
        for (int leave_by_key : {1, 0}) {
            SCOPED_TRACE(leave_by_key ? "key" : "click");
            SCOPED_TRACE(original_size ? "全屏时按原尺寸" : "scaled");
            w->SeSkinButton2->click();
            ASSERT_TRUE(w->FullScreen());
            EXPECT_TRUE(w->Panel1->isHidden());
            EXPECT_TRUE(w->Panel3->isHidden());
            EXPECT_FALSE(w->Image2->isHidden());
            // The largest whole factor that leaves room for the icon picture below.
            const int k =
                original_size ? 1 : std::min(screen.width() / 49, (screen.height() - 100) / 49);
            // On a 1280 x 800 screen the factor would be min(1280 / 49, 700 / 49) = min(26, 14) =
            // 14, and the side 686.
            const int side = 49 * k;
            const QRect dx = w->DXDraw1->geometry();
            EXPECT_EQ(dx.size(), QSize(side, side));
            EXPECT_EQ(dx.left(), (w->Panel2->width() - side) / 2);
            EXPECT_EQ(dx.top(), (w->Panel2->height() - side) / 2);
            // The icon's right edge stands 15 beyond the picture's, and its top is 20 below the
            // picture's bottom edge.
            EXPECT_EQ(w->Image2->pos(), QPoint(dx.left() + side - 35 + 15, dx.top() + side + 20));
            EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(w->Image2->geometry()));
            EXPECT_TRUE(Playing());  // playback goes on
            w->Controller().Timer1Timer();
            EXPECT_TRUE(w->DXDraw1->Initialized());
            // Each cell is k x k pixels of its own colour: nearest-neighbour, no blend at the gap.
            const QImage shown = w->DXDraw1->grab().toImage();
            // The grab has the size of the widget, so each frame pixel p covers the k x k block
            // that starts at p * k.
            ASSERT_EQ(shown.size(), QSize(side, side));
            const QImage& frame = w->Document().FrameBitmap;
            // (4, 0) lies in the gap between two cells and the other points inside cells. Checking
            // the first and last pixel of a block would reveal blending with its neighbour.
            for (const QPoint p : {QPoint(0, 0), QPoint(3, 3), QPoint(4, 0), QPoint(10, 47)})
                for (const QPoint d : {QPoint(0, 0), QPoint(k - 1, k - 1)})
                    EXPECT_EQ(shown.pixel(p * k + d) & 0xFFFFFF, frame.pixel(p) & 0xFFFFFF)
                        << p.x() << "," << p.y();

            // Space is also the pause key. In full screen it only leaves, which the check for
            // playback after it confirms.
            if (leave_by_key)
                QTest::keyClick(w.get(), Qt::Key_Space);
            else
                QTest::mouseClick(w->Panel2, Qt::LeftButton, {}, QPoint(3, 3));
            EXPECT_FALSE(w->FullScreen());
            EXPECT_FALSE(w->Panel1->isHidden());
            EXPECT_FALSE(w->Panel3->isHidden());
            EXPECT_TRUE(w->Image2->isHidden());
            // The size from before full screen comes back, with the picture at its own scale and a
            // title without a percentage.
            EXPECT_EQ(w->size(), QSize(520, 300));
            EXPECT_EQ(w->DXDraw1->geometry(), QRect(235, 71, 49, 49));
            EXPECT_EQ(w->windowTitle(), TitleOf(show));
            EXPECT_TRUE(Playing());
        }
    }
}

TEST_F(MainWindowTest, TheEndOfPlaybackLeavesFullScreen) {
    ASSERT_TRUE(w->OpenFile(QGrid("short.pxg", 3)));
    w->show();
    w->SeSkinButton2->click();
    ASSERT_TRUE(w->FullScreen());
    // The first two ticks reach positions 2 and 3; the third finds no further frame and ends
    // playback.
    for (int i = 0; i < 3; ++i) w->Controller().Timer1Timer();
    EXPECT_FALSE(w->FullScreen());
    EXPECT_FALSE(w->Timer1->isActive());
    // The last frame stays on screen.
    EXPECT_TRUE(w->DXDraw1->Initialized());
    EXPECT_EQ(ShownFrame(), 2);
}

// Each row starts from position 50, multiplier 1 and speed 4, so the expected values show exactly
// what the key changed.
TEST_F(MainWindowTest, KeysRunTheCommandsOfTheButtons) {
    ASSERT_TRUE(w->OpenFile(QGrid("show.pxg", 100)));
    w->show();
    TPlaybackController& c = w->Controller();
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool playing_before;
        // Plain arrows move by one frame and shifted arrows by ten: 50 becomes 51 or 49, and 60 or
        // 40.
        int position;  // after the key
        bool playing;
        int multiplier;
        // A smaller position is a shorter interval, so faster takes 4 to 3 and slower takes it to
        // 5.
        int speed;  // speed-bar position
        bool loop;
    } cases[] = {
        {"Space after Stop goes on from the frame",
         Qt::Key_Space,
         {},
         false,
         50,
         true,
         1,
         4,
         false},
        {"Space pauses at the frame", Qt::Key_Space, {}, true, 50, false, 1, 4, false},
        {"Right stops, then one on", Qt::Key_Right, {}, true, 51, false, 1, 4, false},
        {"Left", Qt::Key_Left, {}, false, 49, false, 1, 4, false},
        {"Shift+Right is 前进", Qt::Key_Right, Qt::ShiftModifier, false, 60, false, 1, 4, false},
        {"Shift+Left is 后退", Qt::Key_Left, Qt::ShiftModifier, false, 40, false, 1, 4, false},
        {"Home", Qt::Key_Home, {}, false, 1, false, 1, 4, false},
        {"End", Qt::Key_End, {}, false, 100, false, 1, 4, false},
        {"+ is faster", Qt::Key_Plus, {}, false, 50, false, 1, 3, false},
        {"- is slower", Qt::Key_Minus, {}, false, 50, false, 1, 5, false},
        {"L sets the loop flag and restarts nothing", Qt::Key_L, {}, false, 50, false, 1, 4, true},
        {"L while playing loops on from the frame", Qt::Key_L, {}, true, 50, true, 1, 4, true},
        {"7 is 7X", Qt::Key_7, {}, false, 50, false, 7, 4, false},
        {"keypad 3 is 3X", Qt::Key_3, Qt::KeypadModifier, false, 50, false, 3, 4, false},
        {"Ctrl+Right is no command", Qt::Key_Right, Qt::ControlModifier, false, 50, false, 1, 4,
         false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Play, multiplier and speed are set again for each row, since earlier keys changed them.
        // The rows after the two for L expect the loop flag clear, so this preparation must undo
        // it too.
        c.PlayClick();
        c.CustomItem18Click(1);
        c.ChooseSpeed(4);
        if (!k.playing_before) c.StopClick();
        // Set last, after Play and Stop, so that neither can move the position away from 50.
        c.MovePosition(50);
        QTest::keyClick(w.get(), k.key, k.modifiers);
        EXPECT_EQ(w->SeSkinTrackBar1->value(), k.position);
        EXPECT_EQ(Playing(), k.playing);
        EXPECT_EQ(w->SeSkinSpinEdit1->value(), k.multiplier);
        // Menu item 0 is 1X, so the multiplier is one more than the index.
        EXPECT_TRUE(w->CustomItem12Items[k.multiplier - 1]->isChecked());
        EXPECT_EQ(w->SeSkinTrackBar2->value(), k.speed);
        EXPECT_EQ(w->Controller().LoopMode, k.loop);
        EXPECT_FALSE(w->FullScreen());
        // A stopped show shows the frame the key moved to.
        if (!k.playing && k.position != 50) {
            // Rows that leave the position at 50 are passed over; here the key itself moved the
            // bar, so the display must have followed.
            EXPECT_EQ(ShownFrame(), k.position - 1);
        }
    }
    // The chosen speed outlives Play, which no longer resets it.
    QTest::keyClick(w.get(), Qt::Key_Minus);
    // The last row left the speed at 4. Two steps slower give 6, hence the 60 ms after Play.
    QTest::keyClick(w.get(), Qt::Key_Minus);
    w->Play->click();
    EXPECT_EQ(w->Timer1->interval(), 60);
}

TEST_F(MainWindowTest, FullScreenByKeyOrDoubleClickAndBack) {
    ASSERT_TRUE(w->OpenFile(QGrid("show.pxg", 100)));
    w->show();
    // F11 enters and leaves, while the two Enter keys only go in and Esc brings the window back.
    for (Qt::Key key : {Qt::Key_F11, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(w.get(), key);
        EXPECT_TRUE(w->FullScreen()) << key;
        QTest::keyClick(w.get(), key == Qt::Key_F11 ? Qt::Key_F11 : Qt::Key_Escape);
        EXPECT_FALSE(w->FullScreen()) << key;
        EXPECT_TRUE(Playing());
    }
    // A double-click on the show goes full screen; the click that leaves it is not taken as
    // half of another double-click.
    QTest::mouseDClick(w->DXDraw1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(w->FullScreen());
    // A double-click begins with an ordinary press, which already leaves full screen. The
    // double-click event that follows must not enter it again.
    QTest::mouseDClick(w->DXDraw1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w->FullScreen());
    // Outside the show area a double-click is nothing.
    QTest::mouseDClick(w->Panel3, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w->FullScreen());
    // The multiplier keeps its digits while it has the focus; F11 still works.
    w->SeSkinSpinEdit1->setFocus();
    ASSERT_EQ(w->focusWidget(), w->SeSkinSpinEdit1);
    // Right here moves the text cursor past the 1, Backspace deletes it and 6 replaces it. If the
    // window took these keys as commands, 6 would still arrive but the show would step.
    QTest::keyClick(w->focusWidget(), Qt::Key_Right);
    QTest::keyClick(w->focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(w->focusWidget(), Qt::Key_6);
    EXPECT_EQ(w->SeSkinSpinEdit1->value(), 6);
    EXPECT_EQ(w->SeSkinTrackBar1->maximum(), 100);
    EXPECT_FALSE(w->FullScreen());
    // F11 means nothing to a number field, so it keeps working as a command there.
    QTest::keyClick(w->focusWidget(), Qt::Key_F11);
    EXPECT_TRUE(w->FullScreen());
}
TEST_F(MainWindowTest, ExportShowsTheRangeDialogModallyAndPlaybackGoesOnAfterIt) {
    ASSERT_TRUE(w->OpenFile(QGrid("show.pxg", 100)));
    w->show();
    bool timer_while_open = true;
    QString end_frame;
    // The click below does not return while the range dialog is open. This call is queued first
    // and runs inside the dialog's own event loop, where it can inspect and close it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TExportAviSelStepRangeDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        timer_while_open = w->Timer1->isActive();
        // The end of the range starts out as the last frame, counted from 1.
        end_frame = dialog->Edit2->text();
        dialog->CancelBtn->click();
    });
    // Returns only after the queued call has cancelled the dialog, so the captured values are
    // ready to check.
    w->SeSkinSpeedButton3->click();
    EXPECT_FALSE(timer_while_open) << "no frame plays while the export dialogs are up";
    EXPECT_EQ(end_frame, QStringLiteral("100"));
    EXPECT_TRUE(Playing()) << "a cancelled range goes back to playing";

    // An accepted range leads to the output dialog; playback waits until it is closed.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TExportAviSelStepRangeDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->OKBtn->click();
    });
    w->SeSkinSpeedButton3->click();
    TForm6* output = nullptr;
    // The output window does not block the click. It is searched for among the top level widgets
    // once the click has returned.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TForm6*>(top); form && form->isVisible()) output = form;
    ASSERT_NE(output, nullptr);
    EXPECT_FALSE(w->Timer1->isActive());
    output->close();
    EXPECT_TRUE(Playing());

    // Every way out of the output dialog resumes: its 退出 button and Esc as well as its X;
    // a Stop pressed while it was up is kept.
    const auto export_then = [&](auto leave) {
        QTimer::singleShot(0, [&] {
            auto* dialog =
                qobject_cast<TExportAviSelStepRangeDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->OKBtn->click();
        });
        w->SeSkinSpeedButton3->click();
        ASSERT_TRUE(output->isVisible());
        EXPECT_FALSE(w->Timer1->isActive());
        leave();
        EXPECT_FALSE(output->isVisible());
    };
    export_then([&] { QTest::mouseClick(output->Button3, Qt::LeftButton); });
    EXPECT_TRUE(Playing()) << "退出";
    export_then([&] { QTest::keyClick(output, Qt::Key_Escape); });
    EXPECT_TRUE(Playing()) << "Esc";
    // Stop changes what closing should restore: the pause for the export must not overwrite a Stop
    // given during it.
    export_then([&] {
        w->Stop->click();
        output->Button3->click();
    });
    EXPECT_FALSE(w->Timer1->isActive()) << "stopped meanwhile";
    EXPECT_TRUE(w->Play->isEnabled());
}

// Child widgets receive drag events before the window does, and a text field would take a dropped
// file as text. Each target must pass the file on to the window instead.
TEST_F(MainWindowTest, AFileDroppedOnAnyPartOfTheWindowOpens) {
    w->show();
    auto* spin_text = w->SeSkinSpinEdit1->findChild<QLineEdit*>();
    ASSERT_NE(spin_text, nullptr);
    // Panel5 is the parent and deletes this widget, so the test does not. It accepts drops itself,
    // which makes it the harder case.
    auto* video_picture = new QWidget(w->Panel5);  // stands for the media player's picture
    video_picture->setAcceptDrops(true);
    const QWidget* targets[] = {w.get(),   w->DXDraw1,   spin_text, w->SeSkinTrackBar1,
                                w->Panel3, video_picture};
    // Each target gets a file with a different number of frames, so the wait can tell the new show
    // from the one dropped before.
    int frames = 3;
    for (const QWidget* target : targets) {
        SCOPED_TRACE(target->metaObject()->className());
        const QString path = QGrid("dropped" + std::to_string(frames) + ".pxg", frames);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        // As in a real drag, the enter event comes first. A target that does not accept it would
        // not be offered the drop.
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(const_cast<QWidget*>(target), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(const_cast<QWidget*>(target), &drop);
        // The open may happen after the drop event has returned, so the frame count is waited for,
        // not read at once.
        ASSERT_TRUE(WaitFor([&] { return w->Document().FrameCount == frames; }));
        EXPECT_EQ(w->windowTitle(), QStringLiteral("播放器   [") + path + QStringLiteral("]"));
        EXPECT_TRUE(Playing());
        EXPECT_EQ(w->SeSkinSpinEdit1->text(), QStringLiteral("1")) << "no file name typed in";
        ++frames;
    }
}
// Exit has to do more than hide the window: the timer stops and the display gives up its surface,
// so no tick can draw afterwards.
TEST_F(MainWindowTest, ExitClosesTheWindowAndStopsEverything) {
    ASSERT_TRUE(w->OpenFile(QGrid("show.pxg", 100)));
    w->show();
    w->CustomItem7->trigger();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_FALSE(w->DXDraw1->Initialized());
}

}  // namespace
}  // namespace np

// The application must outlive every window and go before the program's statics.
int main(int argc, char** argv) {
    // Test discovery runs the program without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built before any test runs, because the fixture creates its window in SetUp. It also takes
    // Qt's own options out of argc and argv before gtest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The fixtures destroy their windows within this call, so none is left when app goes out of
    // scope. The result is nonzero if a test failed.
    return RUN_ALL_TESTS();
}
