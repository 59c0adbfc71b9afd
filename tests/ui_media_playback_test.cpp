// Real playback through Qt Multimedia: AVI files of our writer and of ffmpeg, first through the
// media-player adapter, then through the window's open and playback commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/avi_video_mode.h"
#include "app/display_widget.h"
#include "app/main_window.h"
#include "app/media_player.h"
#include "export/avi_writer.h"
#include "show/show_document.h"
#include "support/avi_test_reader.h"
#include "support/grid_fixture.h"

namespace np {
namespace {

// The tests expect pictures of this size, and the ffmpeg command spells out the same 64x48 as
// text, so a change here has to be made there too.
constexpr int kWidth = 64, kHeight = 48;

// The application lives from the first test to the last, and goes before static destruction.
class QtApplication : public ::testing::Environment {
  public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

  private:
    // QApplication keeps referring to argc and argv for as long as it lives, so both are members
    // rather than locals of SetUp, and they stand before app_ so that they outlive it.
    int argc_ = 1;
    char name_[24] = "ui_media_playback_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
// GoogleTest takes ownership of the environment, hence the bare new. The variable exists only so
// that the registration runs during static initialisation, before the first test.
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

// How long a wait for something that must happen may take: a loaded machine (two cores, a
// sanitizer build) can hold the pipeline back for seconds.
constexpr int kPatienceMs = 20000;

// Runs the event loop until `done` holds or `ms` have passed; true when it held.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events, even when `ms` is 0.
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        // Events have to run here: player and timer signals arrive through this loop, and a plain
        // sleep would leave the awaited state unchanged.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The condition never holds, so this takes the full time, yet events are still delivered, unlike
// in a sleep.
void Pause(int ms) {
    WaitFor([] { return false; }, ms);
}

QImage Pattern(int frame) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(frame * 7 % 360, 255, 255));
    for (int x = 0; x < kWidth; ++x) image.setPixel(x, frame % kHeight, qRgb(255, 255, 255));
    return image;
}

// Two seconds at 25 frames per second from our own writer.
void WriteOurs(const std::string& path, int bits) {
    TAviWriter writer;
    writer.Width = kWidth;
    writer.Height = kHeight;
    // Milliseconds per frame: 50 frames of 40 ms give the 2000 ms length and the 50 bar positions
    // that the tests expect.
    writer.FrameTime = 40;
    writer.FileName = path;
    for (int i = 0; i < 50; ++i) {
        // Frame 0 goes in through the StartFile call, so Append begins with index 1.
        if (i == 0)
            bits == 8 ? writer.StartFile8(Pattern(0)) : writer.StartFile24(Pattern(0));
        else
            bits == 8 ? writer.Append8(Pattern(i), i) : writer.Append24(Pattern(i), i);
    }
    writer.Finish();
}

bool WriteFfmpeg(const std::string& path, const std::string& options) {
    // ffmpeg applies an option to the next file named after it. With plain codec options the "-t
    // 2" here limits the output; when `options` begins with a further input, it limits that input
    // instead, which is why the sound variant carries a second "-t 2" for the output.
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 " + options + " '" +
        path + "'";
    // False when ffmpeg ends with an error or the shell cannot run it; the caller then drops the
    // entry.
    return std::system(command.c_str()) == 0;
}

struct TVideoFile {
    const char* name;
    std::string path;
};

class MediaPlayback : public ::testing::Test {
  protected:
    // WindowPlayback inherits this, so it runs once for each of the two suites. The 24-bit file of
    // our own writer stays at index 0, which tests rely on, and the ffmpeg files come last if they
    // could be made.
    static void SetUpTestSuite() {
        dir = new testing::TempDir();
        files.push_back({"ours, 24-bit", dir->File("ours24.avi")});
        WriteOurs(files.back().path, 24);
        files.push_back({"ours, 8-bit", dir->File("ours8.avi")});
        WriteOurs(files.back().path, 8);
        if (testing::HaveFfmpeg()) {
            files.push_back({"ffmpeg rawvideo", dir->File("ffraw.avi")});
            // The entry is added first because the path is read back from it, and removed again if
            // ffmpeg fails, so `files` holds only videos that were written.
            if (!WriteFfmpeg(files.back().path, "-c:v rawvideo -pix_fmt bgr24")) files.pop_back();
            files.push_back({"ffmpeg mjpeg with sound", dir->File("ffmjpeg.avi")});
            if (!WriteFfmpeg(files.back().path,
                             "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -c:v mjpeg "
                             "-c:a pcm_s16le"))
                files.pop_back();
        }
        broken = dir->File("broken.avi");
        // A RIFF AVI header that ends before its header list.
        const char head[] = "RIFF\x10\0\0\0AVI LIST";
        // The length is given explicitly because the header contains zero bytes; the minus 1
        // leaves out the literal's closing null, so 16 bytes are written.
        std::ofstream(broken, std::ios::binary).write(head, sizeof head - 1);
    }
    static void TearDownTestSuite() {
        // Without this the next suite would append its videos behind entries whose folder object
        // has been deleted.
        files.clear();
        delete dir;
        dir = nullptr;
    }
    static QString Q(const std::string& s) { return QString::fromStdString(s); }

    static testing::TempDir* dir;
    static std::vector<TVideoFile> files;
    static std::string broken;
};
testing::TempDir* MediaPlayback::dir = nullptr;
std::vector<TVideoFile> MediaPlayback::files;
std::string MediaPlayback::broken;

TEST_F(MediaPlayback, EachFileOpensPlaysSeeksAndEnds) {
    ASSERT_GE(files.size(), 2u);
    if (files.size() < 4) std::cerr << "ffmpeg is missing: only our own files are played\n";
    QWidget panel;
    panel.resize(kWidth, kHeight);
    panel.show();
    // One player serves all the files. Each round ends with it playing, so the next Open also has
    // to bring it back to stopped at position 0.
    TQtMediaPlayer player(&panel);
    for (const TVideoFile& file : files) {
        SCOPED_TRACE(file.name);
        player.Open(Q(file.path));
        EXPECT_EQ(player.FileName(), Q(file.path));
        // One frame of 40 ms either way is allowed, as the reported length may differ slightly
        // between files.
        EXPECT_NEAR(player.Length(), 2000, 40);
        EXPECT_EQ(player.StepSize(), player.Length() / 10);
        EXPECT_EQ(player.Position(), 0);
        EXPECT_EQ(player.Mode(), TMediaMode::Stopped);

        player.Play();
        EXPECT_EQ(player.Mode(), TMediaMode::Playing);
        EXPECT_TRUE(WaitFor([&] { return player.Position() > 200; }, kPatienceMs));
        // Well short of the 2000 ms end, so the position has advanced by playing and not by
        // jumping to the end.
        EXPECT_LT(player.Position(), 1500);
        // A decoded picture of the file's size reached the video widget.
        const QVideoFrame frame = player.VideoWidget()->videoSink()->videoFrame();
        EXPECT_TRUE(frame.isValid());
        EXPECT_EQ(frame.size(), QSize(kWidth, kHeight));

        // Called while playing: the new mode and position must be readable at once, before any
        // event has run.
        player.Seek(1000);
        EXPECT_EQ(player.Mode(), TMediaMode::Stopped);
        EXPECT_EQ(player.Position(), 1000);
        // Gives late position updates from the pipeline time to arrive; none of them may move the
        // position off 1000.
        Pause(200);
        EXPECT_EQ(player.Position(), 1000);  // a seek halts

        player.SetStartPosition(1500);
        player.Play();
        // Checked without running events: Play must report the start position at once and not the
        // 1000 of the earlier seek.
        EXPECT_GE(player.Position(), 1500);
        EXPECT_TRUE(WaitFor([&] { return player.Mode() != TMediaMode::Playing; }, kPatienceMs));
        EXPECT_EQ(player.Position(), player.Length());  // the end of the media stops
        EXPECT_FALSE(player.TakeError());

        player.Seek(0);  // and plays again from the start
        player.Play();
        EXPECT_TRUE(WaitFor([&] { return player.Position() > 0; }, kPatienceMs));
        EXPECT_LT(player.Position(), 1500);
    }
}

TEST_F(MediaPlayback, AFailedOpenKeepsTheOpenMedia) {
    QWidget panel;
    TQtMediaPlayer player(&panel);
    player.Open(Q(files[0].path));
    player.Play();
    Pause(300);
    // Two ways to fail: a file that exists but cannot be read as video, and one that does not
    // exist.
    for (const std::string& bad : {broken, dir->File("missing.avi")}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(player.Open(Q(bad)), MediaPlayerError);
        EXPECT_EQ(player.FileName(), Q(files[0].path));
        EXPECT_EQ(player.Mode(), TMediaMode::Playing);
    }
    // Shows that the first file is really still advancing, where the mode alone could be stale.
    EXPECT_TRUE(WaitFor([&] { return player.Position() > 300; }, kPatienceMs));
}

class WindowPlayback : public MediaPlayback {
  protected:
    void SetUp() override {
        window = std::make_unique<TMainFrm>();
        // Set before any file is opened, so that every message the window hands to the hook is
        // kept for the tests to check.
        window->MessageHook = [this](const TMessage& m) { messages.push_back(m); };
        window->InstallVideoMode(MakeAviVideoMode(window->Panel5));
        window->show();
    }
    TPlaybackController& C() { return window->Controller(); }

    std::unique_ptr<TMainFrm> window;
    std::vector<TMessage> messages;
};

TEST_F(WindowPlayback, AnAviPlaysInThePanelAtItsFrameRateAndStops) {
    // Opening also starts playback, which is why the timer is expected to be active below without
    // a click on Play.
    ASSERT_TRUE(window->OpenFile(Q(files[0].path)));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(C().VideoMode());
    EXPECT_TRUE(window->SeSkinTrackBar2->isHidden());
    EXPECT_TRUE(window->SeSkinLabel1->isHidden());
    EXPECT_FALSE(window->SeSkinSpeedButton3->isEnabled());
    EXPECT_EQ(window->StatusPanelText(1), QStringLiteral("总时间2秒"));
    EXPECT_EQ(window->Timer1->interval(), 40);
    EXPECT_TRUE(window->Timer1->isActive());
    EXPECT_EQ(window->SeSkinTrackBar1->maximum(), 50);
    EXPECT_TRUE(window->Panel5->isVisible());
    EXPECT_FALSE(window->DXDraw1->isVisible());
    EXPECT_EQ(window->Panel5->size(), QSize(kWidth, kHeight));

    EXPECT_TRUE(WaitFor([&] { return window->SeSkinTrackBar1->value() > 5; }, kPatienceMs));
    const int bar = window->SeSkinTrackBar1->value();
    // Leaves room for the jump: from at most 39, five frames further is 44, still short of the end
    // at 50.
    EXPECT_LT(bar, 40);
    // No events run between reading the bar and reading the label, so the two must agree exactly.
    EXPECT_EQ(window->SeSkinLabel2->text(), QStringLiteral(" %1 帧").arg(bar));

    // Next jumps a tenth of the length (5 frames) and the bar never falls back behind it.
    // It does not hold up the window: the seek and the play reach the pipeline as one move.
    QElapsedTimer busy;
    busy.start();
    window->Next->click();
    QApplication::processEvents();
    EXPECT_LT(busy.elapsed(), 150);
    const int after_next = window->SeSkinTrackBar1->value();
    // At least, not exactly: playback may advance by some frames while the click is handled.
    EXPECT_GE(after_next, bar + 5);
    int lowest = after_next;
    WaitFor(
        [&] {
            // Samples the bar on each turn of the event loop for the whole 400 ms, so even a brief
            // fall back would be caught.
            lowest = std::min(lowest, window->SeSkinTrackBar1->value());
            return false;
        },
        400);
    EXPECT_GE(lowest, after_next);

    // Nothing is clicked here: reaching the end has to stop the timer and switch the buttons by
    // itself.
    EXPECT_TRUE(WaitFor([&] { return !window->Timer1->isActive(); }, kPatienceMs));
    EXPECT_EQ(window->SeSkinTrackBar1->value(), 50);
    EXPECT_TRUE(window->Play->isEnabled());
    EXPECT_FALSE(window->Stop->isEnabled());
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowPlayback, LoopPlaysAgainAndABrokenFileKeepsTheVideo) {
    const TVideoFile& file = files.back();  // ffmpeg's when it is installed
    SCOPED_TRACE(file.name);
    ASSERT_TRUE(window->OpenFile(Q(file.path)));
    window->Xunhuan->click();
    EXPECT_TRUE(C().LoopMode);
    int highest = 0;
    bool wrapped = false;
    WaitFor(
        [&] {
            const int bar = window->SeSkinTrackBar1->value();
            // Only a drop of more than 10 counts as a new round, so that a small step back does
            // not. With a highest value of 50, a bar at 3 is below 40 and counts.
            if (bar < highest - 10) wrapped = true;
            highest = std::max(highest, bar);
            return wrapped;
        },
        kPatienceMs);
    EXPECT_TRUE(wrapped) << "highest " << highest;
    EXPECT_TRUE(window->Timer1->isActive());

    // Stopped first, so that the movement seen after the later click on Play can only come from
    // that click.
    window->Stop->click();
    EXPECT_FALSE(window->Timer1->isActive());
    // The failed open must return false and leave exactly one message, while the earlier video
    // stays loaded and playable.
    EXPECT_FALSE(window->OpenFile(Q(broken)));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("无法读取AVI视频")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(C().VideoMode());
    window->Play->click();
    EXPECT_TRUE(WaitFor([&] { return window->SeSkinTrackBar1->value() > 0; }, kPatienceMs));
}

TEST_F(WindowPlayback, FullScreenCentresThePanelAndPlaysOn) {
    ASSERT_TRUE(window->OpenFile(Q(files[0].path)));
    ASSERT_TRUE(WaitFor([&] { return window->SeSkinTrackBar1->value() > 3; }, kPatienceMs));
    window->SeSkinButton2->click();
    ASSERT_TRUE(window->FullScreen());
    // Lets pending resize events run before Panel2 is measured; otherwise the centre could be
    // computed from an outdated size.
    QApplication::processEvents();
    const QSize panel2 = window->Panel2->size();
    // The picture keeps its own size and is not stretched. In a panel of 800 x 600 its corner
    // would be at (368, 276).
    EXPECT_EQ(window->Panel5->geometry(),
              QRect(QPoint((panel2.width() - kWidth) / 2, (panel2.height() - kHeight) / 2),
                    QSize(kWidth, kHeight)));
    const int before = window->SeSkinTrackBar1->value();
    EXPECT_TRUE(
        WaitFor([&] { return window->SeSkinTrackBar1->value() > before + 3; }, kPatienceMs));
    EXPECT_TRUE(window->Timer1->isActive());

    // The end of the media leaves full screen and stops.
    EXPECT_TRUE(WaitFor([&] { return !window->FullScreen(); }, kPatienceMs));
    EXPECT_TRUE(WaitFor([&] { return !window->Timer1->isActive(); }, kPatienceMs));
    EXPECT_EQ(window->SeSkinTrackBar1->value(), 50);
    EXPECT_TRUE(window->Panel5->isVisible());
    EXPECT_TRUE(messages.empty());
}

TEST_F(WindowPlayback, AGridAfterTheVideoClosesIt) {
    ASSERT_TRUE(window->OpenFile(Q(files[0].path)));
    Pause(200);
    const std::string grid = dir->File("show.pxg");
    {
        const std::vector<std::uint8_t> bytes = test::FixtureGridFile(20, 3, 4);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the window opens it.
        std::ofstream(grid, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ASSERT_TRUE(window->OpenFile(Q(grid)));
    EXPECT_FALSE(C().VideoMode());
    EXPECT_FALSE(window->Panel5->isVisible());
    EXPECT_TRUE(window->DXDraw1->isVisible());
    EXPECT_FALSE(window->SeSkinTrackBar2->isHidden());
    EXPECT_TRUE(window->SeSkinSpeedButton3->isEnabled());
    // The bar's range must now come from the grid's 20 frames and no longer from the video's 50.
    EXPECT_EQ(window->SeSkinTrackBar1->maximum(), 20);
    EXPECT_EQ(window->StatusPanelText(1), QStringLiteral("  20帧"));
    EXPECT_TRUE(WaitFor([&] { return window->SeSkinTrackBar1->value() > 1; }, kPatienceMs));
    EXPECT_TRUE(messages.empty());
}

// A file dropped on the playing video's own picture opens, as anywhere else in the window.
TEST_F(WindowPlayback, AFileDroppedOnThePlayingVideoOpens) {
    ASSERT_TRUE(window->OpenFile(Q(files[0].path)));
    ASSERT_TRUE(WaitFor([&] { return window->SeSkinTrackBar1->value() > 2; }, 2000));
    QVideoWidget* picture = window->Panel5->findChild<QVideoWidget*>();
    ASSERT_NE(picture, nullptr);
    const std::string grid = dir->File("dropped.pxg");
    {
        const std::vector<std::uint8_t> bytes = test::FixtureGridFile(12, 3, 4);
        std::ofstream(grid, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Q(grid))});
    // The picture and whatever it draws into, down to the deepest child.
    QObject* target = picture;
    while (auto* child = target->findChild<QWidget*>()) target = child;
    // The enter event comes before the drop, as in a real drag, and has to be accepted by the
    // video's own widgets or something above them.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Waited for and not checked at once, so the file may also be opened after the drop event has
    // returned.
    ASSERT_TRUE(WaitFor([&] { return !C().VideoMode(); }, 2000));
    // Twelve frames can only be the dropped grid, as the video has 50.
    EXPECT_EQ(window->Document().FrameCount, 12);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace np
