// The real player in a real X server: it starts on a show given on the command line and the
// screen shows the show's frames where the layout puts them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/layout.h"
#include "core/file_io.h"
#include "show/demo_grid.h"
#include "show/show_document.h"
#include "support/show_fixtures.h"

extern char** environ;

namespace np {
namespace {

using namespace std::chrono_literals;

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process ended (terminated, then reaped) with the object.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
        std::vector<std::string> env_strings(extra_env);
        for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
        std::vector<char*> args, env;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env_strings) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }
    bool running() const {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }

  private:
    pid_t pid_ = -1;
};

constexpr QSize kScreen{1280, 800};

std::optional<QImage> Screenshot(const std::string& display, const std::string& file) {
    const std::string command =
        "DISPLAY=" + display + " import -window root " + file + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    QImage shot(QString::fromStdString(file));
    if (shot.isNull()) return std::nullopt;
    return shot.convertToFormat(QImage::Format_RGB32);
}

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
    if (!OnPath("Xvfb") || !OnPath("import")) GTEST_SKIP() << "needs Xvfb and ImageMagick";

    int number = 150 + int(getpid() % 400);
    auto taken = [](int n) {
        return std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
               std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n));
    };
    while (taken(number)) ++number;
    const std::string display = ":" + std::to_string(number);
    Child server({"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
    ASSERT_TRUE(server.started());
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(socket)) << "Xvfb did not start on " << display;

    const std::string show_file = test::TempPath("xvfb-demo.pxg");
    WriteWholeFile(show_file, WriteGridFile(MakeDemoGridShow()));
    TShowDocument document;
    document.ReadGridFile(show_file);

    Child player({NEONPLAY_PLAYER_PATH, show_file}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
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
    for (int attempt = 0; attempt < 20 && best < 0.999; ++attempt) {
        std::this_thread::sleep_for(250ms);
        ASSERT_TRUE(player.running()) << "the player ended";
        const std::optional<QImage> shot = Screenshot(display, shot_file);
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
