/*
 * Works out where the content goes in the window and what kind of file is being opened. The layout
 * functions only compute and return rectangles and sizes; applying them is left to the caller. The
 * file functions go by the name, by the content, or by the content first with FileKindOf as the
 * fallback.
 */
#include "app/layout.h"

#include <QFile>

#include "core/checked.h"

namespace np {

TContentLayout LayoutContent(QSize content, QSize panel2, int panel1_height, int panel3_height) {
    const int w = content.width();
    const int h = content.height();
    TContentLayout out;
    int left = 0;
    int top = 0;
    const int wide = CheckedAdd(w, kContentMargin);
    // With Panel2 520 wide, content of 500 needs 550, so the window widens and left is 25; content
    // of 400 fits and gets left 60.
    if (wide > panel2.width()) {
        out.window_width = wide;
        left = kContentMargin / 2;
    } else {
        left = (panel2.width() - w) / 2;
    }
    const int tall = CheckedAdd(h, kContentMargin);
    if (panel2.height() < tall) {
        // With the default panels, content 300 high in a Panel2 of 300 gives 85 + 24 + 350 = 459.
        out.window_height = CheckedAdd(CheckedAdd(panel1_height, panel3_height), tall);
        top = 10;
    } else {
        top = (panel2.height() - h) / 2;
    }
    out.content = QRect(left, top, w, h);
    return out;
}

QPoint CentreOnScreen(QSize screen, QSize window) {
    return {(screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2};
}

TFullScreenLayout LayoutFullScreen(QSize panel2, QSize content, QSize image2) {
    TFullScreenLayout out;
    // Content larger than Panel2 gives a negative corner and hangs over on both sides.
    const int left = (panel2.width() - content.width()) / 2;
    const int top = (panel2.height() - content.height()) / 2;
    out.content = QRect(left, top, content.width(), content.height());
    const int right = CheckedAdd(left, content.width());
    const int bottom = CheckedAdd(top, content.height());
    // The picture ends 15 past the content's right edge: right 500 and width 35 give x 480.
    out.image2 = QRect(CheckedAdd(CheckedSub(right, image2.width()), 15), CheckedAdd(bottom, 20),
                       image2.width(), image2.height());
    return out;
}

TFileKind FileKindOf(const QString& name) {
    const QString lower = name.toLower();
    // The text may stand anywhere in the name, so "a.avi.pxa" counts as video.
    if (lower.contains(QLatin1String(".avi"))) return TFileKind::Video;
    if (lower.contains(QLatin1String(".pxa"))) return TFileKind::Scene;
    return TFileKind::Grid;
}

TFileKind ChosenFileKind(const QString& name) {
    if (ContentKindOfFile(QFile::encodeName(name).toStdString()) == TContentKind::Channels)
        return TFileKind::Channels;
    return FileKindOf(name);
}

bool CommandLineOpens(const QString& argument) {
    const QString lower = argument.toLower();
    return lower.contains(QLatin1String(".pxa")) || lower.contains(QLatin1String(".pxg"));
}

TFileKind CommandLineKind(const QString& name, TContentKind content) {
    switch (content) {
        case TContentKind::Grid:
            return TFileKind::Grid;
        case TContentKind::Scene:
            return TFileKind::Scene;
        case TContentKind::Avi:
            return TFileKind::Video;
        case TContentKind::Channels:
            return TFileKind::Channels;
        case TContentKind::Unknown:
            break;
    }
    return FileKindOf(name);
}

}  // namespace np
