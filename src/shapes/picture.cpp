/*
 * Stores a picture as RGB32 pixels and derives from it, on demand, a second image with the
 * transparent colour cleared. The setters only mark that image stale, and DrawnImage rebuilds it
 * when transparency is on. DrawnImage is const but writes the cached members, so threads sharing a
 * picture must not call it at the same time.
 */
#include "shapes/picture.h"

#include "core/errors.h"

namespace np {

void TPicture::SetImage(const QImage& image) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        image_ = QImage();
    } else {
        image_ = image.format() == QImage::Format_RGB32
                     ? image
                     : image.convertToFormat(QImage::Format_RGB32);
        if (image_.isNull()) throw OutOfMemoryError();
    }
    masked_valid_ = false;
}

void TPicture::SetTransparentColor(TColor color) {
    if (color != transparent_color_) masked_valid_ = false;
    transparent_color_ = color;
}

void TPicture::SetTransparent(bool transparent) {
    if (transparent != transparent_) masked_valid_ = false;
    transparent_ = transparent;
}

const QImage& TPicture::DrawnImage() const {
    if (!transparent_ || image_.isNull()) return image_;
    if (!masked_valid_) {
        // Premultiplied: a cleared pixel is 0, every other pixel keeps its colour at alpha 255,
        // so source-over paints exactly the opaque pixels.
        QImage masked(image_.size(), QImage::Format_ARGB32_Premultiplied);
        if (masked.isNull()) throw OutOfMemoryError();
        // Only the low 24 bits are compared, as the top byte holds no colour. With a key of
        // 0x00FF00, pixel 0xFF00FF00 becomes 0 and 0xFF00FE00 stays as it is.
        const QRgb key = ToArgb(transparent_color_) & 0xFFFFFFu;
        for (int y = 0; y < image_.height(); ++y) {
            const QRgb* src = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
            QRgb* dst = reinterpret_cast<QRgb*>(masked.scanLine(y));
            for (int x = 0; x < image_.width(); ++x) {
                QRgb rgb = src[x] & 0xFFFFFFu;
                dst[x] = rgb == key ? 0u : (rgb | 0xFF000000u);
            }
        }
        masked_ = std::move(masked);
        masked_valid_ = true;
    }
    return masked_;
}

}  // namespace np
