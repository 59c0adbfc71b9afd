// Grid shows loaded frame by frame in the background: the same outcome as the whole read, frames
// readable while the rest inflates, and the show before kept until the new one is complete.
#include "show/grid_load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "core/errors.h"
#include "core/file_io.h"
#include "show/container.h"
#include "show/demo_scene.h"
#include "show/grid_file.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/gui_environment.h"
#include "support/load_gate.h"
#include "support/show_fixtures.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;

FileBytes ToFileBytes(const Bytes& bytes) {
    return FileBytes(bytes.begin(), bytes.end());
}

using Outcome = test::GridOutcome;
using test::GridOutcomeOf;

Outcome WholeRead(const Bytes& file, ReadOptions options) {
    return test::CaptureGridOutcome([&] { return GridOutcomeOf(ParseGridFile(file, options)); });
}

Outcome BackgroundRead(const Bytes& file, ReadOptions options, std::size_t slice) {
    return test::CaptureGridOutcome([&] {
        TGridLoad load(ToFileBytes(file), options, {.slice_bytes = slice});
        load.Wait();
        if (std::exception_ptr error = load.Error()) std::rethrow_exception(error);
        EXPECT_EQ(load.LoadedFrames(), load.FrameCount());
        return GridOutcomeOf(load.Show());
    });
}

Bytes Fixture(int frames, int rows = 3, int cols = 5) {
    return test::FixtureGridFile(frames, rows, cols, 2, 2);
}

std::vector<Bytes> CorpusFiles() {
    return test::CorpusFiles(std::filesystem::path(NEONPLAY_SOURCE_DIR) / "fuzz/corpus/grid_file");
}

TEST(GridLoad, EndsAsTheWholeReadEndsForEveryDamageAndSlicing) {
    // A sound file, then every cut and a flipped byte at every offset of it, a stream longer
    // and shorter than its UnpackedSize, and the fuzz corpus.
    const Bytes sound = Fixture(12);
    std::vector<Bytes> files = CorpusFiles();
    ASSERT_FALSE(files.empty());
    for (Bytes& f : test::DamagedGridFiles(sound)) files.push_back(std::move(f));
    int loaded = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i) + " of " + std::to_string(files[i].size()) +
                     " bytes");
        for (bool verify : {false, true}) {
            const Outcome whole = WholeRead(files[i], {.verify_crc = verify});
            loaded += whole.error.empty();
            for (std::size_t slice :
                 {std::size_t(1), std::size_t(7), std::size_t(60), std::size_t(1) << 20}) {
                const Outcome background = BackgroundRead(files[i], {.verify_crc = verify}, slice);
                ASSERT_EQ(background.error, whole.error) << "slice " << slice;
                ASSERT_TRUE(background == whole) << "slice " << slice;
            }
        }
    }
    EXPECT_GT(loaded, 10);  // the table holds loadable files, not only refused ones
}

TEST(GridLoad, FramesBelowTheCountAreFinalWhileTheRestInflates) {
    const Bytes file = Fixture(400, 16, 16);
    const GridShow whole = ParseGridFile(file);
    const std::size_t frame_bytes = 16 * 16 * sizeof(TColor);

    // Held: frame 1 at once, then what the slices made, and nothing is reported finished.
    test::LoadGate gate(5);
    TGridLoad held(ToFileBytes(file), {}, {.slice_bytes = frame_bytes, .after_slice = gate.Hook()});
    EXPECT_GE(held.LoadedFrames(), 1);
    gate.WaitUntilHeld();
    EXPECT_EQ(held.LoadedFrames(), 5);
    EXPECT_FALSE(held.Finished());
    EXPECT_EQ(std::memcmp(held.Show().frames.cells().data(), whole.frames.cells().data(),
                          5 * frame_bytes),
              0);
    gate.Release();
    held.Wait();
    EXPECT_EQ(held.LoadedFrames(), 400);

    // Free-running: this thread reads every frame as soon as the count says it is there
    // (a data race here is what the thread sanitizer build looks for).
    TGridLoad running(ToFileBytes(file), {}, {.slice_bytes = 3 * frame_bytes / 2});
    std::int32_t checked = 0;
    while (checked < 400) {
        const std::int32_t loaded = running.LoadedFrames();
        for (; checked < loaded; ++checked)
            ASSERT_EQ(std::memcmp(&running.Show().frames.cells()[checked * 256],
                                  &whole.frames.cells()[checked * 256], frame_bytes),
                      0)
                << "frame " << checked;
        if (running.Finished() && checked == running.LoadedFrames()) break;
    }
    EXPECT_EQ(checked, 400);
    running.Wait();
    EXPECT_FALSE(running.Error());
}

TEST(GridLoad, CancelStopsTheWorkerAtOnce) {
    const Bytes file = Fixture(400, 16, 16);
    test::LoadGate gate(3);
    TGridLoad load(ToFileBytes(file), {}, {.slice_bytes = 1024, .after_slice = gate.Hook()});
    gate.WaitUntilHeld();
    load.Cancel();
    EXPECT_TRUE(load.Finished());
    EXPECT_TRUE(load.Cancelled());
    EXPECT_FALSE(load.Error());
    EXPECT_LT(load.LoadedFrames(), 400);
}

// ---- the document ----

// The demo scene draws text.
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

GridLoadSettings Background(
    std::function<void(std::int32_t, const std::atomic<bool>&)> after_slice = {}) {
    return {.background_from = 0, .slice_bytes = 4096, .after_slice = std::move(after_slice)};
}

std::vector<TColor> Cells(const TShowDocument& doc) {
    return {doc.ColorFrames.cells().begin(), doc.ColorFrames.cells().end()};
}

TEST(GridLoadDocument, ShowsWhatIsLoadedAndKeepsTheShowBeforeUntilTheEnd) {
    test::TempDir dir;
    const std::string before = dir.Write("before.pxg", test::FixtureGridFile(7, 2, 2));
    const std::string big = dir.Write("big.pxg", Fixture(300, 16, 16));
    TShowDocument doc;
    EXPECT_FALSE(doc.OpenGridFile(before, GridLoadSettings{}));  // small: read at once
    EXPECT_FALSE(doc.Loading());
    const std::vector<TColor> before_cells = Cells(doc);

    test::LoadGate gate(5);  // frame 1, then four a slice
    ASSERT_TRUE(doc.OpenGridFile(big, Background(gate.Hook())));
    gate.WaitUntilHeld();
    EXPECT_TRUE(doc.Loading());
    EXPECT_EQ(doc.FrameCount, 300);
    EXPECT_EQ(doc.LoadedFrames(), 5);
    EXPECT_FALSE(doc.FinishGridLoad());
    // A frame beyond what is loaded leaves the bitmap as the last loaded one drew it.
    doc.RenderGridFrame(4);
    const QImage frame5 = doc.FrameBitmap.copy();
    EXPECT_EQ(test::FixtureFrameOf(frame5.pixel(0, 0)), 4);
    doc.RenderGridFrame(5);
    EXPECT_EQ(doc.FrameBitmap, frame5);

    gate.Release();
    while (!doc.FinishGridLoad()) std::this_thread::yield();
    EXPECT_FALSE(doc.Loading());
    EXPECT_EQ(doc.LoadedFrames(), 300);
    TShowDocument whole;
    whole.ReadGridFile(big);
    EXPECT_EQ(Cells(doc), Cells(whole));
    EXPECT_NE(Cells(doc), before_cells);
    // And the frames drawn from it, byte for byte.
    for (std::int32_t frame : {0, 5, 150, 299}) {
        doc.RenderGridFrame(frame);
        whole.RenderGridFrame(frame);
        ASSERT_EQ(doc.FrameBitmap.sizeInBytes(), whole.FrameBitmap.sizeInBytes());
        EXPECT_EQ(std::memcmp(doc.FrameBitmap.constBits(), whole.FrameBitmap.constBits(),
                              std::size_t(doc.FrameBitmap.sizeInBytes())),
                  0)
            << "frame " << frame;
    }
}

TEST(GridLoadDocument, ADamagedTailOrAnAbandonedLoadBringsTheShowBeforeBack) {
    test::TempDir dir;
    Bytes damaged = Fixture(300, 16, 16);
    damaged[damaged.size() - 30] ^= 0x5A;  // late in the stream: frame 1 inflates fine
    const std::string damaged_file = dir.Write("damaged.pxg", damaged);
    Bytes cut = Fixture(300, 16, 16);
    cut.resize(cut.size() * 9 / 10);
    const std::string cut_file = dir.Write("cut.pxg", cut);
    const std::string sound_file = dir.Write("sound.pxg", Fixture(300, 16, 16));

    // The show before is a prepared scene: it must come back drawing as it drew.
    TShowDocument doc;
    doc.ReadSceneBytes(WriteDemoScene(MakeDemoScene()));
    doc.RenderSceneFrame(2);
    const QImage scene_frame = doc.FrameBitmap.copy();
    const std::int32_t scene_frames = doc.FrameCount;
    const std::vector<TColor> scene_cells = Cells(doc);
    auto expect_scene_back = [&] {
        EXPECT_FALSE(doc.Loading());
        EXPECT_TRUE(doc.SceneMode);
        EXPECT_EQ(doc.FrameCount, scene_frames);
        EXPECT_EQ(Cells(doc), scene_cells);
        EXPECT_EQ(doc.FrameBitmap, scene_frame);
        doc.RenderSceneFrame(2);
        EXPECT_EQ(doc.FrameBitmap, scene_frame);
    };

    for (const std::string& file : {damaged_file, cut_file}) {
        SCOPED_TRACE(file);
        std::string whole_error;
        try {
            TShowDocument().ReadGridFile(file);
        } catch (const Error& e) {
            whole_error = e.what();
        }
        ASSERT_FALSE(whole_error.empty());
        ASSERT_TRUE(doc.OpenGridFile(file, Background()));
        EXPECT_FALSE(doc.SceneMode);
        std::string error;
        try {
            while (!doc.FinishGridLoad()) std::this_thread::yield();
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, whole_error);
        expect_scene_back();
    }

    test::LoadGate gate(2);
    ASSERT_TRUE(doc.OpenGridFile(sound_file, Background(gate.Hook())));
    gate.WaitUntilHeld();
    doc.AbandonGridLoad();
    expect_scene_back();

    // A read during a load abandons it first; when that read fails, the show before stays.
    ASSERT_TRUE(doc.OpenGridFile(sound_file, Background()));
    EXPECT_THROW(doc.ReadGridFile(cut_file), Error);
    expect_scene_back();
}

}  // namespace
}  // namespace np
