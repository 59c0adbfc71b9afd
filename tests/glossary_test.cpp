// One thing, one word: every text the window and the page show names a show, a command, a
// frame count or a file kind as the player always has, and the texts it has always shown stay
// byte for byte.
#include "core/glossary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"

namespace np {
namespace {

namespace fs = std::filesystem;

// Reduces each hit to its replacement word, in the order AvoidedTermsIn returns them. The
// comparison in the test below is therefore sensitive to order and to repeats: a text with two
// hits needs both words listed, in that order.
std::vector<std::string> EstablishedWordsFor(std::string_view text) {
    std::vector<std::string> words;
    for (const TTerm* term : AvoidedTermsIn(text)) words.emplace_back(term->established);
    return words;
}

TEST(Glossary, FindsTheAvoidedFormsAndNothingElse) {
    // An empty list means the text must pass untouched. Many rows pair up around one small
    // difference: "%1 · %2帧" is caught because the detail touches 帧, while "第 %1 帧" has a space
    // there and passes. Likewise "MP4 视频 (*.mp4)" is expected to give two hits, but "MP4视频(*.mp4)"
    // none.
    const struct {
        const char* text;
        std::vector<std::string> established;
    } cases[] = {
        {"按 Ctrl+O 打开文件", {"打开动画"}},
        {"已取消导出", {"制作"}},
        {"场景", {"动画"}},
        {"确定", {"确认"}},
        {"浏览…", {"浏览"}},
        // A number or a detail right before 帧, wherever it stands.
        {"第9帧不在动画中", {" # 帧"}},
        {"%1 · %2帧", {" # 帧"}},
        {"共 12345帧", {" # 帧"}},
        {"第 %1 帧", {}},
        {"已写入的 %1 帧保存在文件中", {}},
        {"FSEQ序列的帧间隔", {}},
        // File kinds and filters.
        {"MP4 视频 (*.mp4)", {"@视频", "(*."}},
        {"FSEQ 序列", {"@序列"}},
        {"输出配置文件（.json）", {"(*."}},
        {"AVI文件(*.avi)", {}},
        {"MP4视频(*.mp4)", {}},
        // A number before a kind is no format's name; blanks between words are not a filter.
        {"写入 %1 文件", {}},
        {"E1.31 可填", {}},
        {"播放速度 (帧\\秒)       ", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EstablishedWordsFor(c.text), c.established);
    }
}

// Texts of the files the window and the page are made of.
std::string ReadSource(const fs::path& file) {
    // Binary mode keeps the bytes as stored, with no line-end translation. A file that cannot be
    // opened gives an empty string rather than an error, so callers have to check that they got
    // something.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The loop variable must be unsigned: where plain char is signed, the bytes of a Chinese character
// in UTF-8 are negative and would never compare as 0x80 or more.
bool HasNonAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return true;
    return false;
}

// The string literals of C++ or JavaScript source that hold more than ASCII (the texts a user
// can read), comments left out.
std::vector<std::string> LiteralTexts(std::string_view source) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            // Leaves i on the newline, and the loop's own step then moves past it. A comment that
            // runs to the end of the source ends the scan.
            i = source.find('\n', i);
            if (i == std::string_view::npos) break;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            i = source.find("*/", i + 2);
            if (i == std::string_view::npos) break;
            // Moves from the star to the closing slash, which the loop then steps over. Otherwise
            // that slash would be read again, and with another slash or a star after it would seem
            // to open a new comment.
            ++i;
        } else if (c == '"' || c == '\'' || c == '`') {
            std::string text;
            std::size_t j = i + 1;
            // A newline ends the literal as well as the matching quote does, so an unpaired quote
            // normally costs no more than the rest of its line.
            for (; j < source.size() && source[j] != c && source[j] != '\n'; ++j) {
                // Copies the backslash and moves on to the escaped character, which the next
                // statement copies without testing it, so \" does not close the literal. Escapes
                // stay undecoded: a\"b is returned with its backslash. The bounds check keeps a
                // backslash at the very end from pushing j past the source.
                if (source[j] == '\\' && j + 1 < source.size()) text += source[j++];
                text += source[j];
            }
            if (HasNonAscii(text)) texts.push_back(text);
            // Leaves i on the closing quote for the loop to step over; if it were looked at again,
            // it would open a false literal.
            i = j;
        }
    }
    return texts;
}

// What an HTML page shows of its own, outside tags and the catalogue's {{Name}} tokens.
std::vector<std::string> PageTexts(std::string_view html) {
    std::vector<std::string> texts;
    std::string text;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '<' || html.substr(i, 2) == "{{") {
            const std::size_t end = html.find(html[i] == '<' ? ">" : "}}", i);
            // An unclosed tag or token ends the scan, but the text gathered before it is still
            // added after the loop.
            if (end == std::string_view::npos) break;
            // Puts i on the last character of the closing mark. For "{{A}}" at 0, find gives 3, i
            // becomes 4, and the loop goes on at 5; a tag's single ">" needs no extra step.
            i = end + (html[i] == '<' ? 0 : 1);
            // Every tag or token ends the current run, so "a<b>c" is two separate texts and a term
            // split by markup is not joined up.
            if (HasNonAscii(text)) texts.push_back(text);
            text.clear();
        } else {
            text += html[i];
        }
    }
    if (HasNonAscii(text)) texts.push_back(text);
    return texts;
}

// Tells whether a message is exempt from the wording rules; the last test pins the exact text of
// these messages instead.
bool IsEstablished(Msg id) {
    for (Msg kept : EstablishedTexts())
        if (kept == id) return true;
    return false;
}

TEST(Glossary, TheWindowAndThePageSayEachThingWithItsEstablishedWord) {
    struct Text {
        std::string where;
        std::string text;
    };
    // Everything is gathered first with its origin, so that one loop at the end can check it all
    // and name the place of each hit.
    std::vector<Text> texts;
    for (const MessageEntry& e : kMessageCatalogue)
        if (!IsEstablished(e.id)) texts.push_back({std::string("catalogue ") + e.name, e.chinese});
    // The macro has to expand to a string literal, since it is joined to "/src" by literal
    // concatenation.
    const fs::path source = NEONPLAY_SOURCE_DIR "/src";
    int sources = 0;
    // directory_iterator does not descend into subfolders, so each folder is named here, and the
    // script and page under server/web are read separately below.
    for (const char* folder : {"app", "export/dialogs", "server"})
        for (const auto& file : fs::directory_iterator(source / folder)) {
            const std::string ext = file.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            ++sources;
            for (std::string& t : LiteralTexts(ReadSource(file.path())))
                texts.push_back({file.path().filename().string(), std::move(t)});
        }
    const std::string script = ReadSource(source / "server/web/app.js");
    const std::string page = ReadSource(source / "server/web/index.html");
    // These checks guard against passing on nothing: a wrong path or an unreadable script or page
    // would otherwise leave few texts to search and no failures.
    ASSERT_GT(sources, 50);
    ASSERT_NE(script.find("TEXT."), std::string::npos);
    ASSERT_NE(page.find("{{"), std::string::npos);
    for (std::string& t : LiteralTexts(script)) texts.push_back({"app.js", std::move(t)});
    for (std::string& t : PageTexts(page)) texts.push_back({"index.html", std::move(t)});

    // ADD_FAILURE does not stop the test, so one run lists every hit.
    for (const Text& t : texts)
        for (const TTerm* term : AvoidedTermsIn(t.text))
            ADD_FAILURE() << t.where << ": \"" << t.text << "\" says \"" << term->avoided
                          << "\" for " << term->what << "; say \"" << term->established << "\"";
}

// The window speaks Chinese: a text is English only where the player has always shown it so.
TEST(Glossary, EveryOtherWindowTextIsChinese) {
    // One character outside ASCII is enough, so mixed texts such as "AVI文件" pass and only pure
    // ASCII fails.
    for (const MessageEntry& e : kMessageCatalogue)
        if (!IsEstablished(e.id))
            EXPECT_TRUE(HasNonAscii(e.chinese)) << e.name << ": " << e.chinese;
}

TEST(Glossary, TheAlwaysShownTextsKeepEveryCharacter) {
    // Leading and trailing spaces, punctuation and spelling are all part of the expected value.
    // Tidying a row here makes the test fail unless the catalogue text changes with it.
    const struct {
        Msg id;
        const char* text;
    } kept[] = {
        {Msg::CaptionWarning, "警告"},
        {Msg::CaptionInformation, "信息"},
        {Msg::CaptionError, "错误"},
        {Msg::ApplicationTitle, "专用播放器"},
        {Msg::StartCaption, "专用播放器               "},
        {Msg::PlayingCaption, "播放器   [%1]"},
        {Msg::StatusReady, "   就绪"},
        {Msg::StatusFrameCount, "  %1帧"},
        {Msg::PositionNone, "0帧  "},
        {Msg::PositionFrame, " %1 帧"},
        {Msg::VideoTotalTime, "总时间%1"},
        {Msg::VideoHours, "%1小时"},
        {Msg::VideoMinutes, "%1分"},
        {Msg::VideoSeconds, "%1秒"},
        {Msg::LabelOpenShow, "打开动画"},
        {Msg::LabelMakeAvi, "制作AVI文件"},
        {Msg::LabelPlay, "播放"},
        {Msg::LabelStop, "停止"},
        {Msg::LabelLoop, "循环开关"},
        {Msg::LabelFirstFrame, "开始"},
        {Msg::LabelStepForward, "快进"},
        {Msg::LabelStepBack, "快退"},
        {Msg::LabelLastFrame, "结束"},
        {Msg::LabelMultiplier, " 倍速   "},
        {Msg::LabelFullScreen, "全屏"},
        {Msg::LabelPosition, "影像"},
        {Msg::LabelSpeed, "速度"},
        {Msg::OpenDialogFilter,
         "所有播放文件(*.AVI,*.PXA,*.PXG)|*.AVI;*.PXA;*.PXG|AVI文件(*.AVI)|*.AVI|动画文件(*.PXA)|*."
         "PXA|网格文件(*.PXG)|*.PXG"},
        {Msg::MenuFile, "  文件  "},
        {Msg::LabelQuit, "退出"},
        {Msg::MenuControl, "  控制  "},
        {Msg::MenuMultiplier, "快放倍数"},
        {Msg::MenuTenForward, "前进"},
        {Msg::MenuTenBack, "后退"},
        {Msg::MenuTools, "  工具  "},
        {Msg::MenuHelp, "  帮助  "},
        {Msg::MenuAbout, "关于"},
        {Msg::LabelCancel, "取消"},
        {Msg::GridWrongFormat, "文件格式错误"},
        {Msg::SceneWrongFormat, "文件格式不正确"},
        {Msg::StartFrameTooSmall, "开始帧太小"},
        {Msg::StartNotBeforeEnd, "开始帧大于或等于结束帧"},
        {Msg::EndAfterLastFrame, "结束帧大于动画的最大帧"},
        {Msg::NoAviFileChosen, "你没有选择AVI文件"},
        {Msg::AviFileDone, "AVI文件制作完成"},
        {Msg::ExportRangeTitle, "设置节拍范围"},
        {Msg::ExportStartFrame, "开始节拍："},
        {Msg::ExportEndFrame, "结束节拍："},
        {Msg::ExportFrameCount, "最大节拍数："},
        {Msg::ExportQuality, "动画质量"},
        {Msg::ExportQuality256, "大小优先（256色）"},
        {Msg::ExportQuality24, "画质优先（24位真彩）"},
        {Msg::ExportSplit, "AVI大于640M分割   "},
        {Msg::ExportConfirm, "确认"},
        {Msg::ExportOutputTitle, "AVI输出"},
        {Msg::ExportBrowse, "浏览"},
        {Msg::ExportStart, "开始"},
        {Msg::ExportSaveTitle, "保存为AVI文件"},
        {Msg::ExportFileName, "输出AVI文件名        "},
        {Msg::ExportFrameRate, "播放速度 (帧\\秒)       "},
        {Msg::ExportFrameCountValue, "%1 帧"},
        {Msg::SaveKindAvi, "AVI文件(*.avi)"},
        {Msg::ExportProgress, "制作AVI文件进度    "},
        {Msg::AviCreateFileFailed, "Failed to create AVI video work file"},
        {Msg::AviCreateStreamFailed, "Failed to create AVI video stream"},
        {Msg::AviInvalidBitmap, "Invalid bitmap"},
        {Msg::AviInvalidPixelFormat, "Invalid pixel foramt"},
        {Msg::AviBitmapInfoFailed, "Failed to retrieve bitmap info"},
        {Msg::AviSetFormatFailed, "Failed to set AVI stream format"},
        {Msg::AviAddFrameFailed, "Failed to add frame to AVI. Err=%1"},
        {Msg::IntegerOverflow, "Integer overflow"},
        {Msg::RangeCheck, "Range check error"},
        {Msg::InvalidFloat, "Invalid floating point operation"},
        {Msg::OutOfMemory, "Out of memory"},
    };
    // The ids in the table are distinct, so equal counts together with the IsEstablished check on
    // each row prove that both lists hold the same messages. Adding a message to EstablishedTexts
    // therefore needs a row here too.
    ASSERT_EQ(std::size(kept), EstablishedTexts().size());
    for (const auto& k : kept) {
        SCOPED_TRACE(Entry(k.id).name);
        EXPECT_TRUE(IsEstablished(k.id));
        // Compares the characters, where EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(Chinese(k.id), k.text);
    }
}

}  // namespace
}  // namespace np
