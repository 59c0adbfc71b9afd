// The real player in a real X server: it starts on a show given on the command line and the
// screen shows the show's frames where the layout puts them.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/layout.h"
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
    // centred on the screen, with the content in Panel2 below the 85-pixel top panel.
    const QSize content = document.GridFrameSize();
    const TContentLayout grown =
        LayoutContent(content, {kPlaySize.width(), kPlaySize.height() - 109});
    const QSize window(grown.window_width.value_or(kPlaySize.width()),
                       grown.window_height.value_or(kPlaySize.height()));
    const TContentLayout inside = LayoutContent(content, {window.width(), window.height() - 109});
    const QPoint origin =
        CentreOnScreen(kScreen, window) + QPoint(0, kPanel1Height) + inside.content.topLeft();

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

}  // namespace
}  // namespace np
