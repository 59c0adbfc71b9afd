// The real player in a real X server: a user opens an AVI file of ours through the open dialog,
// and the video panel shows its frames one after another at the place the layout gives it.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/layout.h"
#include "export/avi_writer.h"
#include "support/show_fixtures.h"
#include "support/xvfb_session.h"

namespace np {
namespace {

using namespace std::chrono_literals;

constexpr QSize kScreen = test::XvfbServer::kScreen;
constexpr QSize kVideo{160, 120};
constexpr int kFramesPerColour = 25;  // a second at 25 frames per second
const QRgb kColours[] = {0xFF2040, 0x20C040, 0x3050FF, 0xF0E020, 0x10E0E0,
                         0xE020E0, 0xFF8000, 0x808080, 0x80FF80, 0xFFFFFF};

// Index of the colour a pixel shows (within a small tolerance), or -1.
int ColourIndex(QRgb pixel) {
    for (int i = 0; i < int(std::size(kColours)); ++i) {
        const QRgb c = kColours[i];
        if (std::abs(qRed(pixel) - qRed(c)) <= 6 && std::abs(qGreen(pixel) - qGreen(c)) <= 6 &&
            std::abs(qBlue(pixel) - qBlue(c)) <= 6)
            return i;
    }
    return -1;
}

// One X server for the suite; each test starts its own players in it.
class VideoUnderXvfb : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = test::XvfbServer::Start(560, &why).release(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server) GTEST_SKIP() << why;
    }

    // Starts the player and opens `video` through its open dialog, as a user does.
    std::unique_ptr<test::ChildProcess> OpenThroughDialog(const std::string& video) {
        auto player = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{NEONPLAY_PLAYER_PATH}, server->ClientEnvironment());
        EXPECT_TRUE(player->started());
        const std::string x = "DISPLAY=" + server->display() + " timeout 30 xdotool ";
        const std::optional<std::string> window =
            test::Shell(x + "search --sync --onlyvisible --name '专用播放器' | head -1");
        EXPECT_TRUE(window && !window->empty()) << "no player window";
        if (!window || window->empty()) return player;
        EXPECT_TRUE(test::Shell(x + "windowfocus --sync " + *window + " key ctrl+o"));
        const std::optional<std::string> dialog =
            test::Shell(x + "search --sync --onlyvisible --name '打开动画' | head -1");
        EXPECT_TRUE(dialog && !dialog->empty()) << "no open dialog";
        if (!dialog || dialog->empty()) return player;
        // A slow player (a sanitizer build) can lose what is typed while its dialog settles,
        // or its name field's completer can take the Return for itself: the name is typed
        // again, over what the field holds, while the dialog stays.
        bool gone = false;
        for (int tries = 0; tries < 4 && !gone; ++tries) {
            std::this_thread::sleep_for(300ms);
            EXPECT_TRUE(test::Shell(x + "windowfocus --sync " + *dialog +
                                    " key ctrl+a type --delay 5 '" + video + "'"));
            std::this_thread::sleep_for(300ms);
            EXPECT_TRUE(test::Shell(x + "key Return"));
            for (int look = 0; look < 30 && !gone; ++look) {
                std::this_thread::sleep_for(100ms);
                gone = !test::Shell(x + "search --onlyvisible --name '打开动画'");
            }
        }
        EXPECT_TRUE(gone) << "the open dialog stayed";
        return player;
    }

    // Where the video panel of a video of `size` stands: the window keeps the top-left corner
    // it started with (centred) and becomes 520 x 300; the panel is centred in Panel2 below
    // the 85-pixel top panel.
    static QRect VideoPanel(QSize size) {
        const TContentLayout inside = LayoutContent(
            size, {kPlaySize.width(), kPlaySize.height() - kPanel1Height - kPanel3Height});
        return inside.content.translated(CentreOnScreen(kScreen, kStartClientSize) +
                                         QPoint(0, kPanel1Height));
    }

    static std::string why;
    static test::XvfbServer* server;
};
std::string VideoUnderXvfb::why;
test::XvfbServer* VideoUnderXvfb::server = nullptr;

TEST_F(VideoUnderXvfb, AnAviOpenedThroughTheDialogPlaysInTheVideoPanel) {
    // Ten seconds of solid colours, a second each: a slow start still leaves several to see.
    const std::string video = test::TempPath("xvfb-colours.avi");
    {
        TAviWriter writer;
        writer.Width = kVideo.width();
        writer.Height = kVideo.height();
        writer.FrameTime = 40;
        writer.FileName = video;
        QImage frame(kVideo, QImage::Format_RGB32);
        const int frames = int(std::size(kColours)) * kFramesPerColour;
        for (int i = 0; i < frames; ++i) {
            frame.fill(kColours[i / kFramesPerColour]);
            if (i == 0)
                writer.StartFile24(frame);
            else
                writer.Append24(frame, i);
        }
        writer.Finish();
    }
    const std::unique_ptr<test::ChildProcess> player = OpenThroughDialog(video);
    const QPoint origin = VideoPanel(kVideo).topLeft();

    const std::string shot_file = test::TempPath("xvfb-video-shot.png");
    std::vector<int> seen;
    int whole_frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && (seen.size() < 4 || whole_frames < 3)) {
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(player->running()) << "the player ended";
        const std::optional<QImage> shot = server->Screenshot(shot_file);
        if (!shot) continue;
        ASSERT_EQ(shot->size(), kScreen);
        const int colour = ColourIndex(shot->pixel(origin + QPoint(80, 60)));
        if (colour < 0) continue;
        if (seen.empty() || seen.back() != colour) seen.push_back(colour);
        // The whole picture, corner to corner, stands where the layout puts the panel.
        const QPoint corners[] = {origin, origin + QPoint(kVideo.width() - 1, 0),
                                  origin + QPoint(0, kVideo.height() - 1),
                                  origin + QPoint(kVideo.width() - 1, kVideo.height() - 1)};
        bool whole = ColourIndex(shot->pixel(origin - QPoint(1, 1))) != colour;
        for (const QPoint& p : corners) whole = whole && ColourIndex(shot->pixel(p)) == colour;
        if (whole) ++whole_frames;
    }
    std::filesystem::remove(shot_file);
    std::filesystem::remove(video);

    ASSERT_GE(seen.size(), 3u) << "the picture did not change through the video's colours";
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1]) << "playback went backwards";
    EXPECT_GE(whole_frames, 3) << ::testing::PrintToString(seen);
    std::cout << "colours seen " << ::testing::PrintToString(seen) << ", whole pictures "
              << whole_frames << "\n";
}

// A picture handed to a loaded pipeline while the video panel was still hidden stalled the
// first play of such a file in a good share of starts; every start must play.
TEST_F(VideoUnderXvfb, EveryStartPlaysTheVideo) {
    if (!test::OnPath("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    const QSize size{320, 240};
    const std::string video = test::TempPath("xvfb-testsrc.avi");
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 "
                           "-t 10 -c:v mjpeg '" +
                           video + "'")
                              .c_str()),
              0);
    const QRect panel = VideoPanel(size);
    const std::string shot_file = test::TempPath("xvfb-start-shot.png");
    for (int start = 0; start < 8; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const std::unique_ptr<test::ChildProcess> player = OpenThroughDialog(video);
        // Playing: two looks a moment apart show different pictures in the panel. A stalled
        // start never moves; a loaded machine may take several seconds to start the pipeline.
        std::optional<QImage> before;
        bool moves = false;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!moves && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(250ms);
            ASSERT_TRUE(player->running()) << "the player ended";
            const std::optional<QImage> shot = server->Screenshot(shot_file);
            if (!shot) continue;
            const QImage picture = shot->copy(panel);
            moves = before && picture != *before && picture.pixel(160, 120) != qRgb(0, 0, 0);
            before = picture;
        }
        EXPECT_TRUE(moves) << "the video did not play";
    }
    std::filesystem::remove(shot_file);
    std::filesystem::remove(video);
}

}  // namespace
}  // namespace np
