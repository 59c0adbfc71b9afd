#include "support/scene_fixtures.h"

#include "core/byte_writer.h"
#include "shapes/free_shapes.h"
#include "shapes/meta_bitmap.h"
#include "show/container.h"

namespace np::test {

SceneSpec::SceneSpec(int f, int r, int c) : frames(f, r, c) {
    header.SceneRect = {0, 0, 40, 30};
}

std::vector<std::uint8_t> SceneSpec::File() const {
    std::vector<SceneLayerShapes> raw;
    for (const auto& layer : layers) {
        SceneLayerShapes& shapes = raw.emplace_back();
        for (const auto& shape : layer) shapes.push_back(shape.get());
    }
    return WriteSceneFile(frames, header, raw);
}

namespace {

void BindTo(TMetaGraphic& shape, int row, int col) {
    shape.Row = row;
    shape.Col = col;
}

}  // namespace

std::unique_ptr<TMetaGraphic> Line(TPoint from, TPoint to, std::int32_t width, TColor pen, int row,
                                   int col) {
    auto line = std::make_unique<TLine>(nullptr);
    line->StartPoint = from;
    line->EndPoint = to;
    line->PenWidth = width;
    line->PenColor = pen;
    BindTo(*line, row, col);
    return line;
}

std::unique_ptr<TMetaGraphic> Box(int l, int t, int r, int b, TColor fill, int row, int col) {
    auto box = std::make_unique<TRectangle>(nullptr);
    box->Outline.SetFinePoints(
        {{l * 100, t * 100}, {r * 100, t * 100}, {r * 100, b * 100}, {l * 100, b * 100}});
    box->Filled = 1;
    box->FillColor = fill;
    box->PenColor = fill;
    BindTo(*box, row, col);
    return box;
}

std::unique_ptr<TMetaGraphic> Picture(int left, int top, const QImage& image, int row, int col) {
    auto bitmap = std::make_unique<TMetaBitmap>(nullptr);
    bitmap->Picture.SetImage(image);
    bitmap->Left = left;
    bitmap->Top = top;
    bitmap->Width = image.width();
    bitmap->Height = image.height();
    BindTo(*bitmap, row, col);
    return bitmap;
}

QImage Solid(int w, int h, TColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(ToArgb(color)));
    return image;
}

std::vector<std::uint8_t> SceneBody(std::int32_t frames, std::int32_t rows, std::int32_t cols,
                                    const TRect& r, const std::vector<TColor>& cells,
                                    const std::vector<std::uint8_t>& layers,
                                    std::uint8_t reserved_fill) {
    ByteWriter body;
    for (std::int32_t v : {frames, rows, cols, 640, 480, r.Left, r.Top, r.Right, r.Bottom, 8, 8})
        body.WriteI32(v);
    while (body.position() < kSceneHeaderSize) body.WriteU8(reserved_fill);
    for (TColor c : cells) body.WriteU32(c);
    body.WriteBytes(layers);
    return body.Take();
}

std::vector<std::uint8_t> SceneFileFromBody(const std::vector<std::uint8_t>& body) {
    return WriteContainer(kSceneMagic, body);
}

}  // namespace np::test
