/*
 * Describes one show or sequence file on standard output, as aligned text or as a JSON object.
 * RunInfoCommand picks the path: a sequence goes to DescribeSequence, which first tries to lay it
 * out as a grid and then lets RunFseqInfoCommand print the file's own facts, adding the grid to
 * them. Any other file is loaded as a show without keeping a frame, while its body runs through
 * the CRC check. The options on how channels are drawn are accepted only on the sequence path.
 */
#include <cstdio>
#include <iostream>
#include <vector>

#include "cli/cli_support.h"
#include "cli/json_writer.h"
#include "core/errors.h"
#include "export/export_kind.h"

namespace np::cli {

namespace {

// The sequence's own description, then how it is drawn.
int DescribeSequence(const std::string& file, const OptionParser& options) {
    ChannelShowLook look;
    if (const std::optional<std::string> wrong = ReadChannelLook(options, look))
        return Usage(*wrong);
    // A sequence too large to draw is still described; its geometry says why.
    TShowDocument doc;
    // Doubles as the flag: empty means the sequence can be drawn, otherwise it holds the reason
    // why not.
    std::string undrawable;
    try {
        // Only layout and corrupt-data errors are held back; others leave this function.
        // RunFseqInfoCommand opens and checks the file again by itself, so holding back an error
        // here does not skip that check.
        doc.ReadChannelFile(file, look);
    } catch (const LayoutError& e) {
        undrawable = e.Text(Language::English);
    } catch (const CorruptDataError& e) {
        undrawable = e.Text(Language::English);
    }
    // Means something only when undrawable is empty; both output forms test that before they use
    // it.
    const QSize size = doc.FrameSize();
    if (options.Flag("--json"))
        // The grid it is drawn as, in the fields of a grid show's description.
        return RunFseqInfoCommand(file, true, [&](JsonObject& json) {
            // The grid members are then missing altogether, so a reader of the JSON must treat
            // them as optional.
            if (!undrawable.empty()) return;
            json.Add("rowCount", std::int64_t(doc.RowCount))
                .Add("colCount", std::int64_t(doc.ColCount))
                .Add("cellWidth", std::int64_t(doc.CellWidth))
                .Add("cellHeight", std::int64_t(doc.CellHeight))
                .Add("width", std::int64_t(size.width()))
                .Add("height", std::int64_t(size.height()));
        });
    const int status = RunFseqInfoCommand(file, false);
    if (status != kExitOk) return status;
    if (!undrawable.empty()) {
        // Still a success: the file was described in full, and only the drawing is impossible.
        std::cout << "drawn as:    not at all: " << undrawable << "\n";
        return kExitOk;
    }
    // Without a layout in the options the arrangement was chosen for the user, which the
    // "(near-square)" remark makes visible.
    std::cout << "drawn as:    " << doc.ChannelLayout()->Describe()
              << (look.layout ? "" : " (near-square)") << " of " << doc.CellWidth << " x "
              << doc.CellHeight << " pixels, a frame of " << size.width() << " x " << size.height()
              << " pixels\n";
    return kExitOk;
}

}  // namespace

int RunInfoCommand(const Args& args) {
    OptionParser options(args, OptionsOf("info"));
    if (!options.ok()) return Usage(options.error());
    if (options.positional().size() != 1) return Usage("info needs one FILE");
    const std::string& file = options.positional()[0];
    // Either test is enough, so a file named as FSEQ takes the sequence path even when
    // IsSequenceFile does not recognise it.
    if (IsSequenceFile(file) || ExportKindOfName(file) == TExportKind::Fseq)
        return DescribeSequence(file, options);
    // Has to come after the sequence branch, where these same options are valid.
    if (AsksForChannelLook(options) || options.Value("--order"))
        return Usage("--grid, --layout, --cell and --order are for FSEQ sequences");

    TShowDocument doc;
    // No frame of a grid is needed: its body only goes through the check.
    LoadShowFrame(
        doc, file, [](std::int32_t) { return -1; }, ReadOptions{.verify_crc = true});
    const QSize size = doc.FrameSize();
    // Has three states: matching, not matching, and unset when there is no verdict. Unset becomes
    // null in the JSON and no remark in the text.
    const std::optional<bool> crc_matches = doc.LastBodyCheck.crc_matches();

    if (options.Flag("--json")) {
        JsonObject json;
        json.Add("kind", std::string(doc.SceneMode ? "scene" : "grid"))
            .Add("frameCount", std::int64_t(doc.FrameCount))
            .Add("rowCount", std::int64_t(doc.RowCount))
            .Add("colCount", std::int64_t(doc.ColCount))
            .Add("cellWidth", std::int64_t(doc.CellWidth))
            .Add("cellHeight", std::int64_t(doc.CellHeight))
            .Add("width", std::int64_t(size.width()))
            .Add("height", std::int64_t(size.height()))
            .Add("bodyCrc", std::int64_t(doc.LastBodyCheck.stored_crc));
        // Members for scenes only; a grid show leaves them out, so "kind" tells a reader whether
        // to expect them.
        if (doc.SceneMode) {
            const TRect& r = doc.SceneRect;
            json.Add("sceneRect", std::vector<std::int64_t>{r.Left, r.Top, r.Right, r.Bottom})
                .Add("drawListCount", std::int64_t(doc.DrawList.Count()))
                .Add("hasBackground", doc.HasBackground)
                .Add("pieceCount", std::int64_t(doc.PieceRects.size()));
        }
        if (crc_matches)
            json.Add("crcMatches", *crc_matches);
        else
            json.AddNull("crcMatches");
        std::cout << json.ToString() << "\n";
        return kExitOk;
    }

    char crc[16];
    // Padded to eight hex digits, so 0x1A2B prints as 00001A2B; the JSON form gives the same value
    // as a decimal number.
    std::snprintf(crc, sizeof crc, "%08X", doc.LastBodyCheck.stored_crc);
    std::cout << "file:       " << file << "\n"
              << "kind:       " << (doc.SceneMode ? "scene" : "grid") << "\n"
              << "frames:     " << doc.FrameCount << "\n"
              << "grid:       " << doc.RowCount << " rows x " << doc.ColCount << " columns\n"
              << "cell:       " << doc.CellWidth << " x " << doc.CellHeight << " pixels\n"
              << "frame size: " << size.width() << " x " << size.height() << " pixels\n";
    if (doc.SceneMode) {
        const TRect& r = doc.SceneRect;
        std::cout << "scene rect: " << r.Left << ", " << r.Top << " to " << r.Right << ", "
                  << r.Bottom << "\n"
                  << "stored size: " << doc.VideoWidth << " x " << doc.VideoHeight << "\n"
                  << "shapes:     " << doc.DrawList.Count() << " drawn"
                  << (doc.HasBackground ? ", the first as background" : "") << ", "
                  << doc.PieceRects.size() << " bitmaps shown by their cell\n";
    }
    // A mismatch is reported but does not change the exit status, so a script has to read the
    // remark or "crcMatches".
    std::cout << "body CRC:   " << crc
              << (crc_matches
                      ? (*crc_matches ? " (matches the body)" : " (does NOT match the body)")
                      : "")
              << "\n";
    return kExitOk;
}

}  // namespace np::cli
