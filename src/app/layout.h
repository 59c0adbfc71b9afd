#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

#include "show/file_kind.h"

namespace np {

// Fixed sizes of the main window.
inline constexpr int kPanel1Height = 85;
inline constexpr int kPanel3Height = 24;
inline constexpr QSize kStartClientSize{486, 425};
inline constexpr QSize kPlaySize{520, 300};
inline constexpr QSize kImage2Size{35, 30};
inline constexpr int kContentMargin = 50;

// Where the content goes inside Panel2 and which window sizes must grow so that it fits with
// its margins. Sizes the window need not change are left empty.
struct TContentLayout {
    QRect content;
    std::optional<int> window_width;
    std::optional<int> window_height;
};

// The layout rule of the show (and video) area: content wider than Panel2 minus 50 widens the
// window to content + 50 and sits 25 from the left; content taller than Panel2 minus 50 makes
// the window Panel1 + Panel3 + content + 50 high and sits 10 from the top; otherwise the content
// is centred (truncating division).
TContentLayout LayoutContent(QSize content, QSize panel2, int panel1_height = kPanel1Height,
                             int panel3_height = kPanel3Height);

// Top-left corner that centres a window of `window` size on a screen of `screen` size.
QPoint CentreOnScreen(QSize screen, QSize window);

// Full screen: the content centred in Panel2, the icon picture below its right end.
struct TFullScreenLayout {
    QRect content;
    QRect image2;
};
TFullScreenLayout LayoutFullScreen(QSize panel2, QSize content, QSize image2 = kImage2Size);

// What a file name opens, by lower-case substring tests in this order: ".avi", ".pxa", else grid.
// An FSEQ sequence is only ever told by its content.
enum class TFileKind { Video, Scene, Grid, Channels };
TFileKind FileKindOf(const QString& name);
// What a file the user chose opens as: an FSEQ sequence by its content, else by its name.
TFileKind ChosenFileKind(const QString& name);

// The first command-line argument is opened only when its lower-case form contains ".pxa" or
// ".pxg"; the open itself then dispatches by FileKindOf.
bool CommandLineOpens(const QString& argument);

// What the player's command-line file opens as: what its content says, else what its name says.
TFileKind CommandLineKind(const QString& name, TContentKind content);

}  // namespace np
