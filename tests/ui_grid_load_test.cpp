// The main window opening a large grid show: frame 1 at once, playback within what is loaded,
// the loaded part on the position bar, and the show before back when the load fails.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <limits>
#include <memory>

#include "app/display_widget.h"
#include "app/look.h"
#include "app/main_window.h"
#include "app/position_bar.h"
#include "app/texts.h"
#include "core/errors.h"
#include "show/demo_scene.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/load_gate.h"
#include "support/window_probe.h"

namespace np {
namespace {

constexpr int kBigFrames = 400;  // of 16 × 16 cells: 1 KiB a frame

class GridLoadWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        w = std::make_unique<TMainFrm>();
        w->MessageHook = [this](const TMessage& m) { Message(m); };
        // The small shows load at once, the big ones a frame a slice behind the gate.
        w->GridLoading = {
            .background_from = 100 << 10, .slice_bytes = 16 * 16 * 4, .after_slice = gate.Hook()};
        before = Open(dir.Write("before.pxg", test::FixtureGridFile(7, 10, 10, 4, 4)));
        big = QString::fromStdString(
            dir.Write("big.pxg", test::FixtureGridFile(kBigFrames, 16, 16, 2, 2)));
    }
    void TearDown() override { w.reset(); }

    // The window as the message finds it: the timer may move the show on afterwards.
    void Message(const TMessage& m) {
        messages.push_back(m);
        position_at_message = w->SeSkinTrackBar1->value();
        shown_at_message = w->DXDraw1->Shown().copy();
        playing_at_message = Playing();
    }
    QString Open(const std::string& file) {
        const QString name = QString::fromStdString(file);
        w->OpenDialogHook = [name] { return std::optional<QString>(name); };
        w->open->click();
        return name;
    }
    int ShownFrame() const { return test::ShownFrameOf(*w); }
    bool Playing() const { return test::IsPlaying(*w); }
    template <class Pred>
    bool WaitFor(Pred done) {
        return test::WaitUntil(done);
    }
    QString Caption(const QString& file) const {
        return QStringLiteral("播放器   [") + file + QStringLiteral("]");
    }

    test::TempDir dir;
    test::LoadGate gate{10};
    std::unique_ptr<TMainFrm> w;
    std::vector<TMessage> messages;
    int position_at_message = 0;
    QImage shown_at_message;
    bool playing_at_message = false;
    QString before, big;
};

TEST_F(GridLoadWindowTest, FrameOneAtOnceThenPlaybackWaitsAtTheLoadedPart) {
    ASSERT_FALSE(w->LoadingShow());
    Open(big.toStdString());
    ASSERT_TRUE(w->LoadingShow());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ShownFrame(), 0);
    EXPECT_EQ(w->windowTitle(), Caption(big));
    EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("  400帧"));
    EXPECT_EQ(w->SeSkinTrackBar1->maximum(), kBigFrames);
    EXPECT_TRUE(Playing());
    EXPECT_FALSE(w->CustomItemExport->isEnabled());  // not all frames are there to export
    EXPECT_FALSE(w->RecentFiles().contains(big));

    // The run goes up to the loaded part and waits there instead of skipping ahead.
    gate.WaitUntilHeld();
    ASSERT_TRUE(WaitFor([&] { return w->SeSkinTrackBar1->value() == 10; }));
    QTest::qWait(200);
    EXPECT_EQ(w->SeSkinTrackBar1->value(), 10);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(ShownFrame(), 9);
    EXPECT_EQ(w->SeSkinTrackBar1->Loaded(), 10);
    EXPECT_EQ(w->StatusPanelText(0), QStringLiteral(" 载入2%"));

    // A move past it waits for its frame: the bar and the label follow the user at once.
    w->Stop->click();
    w->SeSkinTrackBar1->setValue(250);
    EXPECT_EQ(w->SeSkinLabel2->text(), QStringLiteral(" 250 帧"));
    EXPECT_EQ(ShownFrame(), 9);
    w->prior->click();
    EXPECT_EQ(w->SeSkinTrackBar1->value(), 240);
    EXPECT_EQ(ShownFrame(), 9);

    gate.Release();
    ASSERT_TRUE(WaitFor([&] { return !w->LoadingShow(); }));
    EXPECT_EQ(ShownFrame(), 239);
    EXPECT_EQ(w->SeSkinLabel2->text(), QStringLiteral(" 240 帧"));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->SeSkinTrackBar1->Loaded(), std::nullopt);
    EXPECT_EQ(w->StatusPanelText(0), kReadyText);
    EXPECT_TRUE(w->CustomItemExport->isEnabled());
    EXPECT_EQ(w->RecentFiles().front(), big);
    EXPECT_EQ(w->Document().FrameCount, kBigFrames);

    // Stepping and playing now cover the whole show.
    w->last->click();
    EXPECT_EQ(ShownFrame(), kBigFrames - 1);
}

TEST_F(GridLoadWindowTest, ADamagedBodyBringsTheShowBeforeBackWithTheUsualMessage) {
    auto big_bytes = test::FixtureGridFile(kBigFrames, 16, 16, 2, 2);
    auto flipped = big_bytes;
    flipped[flipped.size() - 30] ^= 0x5A;
    auto cut = big_bytes;
    cut.resize(cut.size() * 9 / 10);
    const std::string scene = dir.Write("demo.pxa", WriteDemoScene(MakeDemoScene()));
    enum class Before { kNothing, kGrid, kScene };
    const struct {
        const char* name;
        QString file;
        Before before;
    } cases[] = {
        {"damaged tail", QString::fromStdString(dir.Write("flipped.pxg", flipped)), Before::kGrid},
        {"cut short", QString::fromStdString(dir.Write("cut.pxg", cut)), Before::kGrid},
        {"damaged tail after a scene", QString::fromStdString(dir.Write("f2.pxg", flipped)),
         Before::kScene},
        {"cut short, nothing open before", QString::fromStdString(dir.Write("cut2.pxg", cut)),
         Before::kNothing},
    };
    gate.Release();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message of a whole read of the same file is the one to give.
        QString expected;
        try {
            TShowDocument().ReadGridFile(c.file.toStdString());
        } catch (const std::exception& e) {
            expected = kOpenErrorText.arg(c.file, QString::fromStdString(ErrorText(e)));
        }
        ASSERT_FALSE(expected.isEmpty());

        const bool show_before = c.before != Before::kNothing;
        if (!show_before) {
            w = std::make_unique<TMainFrm>();
            w->MessageHook = [this](const TMessage& m) { Message(m); };
            w->GridLoading = {.background_from = 100 << 10};
        } else {
            Open(c.before == Before::kScene ? scene : before.toStdString());
            w->Controller().ChooseSpeed(100);  // one tick a second: the test ticks by hand
            w->Controller().Timer1Timer();
            w->Controller().Timer1Timer();
        }
        messages.clear();
        const QString caption = w->windowTitle();
        const QString frames = w->StatusPanelText(1);
        const int position = w->SeSkinTrackBar1->value();
        const bool playing = Playing();
        const QSize size = w->size();
        const QStringList recent = w->RecentFiles();
        const QImage shown = w->DXDraw1->Shown().copy();
        const std::int32_t frame_count = w->Document().FrameCount;

        Open(c.file.toStdString());
        EXPECT_TRUE(w->LoadingShow());  // frame 1 was sound: the damage shows later
        ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
        EXPECT_FALSE(w->LoadingShow());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, expected);
        EXPECT_EQ(messages[0].caption, kErrorCaption);
        EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
        EXPECT_EQ(w->windowTitle(), caption);
        EXPECT_EQ(w->StatusPanelText(1), frames);
        EXPECT_EQ(w->StatusPanelText(0), kReadyText);
        EXPECT_EQ(position_at_message, position);
        EXPECT_EQ(w->SeSkinTrackBar1->Loaded(), std::nullopt);
        EXPECT_EQ(w->size(), size);
        EXPECT_EQ(w->RecentFiles(), recent);
        EXPECT_EQ(w->ShowOpen(), show_before);
        EXPECT_EQ(w->EmptyHint->isHidden(), show_before);
        EXPECT_EQ(w->Document().SceneMode, c.before == Before::kScene);
        EXPECT_EQ(w->Document().FrameCount, frame_count);
        if (show_before) {
            EXPECT_EQ(w->SeSkinTrackBar1->maximum(), frame_count);
            EXPECT_EQ(shown_at_message, shown);  // the frame before is drawn again
            EXPECT_EQ(playing_at_message, playing);
            EXPECT_TRUE(w->CustomItemExport->isEnabled());
            // And it goes on playing from there.
            const int now = w->SeSkinTrackBar1->value();
            w->Controller().Timer1Timer();
            EXPECT_EQ(w->SeSkinTrackBar1->value(), now + 1);
            if (c.before == Before::kGrid) EXPECT_EQ(ShownFrame(), now);
        } else {
            EXPECT_FALSE(w->CustomItemExport->isEnabled());
        }
    }
}

TEST_F(GridLoadWindowTest, AnotherFileOpenedDuringALoadCancelsIt) {
    Open(big.toStdString());
    ASSERT_TRUE(w->LoadingShow());
    gate.WaitUntilHeld();
    const QString other =
        QString::fromStdString(dir.Write("other.pxg", test::FixtureGridFile(20, 10, 10, 4, 4)));
    Open(other.toStdString());
    EXPECT_FALSE(w->LoadingShow());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->Document().FrameCount, 20);
    EXPECT_EQ(w->windowTitle(), Caption(other));
    EXPECT_EQ(w->RecentFiles().front(), other);
    EXPECT_FALSE(w->RecentFiles().contains(big));
    EXPECT_TRUE(w->CustomItemExport->isEnabled());

    // One that cannot be read leaves the show before the cancelled load, not the loading one.
    Open(big.toStdString());
    ASSERT_TRUE(w->LoadingShow());
    Open(dir.Write("bad.pxg", {1, 2, 3}));
    EXPECT_FALSE(w->LoadingShow());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(w->Document().FrameCount, 20);
    EXPECT_EQ(w->windowTitle(), Caption(other));
    EXPECT_EQ(w->StatusPanelText(1), QStringLiteral("  20帧"));
}

TEST_F(GridLoadWindowTest, ClosingOrDestroyingTheWindowDuringALoadEndsIt) {
    w->show();
    Open(big.toStdString());
    ASSERT_TRUE(w->LoadingShow());
    gate.WaitUntilHeld();
    w->CustomItem7->trigger();  // exit
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->LoadingShow());
    EXPECT_FALSE(w->Timer1->isActive());
    EXPECT_FALSE(w->LoadTimer->isActive());

    w = std::make_unique<TMainFrm>();
    w->GridLoading = {
        .background_from = 100 << 10, .slice_bytes = 1024, .after_slice = gate.Hook()};
    Open(big.toStdString());
    ASSERT_TRUE(w->LoadingShow());
    w.reset();  // the worker is held at the gate: the window must stop it, not wait for it
}

TEST(PositionBarBand, MarksTheLoadedPartOfTheGroove) {
    TPositionBar bar(Qt::Horizontal);
    bar.setStyleSheet(NeonplayStyleSheet());  // as the window draws it
    bar.resize(300, 20);
    bar.show();
    bar.setRange(1, 100);
    auto colour_at = [&](int value) {
        const QImage image = bar.grab().toImage();
        QStyleOptionSlider opt;
        opt.initFrom(&bar);
        opt.orientation = Qt::Horizontal;
        opt.minimum = bar.minimum();
        opt.maximum = bar.maximum();
        const QRect groove =
            bar.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, &bar);
        const int x = groove.x() + QStyle::sliderPositionFromValue(1, 100, value, groove.width());
        return QColor(image.pixel(x, groove.center().y()));
    };
    bar.setValue(10);
    const QColor groove = colour_at(70);
    bar.SetLoaded(50);
    EXPECT_EQ(colour_at(40), TPositionBar::kLoadedColor);
    EXPECT_EQ(colour_at(70), groove);
    // Played beyond the loaded part: that stretch goes back to the groove's colour.
    bar.setValue(90);
    const QColor played = colour_at(20);
    EXPECT_NE(played, groove);
    EXPECT_EQ(colour_at(70), TPositionBar::kNotLoadedColor);
    bar.SetLoaded(std::nullopt);
    EXPECT_EQ(colour_at(70), played);
    EXPECT_EQ(colour_at(40), played);
}

}  // namespace
}  // namespace np

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
