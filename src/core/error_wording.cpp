/*
 * Turns a caught exception into the Chinese text shown to the user. Exceptions are sorted by
 * dynamic type: the program's own errors are worded by catalogue id or, lacking one, by class; a
 * few standard ones get a fixed sentence, and the rest fall back to ErrorText. Text that exists
 * only in English is kept behind a Chinese sentence through the WithCause message.
 */
#include "core/error_wording.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/errors.h"

namespace np {

namespace {

// Catalogue texts that are English in both languages, and the sentence the window says instead.
struct TWording {
    Msg id;
    Msg sentence;
};

// Several ids may share a sentence, as the AVI ones do; the English kept after it tells them
// apart.
constexpr TWording kWordings[] = {
    {Msg::RangeCheck, Msg::WordedRangeCheck},
    {Msg::IntegerOverflow, Msg::WordedIntegerOverflow},
    {Msg::InvalidFloat, Msg::WordedInvalidFloat},
    {Msg::OutOfMemory, Msg::WordedOutOfMemory},
    {Msg::AviCreateFileFailed, Msg::WordedAviWriter},
    {Msg::AviCreateStreamFailed, Msg::WordedAviWriter},
    {Msg::AviInvalidBitmap, Msg::WordedAviWriter},
    {Msg::AviInvalidPixelFormat, Msg::WordedAviWriter},
    {Msg::AviBitmapInfoFailed, Msg::WordedAviWriter},
    {Msg::AviSetFormatFailed, Msg::WordedAviWriter},
    {Msg::AviAddFrameFailed, Msg::WordedAviWriter},
};

// The English words the drawing budgets name their things with.
struct TWord {
    std::string_view english;
    Msg word;
};

constexpr TWord kWords[] = {
    {"points", Msg::WordPoints},
    {"shapes", Msg::WordShapes},
    {"rows crossed by edges", Msg::WordEdgeRows},
    {"a figure", Msg::WordAFigure},
    {"the scene", Msg::WordTheScene},
};

// A word missing from the table comes back unchanged, so it still shows, in English.
std::string Word(const std::string& english) {
    for (const TWord& w : kWords)
        if (w.english == english) return Chinese(w.word);
    return english;
}

bool HasChinese(std::string_view text) {
    // UTF-8 writes Chinese in bytes from 0x80 up; without the cast they would compare as negative
    // where char is signed.
    return std::any_of(text.begin(), text.end(), [](char c) { return std::uint8_t(c) >= 0x80; });
}

std::string WithOriginal(Msg sentence, const std::string& original) {
    return Format(Msg::WithCause, Language::Chinese, {Chinese(sentence), original});
}

std::string OursInChinese(const Error& error) {
    const std::string english = error.Text(Language::English);
    if (const std::optional<Msg> id = error.id()) {
        for (const TWording& w : kWordings)
            if (w.id == *id) return WithOriginal(w.sentence, english);
        const std::string where = error.Context();
        std::string text = error.Text(Language::Chinese);
        // The details are things, owner, count and limit, and the first two are English words even
        // in the Chinese text, so the message is rebuilt with them translated. The rebuilt text
        // lacks the context that Text had added, hence the step that puts it back.
        if (*id == Msg::TooManyToDraw && error.details().size() == 4) {
            const std::vector<std::string>& d = error.details();
            text = Format(Msg::WordedTooManyToDraw, Language::Chinese,
                          {Word(d[0]), Word(d[1]), d[2], d[3]});
            if (!where.empty()) text = Format(Msg::WithCause, Language::Chinese, {text, where});
        }
        return text;
    }
    // A sentence of a reader or of the system, in its own words.
    if (HasChinese(error.text())) return error.Text(Language::Chinese);
    if (dynamic_cast<const CorruptDataError*>(&error))
        return WithOriginal(Msg::WordedDamaged, english);
    if (dynamic_cast<const FileError*>(&error)) return WithOriginal(Msg::WordedFileFailed, english);
    return Format(Msg::UnexpectedError, Language::Chinese, {english});
}

}  // namespace

std::string ChineseErrorText(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const Error*>(&error)) return OursInChinese(*ours);
    // The exception's own what() is library wording, so the catalogue's English stands in as the
    // original.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return WithOriginal(Msg::WordedOutOfMemory, English(Msg::OutOfMemory));
    if (dynamic_cast<const std::out_of_range*>(&error))
        return WithOriginal(Msg::WordedRangeCheck, English(Msg::RangeCheck));
    return ErrorText(error, Language::Chinese);
}

}  // namespace np
