// The player's command line: what each line asks for, and that help, the version and wrong
// usage answer without a window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/command_line.h"
#include "app/layout.h"
#include "support/show_fixtures.h"

namespace np {
namespace {

using TAction = TPlayerCommandLine::TAction;

TEST(PlayerCommandLine, EachLineAsksForWhatItSays) {
    // A "--" ends the options, so the --loop after it is a file name, and so is a lone "-". Help
    // wins over an unknown option that follows it. The intervals 10 and 1001 lie outside the range
    // of 20 to 1000 at either end.
    const struct {
        QStringList args;
        TAction action;
        bool full_screen, loop;
        // Empty means the option was not given, which differs from any value it could have.
        std::optional<int> frame, interval;
        QString file;
        QString error;  // start of it
    } cases[] = {
        {{}, TAction::Run, false, false, {}, {}, {}, {}},
        {{"show.pxg"}, TAction::Run, false, false, {}, {}, "show.pxg", {}},
        {{"--fullscreen", "--loop", "--frame", "7", "--interval=250", "a b.pxa"},
         TAction::Run,
         true,
         true,
         7,
         250,
         "a b.pxa",
         {}},
        {{"--", "--loop"}, TAction::Run, false, false, {}, {}, "--loop", {}},
        {{"-"}, TAction::Run, false, false, {}, {}, "-", {}},
        {{"--help", "--bogus"}, TAction::Help, false, false, {}, {}, {}, {}},
        {{"x.pxg", "-h"}, TAction::Help, false, false, {}, {}, "x.pxg", {}},
        {{"--version"}, TAction::Version, false, false, {}, {}, {}, {}},
        {{"--bogus"}, TAction::UsageError, false, false, {}, {}, {}, "unknown option --bogus"},
        {{"-x"}, TAction::UsageError, false, false, {}, {}, {}, "unknown option -x"},
        {{"--frame"},
         TAction::UsageError,
         false,
         false,
         {},
         {},
         {},
         "option --frame needs a value"},
        {{"--frame", "0"}, TAction::UsageError, false, false, {}, {}, {}, "--frame counts from 1"},
        {{"--frame=x"},
         TAction::UsageError,
         false,
         false,
         {},
         {},
         {},
         "option --frame needs a whole"},
        {{"--interval", "10"},
         TAction::UsageError,
         false,
         false,
         {},
         {},
         {},
         "--interval is 20 to 1000"},
        {{"--interval", "1001"}, TAction::UsageError, false, false, {}, {}, {}, "--interval is"},
        {{"a.pxg", "b.pxg"}, TAction::UsageError, false, false, {}, {}, "a.pxg", "only one FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TPlayerCommandLine line = ParsePlayerCommandLine(c.args);
        EXPECT_EQ(line.action, c.action);
        // Compares only the start of the message, so its ending can be reworded without touching
        // the table.
        EXPECT_TRUE(line.error.startsWith(c.error)) << line.error.toStdString();
        // Options matter only for a line that runs the player; for the other actions the columns
        // after the action, except the error, are not compared.
        if (c.action != TAction::Run) continue;
        EXPECT_EQ(line.options.full_screen, c.full_screen);
        EXPECT_EQ(line.options.loop, c.loop);
        EXPECT_EQ(line.options.frame, c.frame);
        EXPECT_EQ(line.options.interval, c.interval);
        EXPECT_EQ(line.options.file, c.file);
    }
}

TEST(PlayerCommandLine, TheFileOpensAsItsContentSaysElseAsItsNameSays) {
    // Content that is recognised wins over the extension, so a grid named clip.avi opens as a
    // grid. With unknown content the name decides, whatever its case: film.AVI is a video. A .pxa
    // inside the name is enough for a scene, and a name that says nothing gives a grid.
    const struct {
        const char* name;
        TContentKind content;
        TFileKind kind;
    } cases[] = {
        {"clip.avi", TContentKind::Grid, TFileKind::Grid},
        {"show.pxg", TContentKind::Scene, TFileKind::Scene},
        {"show.pxa", TContentKind::Avi, TFileKind::Video},
        {"noname", TContentKind::Unknown, TFileKind::Grid},
        {"film.AVI", TContentKind::Unknown, TFileKind::Video},
        {"x.pxa.bak", TContentKind::Unknown, TFileKind::Scene},
        {"lights.pxg", TContentKind::Channels, TFileKind::Channels},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandLineKind(QString::fromUtf8(c.name), c.content), c.kind) << c.name;

    // A RIFF file has its tag in bytes 0 to 3, a size in 4 to 7 and the form type in 8 to 11. AVI
    // and WAVE share the tag, so only the form type tells them apart.
    const std::uint8_t riff[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
    const std::uint8_t wave[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_EQ(ContentKindOf(riff), TContentKind::Avi);
    EXPECT_EQ(ContentKindOf(wave), TContentKind::Unknown);
    // Eleven bytes cut off the blank that ends the form type, so the header is incomplete and must
    // not pass as an AVI.
    EXPECT_EQ(ContentKindOf(std::span(riff, 11)), TContentKind::Unknown);
    EXPECT_EQ(ContentKindOf(kGridMagic), TContentKind::Grid);
    EXPECT_EQ(ContentKindOf(kSceneMagic), TContentKind::Scene);
    // A file that cannot be opened gives Unknown instead of an exception.
    EXPECT_EQ(ContentKindOfFile("/nonexistent/show.pxg"), TContentKind::Unknown);
}

// Reads the whole file unchanged; one that cannot be opened reads as empty.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Without any display: a window would fail to open, so an answer proves none was made.
TEST(PlayerCommandLine, HelpVersionAndWrongUsageNeedNoWindow) {
    // Each case reuses both files, as the shell empties them when it redirects into them.
    const std::string out = test::TempPath("player.out"), err = test::TempPath("player.err");
    const struct {
        const char* args;
        int status;
        const char* out_starts;
        const char* err_is;
    } cases[] = {
        {"--help", 0,
         "usage: neonplay [--fullscreen] [--loop] [--frame N] [--interval MS] [FILE]\n", ""},
        {"-h show.pxg", 0, "usage: neonplay ", ""},
        {"--version", 0, "neonplay " NEONPLAY_VERSION "\n", ""},
        {"--bogus", 2, "", "neonplay: unknown option --bogus (try neonplay --help)\n"},
        {"--interval 5 x.pxg", 2, "",
         "neonplay: --interval is 20 to 1000 ms (try neonplay --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Both display variables are removed and the xcb platform is forced, so Qt cannot fall
        // back on Wayland or an offscreen window and hide that one was made.
        const std::string command =
            std::string("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ") +
            NEONPLAY_PLAYER_PATH + " " + c.args + " >" + out + " 2>" + err;
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not the exit code. WEXITSTATUS means something only
        // when the process ended by itself, so a crash has to stop the test here.
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        // rfind from position 0 can match only at the start, which makes it a test for a prefix.
        EXPECT_EQ(Slurp(out).rfind(c.out_starts, 0), 0u) << Slurp(out);
        // An empty prefix matches any output, so silence on standard output needs a check of its
        // own.
        if (!*c.out_starts) {
            EXPECT_EQ(Slurp(out), "");
        }
        EXPECT_EQ(Slurp(err), c.err_is);
    }
    std::filesystem::remove(out);
    std::filesystem::remove(err);
}

}  // namespace
}  // namespace np
