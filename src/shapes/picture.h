#pragma once

#include <QImage>

#include "core/color.h"

namespace np {

// An owned raster picture with its transparency settings: when Transparent is set, pixels of
// TransparentColor leave the canvas unchanged where the picture is drawn.
class TPicture {
  public:
    bool Empty() const { return image_.isNull(); }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }

    // Pixels as Format_RGB32; an image of another format is converted (alpha dropped).
    const QImage& Image() const { return image_; }
    void SetImage(const QImage& image);

    TColor TransparentColor() const { return transparent_color_; }
    void SetTransparentColor(TColor color);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);

    // What a canvas paints: the pixels, with the transparent ones given alpha 0 when
    // Transparent is set. Built on first use after a change and kept.
    const QImage& DrawnImage() const;

  private:
    QImage image_;
    TColor transparent_color_ = 0;
    bool transparent_ = false;
    mutable QImage masked_;
    mutable bool masked_valid_ = false;
};

}  // namespace np
