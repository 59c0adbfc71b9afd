/*
 * Fills Chinese catalogue texts into a page and its script, working on copies and keeping no state
 * between calls. The page is scanned once from left to right and looks names up in the whole
 * catalogue. The script gets one JSON object with just the entries of kScriptTexts, so a text the
 * script newly needs must be added to that list.
 */
#include "server/page_texts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>

#include "core/messages.h"

namespace np {

namespace {

// The texts app.js shows itself; the others reach it in the API's answers.
constexpr Msg kScriptTexts[] = {
    Msg::PageNeedsToken,
    Msg::PageError,
    Msg::PageNoShow,
    Msg::PagePlaying,
    Msg::PageStopped,
    Msg::PageFrame,
    Msg::PageCannotRead,
    Msg::PageScene,
    Msg::PageGrid,
    Msg::PageShowLine,
    Msg::PageMusic,
    Msg::PageNoMusic,
    Msg::PageSequence,
    Msg::PageWrongToken,
    Msg::PageNoOutputsFile,
    Msg::PageNoShowMusic,
    Msg::PageOpenShowFirst,
    // A box of a MultiSync fleet
    Msg::PageSyncMaster,
    Msg::PageSyncRemote,
    Msg::PageSyncNoMaster,
    Msg::PageSyncLost,
    Msg::PageSyncLastBad,
    // The lamp test
    Msg::LampTestRunning,
    Msg::LampTestAllOutputs,
    // box.js
    Msg::PageBoxEntry,
    Msg::PageBoxNoPlaylist,
    Msg::PageBoxNext,
    Msg::PageBoxNextNone,
    Msg::PageBoxScheduled,
    Msg::PageBoxByHand,
    Msg::PagePlaylistLine,
    Msg::PageModeOrder,
    Msg::PageModeShuffle,
    Msg::PageModeLoop,
    Msg::PageRepeat,
    Msg::PagePauseMs,
    Msg::PageRemoveEntry,
    Msg::PageSaved,
    Msg::PageDayNames,
    Msg::PageFromDate,
    Msg::PageToDate,
    Msg::PageStartTime,
    Msg::PageEndTime,
    Msg::PageEndFinish,
    Msg::PageEndStop,
    Msg::PagePlannedNone,
    Msg::PageScheduleKept,
    Msg::LabelPlay,
};

// A linear search for an exact match: case and spaces inside the braces count.
std::optional<Msg> Named(std::string_view name) {
    for (const MessageEntry& e : kMessageCatalogue)
        if (name == e.name) return e.id;
    return std::nullopt;
}

}  // namespace

QByteArray FillPageTexts(const QByteArray& html) {
    QByteArray out;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = html.indexOf("{{", from);
        const qsizetype close = open < 0 ? -1 : html.indexOf("}}", open + 2);
        // Also ends the scan at a "{{" that is never closed; the tail is then copied unchanged.
        if (close < 0) break;
        // For "a{{X}}b", open is 1 and close 4: the token is "X" and the scan goes on at 6.
        const std::string token = html.mid(open + 2, close - open - 2).toStdString();
        // Only the first bar splits: "Name|a|b" has the detail "a|b".
        const std::size_t bar = token.find('|');
        const std::optional<Msg> id = Named(token.substr(0, bar));
        out += html.mid(from, open - from);
        if (id) {
            const std::string detail = bar == std::string::npos ? "" : token.substr(bar + 1);
            const std::string text =
                bar == std::string::npos ? Chinese(*id) : Format(*id, Language::Chinese, {detail});
            // Escaped after formatting, so the detail is escaped too.
            out += QString::fromStdString(text).toHtmlEscaped().toUtf8();
        } else {
            out += html.mid(open, close + 2 - open);
        }
        // Past the inserted text, which is therefore never scanned for marks itself.
        from = close + 2;
    }
    return out + html.mid(from);
}

QByteArray FillScriptTexts(const QByteArray& script) {
    QJsonObject texts;
    for (Msg id : kScriptTexts) texts.insert(Entry(id).name, QString::fromUtf8(Chinese(id)));
    // replace() changes its own array, hence the copy; a script without the mark comes back
    // unchanged.
    QByteArray filled = script;
    return filled.replace("/*catalogue*/ {}", QJsonDocument(texts).toJson(QJsonDocument::Compact));
}

}  // namespace np
