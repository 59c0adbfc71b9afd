/*
 * Renders one frame of a scene to JPEG bytes, keeping the last scene read so that further frames
 * of the same path need no new reading.
 */
#include "server/scene_picture.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>

#include "core/errors.h"
#include "show/show_document.h"

namespace np {

namespace {

constexpr int kJpegQuality = 85;  // a neon drawing keeps its thin lines at this

}  // namespace

int PictureWidthFor(int asked) {
    // Rounds up by integer division: 65 gives 128 / 64 * 64 = 128, while 64 stays 64. Zero and
    // negative widths reach the minimum through the clamp.
    const int stepped = (asked + kPictureWidthStep - 1) / kPictureWidthStep * kPictureWidthStep;
    return std::clamp(stepped, kMinPictureWidth, kMaxPictureWidth);
}

TScenePicture::TScenePicture() = default;
TScenePicture::~TScenePicture() = default;

QByteArray TScenePicture::Encode(const std::string& path, std::int32_t frame, int width) {
    if (path != path_) {
        // Stored before reading, so a scene that failed is not read again until another path is
        // asked for.
        path_ = path;
        unreadable_ = false;
        document_ = std::make_unique<TShowDocument>();
        try {
            document_->ReadSceneFile(path);
            document_->PrepareFrame();
        } catch (const std::exception&) {
            // The player has it open, so it was readable: the page falls back to the cells.
            unreadable_ = true;
            document_.reset();
        }
    }
    // unreadable_ is tested first because document_ is null after a failed read.
    if (unreadable_ || frame < 1 || frame > document_->FrameCount) return {};
    document_->RenderFrame(frame - 1);
    const QImage& drawn = document_->FrameBitmap;
    if (drawn.isNull()) return {};
    const QImage scaled = drawn.width() <= width
                              ? drawn
                              : drawn.scaledToWidth(std::max(1, width), Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "JPEG", kJpegQuality)) return {};
    return bytes;
}

}  // namespace np
