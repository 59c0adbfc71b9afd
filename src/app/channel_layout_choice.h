#pragma once

#include <QString>

#include "show/show_document.h"

class QSettings;

namespace np {

// How the player draws one FSEQ sequence (工具 › 布局…), kept for that file.
struct TChannelLayoutChoice {
    enum class Kind { NearSquare, Grid, File } kind = Kind::NearSquare;
    int cols = 32, rows = 8;               // Grid
    TColorOrder order = TColorOrder::RGB;  // Grid and NearSquare
    QString file;                          // File: a layout file
    int cell_width = 8, cell_height = 8;
    bool operator==(const TChannelLayoutChoice&) const = default;

    // The look to open the sequence with; raises LayoutError or FileError for a layout file
    // that cannot be used.
    ChannelShowLook Look() const;

    // The choice kept for `sequence_file` (by its absolute path), else the default.
    static TChannelLayoutChoice Load(QSettings& settings, const QString& sequence_file);
    void Save(QSettings& settings, const QString& sequence_file) const;
};

}  // namespace np
