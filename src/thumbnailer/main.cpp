// neonplay-thumbnailer INPUT OUTPUT SIZE: the picture file managers show for a show file.
#include <QCoreApplication>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "show/file_kind.h"
#include "show/show_document.h"
#include "show/thumbnail.h"

namespace {

int Usage(const char* message) {
    std::fprintf(stderr,
                 "neonplay-thumbnailer: %s\n"
                 "usage: neonplay-thumbnailer INPUT OUTPUT.png SIZE\n",
                 message);
    return 2;
}

// File managers pass a path or a file:// address.
std::string LocalPath(const char* argument) {
    const QString text = QString::fromLocal8Bit(argument);
    const QUrl url(text);
    if (url.isLocalFile()) return url.toLocalFile().toLocal8Bit().toStdString();
    return argument;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(
            "usage: neonplay-thumbnailer INPUT OUTPUT.png SIZE\n"
            "Writes the frame a third of the way into a grid or scene show or an FSEQ\n"
            "sequence as a PNG of at most SIZE x SIZE pixels.\n");
        return 0;
    }
    // Its own complaints are about its command line, and say so in English as command lines do.
    if (argc != 4) return Usage(np::English(np::Msg::ThumbnailerArguments));
    char* end = nullptr;
    const long size = std::strtol(argv[3], &end, 10);
    if (*argv[3] == '\0' || *end != '\0' || size < 1 || size > 4096)
        return Usage(np::English(np::Msg::ThumbnailerSize));
    // Shows are drawn on images, which needs no platform plugin nor its fonts: file managers
    // run thumbnailers by the hundred, some where no window system is at hand.
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);
    try {
        const std::string input = LocalPath(argv[1]);
        const QImage picture = np::FileThumbnail(input, int(size));
        if (!picture.save(QString::fromLocal8Bit(LocalPath(argv[2]).c_str()), "PNG")) {
            std::fprintf(
                stderr, "neonplay-thumbnailer: %s\n",
                np::Format(np::Msg::ThumbnailerCannotWrite, np::Language::English, {argv[2]})
                    .c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        // Standard error speaks English, as every program's does.
        std::fprintf(stderr, "neonplay-thumbnailer: %s\n",
                     np::ErrorText(e, np::Language::English).c_str());
        return 1;
    }
    return 0;
}
