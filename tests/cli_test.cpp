/*
 * Runs the command-line player as a child process and judges it by what a shell user sees: exit
 * status, printed text and the files it leaves. A typical case writes a small numbered grid show
 * or has the CLI make its demo scene, hands that file to a command, then reads the result back
 * with QImage or ReadFseqInfo. Statuses follow one scheme: 0 is success, 2 a wrongly written
 * command line, 1 a well-formed command that could not be carried out. RunCli gives the printed
 * text as one string; RunCliIn keeps the two output streams apart and can feed standard input.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "output/channel_map.h"
#include "show/fseq_info.h"
#include "show/grid_file.h"
#include "show/show_document.h"
#include "support/cli_run.h"
#include "support/show_fixtures.h"

namespace np {
namespace {

using RunResult = test::CliRun;
const auto& Quote = test::ShellQuote;

// Hides test::RunCli behind a check that the process ended by itself. A status of -1 means death
// by signal, which would otherwise show up only as a puzzling mismatch in the caller. The check is
// an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
RunResult RunCli(const std::vector<std::string>& args) {
    RunResult result = test::RunCli(args);
    EXPECT_NE(result.status, -1) << "the CLI died from a signal: " << result.out;
    return result;
}

// Serialises the show with WriteGridFile and returns the path, ready to pass as a CLI argument.
// The extension in `name` matters: info and render pick their reader by it, so a grid show needs
// .pxg.
std::string WriteShow(const std::string& name, const GridShow& show) {
    const std::string path = test::TempPath(name);
    WriteWholeFile(path, WriteGridFile(show));
    return path;
}

TEST(Cli, InfoJsonDescribesAGridShow) {
    // The arguments are frames, rows, columns, cell width and cell height. The picture size also
    // counts one pixel between neighbouring cells: 5 columns of 4 plus 4 gaps give width 24, and 2
    // rows of 6 plus 1 gap give height 13.
    const std::string path = WriteShow("info.pxg", test::NumberedGridShow(3, 2, 5, 4, 6));
    RunResult r = RunCli({"info", path, "--json"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* field : {"\"kind\": \"grid\"", "\"frameCount\": 3", "\"rowCount\": 2",
                              "\"colCount\": 5", "\"cellWidth\": 4", "\"cellHeight\": 6",
                              "\"width\": 24", "\"height\": 13", "\"crcMatches\": true"})
        EXPECT_NE(r.out.find(field), std::string::npos) << field << " in " << r.out;
}

TEST(Cli, RenderWritesTheOneBasedFrameAsPngOrBmp) {
    const std::string path = WriteShow("render.pxg", test::NumberedGridShow(3, 2, 2, 3, 3));
    for (const char* ext : {".png", ".bmp"}) {
        const std::string out = test::TempPath(std::string("frame") + ext);
        RunResult r = RunCli({"render", path, "--frame", "3", "--out", out});
        ASSERT_EQ(r.status, 0) << r.out;
        QImage image(QString::fromStdString(out));
        // Two cells of 3 pixels with one gap between them make 2 * 3 + 1 = 7 each way. This is an
        // ASSERT because the pixel reads below need an image that loaded.
        ASSERT_EQ(image.size(), QSize(7, 7)) << ext;
        // Frame 3 on the command line is index 2 in NumberedCell, whose arguments are frame, row
        // and column from zero. The second cell covers pixels 4 to 6, so (5, 5) is the middle of
        // cell (1, 1). Forcing the alpha bits on both sides leaves only the colour to compare,
        // whatever alpha the loaded format reports.
        EXPECT_EQ(image.pixel(5, 5) | 0xFF000000u, ToArgb(test::NumberedCell(2, 1, 1))) << ext;
        // Column 3 is the gap between the two cells, which is drawn black.
        EXPECT_EQ(image.pixel(3, 0) | 0xFF000000u, 0xFF000000u) << ext;
    }
}

TEST(Cli, FailuresAndWrongUsageHaveTheirOwnExitStatus) {
    const std::string good = WriteShow("good.pxg", test::NumberedGridShow(2, 1, 1, 1, 1));
    const std::string junk = test::TempPath("junk.pxg");
    // Starts with the same five letters as a real grid file but stops after 12 bytes, so the
    // reader accepts the signature and then runs out of data. That separates "Data ends early"
    // from the error for a file of another kind.
    WriteWholeFile(junk, std::vector<std::uint8_t>{'O', 'R', 'V', 'E', 'P', 1, 0, 0, 0, 0, 9, 9});
    const std::string out = test::TempPath("never.png");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // Status 2 covers what can be told from the arguments alone, such as "x1" not being a number
    // or .gif not being a supported ending. Status 1 covers what depends on the files: frames 0
    // and 3 are proper numbers, but this show has only frames 1 and 2.
    const Case cases[] = {
        {{}, 2, "Try 'neonplay-cli --help'."},
        {{"frobnicate"}, 2, "unknown command"},
        {{"info"}, 2, "Try 'neonplay-cli info --help'."},
        {{"render", good, "--frame", "x1", "--out", out}, 2, "whole number"},
        {{"render", good, "--frame", "1", "--out", test::TempPath("f.gif")}, 2, ".png or .bmp"},
        {{"info", good + ".missing"}, 1, "Cannot open"},
        {{"info", junk}, 1, "Data ends early"},
        {{"render", good, "--frame", "3", "--out", out}, 1, "outside the show"},
        {{"render", good, "--frame", "0", "--out", out}, 1, "outside the show"},
        {{"render", good, "--frame", "1", "--out", "/nonexistent-dir/x.png"},
         1,
         "Cannot write image '/nonexistent-dir/x.png': No such file or directory"},
    };
    for (const Case& c : cases) {
        RunResult r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        // The error text is looked for in the same string as normal output, so these cases do not
        // tell which stream it went to. CommandLineConventions does that.
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

TEST(Cli, DemoGridIsAShowThatRenders) {
    const std::string path = test::TempPath("demo.pxg");
    RunResult made = RunCli({"demo", "grid", "--out", path});
    ASSERT_EQ(made.status, 0) << made.out;
    RunResult info = RunCli({"info", path, "--json"});
    EXPECT_NE(info.out.find("\"frameCount\": 360"), std::string::npos) << info.out;
    const std::string frame = test::TempPath("demo.png");
    // Frame numbers count from one, so 360 is the last frame of the 360 reported above and checks
    // the upper end of the range.
    RunResult rendered = RunCli({"render", path, "--frame", "360", "--out", frame});
    EXPECT_EQ(rendered.status, 0) << rendered.out;
}

TEST(Cli, DemoSceneIsASceneThatRendersAndDescribesItself) {
    const std::string path = test::TempPath("demo.pxa");
    RunResult made = RunCli({"demo", "scene", "--out", path});
    ASSERT_EQ(made.status, 0) << made.out;
    RunResult info = RunCli({"info", path, "--json"});
    ASSERT_EQ(info.status, 0) << info.out;
    // The scene rectangle is left, top, right, bottom, and the picture size follows from it: 680 -
    // 40 = 640 and 380 - 20 = 360. The drawListCount entry has no number, so only the presence of
    // the field is required.
    for (const char* field :
         {"\"kind\": \"scene\"", "\"frameCount\": 300", "\"sceneRect\": [40, 20, 680, 380]",
          "\"width\": 640", "\"height\": 360", "\"hasBackground\": true", "\"pieceCount\": 32",
          "\"drawListCount\": ", "\"crcMatches\": true"})
        EXPECT_NE(info.out.find(field), std::string::npos) << field << " in " << info.out;
    RunResult text = RunCli({"info", path});
    EXPECT_NE(text.out.find("scene rect: 40, 20 to 680, 380"), std::string::npos) << text.out;

    const std::string frame = test::TempPath("scene.png");
    RunResult rendered = RunCli({"render", path, "--frame", "300", "--out", frame});
    ASSERT_EQ(rendered.status, 0) << rendered.out;
    EXPECT_EQ(QImage(QString::fromStdString(frame)).size(), QSize(640, 360));

    // The reader is chosen by the name: a scene under a grid name is the grid reader's report.
    const std::string misnamed = test::TempPath("scene.pxg");
    WriteWholeFile(misnamed, ReadWholeFile(path));
    RunResult wrong = RunCli({"info", misnamed});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.out.find("is not a grid show"), std::string::npos) << wrong.out;
    // The same mix-up the other way round, and through render instead of info: grid bytes under
    // the scene extension must be refused by the scene reader.
    const std::string grid_as_scene = test::TempPath("grid.pxa");
    WriteWholeFile(grid_as_scene, WriteGridFile(test::NumberedGridShow(1, 1, 1, 1, 1)));
    RunResult wrong_scene = RunCli({"render", grid_as_scene, "--frame", "1", "--out", frame});
    EXPECT_EQ(wrong_scene.status, 1);
    EXPECT_NE(wrong_scene.out.find("is not a scene show"), std::string::npos) << wrong_scene.out;
}

// Reading and drawing shows on images needs no window system: info, render, the thumbnailer and
// export work, scenes too, where no platform plugin can be loaded (a box without one), while the
// commands that take one from it still say when it is missing.
TEST(Cli, InfoRenderExportAndTheThumbnailerNeedNoWindowSystem) {
    // The scene has to be made before the platform variable is changed, because "demo scene" is a
    // command that does need a window system. The run named `demo` further down relies on exactly
    // that failure.
    const std::string scene = test::TempPath("plain.pxa");
    ASSERT_EQ(RunCli({"demo", "scene", "--out", scene}).status, 0);
    const std::string grid = WriteShow("plain.pxg", test::NumberedGridShow(3, 2, 2, 3, 3));
    const std::string frame = test::TempPath("plain.png");
    const char* before = std::getenv("QT_QPA_PLATFORM");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the same variable.
    const std::string kept = before ? before : "";
    // Child processes inherit this value, so a command that tries to load a Qt platform plugin
    // fails. Between here and the restore below, results are only collected and not asserted: a
    // fatal assertion would leave the function early and pass the broken setting on to later
    // tests.
    setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
    std::vector<std::pair<std::string, RunResult>> runs;
    for (const std::string& show : {grid, scene}) {
        runs.emplace_back("info " + show, RunCli({"info", show}));
        runs.emplace_back("render " + show,
                          RunCli({"render", show, "--frame", "2", "--out", frame}));
        RunResult thumb;
        // std::system returns a wait status, and shifting it right by 8 leaves the exit code of
        // the shell, which is that of the thumbnailer. Standard error is thrown away, so a failure
        // here is reported by its label and status only.
        thumb.status = std::system((Quote(NEONPLAY_THUMBNAILER_PATH) + " " + Quote(show) + " " +
                                    Quote(frame) + " 64 2>/dev/null")
                                       .c_str()) >>
                       8;
        runs.emplace_back("thumbnail " + show, thumb);
        runs.emplace_back("export " + show, RunCli({"export", show, "--end", "2", "--out",
                                                    test::TempPath("plain.avi")}));
    }
    const RunResult demo = RunCli({"demo", "scene", "--out", test::TempPath("again.pxa")});
    // Puts the variable back as it was. Being unset and being set to an empty string are different
    // states, hence the two branches.
    if (before)
        setenv("QT_QPA_PLATFORM", kept.c_str(), 1);
    else
        unsetenv("QT_QPA_PLATFORM");
    for (const auto& [what, run] : runs) EXPECT_EQ(run.status, 0) << what << ": " << run.out;
    // Render and the thumbnailer write to the same file, and the last to do so is the thumbnailer
    // on the scene. A width of 64 therefore shows that it really replaced the 640-pixel picture
    // render had left there.
    EXPECT_EQ(QImage(QString::fromStdString(frame)).size().width(), 64);
    EXPECT_NE(demo.out.find("no-such-platform"), std::string::npos) << demo.out;
}

// Runs the CLI in `dir` with `input` on standard input; stdout and stderr apart.
struct Streams {
    // Holds -1 until a run has ended normally, so that no real exit code can be mistaken for it.
    int status = -1;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Builds one shell command, with each argument quoted, and sends the two streams to hidden files
// in `dir`, which are read and then removed. The shell opens the redirections after its cd, while
// Slurp opens them from the folder of the test process, so `dir` must be an absolute path for both
// to mean the same file. `input` names a file and is not the text itself; the default gives the
// command an empty standard input.
Streams RunCliIn(const std::string& dir, const std::vector<std::string>& args,
                 const std::string& input = "/dev/null") {
    std::string command = "cd " + Quote(dir) + " && " + Quote(NEONPLAY_CLI_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    const std::string out = dir + "/.stdout", err = dir + "/.stderr";
    command += " <" + Quote(input) + " >" + Quote(out) + " 2>" + Quote(err);
    const int raw = std::system(command.c_str());
    Streams s;
    // WEXITSTATUS has a meaning only for a process that exited, so other endings are reported as
    // -1.
    s.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    s.out = Slurp(out);
    s.err = Slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return s;
}

TEST(Cli, CommandLineConventions) {
    const std::filesystem::path dir = test::TempPath("conventions");
    std::filesystem::create_directories(dir);
    const std::string good = WriteShow("conv.pxg", test::NumberedGridShow(6, 2, 2, 3, 3));
    const std::string scene = test::TempPath("conv.pxa");
    ASSERT_EQ(RunCli({"demo", "scene", "--out", scene}).status, 0);
    const std::string avi = (dir / "o.avi").string();
    const std::string png_magic = "\x89PNG\r\n";
    const std::string grid_magic = "ORVEP";
    // Each row gives the arguments, the file fed to standard input, the status, how standard
    // output must begin and what standard error must contain. The rows keep the streams strictly
    // apart: requested data and help go to standard output, complaints to standard error. With
    // "--out -" the data takes standard output, so the "wrote ..." report has to move to standard
    // error or it would end up inside the file.
    const struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out_starts;  // "" : standard output stays empty
        std::string err_has;     // "" : standard error stays empty
    } cases[] = {
        {{"--help"}, "", 0, "usage: neonplay-cli info FILE", ""},
        {{"-h"}, "", 0, "usage: neonplay-cli info FILE", ""},
        {{"render", "--help"}, "", 0, "usage: neonplay-cli render FILE --frame N", ""},
        {{"export", good, "-h"}, "", 0, "usage: neonplay-cli export FILE", ""},
        {{"--version"}, "", 0, "neonplay-cli " NEONPLAY_VERSION "\n", ""},
        {{}, "", 2, "", "no command given"},
        {{"frobnicate"}, "", 2, "", "unknown command"},
        {{"info", good, "--frobnicate"}, "", 2, "", "unknown option --frobnicate"},
        {{"export", good, "--out", avi, "--start", "4", "--end", "2"}, "", 2, "", "after --end"},
        {{"info", good + ".missing"}, "", 1, "", "Cannot open"},
        {{"render", good, "--frame", "2", "--out", "-"}, "", 0, png_magic, "wrote frame 2"},
        {{"demo", "grid", "--out", "-"}, "", 0, grid_magic, "wrote demo grid show"},
        {{"info", "-"}, good, 0, "file:       -\nkind:       grid\nframes:     6\n", ""},
        {{"info", "-", "--json"}, scene, 0, "{", ""},
        {{"info", "-"}, "/dev/null", 1, "", "standard input is not a grid show"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        const Streams r = RunCliIn(dir.string(), c.args, c.input.empty() ? "/dev/null" : c.input);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.out_starts.empty())
            EXPECT_EQ(r.out, "");
        else
            EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << r.out.substr(0, 200);
        if (c.err_has.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        // The command runs inside `dir`, so a "-" wrongly taken for a file name would appear
        // there.
        EXPECT_FALSE(std::filesystem::exists(dir / "-")) << "a file named - was made";
    }
    // What went to standard output is the whole file.
    const Streams png = RunCliIn(dir.string(), {"render", good, "--frame", "2", "--out", "-"});
    QImage image;
    // Decoding from memory with the format fixed to PNG goes further than the magic bytes compared
    // above: the picture itself has to be readable.
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.out.data()),
                                   int(png.out.size()), "PNG"));
    EXPECT_EQ(image.size(), QSize(7, 7));
    // Frame 2 on the command line is index 1 here.
    EXPECT_EQ(image.pixel(5, 5) | 0xFF000000u, ToArgb(test::NumberedCell(1, 1, 1)));
    // With "-" there is no extension to choose a reader by, yet the grid show above and this scene
    // are both recognised, so the kind has to come from the bytes.
    const Streams json = RunCliIn(dir.string(), {"info", "-", "--json"}, scene);
    EXPECT_NE(json.out.find("\"kind\": \"scene\""), std::string::npos) << json.out;
    std::filesystem::remove_all(dir);
}

// On a terminal the progress line is drawn in place, reaches 100% once and gives way to the
// report of the file written; nothing is drawn after it.
TEST(Cli, ExportProgressEndsOnceOnATerminal) {
    // script runs a command on a pseudo-terminal, which the in-place progress line needs; a plain
    // redirection would not look like a terminal. Without the tool there is nothing to check.
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    const std::string show = WriteShow("progress.pxg", test::NumberedGridShow(40, 8, 8, 6, 6));
    const std::string out = test::TempPath("progress.avi");
    const std::string log = test::TempPath("progress.log");
    const std::string command =
        Quote(NEONPLAY_CLI_PATH) + " export " + Quote(show) + " --out " + Quote(out);
    // The -e option makes script return the exit status of the export, so the assertion below sees
    // a failed export and not just a failed script. The typescript file goes to /dev/null, and the
    // log is taken from standard output.
    const std::string run = "script -qec " + Quote(command) + " /dev/null >" + Quote(log);
    ASSERT_EQ(std::system(run.c_str()), 0) << Slurp(log);
    const std::string text = Slurp(log);
    // Counts occurrences by searching again from one character past the last hit, so overlapping
    // ones would count too.
    auto count = [&text](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("100%"), 1u) << text;
    EXPECT_EQ(count("wrote "), 1u) << text;
    // One frame of 40 is 2.5 percent, which fits the 2% expected early on. The carriage return in
    // front is what redraws the line in place. If the early text were missing, find would return
    // npos, the largest value, and the comparison would fail as wanted.
    EXPECT_LT(text.find("\rexporting   2%"), text.find("100%")) << text;
    const std::size_t wrote = text.find("wrote ");
    ASSERT_NE(wrote, std::string::npos);
    EXPECT_EQ(text.find("exporting", wrote), std::string::npos) << text;
    // The terminal turns the final newline into "\r\n", so ending on this pair means nothing was
    // drawn after the report.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << text;
    std::filesystem::remove(out);
}

TEST(Cli, ExportsAScenesCellsAsAnFseqSequenceAndDescribesIt) {
    const std::string scene = test::TempPath("cells.pxa");
    ASSERT_EQ(RunCli({"demo", "scene", "--out", scene}).status, 0);
    const std::string out = test::TempPath("cells.fseq");
    // Both ends are included: frames 2 to 11 are 10 frames. The 192 channels are 64 cells with
    // three colour bytes each.
    RunResult made = RunCli({"export", scene, "--out", out, "--start", "2", "--end", "11",
                             "--interval", "40", "--compression", "zlib", "--order", "GRB"});
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_NE(made.out.find("10 frames, frames 2 to 11, 192 channels"), std::string::npos)
        << made.out;

    RunResult json = RunCli({"info", out, "--json"});
    ASSERT_EQ(json.status, 0) << json.out;
    for (const char* field :
         {"\"kind\": \"fseq\"", "\"version\": \"2.0\"", "\"frameCount\": 10",
          "\"channelCount\": 192", "\"stepMs\": 40", "\"compression\": \"zlib\"",
          "\"producer\": \"neonplay ", "\"framesCheck\": true"})
        EXPECT_NE(json.out.find(field), std::string::npos) << field << " in " << json.out;
    RunResult text = RunCli({"info", out});
    ASSERT_EQ(text.status, 0) << text.out;
    EXPECT_NE(text.out.find("FSEQ 2.0 sequence"), std::string::npos) << text.out;
    // Blocks count frames within the sequence, so scene frame 2 is frame 1 here.
    EXPECT_NE(text.out.find("block 1: frames 1 to 10"), std::string::npos) << text.out;

    // The frames are the scene's cells, green first.
    TShowDocument doc;
    doc.ReadSceneFile(scene);
    std::vector<std::uint8_t> expected;
    const std::size_t cells = std::size_t(doc.RowCount) * doc.ColCount;
    // Cells are stored frame after frame, so skipping one frame's worth starts at scene frame 2.
    // With 64 cells per frame this takes cells 64 to 703, or 1920 bytes after the conversion.
    for (TColor c : doc.ColorFrames.cells().subspan(cells, cells * 10))
        expected.insert(expected.end(), {GreenOf(c), RedOf(c), BlueOf(c)});
    std::vector<std::uint8_t> decoded;
    TFseqReadOptions options;
    // ReadFseqInfo hands the decompressed frame data over in pieces; joined in the order they
    // come, they form the whole channel stream.
    options.data = [&](std::span<const std::uint8_t> piece) {
        decoded.insert(decoded.end(), piece.begin(), piece.end());
    };
    ReadFseqInfo(ReadWholeFile(out), options);
    // Compared as a bool so that a mismatch does not print both byte streams.
    EXPECT_TRUE(decoded == expected);
}

TEST(Cli, FseqExportAndInfoRefuseClearly) {
    // Cells enough that the frames compress, so that the file has a block to damage.
    const std::string show = WriteShow("refuse.pxg", test::NumberedGridShow(4, 8, 8, 1, 1));
    const std::string out = test::TempPath("refused.fseq");
    const std::string good = test::TempPath("good.fseq");
    ASSERT_EQ(RunCli({"export", show, "--out", good}).status, 0);
    const std::vector<std::uint8_t> bytes = ReadWholeFile(good);
    // Writes altered bytes under a name of their own and returns the path. It is called inside the
    // table below, so the damaged files exist before the first case runs.
    auto damaged = [&](const char* name, std::vector<std::uint8_t> file) {
        const std::string path = test::TempPath(name);
        WriteWholeFile(path, file);
        return path;
    };
    std::vector<std::uint8_t> flipped = bytes;
    // Flipping a bit keeps the length, so the file is not simply cut short: the damage has to be
    // noticed in the block's content.
    flipped[bytes.size() - 3] ^= 0x10;  // inside the last block
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // The step must be a whole 1 to 255 ms, which rules out both frame rates: 1000 / 3 gives 333
    // ms and 1000 / 2000 only half a millisecond. The "--level 30" row names no compression and is
    // answered for zstd, the default. Option mistakes give status 2; a range past the show's four
    // frames, a folder that does not exist and damaged input give 1.
    const Case cases[] = {
        {{"export", show, "--out", out, "--fps", "3"}, 2, "--fps 3 gives a step of 333 ms"},
        {{"export", show, "--out", out, "--fps", "2000"}, 2, "FSEQ steps are 1 to 255 ms"},
        {{"export", show, "--out", out, "--interval", "0"}, 2, "--interval is 1 to 255 ms"},
        {{"export", show, "--out", out, "--interval", "256"}, 2, "--interval is 1 to 255 ms"},
        {{"export", show, "--out", out, "--fps", "20", "--interval", "50"}, 2, "not both"},
        {{"export", show, "--out", out, "--order", "RGBW"}, 2, "--order is one of"},
        {{"export", show, "--out", out, "--compression", "lz4"}, 2, "zstd, zlib or none"},
        {{"export", show, "--out", out, "--compression", "none", "--level", "3"},
         2,
         "--level needs"},
        {{"export", show, "--out", out, "--level", "30"}, 2, "--level for zstd is 1 to 19"},
        {{"export", show, "--out", out, "--quality", "24"}, 2, "are not for FSEQ files"},
        {{"export", show, "--out", test::TempPath("x.avi"), "--order", "GRB"},
         2,
         "are for FSEQ files"},
        {{"export", show, "--out", out, "--end", "5"}, 1, "--end 5 is beyond the last frame (4)"},
        {{"export", show, "--out", "/nonexistent-dir/x.fseq"}, 1, "Cannot create"},
        {{"info", damaged("cut.fseq", {bytes.begin(), bytes.end() - 1})}, 1, "Data ends early"},
        {{"info", damaged("head.fseq", {bytes.begin(), bytes.begin() + 20})},
         1,
         "Data ends early: FSEQ header"},
        {{"info", damaged("flip.fseq", flipped)}, 1, "Damaged FSEQ file: block 1"},
        {{"info", damaged("other.fseq", ReadWholeFile(show))}, 1, "Not an FSEQ file"},
    };
    for (const Case& c : cases) {
        RunResult r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // None of the refused exports, including the one stopped only after the show was looked at,
    // may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Cli, FseqExportNamesAnOutputPastTheChannelSpace) {
    const std::string show = WriteShow("far.pxg", test::NumberedGridShow(2, 2, 2, 1, 1));
    const std::string config = test::TempPath("far.json");
    // Each universe takes 510 channels, so universe 40000 starts at 39999 * 510 = 20399490,
    // counted from zero. The number in the message below is this one.
    const std::string text =
        R"({"outputs": [{"protocol": "e131", "host": "lamps.invalid", "universe": 40000}]})";
    WriteWholeFile(config, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string out = test::TempPath("far.fseq");
    RunResult made = RunCli({"export", show, "--out", out, "--outputs", config});
    EXPECT_EQ(made.status, 1) << made.out;
    EXPECT_NE(made.out.find("output 1: \"universe\" puts its first channel at 20399490"),
              std::string::npos)
        << made.out;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(Cli, FseqExportWithAnOutputsFileHoldsEachOutputsPart) {
    const std::string show = WriteShow("outputs.pxg", test::NumberedGridShow(3, 2, 4, 1, 1));
    const std::string config = test::TempPath("outputs.json");
    // The show has 2 * 4 = 8 cells. The first output takes cells 0 to 4 and the second the
    // remaining cells 5 to 7 in BGR at half brightness, while the disabled one adds nothing. Hosts
    // under .invalid never resolve, so the export has to manage without looking them up.
    const std::string text =
        R"({"outputs": [
             {"protocol": "e131", "host": "lamps.invalid", "universe": 2, "cell_count": 5},
             {"protocol": "e131", "host": "lamps.invalid", "universe": 9, "first_cell": 5,
              "order": "BGR", "brightness": 50},
             {"protocol": "ddp", "host": "off.invalid", "enabled": false}]})";
    WriteWholeFile(config, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::string out = test::TempPath("outputs.fseq");
    RunResult made = RunCli({"export", show, "--out", out, "--outputs", config});
    ASSERT_EQ(made.status, 0) << made.out;
    RunResult info = RunCli({"info", out});
    // Channels are printed from one. Universe 2 starts after 510 channels, and 5 cells * 3 fill
    // 511 to 525. Universe 9 starts after 8 * 510 = 4080, and 3 cells * 3 fill 4081 to 4089.
    EXPECT_NE(info.out.find("range:       channels 511 to 525"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("range:       channels 4081 to 4089"), std::string::npos) << info.out;

    std::vector<std::uint8_t> decoded;
    TFseqReadOptions options;
    options.data = [&](std::span<const std::uint8_t> piece) {
        decoded.insert(decoded.end(), piece.begin(), piece.end());
    };
    ReadFseqInfo(ReadWholeFile(out), options);
    // Only the channels inside the two ranges are handed out, 15 + 9 = 24 per frame, and not the
    // gap between them. The fixed offsets below depend on this size.
    ASSERT_EQ(decoded.size(), 3u * 24);
    const TColor last = test::NumberedCell(2, 1, 3);  // frame 3, last cell: BGR at half
    TChannelMapSettings half;
    half.brightness = 50;
    // The expected levels come from the same channel map that the settings describe, so no
    // brightness curve is repeated here.
    const TChannelMap dimmed(half);
    // The last cell fills bytes 69 to 71 in the order blue, green, red, so blue is third from the
    // end and red is last.
    EXPECT_EQ(decoded[3 * 24 - 3], dimmed.Level(BlueOf(last)));
    EXPECT_EQ(decoded[3 * 24 - 1], dimmed.Level(RedOf(last)));
    // Guards against a map that changes nothing: the two checks above would then pass even if the
    // brightness were ignored.
    EXPECT_NE(decoded[3 * 24 - 1], RedOf(last));
    const TColor first = test::NumberedCell(0, 0, 0);
    // The first output sets neither order nor brightness, so its data starts with plain red.
    EXPECT_EQ(decoded[0], RedOf(first));

    const std::string bad = test::TempPath("bad_outputs.json");
    const std::string broken =
        R"({"outputs": [{"protocol": "e131", "host": "a.invalid", "universe": 0}]})";
    WriteWholeFile(bad, std::vector<std::uint8_t>(broken.begin(), broken.end()));
    RunResult refused = RunCli({"export", show, "--out", out, "--outputs", bad});
    // A bad value inside the outputs file is a failure of the input and gives status 1, whereas
    // joining --outputs with --order below is a usage error and gives 2.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("universe"), std::string::npos) << refused.out;
    RunResult both = RunCli({"export", show, "--out", out, "--outputs", config, "--order", "GRB"});
    EXPECT_EQ(both.status, 2) << both.out;
}

}  // namespace
}  // namespace np
