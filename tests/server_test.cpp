// The show server's parts that need no running server: the connection caps, the shows folder
// and the preview message.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/connection_table.h"
#include "server/preview_hub.h"
#include "server/show_library.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/scene_fixtures.h"
#include "support/show_fixtures.h"

namespace np {
namespace {

// A connection as the table sees it, with the state a test gives it.
struct FakeConnection : TConnection {
    TConnectionState state;
    std::chrono::steady_clock::time_point since;
    bool dropped = false;
    // The start time is set back by `age_s`, so a larger number means an older connection and no
    // test has to wait.
    FakeConnection(TConnectionState s, int age_s)
        : state(s), since(std::chrono::steady_clock::now() - std::chrono::seconds(age_s)) {}
    TConnectionState State() const override { return state; }
    std::chrono::steady_clock::time_point Since() const override { return since; }
    // Only notes the call. The object lives on in the test, so the table itself must stop counting
    // a connection it dropped.
    void Drop() override { dropped = true; }
};

TEST(ConnectionTable, ANewcomerBeyondACapTakesThePlaceOfTheConnectionThatLosesLeast) {
    using S = TConnectionState;
    struct Held {
        const char* address;
        S state;
        int age_s;
    };
    // `dropped` lists every connection expected to go, so one dropped needlessly fails the case as
    // well.
    struct Case {
        const char* what;
        std::vector<Held> held;
        const char* newcomer;
        bool admitted;
        std::vector<std::size_t> dropped;  // indexes into held
    };
    // Caps: 4 in all, 2 from one address.
    const Case cases[] = {
        {"room left", {{"a", S::kIdle, 5}}, "b", true, {}},
        {"the longest idle of the address goes",
         {{"a", S::kIdle, 5}, {"a", S::kIdle, 9}, {"b", S::kIdle, 50}},
         "a",
         true,
         {1}},
        {"idle before half requests, however old",
         {{"a", S::kReading, 90}, {"a", S::kIdle, 1}},
         "a",
         true,
         {1}},
        {"half requests before previews",
         {{"a", S::kPreview, 90}, {"a", S::kReading, 1}},
         "a",
         true,
         {1}},
        {"busy connections stay: the newcomer is refused",
         {{"a", S::kBusy, 90}, {"a", S::kBusy, 1}},
         "a",
         false,
         {}},
        {"the total cap takes from any address",
         {{"a", S::kIdle, 1}, {"b", S::kReading, 9}, {"c", S::kIdle, 3}, {"d", S::kBusy, 99}},
         "e",
         true,
         {2}},
        {"both caps at once",
         {{"a", S::kIdle, 1}, {"a", S::kIdle, 2}, {"b", S::kIdle, 9}, {"c", S::kIdle, 8}},
         "a",
         true,
         {1}},
    };
    for (const Case& c : cases) {
        TConnectionTable table(4, 2);
        // These pointers keep the connections alive; the table drops from its count those whose
        // owner has let go, as the next test shows.
        std::vector<std::shared_ptr<FakeConnection>> held;
        for (const Held& h : c.held) {
            held.push_back(std::make_shared<FakeConnection>(h.state, h.age_s));
            table.Add(h.address, held.back());
        }
        EXPECT_EQ(table.MakeRoom(c.newcomer), c.admitted) << c.what;
        std::vector<std::size_t> dropped;
        for (std::size_t i = 0; i < held.size(); ++i)
            if (held[i]->dropped) dropped.push_back(i);
        EXPECT_EQ(dropped, c.dropped) << c.what;
        // MakeRoom does not add the newcomer: four held and one dropped leave 3. Adding is a
        // separate call.
        EXPECT_EQ(table.Count(), held.size() - dropped.size()) << c.what;
    }
}

TEST(ConnectionTable, ForgetsConnectionsThatEnded) {
    TConnectionTable table(2, 2);
    // Both are busy, so neither can be dropped and room can only come from one that ended.
    auto gone = std::make_shared<FakeConnection>(TConnectionState::kBusy, 1);
    auto kept = std::make_shared<FakeConnection>(TConnectionState::kBusy, 1);
    table.Add("a", gone);
    table.Add("a", kept);
    EXPECT_FALSE(table.MakeRoom("a"));
    // This lets go of the test's only reference. The table must not hold one of its own, or the
    // connection would count for ever.
    gone.reset();
    EXPECT_TRUE(table.MakeRoom("a"));
    EXPECT_FALSE(kept->dropped);
}

TShowSummary DescribeGrid(const std::string& path) {
    return ReadShowSummary(path, /*scene=*/false);
}

TEST(ShowLibrary, ListsOnlyShowFilesOfTheFolderAndResolvesOnlyTheirNames) {
    test::TempDir outside;
    // A valid show outside the folder, so the link to it below can only be left out for being a
    // link, not for bad content.
    const std::string secret = outside.Write("secret.pxg", test::FixtureGridFile(2, 1, 1));
    test::TempDir dir;
    dir.Write("b.pxg", test::FixtureGridFile(3, 2, 5));
    dir.Write("a.PXG", test::FixtureGridFile(1, 1, 1));
    dir.Write("notes.txt", {'h', 'i'});
    // Three bytes are no show, but the name has the right ending, so the file is listed with an
    // error instead of vanishing.
    dir.Write("broken.pxg", {1, 2, 3});
    std::filesystem::create_directory(dir.path() / "sub");
    dir.Write("sub/deep.pxg", test::FixtureGridFile(1, 1, 1));
    std::filesystem::create_symlink(secret, dir.path() / "link.pxg");

    TShowLibrary library(QString::fromStdString(dir.path().string()), DescribeGrid);
    const std::vector<TShowEntry> list = library.List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "a.PXG");
    EXPECT_EQ(list[1].name, "b.pxg");
    EXPECT_EQ(list[1].frames, 3);
    EXPECT_EQ(list[1].rows, 2);
    EXPECT_EQ(list[1].cols, 5);
    EXPECT_FALSE(list[1].scene);
    EXPECT_EQ(list[1].file_size, std::int64_t(std::filesystem::file_size(dir.path() / "b.pxg")));
    EXPECT_EQ(list[2].name, "broken.pxg");
    EXPECT_FALSE(list[2].error.empty());

    EXPECT_EQ(library.Resolve("b.pxg"), (dir.path() / "b.pxg").string());
    // A name must match a listed file exactly: paths are refused even when they lead to b.pxg,
    // percent signs are not decoded, and "B.PXG" differs by case. The explicit length 7 keeps the
    // zero byte and the x after it; without it the string would end at "b.pxg" and be valid.
    for (const std::string& name : std::vector<std::string>{
             "link.pxg", "sub/deep.pxg", "./b.pxg",
             "../" + dir.path().filename().string() + "/b.pxg", (dir.path() / "b.pxg").string(),
             secret, "b%2epxg", "..%2fb.pxg", "notes.txt", "", "B.PXG", std::string("b.pxg\0x", 7)})
        EXPECT_EQ(library.Resolve(name), std::nullopt) << name;
}

long PeakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the division. It is a peak that never falls, so a
    // difference of two readings shows only growth.
    return usage.ru_maxrss / 1024;
}

// The list reads a show only as far as its header: a grid and a scene of 1 GiB of cells each
// (a few megabytes of file) are listed without taking their memory, and a grid beyond the cell
// budget says why it is not.
TEST(ShowLibrary, ListsShowsFromTheirHeadersAlone) {
    test::TempDir dir;
    // One frame is 128 × 128 × 4 = 65,536 bytes, and 16,384 of them make exactly 1 GiB. The file
    // over.pxg has a single frame more, which puts it just past the budget.
    const std::vector<std::uint8_t> frame(128 * 128 * 4, 0x20);
    dir.Write("big.pxg", test::RepeatedBodyFile(
                             kGridMagic, test::GridBody(16384, 128, 128, 1, 1, {}), frame, 16384));
    dir.Write("big.pxa", test::RepeatedBodyFile(
                             kSceneMagic, test::SceneBody(16384, 128, 128, {0, 0, 8, 8}, {}, {}),
                             frame, 16384, std::vector<std::uint8_t>{0, 0, 0, 0}));
    dir.Write("over.pxg", test::RepeatedBodyFile(
                              kGridMagic, test::GridBody(16385, 128, 128, 1, 1, {}), frame, 16385));
    // Read after the files are written, so the memory used to build them is not counted as growth.
    const long before = PeakResidentMb();
    TShowLibrary library(QString::fromStdString(dir.path().string()), [](const std::string& path) {
        return ReadShowSummary(path, path.ends_with(".pxa"));
    });
    const std::vector<TShowEntry> list = library.List();
    EXPECT_LT(PeakResidentMb() - before, 200);
    ASSERT_EQ(list.size(), 3u);
    for (const TShowEntry& e : {list[0], list[1]}) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.error, "");
        EXPECT_EQ(e.frames, 16384);
        EXPECT_EQ(e.rows, 128);
        EXPECT_EQ(e.cols, 128);
    }
    EXPECT_TRUE(list[0].scene);
    EXPECT_FALSE(list[1].scene);
    EXPECT_EQ(list[2].name, "over.pxg");
    // The count is expected with a thousands separator, and the refused show still has its place
    // in the list.
    EXPECT_NE(list[2].error.find("格子太多：共 16,385 帧"), std::string::npos) << list[2].error;
}

TEST(ShowLibrary, RereadsAFileThatChanged) {
    test::TempDir dir;
    const std::string path = dir.Write("s.pxg", test::FixtureGridFile(2, 1, 1));
    TShowLibrary library(QString::fromStdString(dir.path().string()), DescribeGrid);
    EXPECT_EQ(library.List().at(0).frames, 2);
    // The same library object is asked again after the file is replaced under the same name, so a
    // summary remembered by name alone would still say 2 frames.
    dir.Write("s.pxg", test::FixtureGridFile(7, 2, 2));
    EXPECT_EQ(library.List().at(0).frames, 7);
}

TEST(PreviewMessage, IsAHeaderOfThreeWordsThenTheCellsAsRgb) {
    TPreviewFrame frame;
    // Two different bytes make the order visible: 0x0102 must come out as 02 01 00 00, low byte
    // first. In the same way 70000 is 0x11170 and gives 70 11 01 00.
    frame.rows = 0x0102;
    frame.cols = 3;
    frame.frame = 70000;
    // Six bytes are far fewer than 258 rows of 3 cells would need; the encoder is expected to
    // append them as they are after the 12 bytes of header, 18 in all.
    frame.rgb = {1, 2, 3, 4, 5, 6};
    const QByteArray m = EncodePreview(frame);
    const std::vector<std::uint8_t> expected = {0x02, 0x01, 0, 0, 3, 0, 0, 0, 0x70,
                                                0x11, 0x01, 0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::vector<std::uint8_t>(m.begin(), m.end()), expected);
}

}  // namespace
}  // namespace np
