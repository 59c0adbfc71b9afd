// The Chinese the window and the page say for the errors readers raise: every one a Chinese
// sentence, with the reader's English kept after it in brackets.
#include "core/error_wording.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "core/errors.h"

namespace np {
namespace {

// The text with what stands in brackets, of either width, left out.
std::string OutsideBrackets(const std::string& text) {
    std::string out;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(' || text.compare(i, 3, "（") == 0) ++depth;
        const bool closing = text[i] == ')' || text.compare(i, 3, "）") == 0;
        if (depth == 0 && !closing) out += text[i];
        if (closing && depth > 0) --depth;
    }
    return out;
}

bool HasLatin(const std::string& text) {
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}

RangeError SceneRangeError() {
    RangeError e("point count", -1);
    e.AddContextFront("shape 1 of layer 1");
    e.AddContextBack("body offset 73");
    return e;
}

OverBudgetError ShapeBudgetError() {
    OverBudgetError e("points", "a figure", 10'000'000, 50'000);
    e.AddContextFront("shape 1 of layer 1");
    return e;
}

TEST(ErrorWording, EveryReadersErrorIsAChineseSentenceWithItsEnglishInBrackets) {
    const struct {
        const char* name;
        std::string text;
        const char* says;  // the Chinese sentence, or its start
        const char* kept;  // the reader's own words, kept in brackets ("" for none)
    } cases[] = {
        {"range check in a scene", ChineseErrorText(SceneRangeError()),
         "文件已损坏：其中有一个数值超出范围",
         "（Range check error (shape 1 of layer 1, point count -1, body offset 73)）"},
        {"integer overflow", ChineseErrorText(IntegerOverflowError()), "文件已损坏：其中的数值太大",
         "Integer overflow"},
        {"invalid float", ChineseErrorText(InvalidFloatError()), "文件已损坏：其中有一个无效的小数",
         "Invalid floating point operation"},
        {"out of memory", ChineseErrorText(OutOfMemoryError()), "内存不足", "Out of memory"},
        {"the system out of memory", ChineseErrorText(std::bad_alloc()), "内存不足",
         "Out of memory"},
        {"too many points", ChineseErrorText(ShapeBudgetError()),
         "要画的内容太多：一个图形有10,000,000个点，最多能画50,000个", "shape 1 of layer 1"},
        {"data ending early", ChineseErrorText(TruncatedDataError("grid cells (body)", 10, 8, 2)),
         "数据提前结束：偏移10处需要8字节，只剩2字节", "grid cells (body)"},
        {"a reader's English sentence", ChineseErrorText(CorruptDataError("bad huffman table")),
         "文件已损坏", "bad huffman table"},
        {"a file's English sentence", ChineseErrorText(FileError("Stale file handle", 116)),
         "无法读写文件", "Stale file handle"},
        {"a catalogue sentence", ChineseErrorText(Error(Msg::FseqNoChannels)),
         "FSEQ文件已损坏：每帧0个通道", ""},
        {"an index out of a list", ChineseErrorText(std::out_of_range("vector::_M_range_check")),
         "文件已损坏：其中有一个数值超出范围", "Range check error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.rfind(c.says, 0), 0u) << c.text;
        EXPECT_NE(c.text.find(c.kept), std::string::npos) << c.text;
        // FSEQ is the format's own name.
        std::string outside = OutsideBrackets(c.text);
        if (outside.rfind("FSEQ", 0) == 0) outside.erase(0, 4);
        EXPECT_FALSE(HasLatin(outside)) << c.text;
    }
}

}  // namespace
}  // namespace np
