/*
 * Places, moves, copies and stores a raster picture. Drawing passes only the position to the
 * canvas, so the stored size takes effect just when a record is written. Loading and saving use
 * the same field order, but saving renders the pixels afresh at the stored size, so a picture
 * whose own size differs is not written back as it was read.
 */
#include "shapes/meta_bitmap.h"

#include <QPainter>

#include "core/checked.h"
#include "shapes/bmp_codec.h"
#include "shapes/canvas.h"
#include "shapes/shape_record.h"

namespace np {

void TMetaBitmap::DrawPicture() {
    if (Canvas != nullptr) Paint(*Canvas, {PenColor, FillColor});
}

void TMetaBitmap::Paint(TCanvas& canvas, TShapeInk) const {
    canvas.DrawPicture(Left, Top, Picture);
}

void TMetaBitmap::Offset(std::int32_t dx, std::int32_t dy) {
    Left = CheckedAdd(Left, dx);
    Top = CheckedAdd(Top, dy);
}

void TMetaBitmap::Assign(const TMetaGraphic& source) {
    TMetaGraphic::Assign(source);
    if (auto bitmap = dynamic_cast<const TMetaBitmap*>(&source)) {
        Picture = bitmap->Picture;
        Left = bitmap->Left;
        Top = bitmap->Top;
        Width = bitmap->Width;
        Height = bitmap->Height;
    }
}

void TMetaBitmap::LoadTail(ByteReader& in, TBmpDecodeCache* pictures) {
    in.Require(20, "bitmap tail");
    Left = in.ReadI32();
    Top = in.ReadI32();
    Width = in.ReadI32();
    Height = in.ReadI32();
    std::int32_t size = in.ReadI32("picture size");
    if (size <= 0) throw RangeError();
    const auto bmp = in.ReadBytes(std::uint32_t(size), "picture");
    QImage image = pictures ? pictures->Decode(bmp) : DecodeBmp(bmp);
    TColor transparent_color = in.ReadU32("transparent colour");
    bool transparent = in.ReadU8("transparent flag") != 0;
    // The picture changes only once decoding and both trailing reads have succeeded; an error
    // before this keeps the old one, although the position and size are already replaced.
    Picture.SetImage(image);
    Picture.SetTransparentColor(transparent_color);
    Picture.SetTransparent(transparent);
}

void TMetaBitmap::Save(ByteWriter& out) const {
    QImage stored;
    if (Width > 0 && Height > 0) {
        // 24-bit rows padded to 4 bytes must fit the signed 32-bit size field.
        std::int64_t row = (std::int64_t(Width) * 3 + 3) / 4 * 4;
        if (row * Height + 54 > INT32_MAX) throw RangeError();
        stored = QImage(Width, Height, QImage::Format_RGB32);
        if (stored.isNull()) throw OutOfMemoryError();
        // Image() is opaque, so the stretched copy covers this fill; it stays visible only when
        // the picture is empty.
        stored.fill(QColor::fromRgb(ToArgb(Picture.TransparentColor())));
        if (!Picture.Empty()) {
            QPainter painter(&stored);
            painter.drawImage(QRect(0, 0, Width, Height), Picture.Image());
        }
    }
    std::vector<std::uint8_t> bmp = EncodeBmp(stored);
    if (bmp.size() > INT32_MAX) throw RangeError();
    // Nothing reaches the output until encoding and the size check have passed.
    Header().Write(out);
    record::WriteBitmapTail(out, Left, Top, Width, Height, bmp, Picture.TransparentColor(),
                            Picture.Transparent() ? 1 : 0);
}

}  // namespace np
