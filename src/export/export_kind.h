#pragma once

#include <optional>
#include <string>

namespace np {

// What an export writes, chosen by the output name.
enum class TExportKind { Avi, Mp4, WebM, Gif, PngSequence, Fseq };

// The kind an output name asks for, by its extension (any case): .avi, .mp4, .webm, .gif,
// .fseq, or .png with a frame number pattern such as %05d; nothing for any other name.
std::optional<TExportKind> ExportKindOfName(const std::string& file_name);

// The first file an export of `kind` to `file_name` writes: of a numbered PNG pattern the
// file of frame 1 ("frames/%05d.png" → "frames/00001.png"), else the name itself.
std::string FirstFileWritten(const std::string& file_name, TExportKind kind);

// Kinds written by the FFmpeg encoder rather than our AVI writer.
inline bool IsVideoKind(TExportKind kind) {
    return kind != TExportKind::Avi && kind != TExportKind::Fseq;
}

}  // namespace np
