// Writes the program's icon as hicolor PNGs: OUTDIR/hicolor/NxN/apps/neonplay.png.
#include <QDir>
#include <QImage>
#include <cstdio>

#include "core/app_icon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: neonplay-make-icons OUTDIR\n");
        return 2;
    }
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // One arg call fills both places of %2, so 16 gives hicolor/16x16/apps.
        const QString folder =
            QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        // mkpath also makes missing parents and succeeds when the folder exists. The first failure
        // ends the run; icons already written stay.
        if (!QDir().mkpath(folder) ||
            !np::AppIcon(size).save(folder + QStringLiteral("/neonplay.png"), "PNG")) {
            std::fprintf(stderr, "neonplay-make-icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
