// The window's status bar, title, about box and open dialog: texts that give way at any width,
// the show's time, the title for every way a file is opened.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "app/file_dialogs.h"
#include "app/lamp_output_controls.h"
#include "app/main_window.h"
#include "app/music_room.h"
#include "app/video_mode.h"
#include "show/file_kind.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/quiet_branch.h"
#include "support/udp_receiver.h"
#include "support/widget_tests_main.h"
#include "support/window_probe.h"

namespace np {
namespace {

// A video that plays nothing: enough for the window to be in video mode.
class QuietVideoMode : public test::QuietBranch<TVideoMode> {
  public:
    // Opening reads nothing, so a test can hand over a four-byte clip.avi and still bring the
    // window into video mode.
    void Open(const QString&) override {}
    void Close() override {}
    QSize VideoSize() const override { return {320, 240}; }
    // A fixed text, so a test can tell the video's own status from the frame count that a show
    // puts into the same panel.
    QString StatusText() const override { return QStringLiteral("总时间45秒"); }
    void EnteredFullScreen(TPlaybackController&) override {}
    void LeftFullScreen(TPlaybackController&) override {}
    // Turning the timer on is all the playing there is; no media moves behind it.
    void Play(TPlaybackController& c) override { c.SetTimerEnabled(true); }
};

// A fresh window per test, built on emptied settings and writing its files to a temporary folder.
// Messages to the user end up in a list that the tests read back, so a test can check both that
// one was raised and what it said.
class StatusBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Cleared before the window is built, because a new window picks up remembered choices;
        // what an earlier test chose would otherwise carry over into this one.
        PlayerSettings()->clear();
        w = std::make_unique<TMainFrm>();
        w->MessageHook = [this](const TMessage& m) { messages.push_back(m); };
        // A short interval lets the lamp panel's text catch up while a test waits for it. The
        // overlap test raises it again once it has the text it wants to measure.
        w->LampOutput().Link.SetRefreshInterval(50);
    }
    // The window goes first, by hand. Members are destroyed in reverse order, so without this the
    // message list would be gone before the window whose hook still appends to it.
    void TearDown() override { w.reset(); }

    // The frame count is what the tests vary, since the status text and the running time follow
    // from it; the grid itself stays at 10 by 10.
    QString Grid(const std::string& name, int frames) {
        return QString::fromStdString(dir.Write(name, test::FixtureGridFile(frames, 10, 10)));
    }
    static QString TitleOf(const QString& file) { return UiText(Msg::PlayingCaption).arg(file); }
    // Lamps to a loopback port nobody listens on: every send after the first is refused.
    void SendToNobody() {
        // UDP learns of a closed port from the answer to an earlier datagram. One frame is
        // therefore not enough to see a failure; the caller has to keep the show ticking until the
        // panel reports it.
        TLampOutputChoice choice;
        choice.enabled = true;
        choice.single.port = test::UnusedUdpPort();
        w->LampOutput().Link.Apply(choice);
    }
    // The visible widgets of the status bar, in the status bar's coordinates.
    std::vector<std::pair<QWidget*, QRect>> StatusWidgets() const {
        // Collects nested widgets as well as direct children, so a label and the container around
        // it may both be in the list; whoever compares the rectangles has to leave such pairs out.
        // The inner status bar itself is skipped because it encloses the others.
        std::vector<std::pair<QWidget*, QRect>> out;
        for (QWidget* child : w->Panel3->findChildren<QWidget*>()) {
            // isVisibleTo asks about visibility relative to the panel, so a widget hidden on
            // purpose is dropped whatever the state of the window around it.
            if (!child->isVisibleTo(w->Panel3) || child == w->SeSkinStatusBar1) continue;
            out.emplace_back(child, QRect(child->mapTo(w->Panel3, QPoint(0, 0)), child->size()));
        }
        return out;
    }

    test::TempDir dir;
    std::unique_ptr<TMainFrm> w;
    std::vector<TMessage> messages;
};

TEST_F(StatusBarTest, NothingOverlapsAndCutTextsKeepTheirWholeTextAsToolTip) {
    ASSERT_TRUE(w->OpenFile(Grid("status.pxg", 300)));
    w->show();
    SendToNobody();
    // The ticks are made by hand, so frames go out on each look at the condition instead of at the
    // pace of the show's timer.
    ASSERT_TRUE(test::WaitUntil([&] {
        w->Controller().Timer1Timer();
        // Filling the placeholder with nothing leaves the fixed start of the message, so the match
        // does not depend on the wording of the system's reason.
        return w->LampOutput().StatusPanel->text().startsWith(UiText(Msg::LampSendFailed).arg(""));
    })) << w->LampOutput().StatusPanel->text().toStdString();
    // The panel keeps this text while the bar is looked at.
    w->LampOutput().Link.SetRefreshInterval(3600 * 1000);
    const QString lamp = w->LampOutput().StatusPanel->text();
    // The system's reason stays in the text, in brackets after the Chinese sentence.
    EXPECT_TRUE(lamp.contains(QStringLiteral("（"))) << lamp.toStdString();
    EXPECT_FALSE(lamp.contains(QStringLiteral("universe"))) << lamp.toStdString();
    // The show is stopped before anything is measured, as the event processing below would
    // otherwise let it tick on and change the texts.
    w->Controller().StopClick();
    // Twice the text, as scale factor 2 asks of the bar at half the width.
    const QString normal = w->styleSheet();
    // The rule is appended, not put in place of the sheet: a later rule wins over an equally
    // specific one, while the rest of the styling still takes its share of the room.
    const QString large = normal + QStringLiteral("QLabel, QPushButton { font-size: 26px; }");

    // The lamp text with its failure reason is the long one, so it is the text expected to give
    // way: whole at 1800 px, cut at 600 and 480, and cut already at 900 once the font is doubled.
    const struct {
        const char* name;
        int width;
        bool large_font;
        bool lamp_cut;
    } cases[] = {
        {"wide", 1800, false, false},
        {"narrow", 600, false, true},
        {"480 px", 480, false, true},
        {"twice the text at 900 px", 900, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every round, so the large font cannot leak into a case that asks for the normal
        // one, whatever the order of the table.
        w->setStyleSheet(c.large_font ? large : normal);
        w->resize(c.width, 400);
        QApplication::processEvents();
        // Forces pending geometry to be worked out now, the outer layout first, because the inner
        // one divides the width it is given by the outer.
        w->Panel3->layout()->activate();
        w->SeSkinStatusBar1->layout()->activate();
        // A window may refuse to shrink below its minimum size. Then the narrow cases would
        // measure a wide bar and prove nothing, so the width is checked first.
        ASSERT_EQ(w->Panel3->width(), c.width);

        const auto widgets = StatusWidgets();
        ASSERT_GE(widgets.size(), 5u);  // ready, frames, time, lamps, link
        const QRect bar = w->Panel3->rect();
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            const auto& [a, ra] = widgets[i];
            EXPECT_TRUE(bar.contains(ra)) << a->objectName().toStdString();
            EXPECT_GT(ra.width(), 0) << a->objectName().toStdString();
            for (std::size_t j = i + 1; j < widgets.size(); ++j) {
                const auto& [b, rb] = widgets[j];
                // A child lies inside its container by nature; just widgets that are not nested in
                // one another must keep apart.
                if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
                EXPECT_FALSE(ra.intersects(rb)) << a->objectName().toStdString() << " runs under "
                                                << b->objectName().toStdString();
            }
        }
        const TElidedLabel& panel = *w->LampOutput().StatusPanel;
        EXPECT_EQ(panel.Elided(), c.lamp_cut) << panel.ShownText().toStdString();
        // The tool tip holds the whole text in the wide case too, not just when the label is cut.
        EXPECT_EQ(panel.ToolTipText(), lamp);
        if (c.lamp_cut) EXPECT_TRUE(panel.ShownText().endsWith(QStringLiteral("…")));
        EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("  300帧")) << "the text itself stays";
    }
}

// The tool bar never folds buttons behind "››": narrower, it gets compact; the transport buttons
// stay in sight at any width (240 px is a 480 px window at scale factor 2), wider again it is
// whole; a video's hidden multiplier stays hidden whatever the width.
TEST_F(StatusBarTest, TheToolBarKeepsItsButtonsInSightAtAnyWidth) {
    ASSERT_TRUE(w->OpenFile(Grid("bar.pxg", 30)));
    w->show();
    const std::vector<QWidget*> transport = {
        w->open, w->SeSkinSpeedButton3, w->Play, w->Stop, w->Xunhuan, w->Frist, w->Next, w->prior,
        w->last};
    // Resizes the window and checks the bar at that width. `whole` says that the full-size layout
    // is expected, `speed` that the multiplier belongs to the current mode, which it does for a
    // show and not for a video.
    const auto check = [&](int width, bool whole, bool speed) {
        SCOPED_TRACE(width);
        w->resize(width, 400);
        QApplication::processEvents();
        QToolBar* bar = w->SeSkinToolBar1;
        ASSERT_LE(bar->width(), width);
        // The name is the one Qt gives its own overflow button. Qt may not have made one, so a
        // missing button passes as well as a hidden one.
        const auto* extension = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
        EXPECT_TRUE(!extension || !extension->isVisible()) << "no ›› at " << width;
        std::vector<QRect> seen;
        for (QWidget* b : transport) {
            EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
            // Positions are brought into the bar's coordinates, then compared with those of the
            // buttons already seen; that covers all pairs without a second index.
            const QRect r(b->mapTo(bar, QPoint(0, 0)), b->size());
            EXPECT_TRUE(bar->rect().contains(r)) << b->objectName().toStdString();
            for (const QRect& other : seen) EXPECT_FALSE(r.intersects(other));
            seen.push_back(r);
        }
        if (whole) {
            EXPECT_TRUE(w->SeSkinButton2->isVisible());
            EXPECT_EQ(w->SeSkinButton2->text(), QStringLiteral("全屏"));
            EXPECT_EQ(w->SeSkinLabel3->isVisible(), speed);
            EXPECT_EQ(w->open->width(), 28);
        }
        // These two lines work as a pair. In the whole layout a show must display the spin box, in
        // the compact one it may be either way, and for a video the second line demands that it is
        // hidden.
        EXPECT_TRUE(w->SeSkinSpinEdit1->isVisible() || !speed || !whole);
        if (!speed) EXPECT_FALSE(w->SeSkinSpinEdit1->isVisible());
    };
    // The closing return to 1280 matters: it shows that the compact form taken on at 300 and 240
    // is undone again.
    for (const auto& [width, whole] :
         {std::pair{1280, true}, std::pair{480, true}, std::pair{300, false}, std::pair{240, false},
          std::pair{1280, true}})
        check(width, whole, true);

    w->InstallVideoMode(std::make_unique<QuietVideoMode>());
    ASSERT_TRUE(w->OpenFileAs(QString::fromStdString(dir.Write("clip.avi", {'R', 'I', 'F', 'F'})),
                              TFileKind::Video));
    // Goes to 240 and back to 1280 with the video open, since widening restores hidden controls
    // and must not bring the multiplier back with them.
    for (int width : {240, 1280}) check(width, width > 480, false);
}

TEST_F(StatusBarTest, TheTimeFollowsThePositionAndAVideoShowsNoLampPanel) {
    ASSERT_TRUE(w->OpenFile(Grid("time.pxg", 250)));
    w->show();
    EXPECT_FALSE(w->TimePanel->isHidden());
    // 250 frames make 10 seconds, so a frame lasts 40 ms here.
    EXPECT_EQ(w->TimePanel->text(), QStringLiteral("0:00.0 / 0:10.0"));
    w->Controller().StopClick();
    w->Controller().lastClick();
    // The last frame is number 249 and starts at 249 × 40 = 9960 ms. The tenths are cut off, not
    // rounded, so the panel reads 0:09.9 and not 0:10.0.
    EXPECT_EQ(w->TimePanel->text(), QStringLiteral("0:09.9 / 0:10.0"));
    w->Controller().ChooseSpeed(10);  // 100 ms a frame
    // The same frame at the new speed: 249 × 100 ms is 24.9 s, out of 250 × 100 ms. Position and
    // total both follow the speed at once, without a tick.
    EXPECT_EQ(w->TimePanel->text(), QStringLiteral("0:24.9 / 0:25.0"));

    // Lamps are switched on first, so that the panel is in sight and its disappearance under the
    // video means something.
    SendToNobody();
    EXPECT_FALSE(w->LampOutput().StatusPanel->isHidden());
    w->InstallVideoMode(std::make_unique<QuietVideoMode>());
    ASSERT_TRUE(w->OpenFileAs(QString::fromStdString(dir.Write("clip.avi", {'R', 'I', 'F', 'F'})),
                              TFileKind::Video));
    ASSERT_TRUE(w->Controller().VideoMode());
    EXPECT_TRUE(w->LampOutput().StatusPanel->isHidden()) << "a video sends nothing";
    EXPECT_TRUE(w->TimePanel->isHidden());
    EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("总时间45秒"));
    // Back to a show: its lamps and time come back.
    ASSERT_TRUE(w->OpenFile(Grid("again.pxg", 25)));
    EXPECT_FALSE(w->LampOutput().StatusPanel->isHidden());
    EXPECT_FALSE(w->TimePanel->isHidden());
}

TEST_F(StatusBarTest, TheTitleNamesTheFileHoweverItWasOpened) {
    const QString by_line = Grid("line.pxg", 5), by_dialog = Grid("dialog.pxg", 6),
                  by_recent = Grid("recent.pxg", 7);
    TPlayerOptions options;
    options.file = by_line;
    w->FormCreate(options);
    EXPECT_EQ(w->windowTitle(), TitleOf(by_line));

    w->OpenDialogHook = [&] { return std::optional<QString>(by_dialog); };
    w->CustomItemOpen->trigger();
    EXPECT_EQ(w->windowTitle(), TitleOf(by_dialog));

    // Opens the wanted file and then another one after it. The menu entry triggered below is then
    // not the current file, and the title has to change for the test to pass.
    w->OpenDialogHook = [&] { return std::optional<QString>(by_recent); };
    w->CustomItemOpen->trigger();
    w->OpenDialogHook = [&] { return std::optional<QString>(by_line); };
    w->CustomItemOpen->trigger();
    QAction* recent = nullptr;
    for (QAction* item : w->RecentMenu->actions())
        if (item->text().contains(QStringLiteral("recent.pxg"))) recent = item;
    // Stops here if the list has no such entry, as the next line follows the pointer.
    ASSERT_NE(recent, nullptr);
    recent->trigger();
    EXPECT_EQ(w->windowTitle(), TitleOf(by_recent));

    // A file that cannot be read leaves the title of the show that plays on.
    const QString broken = QString::fromStdString(dir.Write("broken.pxg", {'n', 'o', 'n', 'e'}));
    EXPECT_FALSE(w->OpenFile(broken));
    EXPECT_EQ(w->windowTitle(), TitleOf(by_recent));
    EXPECT_FALSE(messages.empty());
}

TEST_F(StatusBarTest, TheAboutBoxSaysWhatThePlayerIs) {
    w->CustomItemAbout->trigger();
    ASSERT_EQ(messages.size(), 1u);
    const QString text = messages.front().text;
    EXPECT_EQ(messages.front().caption, UiText(Msg::AboutCaption));
    // The version is joined to the name at compile time, so the macro has to be a string literal.
    for (const QString& part :
         {QStringLiteral("neonplay " NEONPLAY_VERSION), QStringLiteral("FSEQ"),
          QStringLiteral("AVI"), QStringLiteral("许可证"),
          QStringLiteral("/usr/share/doc/neonplay")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
}

TEST_F(StatusBarTest, ThePauseItemHoldsTheShowAndTheLampsStayLit) {
    test::UdpReceiver receiver;
    TLampOutputChoice choice;
    choice.enabled = true;
    choice.single.port = receiver.port();
    w->LampOutput().Link.Apply(choice);
    ASSERT_TRUE(w->OpenFile(Grid("pause.pxg", 100)));
    w->show();
    // Six ticks by hand take the run from frame 0 to frame 6, the frame the pause has to hold.
    for (int i = 0; i < 6; ++i) w->Controller().Timer1Timer();
    w->PauseItem->trigger();
    EXPECT_FALSE(test::IsPlaying(*w));
    EXPECT_EQ(test::ShownFrameOf(*w), 6);
    EXPECT_TRUE(w->Stop->isEnabled()) << "Stop still ends the held run";
    // Counts a packet as black when everything from byte 126 on is zero. The size test comes
    // first: a shorter packet would put the start of the range past its end, and an empty range
    // would pass as all zero.
    auto black = [](const test::UdpReceiver::Packet& p) {
        return p.size() > 126 &&
               std::all_of(p.begin() + 126, p.end(), [](auto v) { return v == 0; });
    };
    // Empties the receiver first, so that the next call hears what is sent during the pause and
    // not the frames from before it.
    receiver.Receive(1000, std::chrono::milliseconds(100));  // what the frames sent
    const auto held = receiver.Receive(1000, std::chrono::milliseconds(200));
    EXPECT_TRUE(std::none_of(held.begin(), held.end(), black)) << "a pause keeps the lamps lit";
    w->PauseItem->trigger();
    EXPECT_TRUE(test::IsPlaying(*w));
    // Resuming goes on to frame 7 at once; it neither repeats the held frame nor starts over.
    EXPECT_EQ(w->SeSkinTrackBar1->value(), 7);
    // Stop turns them black: the same receiver sees it.
    w->Stop->click();
    const auto stopped = receiver.ReceiveThrough(black, std::chrono::seconds(5));
    ASSERT_FALSE(stopped.empty());
    // Tested again on the last packet, so a wait that ran out of time without a black one fails
    // here.
    EXPECT_TRUE(black(stopped.back()));
}

TEST_F(StatusBarTest, TheOpenDialogStartsAtHomeInChineseWithColumnsThatFit) {
    w->show();
    QString folder;
    QStringList labels;
    QStringList kinds;
    std::vector<std::pair<int, int>> columns;  // width, the width its contents ask for
    int view_width = 0, columns_width = 0;
    // Queued before the dialog exists and run by the dialog's own event loop, because the trigger
    // below does not return until the dialog closes. For the same reason the lambda may fill the
    // locals by reference.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        folder = dialog->directory().absolutePath();
        for (auto label : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType,
                           QFileDialog::Accept, QFileDialog::Reject})
            labels << dialog->labelText(label);
        // Three samples for the type column: a drive, a folder and a show. The show file need not
        // exist, as its kind is expected to come from the suffix.
        for (const QFileInfo& info : {QFileInfo(QDir::rootPath()), QFileInfo(QDir::homePath()),
                                      QFileInfo(QStringLiteral("/x/show.pxg"))})
            kinds << dialog->iconProvider()->type(info);
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        // Gives the view time to fill and lay out its columns before their widths are read.
        QTest::qWait(50);
        const QHeaderView* header = view->header();
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i)) continue;
            columns.emplace_back(header->sectionSize(i), header->sectionSizeHint(i));
            columns_width += header->sectionSize(i);
        }
        view_width = view->viewport()->width();
        // Ends the dialog without choosing a file. It comes last, since all readings need the
        // dialog alive.
        dialog->reject();
    });
    w->CustomItemOpen->trigger();
    EXPECT_EQ(folder, QDir::home().absolutePath()) << "never the drive list";
    EXPECT_EQ(labels, QStringList({"查找范围：", "文件名：", "文件类型：", "打开", "取消"}));
    EXPECT_EQ(kinds, QStringList({"驱动器", "文件夹", "PXG文件"}));
    // With no columns the loop below would pass without checking anything.
    ASSERT_GE(columns.size(), 3u);
    for (const auto& [width, wanted] : columns) EXPECT_GE(width, wanted) << "a column is cut";
    // Together with the loop above this pins both sides: no column is narrower than it asks for,
    // and their sum still fits without scrolling sideways.
    EXPECT_LE(columns_width, view_width);
}

}  // namespace
}  // namespace np

// SetUp empties the player's settings, hence a runner that is given a settings name for this
// program.
int main(int argc, char** argv) {
    return np::test::RunWidgetTestsWithOwnSettings(argc, argv, "status-bar");
}
