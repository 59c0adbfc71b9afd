// Files made to hurt: every command refuses them with a sentence, within bounded memory and
// time, and never crashes or waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_writer.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "shapes/canvas.h"
#include "shapes/meta_graphic.h"
#include "show/container.h"
#include "show/grid_file.h"
#include "support/scene_fixtures.h"
#include "support/shape_fixtures.h"
#include "support/show_fixtures.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro under the address sanitizer, while Clang answers through __has_feature. That
// query sits in a nested #if because a compiler without it could not parse the condition.
#define NEONPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEONPLAY_ASAN 1
#endif
#endif

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;

#ifdef NEONPLAY_ASAN
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What the address-space limit of a child leaves: a command must stay well inside it.
constexpr rlim_t kAddressSpaceLimit = rlim_t(2) << 30;
// Compared with a child's peak resident memory; 1024 MB is half of the 2 GiB it may map.
constexpr long kPeakLimitMb = 1024;
// RunLimited kills a child still running after this long, so a command that waits fails its test
// instead of hanging it.
constexpr double kKillAfterSeconds = 60;

// exited decides how status reads: 1 with exited true is an exit code, 9 with exited false is
// SIGKILL.
struct ChildRun {
    bool exited = false;
    int status = -1;  // exit status, or the signal that ended it
    std::string output;
    double seconds = 0;
    long peak_mb = 0;
};

// Runs the CLI (or another of the programs) in a child under an address-space limit (not with a
// sanitizer, whose shadow memory needs more, nor where `limit_address_space` is false), with
// stdout and stderr into one file.
ChildRun RunLimited(const std::vector<std::string>& args, const char* program = NEONPLAY_CLI_PATH,
                    bool limit_address_space = true) {
    const std::string log = test::TempPath("child.log");
    std::fflush(stdout);  // or the child writes it again
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!kSanitized && limit_address_space) {
            rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        if (out) dup2(fileno(stdout), STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ChildRun run;
    int raw = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &raw, WNOHANG, &usage);
        if (done == pid) break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > kKillAfterSeconds) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_mb = usage.ru_maxrss / 1024;
    run.exited = WIFEXITED(raw);
    run.status = run.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
    if (FILE* f = std::fopen(log.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) run.output.append(buf, n);
        std::fclose(f);
    }
    std::remove(log.c_str());
    return run;
}

// Layer bytes: one layer holding `count` copies of one record.
Bytes OneLayer(const Bytes& record, std::int64_t count) {
    ByteWriter w;
    // The layer count and the shape count take 8 bytes before the first record; the offset
    // expected for a bad point count relies on that.
    w.WriteI32(1);
    w.WriteI32(std::int32_t(count));
    for (std::int64_t i = 0; i < count; ++i) w.WriteBytes(record);
    return w.Take();
}

// The claimed count and the stored points are separate, so a record can lie: -1 claimed with 0
// stored gives a count without any data behind it. Each stored point takes 8 bytes.
Bytes PointListRecord(std::uint8_t kind, std::int32_t claimed, std::int32_t stored) {
    ByteWriter w;
    w.WriteBytes(test::HeaderBytes(kind, /*filled=*/1, 0x0000FF, 2));
    w.WriteI32(claimed);
    for (std::int32_t i = 0; i < stored; ++i) {
        w.WriteI32(100 * (10 + i % 2 * 20));
        w.WriteI32(100 * 10);
    }
    return w.Take();
}

// A filled outline with a wide pen whose edges run down and up the whole frame, over and over:
// few points, much work for the rasteriser.
Bytes CombRecord(std::int32_t n) {
    ByteWriter w;
    w.WriteBytes(test::HeaderBytes(skRectangle, /*filled=*/1, 0x0000FF, 2));
    w.WriteI32(n);
    for (std::int32_t i = 0; i < n; ++i) {
        // x wraps after 590 points, so it stays between 10 and 599 once divided by 100.
        w.WriteI32(100 * (10 + i % 590));
        // y alternates between 10 and 390 in the same scale, so an edge crosses 380 rows. 10,000
        // edges make 3,800,000 crossings, and the refusal reports four times that, well past its
        // limit of 4,000,000.
        w.WriteI32(100 * (10 + i % 2 * 380));
    }
    return w.Take();
}

Bytes LineRecord() {
    ByteWriter w;
    w.WriteBytes(test::HeaderBytes(skLine));
    for (std::int32_t v : {100, 100, 2000, 1500}) w.WriteI32(v);
    return w.Take();
}

// The single colour is the one 4-byte cell of the body. With 61 header bytes before it and 8 bytes
// of layer counts after it, the first shape record starts at 61 + 4 + 8 = 73.
Bytes Scene(const TRect& rect, const Bytes& layers) {
    return test::SceneFileFromBody(test::SceneBody(1, 1, 1, rect, {0x00FFFFFF}, layers));
}

// A grid show of `frames` frames of one constant colour, `frames_per_unit` dividing them: a
// few megabytes of file for gigabytes of cells.
Bytes ConstantGrid(std::int32_t frames, std::uint16_t rows, std::uint16_t cols,
                   std::int32_t frames_per_unit) {
    ByteWriter unit;
    for (std::int64_t i = 0; i < std::int64_t(frames_per_unit) * rows * cols; ++i)
        unit.WriteU32(0x00336699);
    return test::RepeatedBodyFile(kGridMagic, test::GridBody(frames, rows, cols, 1, 1, {}),
                                  unit.bytes(), std::uint64_t(frames / frames_per_unit));
}

// 1,389,905 frames of 1 x 384 cells: 2.1 GB of cells in a 2 MB file.
Bytes GigabytesOfGridCells() {
    return ConstantGrid(683 * 2035, 1, 384, 683);
}

// A scene whose one layer claims 36 million lines, 2 GB of records in a few megabytes.
Bytes GigabytesOfLineRecords() {
    const Bytes line = LineRecord();
    constexpr std::uint64_t kLinesPerUnit = 16384, kUnits = 2200;
    ByteWriter unit;
    for (std::uint64_t i = 0; i < kLinesPerUnit; ++i) unit.WriteBytes(line);
    const Bytes head = test::SceneBody(1, 1, 1, {0, 0, 40, 30}, {0x00FFFFFF},
                                       OneLayer({}, std::int64_t(kLinesPerUnit * kUnits)));
    return test::RepeatedBodyFile(kSceneMagic, head, unit.bytes(), kUnits);
}

std::string Save(const std::string& name, const Bytes& bytes) {
    const std::string path = test::TempPath(name);
    WriteWholeFile(path, bytes);
    return path;
}

// make runs only when its case is reached, so the large inputs are not all built at once.
struct HostileCase {
    const char* name;
    std::function<std::string()> make;  // the path to read
    const char* message;                // part of the one line every command prints
};

TEST(HostileInput, EveryCommandRefusesWithinBudget) {
    const TRect small{0, 0, 40, 30};
    const HostileCase cases[] = {
        {"a folder named like a show",
         [] {
             const std::string path = test::TempPath("folder.pxg");
             std::filesystem::create_directories(path);
             return path;
         },
         "is a folder, not a show file"},
        {"a pipe without a writer",
         [] {
             const std::string path = test::TempPath("pipe.pxa");
             mkfifo(path.c_str(), 0600);
             return path;
         },
         "is a pipe, not a show file"},
        {"a device that never ends", [] { return std::string("/dev/zero"); },
         "is a device, not a show file"},
        {"10 MB of zeros", [] { return Save("zeros.pxg", Bytes(10 << 20, 0)); },
         "is not a grid show"},
        {"an unpacked size the packed bytes cannot hold",
         [] {
             ByteWriter w;
             w.WriteBytes(Bytes(kGridMagic.begin(), kGridMagic.end()));
             w.WriteU32(0);
             w.WriteI32(0x7FFFFFFF);
             w.WriteBytes(Bytes(64, 0x78));
             return Save("claims.pxg", w.Take());
         },
         "packed bytes can hold"},
        {"a rectangle of 10,000,000 points",
         [&] {
             return Save(
                 "rect.pxa",
                 Scene(small, OneLayer(PointListRecord(skRectangle, 10'000'000, 10'000'000), 1)));
         },
         "Too many points: a figure has 10,000,000, at most 50,000 can be drawn (shape 1 of "
         "layer 1"},
        {"a Bezier chain of 3,000,001 points",
         [&] {
             return Save(
                 "bezier.pxa",
                 Scene(small, OneLayer(PointListRecord(skPolyBezier, 3'000'001, 3'000'001), 1)));
         },
         "Too many points: a figure has 3,000,001"},
        {"a comb of 10,000 points drawn with a wide pen",
         [&] {
             return Save("comb.pxa", Scene({0, 0, 640, 405}, OneLayer(CombRecord(10'000), 1)));
         },
         "Too many rows crossed by edges: the scene has 15,200,000, at most 4,000,000"},
        {"a point count of 4294967295",
         [&] {
             return Save("count.pxa",
                         Scene(small, OneLayer(PointListRecord(skRectangle, -1, 0), 1)));
         },
         // The layers follow the 61 header bytes and one 4-byte cell; the record their counts.
         "Range check error (shape 1 of layer 1, point count -1, body offset 73)"},
        {"1,000,001 lines",
         [&] { return Save("lines.pxa", Scene(small, OneLayer(LineRecord(), 1'000'001))); },
         "Too many shapes: the scene has 1,000,001, at most 1,000,000"},
        {"a frame 524,928 pixels wide",
         [&] {
             return Save("wide.pxa", Scene({0, 0, 524928, 405}, OneLayer(LineRecord(), 1)));
         },
         "A frame of 524928 x 405 pixels is too large to show"},
        {"a frame of 2^28 x 1 pixels",
         [&] {
             return Save("long.pxa", Scene({0, 0, 1 << 28, 1}, OneLayer(LineRecord(), 1)));
         },
         "A frame of 268435456 x 1 pixels is too large to show"},
        {"a 2 MB grid of 1,389,905 frames, 2.1 GB of cells",
         [] { return Save("frames.pxg", GigabytesOfGridCells()); },
         "Too many cells: 1,389,905 frames of 1 x 384 cells take 2,134,894,080 bytes, at most "
         "1,073,741,824 (1 GiB) can be held"},
        {"a scene claiming 2^30 x 2^30 x 16 cells, which wrap to none",
         [] {
             return Save("wrap.pxa",
                         test::SceneFileFromBody(test::SceneBody(
                             1 << 30, 1 << 30, 16, {0, 0, 40, 30}, {}, OneLayer(LineRecord(), 1))));
         },
         "Data ends early: scene cells (body)"},
        {"grid cells 16,396 pixels wide",
         [] {
             return Save("cells.pxg",
                         WriteContainer(kGridMagic, test::GridBody(1, 25, 32, 16396, 15,
                                                                   std::vector<TColor>(800, 0))));
         },
         "pixels is too large to show"},
    };
    const std::string image = test::TempPath("hostile.png");
    const std::string video = test::TempPath("hostile.avi");
    for (const HostileCase& c : cases) {
        const std::string path = c.make();
        const std::vector<std::vector<std::string>> commands = {
            {"info", path},
            {"render", path, "--frame", "1", "--out", image},
            {"export", path, "--out", video}};
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(c.name) + ": " + command[0]);
            const ChildRun run = RunLimited(command);
            std::printf("[ hostile ] %-46s %-7s %6.2f s %5ld MB\n", c.name, command[0].c_str(),
                        run.seconds, run.peak_mb);
            ASSERT_TRUE(run.exited) << "ended by signal " << run.status << ": " << run.output;
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
            // One sentence, not a trace of Qt's or the library's own words.
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
            if (!kSanitized) {
                EXPECT_LT(run.peak_mb, kPeakLimitMb);
            }
        }
        EXPECT_FALSE(std::filesystem::exists(image)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(video)) << c.name;
    }
}

// A run that must end in one refusal naming `message`, sooner and smaller than inflating what
// the file claims: that takes seconds and gigabytes.
void ExpectRefusedEarly(const ChildRun& run, const std::string& what, const std::string& message,
                        long peak_limit_mb) {
    std::printf("[ hostile ] %-54s %6.2f s %5ld MB\n", what.c_str(), run.seconds, run.peak_mb);
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
    EXPECT_LT(run.seconds, 2.0);
    if (!kSanitized) {
        EXPECT_LT(run.peak_mb, peak_limit_mb);
    }
}

// A zstd frame of `frames` RLE blocks of 128 KiB each: four bytes a block, 32,768:1.
Bytes RunLengthZstdFrame(std::uint32_t blocks) {
    constexpr std::uint32_t kBlockBytes = 128 << 10;
    ByteWriter w;
    w.WriteBytes(Bytes{0x28, 0xB5, 0x2F, 0xFD});
    w.WriteU8(0x00);  // no content size, no checksum
    w.WriteU8(0x38);  // a window of 128 KiB
    for (std::uint32_t i = 0; i < blocks; ++i) {
        const std::uint32_t header = kBlockBytes << 3 | 1 << 1 | (i + 1 == blocks ? 1 : 0);
        w.WriteU8(std::uint8_t(header));
        w.WriteU8(std::uint8_t(header >> 8));
        w.WriteU8(std::uint8_t(header >> 16));
        w.WriteU8(0);  // the byte repeated
    }
    return w.Take();
}

// An FSEQ sequence of 131,072 channels, so that one RLE block is one frame, over zstd blocks
// that each hold `block_frames[i]` frames while the index says they hold `claimed[i]`.
Bytes FseqBomb(const std::vector<std::uint32_t>& block_frames,
               const std::vector<std::uint32_t>& claimed) {
    std::uint32_t frame_count = 0;
    for (std::uint32_t n : claimed) frame_count += n;
    const std::uint16_t data_offset = std::uint16_t(32 + 8 * claimed.size());
    ByteWriter w;
    w.WriteBytes(Bytes{'P', 'S', 'E', 'Q'});
    w.WriteU16(data_offset);
    w.WriteU8(0);  // minor version
    w.WriteU8(2);
    w.WriteU16(data_offset);  // no variable headers
    w.WriteU32(128 << 10);    // channels
    w.WriteU32(frame_count);
    w.WriteU8(50);  // step in ms
    w.WriteU8(0);
    w.WriteU8(1);  // zstd
    w.WriteU8(std::uint8_t(claimed.size()));
    w.WriteU8(0);  // sparse ranges
    w.WriteU8(0);
    w.WriteZeros(8);  // unique id
    std::vector<Bytes> blocks;
    std::uint32_t first = 0;
    for (std::size_t i = 0; i < claimed.size(); ++i) {
        blocks.push_back(RunLengthZstdFrame(block_frames[i]));
        w.WriteU32(first);
        w.WriteU32(std::uint32_t(blocks.back().size()));
        first += claimed[i];
    }
    for (const Bytes& b : blocks) w.WriteBytes(b);
    return w.Take();
}

// About 10 MB of FSEQ that decode to 330 GB: the index says what the blocks must produce, so
// info refuses the block that cannot before it inflates any.
TEST(HostileInput, FseqBombsAreRefusedBeforeTheyInflate) {
    constexpr std::uint32_t kFrames = 2'500'000;
    const struct {
        const char* name;
        std::vector<std::uint32_t> held, claimed;
        const char* message;
    } cases[] = {
        {"one block claiming a frame more than it holds",
         {kFrames},
         {kFrames + 1},
         "block 1 (at offset 40) of 10000006 bytes decodes to at most 327680000000 bytes"},
        {"sound blocks, then one that cannot hold its frames",
         {std::vector<std::uint32_t>(250, kFrames / 250)},
         [] {
             std::vector<std::uint32_t> claimed(250, kFrames / 250);
             claimed.back() += 1;
             return claimed;
         }(),
         "block 250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Save("bomb.fseq", FseqBomb(c.held, c.claimed));
        ExpectRefusedEarly(RunLimited({"info", path}), std::string(c.name) + ": info", c.message,
                           210);
        std::filesystem::remove(path);
    }
}

// The shape limit refuses a scene whose records would take gigabytes as soon as it is met,
// without inflating the rest. The records' buffer takes address space for the body the file
// claims (never resident beyond what is read), so the address space is not limited here.
TEST(HostileInput, GigabytesOfRecordsAreRefusedAtTheShapeLimit) {
    const std::string path = Save("claims.pxa", GigabytesOfLineRecords());
    const std::string image = test::TempPath("claims.png");
    const std::vector<std::vector<std::string>> commands = {
        {"info", path}, {"render", path, "--frame", "1", "--out", image}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        ExpectRefusedEarly(RunLimited(command, NEONPLAY_CLI_PATH, false),
                           "2 GB of line records: " + command[0],
                           "Too many shapes: the scene has 1,000,001, at most 1,000,000 can be "
                           "drawn (shape 1,000,001 of layer 1",
                           300);
    }
    std::filesystem::remove(path);
}

// What file managers meet: the thumbnailer refuses a grid claiming more cells than the budget
// from its header, in English as every program's standard error speaks.
TEST(HostileInput, TheThumbnailerRefusesGigabytesOfCellsFromTheHeader) {
    const std::string path = Save("frames.pxg", GigabytesOfGridCells());
    const std::string image = test::TempPath("thumb.png");
    ExpectRefusedEarly(RunLimited({path, image, "128"}, NEONPLAY_THUMBNAILER_PATH),
                       "2.1 GB of grid cells: thumbnailer", "Too many cells: 1,389,905 frames", 210);
    EXPECT_FALSE(std::filesystem::exists(image));
    std::filesystem::remove(path);
}

// A show of exactly the budget, 16,384 frames of 128 x 128 cells (the player's 1 GiB load
// benchmark) in a few megabytes: the commands that need one frame or none read it in the
// memory of a frame, not of the show.
TEST(HostileInput, OneGibOfCellsIsDescribedAndDrawnAFrameAtATime) {
    const std::string path = Save("gib.pxg", ConstantGrid(16384, 128, 128, 16));
    const std::string image = test::TempPath("gib.png");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* program;
        const char* output;
    } runs[] = {
        {"info", {"info", path, "--json"}, NEONPLAY_CLI_PATH, "\"frameCount\": 16384"},
        {"render",
         {"render", path, "--frame", "16384", "--out", image},
         NEONPLAY_CLI_PATH,
         "wrote frame 16384 (255 x 255)"},
        {"thumb", {path, image, "64"}, NEONPLAY_THUMBNAILER_PATH, ""},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const ChildRun run = RunLimited(r.args, r.program);
        std::printf("[ legal   ] 1 GiB of grid cells %-7s %6.2f s %5ld MB\n", r.name, run.seconds,
                    run.peak_mb);
        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(r.output), std::string::npos) << run.output;
        if (!kSanitized) {
            EXPECT_LT(run.peak_mb, 210);
        }
        EXPECT_TRUE(std::filesystem::exists(image) || std::string(r.name) == "info");
        std::filesystem::remove(image);
    }
    std::filesystem::remove(path);
}

// A legal scene of many shapes loads and renders within the same budget.
TEST(HostileInput, AHundredThousandShapeSceneStaysInside) {
    ByteWriter layers;
    layers.WriteI32(1);
    layers.WriteI32(100'000);
    for (int i = 0; i < 100'000; ++i) {
        // Claimed and stored counts agree here, unlike in some hostile records; only the number of
        // shapes is large.
        const Bytes record = PointListRecord(skRectangle, 5, 5);
        layers.WriteBytes(record);
    }
    const std::string path = Save("many.pxa", Scene({0, 0, 640, 405}, layers.Take()));
    const std::string image = test::TempPath("many.png");
    const ChildRun run = RunLimited({"render", path, "--frame", "1", "--out", image});
    std::printf("[ legal   ] 100,000 rectangles render %6.2f s %5ld MB\n", run.seconds,
                run.peak_mb);
    ASSERT_TRUE(run.exited) << run.output;
    // 0 and not 1: the limits that refuse hostile files must leave this scene alone.
    EXPECT_EQ(run.status, 0) << run.output;
    if (!kSanitized) {
        EXPECT_LT(run.peak_mb, kPeakLimitMb);
    }
    std::filesystem::remove(image);
}

// What the rasteriser gives up on is an error of the canvas, not a figure silently left out.
TEST(HostileInput, AFigureTheRasteriserGivesUpOnRaisesAnError) {
    test::Surface surface(640, 405);
    // The points go straight to the canvas, past any check made on a file. Neighbours lie 390 rows
    // apart, so 70,000 edges cross about 27 million rows.
    std::vector<TPoint> points(70'000);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = i % 2 ? TPoint{600, 400} : TPoint{10, 10};
    // Without a pen only the fill is left to fail.
    surface.canvas.SetPenStyle(TPenStyle::Clear);
    EXPECT_THROW(surface.canvas.Polygon(points), CannotDrawError);
    // The canvas goes on drawing what it can.
    surface.canvas.SetBrushColor(0x00FF00);
    surface.canvas.Polygon(std::vector<TPoint>{{0, 0}, {20, 0}, {20, 20}, {0, 20}});
    // A pixel inside the small square proves that the error did not leave the canvas unable to
    // paint.
    EXPECT_EQ(surface.At(5, 5), TColor(0x00FF00));
}

}  // namespace
}  // namespace np
