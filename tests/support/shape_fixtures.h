#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_writer.h"
#include "core/color.h"
#include "shapes/canvas.h"
#include "shapes/meta_graphic.h"

namespace np::test {

// A small RGB32 image filled with one colour, and a canvas on it.
struct Surface {
    explicit Surface(int w = 40, int h = 40, TColor ground = 0x000000);
    TColor At(int x, int y) const { return FromArgb(image.pixel(x, y)); }
    // Pixels of the given colour.
    int Count(TColor color) const;
    // Pixels that differ from the ground.
    int Painted() const { return image.width() * image.height() - Count(ground); }
    void SavePng(const std::string& name) const;

    TColor ground;
    QImage image;
    TCanvas canvas;
};

// Record bytes: a header (defaults of a new shape with the given kind) and tails.
std::vector<std::uint8_t> HeaderBytes(std::uint8_t kind, std::uint8_t filled = 0,
                                      TColor pen = 0x0000FF, std::int32_t width = 1);

// Loads one record through the factory; the record must be consumed exactly.
std::unique_ptr<TMetaGraphic> LoadRecord(const std::vector<std::uint8_t>& record, TCanvas* canvas);
// The record a shape saves.
std::vector<std::uint8_t> SavedRecord(const TMetaGraphic& shape);

// A BMP file of w x h with pixel colour f(x, y).
template <class F>
std::vector<std::uint8_t> MakeBmp(int w, int h, F f);
std::vector<std::uint8_t> EncodeTestBmp(const QImage& image);

template <class F>
std::vector<std::uint8_t> MakeBmp(int w, int h, F f) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, ToArgb(f(x, y)));
    return EncodeTestBmp(image);
}

}  // namespace np::test
