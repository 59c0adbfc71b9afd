/*
 * Draws one frame of a show and saves it as a PNG or BMP image, to a file or to standard output.
 * The options are checked before anything is loaded; then a document is loaded around the wanted
 * frame, drawn into its FrameBitmap and encoded. Wrong options come back as a usage error, while
 * failures of loading, drawing or writing leave as exceptions for the caller.
 */
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "cli/cli_support.h"
#include "core/errors.h"
#include "core/replacing_file.h"

namespace np::cli {
namespace {

const char* ImageFormatFor(const std::string& out) {
    // Standard output has no file ending to go by, so it is PNG. Other names are matched in lower
    // case: "A.PNG" is PNG, and "a.jpg" gives nullptr, which the caller turns into a usage error.
    if (IsStandardStream(out)) return "PNG";
    QString lower = QString::fromStdString(out).toLower();
    if (lower.endsWith(".png")) return "PNG";
    if (lower.endsWith(".bmp")) return "BMP";
    return nullptr;
}

// Written beside the target and renamed into place, so that a failure leaves no half image
// and says why.
void SaveImage(const QImage& image, const std::string& path, const char* format) {
    // Always throws, so nothing after a call to it runs.
    auto fail = [&](int err) {
        if (err == EROFS) throw ReadOnlyFolderError(path, AbsoluteFolderOf(path));
        throw FileError(Msg::ImageUnwritable, {path, std::strerror(err)}, err);
    };
    std::optional<TReplacingFile> file;
    try {
        file.emplace(path);
    } catch (const FileError& e) {
        // An error without a code becomes EIO, as strerror(0) would put a success text into the
        // message.
        fail(e.code() ? e.code() : EIO);
    }
    QFile device;
    // Cleared because Qt can fail without setting errno, and an older value would then be reported
    // as the cause.
    errno = 0;
    // The descriptor belongs to `file`, which still needs it for Commit, so QFile must not close
    // it. The flush brings out write errors, such as a full disk, before the rename.
    if (!device.open(file->fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle) ||
        !image.save(&device, format) || !device.flush())
        fail(errno ? errno : EIO);
    device.close();
    try {
        file->Commit();
    } catch (const FileError& e) {
        fail(e.code() ? e.code() : EIO);
    }
}

}  // namespace

int RunRenderCommand(const Args& args) {
    OptionParser options(args, OptionsOf("render"));
    std::optional<int> frame = options.IntValue("--frame");
    if (!options.ok()) return Usage(options.error());
    std::optional<std::string> out = options.Value("--out");
    if (options.positional().size() != 1 || !frame || !out)
        return Usage("render needs FILE, --frame N and --out IMAGE");
    const char* format = ImageFormatFor(*out);
    if (!format)
        return Usage(
            "the output image must end in .png or .bmp (or be - for PNG on standard output)");

    const std::string& file = options.positional()[0];
    ChannelShowLook look;
    if (IsSequenceFile(file)) {
        if (const std::optional<std::string> wrong = ReadChannelLook(options, look))
            return Usage(*wrong);
    } else if (AsksForChannelLook(options) || options.Value("--order")) {
        return Usage("--grid, --layout, --cell and --order are for FSEQ sequences");
    }

    TShowDocument doc;
    // Users count frames from 1 and the document from 0: --frame 12 asks for index 11. The range
    // check can only follow the load, as FrameCount is not known earlier.
    LoadShowFrame(
        doc, file, [&](std::int32_t) { return *frame - 1; }, {}, look);
    if (*frame < 1 || *frame > doc.FrameCount)
        throw Error(Msg::FrameOutsideShow,
                    {std::to_string(*frame), std::to_string(doc.FrameCount)});
    doc.PrepareFrame();
    doc.RenderFrame(*frame - 1);
    if (doc.FrameBitmap.isNull())
        throw Error(doc.SceneMode ? Msg::SceneShowsEmptyArea : Msg::ShowHasNoCells);
    if (IsStandardStream(*out)) {
        // Encoded in memory first, so that a failed encoding puts no bytes on standard output.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!doc.FrameBitmap.save(&buffer, format)) throw Error(Msg::ImageUnencodable);
        WriteOutput(*out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    std::size_t(bytes.size())));
    } else {
        SaveImage(doc.FrameBitmap, *out, format);
    }
    ReportStream(*out) << "wrote frame " << *frame << " (" << doc.FrameBitmap.width() << " x "
                       << doc.FrameBitmap.height() << ") to " << *out << "\n";
    return kExitOk;
}

}  // namespace np::cli
