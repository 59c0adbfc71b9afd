// An export that is interrupted, raced or runs out of disk leaves a whole file that plays, or no
// file at all: never a half file under the final name; killed, it leaves nothing at all. A
// read-only folder is said as such.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_writer.h"
#include "core/file_io.h"
#include "support/avi_test_reader.h"
#include "support/open_files.h"
#include "support/scene_fixtures.h"
#include "support/small_disk.h"

// Runs the command-line program as a child process, disturbs it, and judges it by its exit status,
// the text it printed and the files left in the folder. The disturbances are signals, SIGKILL, a
// read-only or nearly full tmpfs, two exports onto one name, and a target that cannot be accepted.
// Spawn starts a child and Wait reaps it, so a test can act between the two; RunToEnd joins them
// when nothing has to happen meanwhile. DemoGrid supplies the show for the tests that need an
// ordinary one. File contents are checked by the project's own strict reader and by ffprobe or
// ffmpeg.
extern char** environ;

namespace np {
namespace {

using testing::TempDir;

// A started process that still has to be reaped: pass it to Wait once. `log` is the path of its
// output file, not the text.
struct Child {
    pid_t pid = 0;
    std::string log;
};

// The CLI with its output in `log`.
Child Spawn(const std::vector<std::string>& args, const std::string& log) {
    // `argv` points into the strings of `all`, so `all` must stay alive and unchanged until
    // posix_spawn has returned. The program's path comes first because it doubles as argv[0].
    std::vector<std::string> all = {NEONPLAY_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they were added: the log is opened as
    // standard output first, then standard error becomes a copy of it. Sharing one file offset
    // keeps the two streams from writing over each other.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    Child child;
    child.log = log;
    // posix_spawn returns the error number itself, 0 for success. EXPECT is used because the
    // ASSERT macros return without a value and so cannot stand in a function that returns one.
    EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

struct Ended {
    int status = -1;  // exit status; -1 when ended by a signal
    std::string output;
};

// Blocks until the child has ended, and reads its log after that, so the text is complete. Wait
// must follow each Spawn, or the child stays behind as a zombie.
Ended Wait(const Child& child) {
    int raw = 0;
    EXPECT_EQ(waitpid(child.pid, &raw, 0), child.pid);
    Ended e;
    // A program that catches SIGINT and exits by itself gives 130 here, while one that is killed
    // outright gives -1. The signal tests depend on telling the two apart.
    e.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(child.log);
    e.output.assign(std::istreambuf_iterator<char>(in), {});
    return e;
}

Ended RunToEnd(const std::vector<std::string>& args, const std::string& log) {
    return Wait(Spawn(args, log));
}

// Makes the show with the program's own `demo` command. The log lands in the same folder, so a
// test that needs an empty folder must export to a different one.
std::string DemoGrid(const TempDir& dir) {
    const std::string show = dir.File("demo.pxg");
    EXPECT_EQ(RunToEnd({"demo", "grid", "--out", show}, dir.File("demo.log")).status, 0);
    return show;
}

// Names in `folder` that start with `prefix` (the temporary files of an export).
std::vector<std::string> Leftovers(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    // rfind with start position 0 can match only at the very beginning, which makes it a test for
    // a prefix.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// The frame count according to ffprobe, which gives it as text. Anything but exactly one stream
// yields -1, a value no real frame count can equal.
int ProbedFrames(const std::string& path) {
    const std::vector<QJsonObject> streams = testing::ProbeStreams(path);
    return streams.size() == 1 ? streams[0].value("nb_read_frames").toString().toInt() : -1;
}

TEST(AviExportFaults, ASignalFinishesTheFileWithTheFramesWrittenAndSaysHowMany) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    const std::string show = DemoGrid(dir);
    // The three rounds share one output name, so the file is removed at the end of each; otherwise
    // a round that wrote nothing could pass on the file of the round before.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string out = dir.File("stopped.avi");
        const Child child =
            Spawn({"export", show, "--out", out, "--quality", "24"}, dir.File("export.log"));
        // Interrupt once frames reach the file, which has no name yet.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // 4 << 20 is 4 MiB, about six frames of 666 kB, so at least one whole frame can be kept
        // when the signal arrives. The offset is read from the child's open files, because a file
        // without a name cannot be looked up in the folder.
        auto writing = [&] { return testing::FurthestOffsetIn(child.pid, dir.path()) > (4 << 20); };
        while (std::chrono::steady_clock::now() < deadline && !writing())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // If the deadline passed without enough data the signal is sent all the same, and the
        // checks below then decide.
        ASSERT_EQ(kill(child.pid, sig), 0);
        const Ended e = Wait(child);
        // 128 + signal is the shell's convention: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
        // It also shows that the program handled the signal and exited normally, since Wait
        // reports -1 for a death by signal.
        EXPECT_EQ(e.status, 128 + sig) << e.output;
        const std::string said = "keeps the ";
        const auto at = e.output.find(said);
        ASSERT_NE(at, std::string::npos) << e.output;
        EXPECT_EQ(std::count(e.output.begin(), e.output.end(), '\n'), 1) << e.output;
        // stoi reads the digits right after "keeps the " and stops at the first other character.
        const int kept = std::stoi(e.output.substr(at + said.size()));
        EXPECT_GE(kept, 1);
        // A count of 360 or more would mean that the signal came too late to cut anything short.
        EXPECT_LT(kept, 360);
        // The number told to the user, the project's reader and ffprobe must agree on the frames.
        EXPECT_EQ(testing::ReadAviFile(out).frames.size(), std::size_t(kept));
        EXPECT_EQ(ProbedFrames(out), kept);
        EXPECT_TRUE(Leftovers(dir.path(), ".stopped.avi.").empty());
        std::filesystem::remove(out);
    }
}

TEST(ExportFaults, AKillMidWayLeavesNothingInTheFolder) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir home;
    const std::string show = DemoGrid(home);
    // The export has to be still running when the kill arrives, or the check for status -1 fails.
    // Large pictures and a slow preset give it enough work for that.
    const struct {
        const char* out;
        std::vector<std::string> options;
    } cases[] = {
        {"k.avi", {"--quality", "24"}},
        {"k.mp4", {"--size", "1080p", "--preset", "slow"}},
        {"k.webm", {"--size", "1080p"}},
        {"k.gif", {"--size", "1080p"}},  // killed in its writing pass
        {"%05d.png", {"--size", "2160p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        // The show and the log stay in `home`, so whatever appears in this folder was put there by
        // the export.
        TempDir dir;
        std::vector<std::string> args = {"export", show, "--out", dir.File(c.out)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Child child = Spawn(args, home.File("kill.log"));
        // Pictures already finished stay, each whole; nothing else shows before or after.
        const bool pictures = std::string(c.out) == "%05d.png";
        // Numbered pictures appear under their names one by one, so three entries mean that the
        // work is under way. The single-file formats show no name yet and are followed through the
        // child's open file instead.
        auto under_way = [&] {
            if (pictures)
                return std::distance(std::filesystem::directory_iterator(dir.path()),
                                     std::filesystem::directory_iterator()) >= 3;
            return testing::FurthestOffsetIn(child.pid, dir.path()) >= 100000;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && !under_way())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!pictures) EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        // SIGKILL cannot be caught, so the program gets no chance to tidy up. An empty folder
        // afterwards means there was nothing to tidy.
        ASSERT_EQ(kill(child.pid, SIGKILL), 0);
        const Ended e = Wait(child);
        ASSERT_EQ(e.status, -1) << "ended before the kill: " << e.output;
        if (!pictures) {
            EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
            continue;
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order. With five padded digits, sorting by text
        // is sorting by number.
        std::sort(names.begin(), names.end());
        ASSERT_FALSE(names.empty());
        // The names must run 00001, 00002 and so on without a gap; a stray temporary file would
        // break the sequence too.
        for (std::size_t i = 0; i < names.size(); ++i) {
            char expected[16];
            std::snprintf(expected, sizeof expected, "%05zu.png", i + 1);
            EXPECT_EQ(names[i], expected);
        }
        // Decodes the pictures and throws the result away. With -xerror ffmpeg fails on a damaged
        // picture instead of carrying on, so exit status 0 means that they decoded.
        EXPECT_EQ(std::system(("ffmpeg -v error -xerror -i '" + dir.File("%05d.png") +
                               "' -f null - 2>/dev/null")
                                  .c_str()),
                  0);
    }
}

TEST(ExportFaults, AReadOnlyFolderIsOneSentenceNamingIt) {
    TempDir home;
    const std::string show = DemoGrid(home);
    testing::ReadOnlyDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    // The message must name the disk's own folder in every case, even for "frames/%05d.png", whose
    // folder does not exist there yet.
    std::vector<std::vector<std::string>> commands;
    for (const char* out :
         {"o.avi", "o.mp4", "o.webm", "o.gif", "o.fseq", "%05d.png", "frames/%05d.png"})
        commands.push_back({"export", show, "--out", disk.File(out), "--end", "3"});
    // The other commands that write a file say it the same way.
    commands.push_back({"render", show, "--frame", "1", "--out", disk.File("f.png")});
    commands.push_back({"demo", "grid", "--out", disk.File("d.pxg")});
    for (const std::vector<std::string>& command : commands) {
        std::string line;
        for (const std::string& word : command) line += word + " ";
        SCOPED_TRACE(line);
        // The log goes to `home`, as the disk under test cannot take it.
        const Ended e = RunToEnd(command, home.File("ro.log"));
        EXPECT_EQ(e.status, 1) << e.output;
        EXPECT_EQ(std::count(e.output.begin(), e.output.end(), '\n'), 1) << e.output;
        EXPECT_NE(e.output.find("the folder '" + disk.path() + "' is read-only."),
                  std::string::npos)
            << e.output;
    }
}

TEST(AviExportFaults, TwoExportsToOneNameEachLeaveAWholeFile) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    const std::string show = DemoGrid(dir);
    const std::string out = dir.File("both.avi");
    // Different sizes, so that a file mixing the two would show.
    const Child a = Spawn({"export", show, "--out", out, "--end", "40"}, dir.File("a.log"));
    const Child b =
        Spawn({"export", show, "--out", out, "--end", "80", "--quality", "24"}, dir.File("b.log"));
    const Ended ea = Wait(a), eb = Wait(b);
    EXPECT_EQ(ea.status, 0) << ea.output;
    EXPECT_EQ(eb.status, 0) << eb.output;
    const testing::AviContents avi = testing::ReadAviFile(out);  // strict: throws on a mix
    // The frame count tells whose file survived, 40 or 80, and the bit depth must then belong to
    // the same export: 8 by default for the first, 24 for the second.
    const bool first = avi.frames.size() == 40;
    EXPECT_TRUE(first || avi.frames.size() == 80) << avi.frames.size();
    EXPECT_EQ(avi.strf.biBitCount, first ? 8 : 24);
    EXPECT_EQ(ProbedFrames(out), int(avi.frames.size()));
    EXPECT_TRUE(Leftovers(dir.path(), ".both.avi.").empty());
}

TEST(AviExportFaults, AFullDiskLeavesNoFileOrAWholeOneOfTheFramesThatFit) {
    if (!testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir home;
    const std::string show = DemoGrid(home);
    {
        testing::SmallDisk disk("64k");
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
        // Not a byte left.
        {
            std::ofstream filler(disk.File("filler"), std::ios::binary);
            const std::string block(4096, 'x');
            // The loop condition does the writing and ends when the disk refuses a block. The
            // enclosing scope closes the filler before the export starts.
            while (filler.write(block.data(), block.size())) {
            }
        }
        const std::string out = disk.File("none.avi");
        const Ended e =
            RunToEnd({"export", show, "--out", out, "--end", "5"}, home.File("none.log"));
        EXPECT_EQ(e.status, 1) << e.output;
        EXPECT_NE(e.output.find("No space left on device"), std::string::npos) << e.output;
        EXPECT_EQ(std::count(e.output.begin(), e.output.end(), '\n'), 1) << e.output;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_TRUE(Leftovers(disk.path(), ".none.avi.").empty());
    }
    {
        // Room for a few 24-bit frames (about 666 kB each) of the twenty asked for.
        testing::SmallDisk disk("3m");
        // The mount worked a moment ago, so a failure here is an error and no longer a reason to
        // skip.
        ASSERT_TRUE(disk.mounted());
        const std::string out = disk.File("part.avi");
        const Ended e = RunToEnd({"export", show, "--out", out, "--end", "20", "--quality", "24"},
                                 home.File("part.log"));
        // The status is 1 although a playable file is left: 3 MiB holds about four of the twenty
        // frames, and the user must learn that the rest is missing.
        EXPECT_EQ(e.status, 1) << e.output;
        EXPECT_NE(e.output.find("No space left on device"), std::string::npos) << e.output;
        const testing::AviContents avi = testing::ReadAviFile(out);
        EXPECT_GE(avi.frames.size(), 1u);
        EXPECT_LT(avi.frames.size(), 20u);
        EXPECT_EQ(ProbedFrames(out), int(avi.frames.size()));
        EXPECT_TRUE(Leftovers(disk.path(), ".part.avi.").empty());
    }
}

TEST(AviExportFaults, ExportingOntoTheShowItselfIsRefusedBeforeWriting) {
    TempDir dir;
    const std::string show = DemoGrid(dir);
    // The unchanged size is the evidence that nothing was written. A symbolic link can be resolved
    // to the show's path, but a hard link is an equal second name for the same file, so comparing
    // paths would not find it.
    const auto size = std::filesystem::file_size(show);
    std::filesystem::create_symlink(show, dir.File("link.avi"));
    std::filesystem::create_hard_link(show, dir.File("hard.avi"));
    for (const std::string& out : {dir.File("link.avi"), dir.File("hard.avi")}) {
        const Ended e = RunToEnd({"export", show, "--out", out}, dir.File("self.log"));
        EXPECT_EQ(e.status, 1) << e.output;
        EXPECT_NE(e.output.find("will not export onto the show being exported"), std::string::npos)
            << e.output;
        EXPECT_EQ(std::filesystem::file_size(show), size);
    }
}

TEST(AviExportFaults, AFrameTooWideForAnAviIsRefusedInEnglishBeforeWriting) {
    TempDir dir;
    const std::string show = dir.File("wide.pxa");
    // The scene is 40000 × 100 with a layer list that holds just a zero, so the frame's size is
    // the one thing that can be objected to.
    ByteWriter layers;
    layers.WriteI32(0);
    WriteWholeFile(show, test::SceneFileFromBody(
                             test::SceneBody(2, 1, 1, {0, 0, 40000, 100}, {0, 0}, layers.Take())));
    const std::string out = dir.File("wide.avi");
    const Ended e = RunToEnd({"export", show, "--out", out}, dir.File("wide.log"));
    EXPECT_EQ(e.status, 1) << e.output;
    EXPECT_NE(e.output.find("the frame is too large for an AVI file"), std::string::npos)
        << e.output;
    // The refusal has to come before the output is created, so not even an empty file may be left.
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace np
