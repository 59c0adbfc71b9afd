// The message catalogue: every entry speaks both languages with the same details, and a real
// failure reaches the window and the command line as the two texts of one identity.
#include "core/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "export/export_loop.h"
#include "export/export_plan.h"
#include "export/fseq_export.h"
#include "show/show_document.h"
#include "support/avi_test_reader.h"
#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/scene_fixtures.h"

namespace np {
namespace {

using testing::TempDir;

// Looks at bytes without decoding them. That works because UTF-8 continuation bytes lie in 0x80 to
// 0xBF and cannot pass for one of these lead bytes. Curly quotes start with E2 and do not count.
// The loop variable must be unsigned: as a signed char these bytes would be negative and match
// nothing.
bool HasChineseCharacters(const std::string& text) {
    // CJK ideographs and fullwidth punctuation are three-byte UTF-8 sequences starting E3..E9
    // or EF.
    for (unsigned char c : text)
        if ((c >= 0xE3 && c <= 0xE9) || c == 0xEF) return true;
    return false;
}

TEST(MessageCatalogue, EveryEntryHasBothTextsWithTheSameDetails) {
    // Kept across the whole loop, so a name used twice is found however far apart the two entries
    // are.
    std::set<std::string> names;
    for (std::size_t i = 0; i < std::size(kMessageCatalogue); ++i) {
        const MessageEntry& e = kMessageCatalogue[i];
        SCOPED_TRACE(e.name);
        // The catalogue has to follow the order of the ids: entry i carries id i. An entry
        // inserted in the wrong place makes those shifted by it fail here.
        EXPECT_EQ(std::size_t(e.id), i);
        EXPECT_TRUE(names.insert(e.name).second) << "two entries are called " << e.name;
        EXPECT_STRNE(e.chinese, "");
        EXPECT_STRNE(e.english, "");
        // Compares which placeholders occur, not their order, so a translation is free to put %2
        // before %1.
        EXPECT_EQ(PlaceholdersOf(e.chinese), PlaceholdersOf(e.english));
        // The command line speaks one language.
        EXPECT_FALSE(HasChineseCharacters(e.english)) << e.english;
        // Details are numbered from %1 without gaps: a detail nobody shows is a lost detail.
        const std::uint32_t used = PlaceholdersOf(e.chinese) >> 1;
        // PlaceholdersOf gives a bit for each number, and the shift brings %1 to the lowest place.
        // Adding 1 to an unbroken run of ones shares no bit with it: %1 and %2 give 3 & 4 = 0.
        // With %1 and %3 it is 5 & 6 = 4, and the gap shows. The Chinese text is enough, as the
        // English one was found to use the same numbers.
        EXPECT_EQ(used & (used + 1), 0u) << e.chinese;
    }
}

TEST(MessageCatalogue, DetailsAreFilledInOnePass) {
    // The WithCause row is the reason for a single pass: its first detail is the text "%2".
    // Replacing %1 and then %2 over the whole string would turn it into "disk full (disk full)". A
    // detail can be a file name or other outside text, so it must not be read as a pattern.
    const struct {
        const char* what;
        Msg id;
        std::initializer_list<std::string_view> details;
        const char* chinese;
        const char* english;
    } cases[] = {
        {"one detail",
         Msg::NotAnInteger,
         {"x1"},
         "“x1”不是有效的整数",
         "'x1' is not a whole number"},
        {"in order",
         Msg::ApiFrameOutside,
         {"9", "5"},
         "第 9 帧不在动画中（1到5）",
         "frame 9 is outside the show (1 to 5)"},
        {"a detail holding a placeholder stays as it is",
         Msg::WithCause,
         {"%2", "disk full"},
         "%2（disk full）",
         "%2 (disk full)"},
        {"a missing detail leaves its placeholder", Msg::PageFrame, {}, " %1 帧", "frame %1"},
        {"a per cent sign that is no placeholder",
         Msg::StatusLoading,
         {"37"},
         " 载入37%",
         " Loading 37%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both languages get the same id and the same details; just the wording may differ.
        EXPECT_EQ(Format(c.id, Language::Chinese, c.details), c.chinese);
        EXPECT_EQ(Format(c.id, Language::English, c.details), c.english);
    }
}

TEST(MessageCatalogue, AnErrorCarriesItsIdentityDetailsAndContext) {
    const struct {
        const char* what;
        std::function<void()> fail;
        Msg id;
    } cases[] = {
        {"a range check of an export",
         [] {
             // Frames are counted from 1, so a start of 0 is below the range although the end, 5
             // of 10, is fine.
             PlanExport({"a.avi", 0, 5}, QSize(8, 8), 10);
         },
         Msg::StartFrameTooSmall},
        {"an FSEQ step",
         [] {
             // Start and end lie inside the four frames, which leaves the step of 0 as the thing
             // to refuse.
             TFseqExportRequest r;
             r.file_name = "a.fseq";
             r.start = 1;
             r.end = 2;
             r.step_ms = 0;
             PlanFseqExport(r, 4, 12);
         },
         Msg::FseqStepOutOfRange},
        {"a grid of the wrong magic",
         [] {
             TShowDocument doc;
             doc.ReadGridBytes(std::vector<std::uint8_t>(64, 'x'));
         },
         Msg::GridWrongFormat},
        {"a short read",
         [] {
             // Two bytes where ReadU32 needs four.
             const std::uint8_t bytes[2] = {1, 2};
             ByteReader reader(bytes);
             reader.ReadU32();
         },
         Msg::DataEndsEarly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.fail();
            // Records the failure and goes on, so one case that does not throw does not hide the
            // others.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // Asserted first: comparing the texts of the wrong message would tell nothing.
            ASSERT_EQ(e.id(), c.id) << e.what();
            // what() must be the Chinese wording that id and details give, which shows that the
            // error carries enough to be worded again in the other language.
            EXPECT_EQ(e.what(), Format(c.id, Language::Chinese, e.details()));
            EXPECT_EQ(ErrorText(e), e.what());
            EXPECT_EQ(ErrorText(e, Language::English),
                      Format(c.id, Language::English, e.details()));
        }
    }
    // A class that promised its callers an English what() still words itself in both.
    const ReadOnlyFolderError read_only("/d/f.avi", "/d");
    EXPECT_EQ(read_only.id(), Msg::ReadOnlyFolder);
    EXPECT_STREQ(read_only.what(), "Cannot write '/d/f.avi': the folder '/d' is read-only.");
    // The default wording is Chinese, while what() is English for this class. ErrorText therefore
    // cannot simply hand back what(), as the cases above might suggest.
    EXPECT_EQ(ErrorText(read_only), "文件夹“/d”是只读的，无法写入“/d/f.avi”");
    EXPECT_EQ(ErrorText(read_only, Language::English), read_only.what());
    // Context follows the text in either language.
    Error range(Msg::RangeCheck);
    range.AddContextBack("body offset 12");
    EXPECT_EQ(range.Text(Language::English), "Range check error (body offset 12)");
    // The context was added after construction, so what() has to reflect later additions and not a
    // text fixed at the start.
    EXPECT_STREQ(range.what(), "Range check error (body offset 12)");
}

// The same show refused by the export dialog's plan and by the command line: the two texts of
// one identity, never a Chinese sentence on the command line.
TEST(MessageCatalogue, TheWindowAndTheCommandLineWordTheSameFailure) {
    TempDir dir;
    ByteWriter layers;
    layers.WriteI32(0);
    const std::string wide = dir.File("wide.pxa");
    // A frame 40000 wide and 100 high can be read as a scene, so the refusal comes from planning
    // the AVI and not from loading the file.
    WriteWholeFile(wide, test::SceneFileFromBody(
                             test::SceneBody(2, 1, 1, {0, 0, 40000, 100}, {0, 0}, layers.Take())));
    std::vector<std::uint8_t> damaged = test::FixtureGridFile(3, 2, 2);
    // A valid grid file cut to its first 40 bytes, so it starts correctly and ends too soon.
    damaged.resize(40);
    const std::string cut = dir.File("cut.pxg");
    WriteWholeFile(cut, damaged);

    const struct {
        const char* what;
        std::function<void()> window;
        std::vector<std::string> cli;
        // Without an id, the case checks just that both sides word the same error; which error the
        // reader picks is left open.
        std::optional<Msg> id;  // where the failure is one of the catalogue's
    } cases[] = {
        {"a frame too wide for AVI",
         [&] {
             // Goes the way an export from the window does: document, export source, then the plan
             // with the source's own size and frame count.
             TShowDocument doc;
             doc.ReadSceneFile(wide);
             const auto source = MakeExportSource(doc);
             PlanExport({dir.File("w.avi"), 1, 2}, source->FrameSize(), source->FrameCount());
         },
         {"export", wide, "--out", dir.File("w.avi")},
         Msg::AviFrameTooLarge},
        {"a damaged grid",
         [&] {
             TShowDocument doc;
             doc.ReadGridFile(cut);
         },
         {"info", cut},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The command line runs first and its output is kept, to be compared with the error caught
        // below.
        const test::CliRun run = test::RunCli(c.cli);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_FALSE(HasChineseCharacters(run.out)) << run.out;
        try {
            c.window();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            // Exact equality: the program's name, one English sentence and a line end, with
            // nothing before or after.
            EXPECT_EQ(run.out, "neonplay-cli: " + ErrorText(e, Language::English) + "\n");
            if (c.id) {
                EXPECT_EQ(e.id(), c.id);
                // Chinese() and English() give the catalogue text with nothing filled in, so an id
                // belongs in the table just when its message has no placeholders. For one with %1
                // these two checks would need Format and the details.
                EXPECT_STREQ(e.what(), Chinese(*c.id));
                EXPECT_EQ(run.out, "neonplay-cli: " + std::string(English(*c.id)) + "\n");
            }
        }
    }
}

}  // namespace
}  // namespace np
