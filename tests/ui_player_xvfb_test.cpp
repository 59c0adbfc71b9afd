// The real player in a real X server: it starts on a show given on the command line and the
// screen shows the show's frames where the layout puts them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/layout.h"
#include "app/main_window.h"
#include "app/player_memory.h"
#include "core/file_io.h"
#include "show/demo_grid.h"
#include "show/show_document.h"
#include "support/show_fixtures.h"
#include "support/xvfb_session.h"

namespace np {
namespace {

using namespace std::chrono_literals;

constexpr QSize kScreen = test::XvfbServer::kScreen;

// Share of the frame's pixels that the screenshot shows at `origin`.
double Match(const QImage& shot, const QImage& frame, QPoint origin) {
    std::int64_t same = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if ((shot.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF) ==
                (frame.pixel(x, y) & 0xFFFFFF))
                ++same;
    return double(same) / (double(frame.width()) * frame.height());
}

TEST(PlayerUnderXvfb, ShowsTheFramesOfTheShowOnTheCommandLine) {
    std::string why;
    const std::unique_ptr<test::XvfbServer> server = test::XvfbServer::Start(150, &why);
    if (!server) GTEST_SKIP() << why;

    const std::string show_file = test::TempPath("xvfb-demo.pxg");
    WriteWholeFile(show_file, WriteGridFile(MakeDemoGridShow()));
    TShowDocument document;
    document.ReadGridFile(show_file);

    const std::string player_log = test::TempPath("xvfb-player.log");
    test::ChildProcess player({NEONPLAY_PLAYER_PATH, show_file}, server->ClientEnvironment(),
                              player_log);
    ASSERT_TRUE(player.started());

    // Where the show area must be: Play leaves the window 520 x 300 grown around the content,
    // its top-left corner where the start window was centred on the screen, with the content in
    // Panel2 below the 85-pixel top panel.
    const QSize content = document.GridFrameSize();
    const TContentLayout grown =
        LayoutContent(content, {kPlaySize.width(), kPlaySize.height() - 109});
    const QSize window(grown.window_width.value_or(kPlaySize.width()),
                       grown.window_height.value_or(kPlaySize.height()));
    const TContentLayout inside = LayoutContent(content, {window.width(), window.height() - 109});
    const QPoint origin = CentreOnScreen(kScreen, kStartClientSize) + QPoint(0, kPanel1Height) +
                          inside.content.topLeft();

    // Playback runs at 40 ms a frame: some screenshot must show one of the frames exactly.
    const std::string shot_file = test::TempPath("xvfb-shot.png");
    double best = 0;
    int best_frame = -1;
    // A loaded machine may take many seconds to bring the window up.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && best < 0.999) {
        std::this_thread::sleep_for(250ms);
        ASSERT_TRUE(player.running()) << "the player ended; it said:\n" << player.Output();
        const std::optional<QImage> shot = server->Screenshot(shot_file);
        if (!shot) continue;
        ASSERT_EQ(shot->size(), kScreen);
        for (int f = 0; f < document.FrameCount && best < 0.999; ++f) {
            document.RenderGridFrame(f);
            const double m = Match(*shot, document.FrameBitmap, origin);
            if (m > best) {
                best = m;
                best_frame = f;
            }
        }
    }
    EXPECT_GE(best, 0.999) << "best frame " << best_frame;
    EXPECT_GT(best_frame, 0) << "playback should have moved past the first frame";
    std::filesystem::remove(show_file);
    std::filesystem::remove(shot_file);
}

// The window's frame rectangle on the screen, in the screen's pixels, as the X server has it.
std::optional<QRect> WindowOnScreen(const test::XvfbServer& server, const std::string& title) {
    const std::optional<std::string> id = test::Shell(
        "DISPLAY=" + server.display() + " timeout 30 xdotool search --onlyvisible --name '" +
        title + "' 2>/dev/null | head -1");
    if (!id || id->empty()) return std::nullopt;
    const std::optional<std::string> shell = test::Shell(
        "DISPLAY=" + server.display() + " timeout 10 xdotool getwindowgeometry --shell " + *id);
    if (!shell) return std::nullopt;
    int x = -1, y = -1, w = -1, h = -1;
    for (const char* line = shell->c_str(); *line;) {
        std::sscanf(line, "X=%d", &x);
        std::sscanf(line, "Y=%d", &y);
        std::sscanf(line, "WIDTH=%d", &w);
        std::sscanf(line, "HEIGHT=%d", &h);
        const char* next = std::strchr(line, '\n');
        if (!next) break;
        line = next + 1;
    }
    if (w <= 0 || h <= 0) return std::nullopt;
    return QRect(x, y, w, h);
}

// At scale factor 2 the 1280 x 800 screen is 640 x 400 for the window: a 640 x 360 scene would
// make it 690 x 559, so it stops at the screen and shows the scene scaled down, menu bar and
// status bar included.
TEST(PlayerUnderXvfb, AtScaleFactorTwoTheWholeWindowIsOnTheScreen) {
    std::string why;
    const std::unique_ptr<test::XvfbServer> server = test::XvfbServer::Start(170, &why);
    if (!server) GTEST_SKIP() << why;

    const std::string scene_file = test::TempPath("xvfb-scale.pxa");
    // The demo scene draws text, which needs a GUI application: the CLI makes it.
    ASSERT_TRUE(test::Shell(std::string(NEONPLAY_CLI_PATH) + " demo scene --out " + scene_file));
    std::vector<std::string> env = server->ClientEnvironment();
    env.push_back("QT_SCALE_FACTOR=2");
    const std::string log = test::TempPath("xvfb-scale.log");
    test::ChildProcess player({NEONPLAY_PLAYER_PATH, scene_file}, env, log);
    ASSERT_TRUE(player.started());

    // The window comes up, then its layout settles: looked at until it has the size it must
    // end with, for as long as a loaded machine may need.
    std::optional<QRect> frame;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline &&
           !(frame && frame->size() == QSize(1280, 800))) {
        std::this_thread::sleep_for(250ms);
        ASSERT_TRUE(player.running()) << "the player ended; it said:\n" << player.Output();
        // The title names the file of the command line.
        frame = WindowOnScreen(*server, "播放器   \\[.*xvfb-scale\\.pxa\\]");
    }
    ASSERT_TRUE(frame) << "no player window named after its file";
    // Settled: a second look a moment later finds it where it was.
    std::this_thread::sleep_for(500ms);
    const std::optional<QRect> again = WindowOnScreen(*server, "xvfb-scale");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *frame);
    EXPECT_TRUE(QRect(QPoint(0, 0), kScreen).contains(*frame))
        << frame->x() << "," << frame->y() << " " << frame->width() << " x " << frame->height();
    EXPECT_EQ(frame->size(), QSize(1280, 800)) << "the scene fills the screen's height";

    // The status bar at the bottom is drawn: its row is not the black of the show area.
    const std::string shot_file = test::TempPath("xvfb-scale.png");
    const int status_row = frame->bottom() - 2 * kPanel3Height / 2;
    int lit = 0;
    const auto painted = std::chrono::steady_clock::now() + 20s;
    while (lit <= frame->width() / 16 && std::chrono::steady_clock::now() < painted) {
        const std::optional<QImage> shot = server->Screenshot(shot_file);
        ASSERT_TRUE(shot);
        lit = 0;
        for (int x = frame->left(); x <= frame->right(); x += 8)
            if ((shot->pixel(x, status_row) & 0xFFFFFF) != 0) ++lit;
        if (lit <= frame->width() / 16) std::this_thread::sleep_for(250ms);
    }
    EXPECT_GT(lit, frame->width() / 16) << "status bar row " << status_row;
    std::filesystem::remove(scene_file);
    std::filesystem::remove(shot_file);
}

// The window as the player opens it, on a real X server with a settings folder of its own: a first
// start has the speed bar at 5, "50ms" and 1X; leaving those alone remembers no speed, so the next
// start is the same, while a speed the user chose is the one the next start opens with.
TEST(PlayerUnderXvfb, AFirstStartOpensAtFiftyMillisecondsUntilASpeedIsChosen) {
    std::string why;
    const std::unique_ptr<test::XvfbServer> server = test::XvfbServer::Start(180, &why);
    if (!server) GTEST_SKIP() << why;
    for (const std::string& variable : server->ClientEnvironment()) {
        const std::size_t equals = variable.find('=');
        qputenv(variable.substr(0, equals).c_str(),
                QByteArray::fromStdString(variable.substr(equals + 1)));
    }
    int argc = 1;
    char name[] = "neonplay";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

    // As main() does: the remembered choices, the window, and at the end the choices stored.
    const auto start = [] {
        QSettings settings(QStringLiteral("neonplay"), QStringLiteral("neonplay"));
        auto w = std::make_unique<TMainFrm>();
        w->ApplyMemory(LoadPlayerMemory(settings));
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    };
    const auto quit = [](std::unique_ptr<TMainFrm> w) {
        QSettings settings(QStringLiteral("neonplay"), QStringLiteral("neonplay"));
        SavePlayerMemory(settings, w->Memory());
    };
    const auto expect_start_state = [](const TMainFrm& w, int bar, const QString& label) {
        EXPECT_EQ(w.SeSkinTrackBar2->value(), bar);
        EXPECT_EQ(w.SeSkinLabel1->text().toStdString(), label.toStdString());
        EXPECT_EQ(w.SeSkinSpinEdit1->value(), 1);
        for (int i = 0; i < kMaxMultiplier; ++i)
            EXPECT_EQ(w.CustomItem12Items[i]->isChecked(), i == 0) << "item " << i + 1 << "X";
    };

    {
        SCOPED_TRACE("the first start");
        std::unique_ptr<TMainFrm> first = start();
        expect_start_state(*first, 5, QStringLiteral("50ms"));
        quit(std::move(first));
        QSettings stored(QStringLiteral("neonplay"), QStringLiteral("neonplay"));
        EXPECT_TRUE(stored.contains(QStringLiteral("playback/multiplier")));
        EXPECT_FALSE(stored.contains(QStringLiteral("playback/speed")));
    }
    {
        SCOPED_TRACE("a start after one that changed nothing");
        std::unique_ptr<TMainFrm> second = start();
        expect_start_state(*second, 5, QStringLiteral("50ms"));
        second->SeSkinTrackBar2->setValue(12);
        quit(std::move(second));
    }
    {
        SCOPED_TRACE("a start after a speed was chosen");
        std::unique_ptr<TMainFrm> third = start();
        expect_start_state(*third, 12, QStringLiteral(" 120ms"));
    }
}

}  // namespace
}  // namespace np
