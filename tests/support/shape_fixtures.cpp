/*
 * Gives shape tests a surface to draw on and the two halves of a record round trip. HeaderBytes
 * makes a header to which a test can append a tail, LoadRecord parses a whole record through the
 * factory, and SavedRecord writes a shape back to bytes.
 */
#include "support/shape_fixtures.h"

#include <gtest/gtest.h>

#include "core/byte_reader.h"
#include "shapes/bmp_codec.h"
#include "shapes/shape_factory.h"

namespace np::test {

// The canvas is built on the address of image, so image must stay declared before it. QImage
// leaves new pixels uninitialised, hence the fill.
Surface::Surface(int w, int h, TColor ground_color)
    : ground(ground_color), image(w, h, QImage::Format_RGB32), canvas(&image) {
    image.fill(QColor::fromRgb(ToArgb(ground)));
}

int Surface::Count(TColor color) const {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += At(x, y) == color;
    return n;
}

void Surface::SavePng(const std::string& name) const {
    image.save(QString::fromStdString(name), "PNG");
}

std::vector<std::uint8_t> HeaderBytes(std::uint8_t kind, std::uint8_t filled, TColor pen,
                                      std::int32_t width) {
    ShapeHeader h;
    h.Kind = kind;
    h.Filled = filled;
    h.PenColor = pen;
    h.PenWidth = width;
    h.FillColor = 0x00FF00;
    auto bytes = h.Bytes();
    return {bytes.begin(), bytes.end()};
}

std::unique_ptr<TMetaGraphic> LoadRecord(const std::vector<std::uint8_t>& record, TCanvas* canvas) {
    ByteReader in(record);
    auto header = ReadShapeHeader(in);
    TMetaGraphicFactory factory;
    auto shape = factory.MakeShape(header, in, canvas);
    // EXPECT does not stop the test: leftover bytes are reported and the shape is still returned.
    EXPECT_TRUE(in.at_end()) << "record not consumed: " << in.remaining() << " bytes left";
    return shape;
}

std::vector<std::uint8_t> SavedRecord(const TMetaGraphic& shape) {
    ByteWriter out;
    shape.Save(out);
    return out.Take();
}

std::vector<std::uint8_t> EncodeTestBmp(const QImage& image) {
    return EncodeBmp(image);
}

}  // namespace np::test
