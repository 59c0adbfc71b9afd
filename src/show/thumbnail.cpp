#include "show/thumbnail.h"

#include <algorithm>

#include "core/errors.h"
#include "show/show_document.h"

namespace np {

QImage ShowThumbnail(TShowDocument& document, int size) {
    if (size < 1) throw RangeError();
    if (document.FrameCount < 1) throw Error(Msg::ThumbnailNoFrames);
    document.PrepareFrame();
    document.RenderFrame(ThumbnailFrame(document.FrameCount));
    const QImage& frame = document.FrameBitmap;
    if (frame.isNull()) throw Error(Msg::ThumbnailNoPicture);
    const int longest = std::max(frame.width(), frame.height());
    const int target = std::min(size, 2 * longest);
    // Enlarging keeps cells sharp; shrinking averages them.
    const Qt::TransformationMode mode =
        target > longest ? Qt::FastTransformation : Qt::SmoothTransformation;
    return frame.scaled(target, target, Qt::KeepAspectRatio, mode);
}

std::int32_t ThumbnailFrame(std::int32_t frame_count) {
    return frame_count / 3;
}

}  // namespace np
