/*
 * Searches a text for wordings the glossary says to avoid, and holds the list of messages that
 * keep their words regardless. AvoidedTermsIn tries the avoided form of each term at successive
 * byte positions through Uses, and MatchAt compares the form with the text from one such position.
 * Both tables are compile-time constants, so the spans and pointers handed out stay valid for the
 * whole run and reading them needs no lock.
 */
#include "core/glossary.h"

namespace np {
namespace {

// Each NP_TERM line of the included list becomes one entry, so the order of that list is the order
// in which AvoidedTermsIn reports.
constexpr TTerm kGlossary[] = {
#define NP_TERM(avoided, established, what) {avoided, established, what},
#include "core/glossary.def"
#undef NP_TERM
};

// The window's and the page's texts that keep their words as the player has always had them.
constexpr Msg kEstablished[] = {
    // Captions and the main window
    Msg::CaptionWarning, Msg::CaptionInformation, Msg::CaptionError, Msg::ApplicationTitle,
    Msg::StartCaption, Msg::PlayingCaption, Msg::StatusReady, Msg::StatusFrameCount,
    Msg::PositionNone, Msg::PositionFrame, Msg::VideoTotalTime, Msg::VideoHours,
    Msg::VideoMinutes, Msg::VideoSeconds, Msg::LabelOpenShow, Msg::LabelMakeAvi, Msg::LabelPlay,
    Msg::LabelStop, Msg::LabelLoop, Msg::LabelFirstFrame, Msg::LabelStepForward,
    Msg::LabelStepBack, Msg::LabelLastFrame, Msg::LabelMultiplier, Msg::LabelFullScreen,
    Msg::LabelPosition, Msg::LabelSpeed, Msg::OpenDialogFilter, Msg::MenuFile, Msg::LabelQuit,
    Msg::MenuControl, Msg::MenuMultiplier, Msg::MenuTenForward, Msg::MenuTenBack, Msg::MenuTools,
    Msg::MenuHelp, Msg::MenuAbout, Msg::LabelCancel,
    // Reading a show
    Msg::GridWrongFormat, Msg::SceneWrongFormat,
    // The export dialogs
    Msg::StartFrameTooSmall, Msg::StartNotBeforeEnd, Msg::EndAfterLastFrame, Msg::NoAviFileChosen,
    Msg::AviFileDone, Msg::ExportRangeTitle, Msg::ExportStartFrame, Msg::ExportEndFrame,
    Msg::ExportFrameCount, Msg::ExportQuality, Msg::ExportQuality256, Msg::ExportQuality24,
    Msg::ExportSplit, Msg::ExportConfirm, Msg::ExportOutputTitle, Msg::ExportBrowse,
    Msg::ExportStart, Msg::ExportSaveTitle, Msg::ExportFileName, Msg::ExportFrameRate,
    Msg::ExportFrameCountValue, Msg::SaveKindAvi, Msg::ExportProgress,
    // The AVI writer's and the system's English
    Msg::AviCreateFileFailed, Msg::AviCreateStreamFailed, Msg::AviInvalidBitmap,
    Msg::AviInvalidPixelFormat, Msg::AviBitmapInfoFailed, Msg::AviSetFormatFailed,
    Msg::AviAddFrameFailed, Msg::IntegerOverflow, Msg::RangeCheck, Msg::InvalidFloat,
    Msg::OutOfMemory,
};

// ASCII only: the bytes of a Chinese character in UTF-8 fail these tests, so a Latin word ends
// where Chinese text begins.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsLatin(char c) {
    return IsLetter(c) || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where the avoided form matched at the start of `text` ends, or npos.
std::size_t MatchAt(std::string_view form, std::string_view text) {
    std::size_t t = 0;
    // Marks are greedy and never give characters back: with the form "# ms" and the text "25 ms
    // left", # takes "25", the rest matches literally and the result is 5. # also accepts a
    // placeholder such as %1, so a pattern can be searched before its details are filled in.
    for (std::size_t f = 0; f < form.size(); ++f) {
        if (form[f] == '#') {
            if (t + 1 < text.size() && text[t] == '%' && text[t + 1] >= '1' && text[t + 1] <= '9')
                t += 2;
            else if (t < text.size() && IsDigit(text[t]))
                while (t < text.size() && IsDigit(text[t])) ++t;
            else
                return std::string_view::npos;
        } else if (form[f] == '@') {
            if (t >= text.size() || !IsLetter(text[t])) return std::string_view::npos;
            while (t < text.size() && IsLatin(text[t])) ++t;
        } else {
            if (t >= text.size() || text[t] != form[f]) return std::string_view::npos;
            ++t;
        }
    }
    return t;
}

bool Uses(std::string_view form, std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A number or a word is matched whole, from its first character.
        if (form.front() == '#' && at > 0 && IsDigit(text[at - 1]) && IsDigit(text[at])) continue;
        // Digits count as part of a word here, so the D in "3D" does not start a match for @.
        if (form.front() == '@' && at > 0 && IsLatin(text[at - 1])) continue;
        if (MatchAt(form, text.substr(at)) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

std::span<const TTerm> Glossary() {
    return kGlossary;
}

std::vector<const TTerm*> AvoidedTermsIn(std::string_view text) {
    std::vector<const TTerm*> used;
    // A term is listed once however often the text uses it, and an empty text gives an empty list.
    for (const TTerm& term : kGlossary)
        if (Uses(term.avoided, text)) used.push_back(&term);
    return used;
}

std::span<const Msg> EstablishedTexts() {
    return kEstablished;
}

}  // namespace np
