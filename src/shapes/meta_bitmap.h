#pragma once

#include "shapes/meta_graphic.h"
#include "shapes/picture.h"

namespace np {

class TBmpDecodeCache;

// Kind 7: a raster picture placed at (Left, Top), never recoloured. Tail: Left, Top, Width,
// Height, s and s bytes of a BMP file, the transparent colour, the transparent flag.
// Width x Height is the size the picture is saved at; drawing uses the picture's own size.
class TMetaBitmap : public TMetaGraphic {
  public:
    explicit TMetaBitmap(TCanvas* canvas) : TMetaGraphic(canvas) { Kind = skBitmap; }

    // The picture at its own size with its top-left corner at (Left, Top), honouring its
    // transparency; an empty picture draws nothing. A picture is never recoloured.
    void DrawPicture();
    void Paint(TCanvas& canvas, TShapeInk ink) const override;
    void Offset(std::int32_t dx, std::int32_t dy) override;
    void Assign(const TMetaGraphic& source) override;
    std::unique_ptr<TMetaGraphic> Clone() const override { return CloneOf(*this); }
    // s of 0 or less is a RangeError; bytes that are not a BMP file a CorruptDataError.
    void LoadTail(ByteReader& in) override { LoadTail(in, nullptr); }
    // The same, decoding the picture through `pictures` when one is given.
    void LoadTail(ByteReader& in, TBmpDecodeCache* pictures);
    // The picture is written stretched to Width x Height over its transparent colour; a
    // Width or Height of 0 or less writes a 0 x 0 BMP.
    void Save(ByteWriter& out) const override;

    TPicture Picture;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

}  // namespace np
