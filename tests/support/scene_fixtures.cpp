/*
 * Builds scene shapes and scene files in memory. Line, Box and Picture make single shapes, which a
 * SceneDraft collects in layers until File serialises them with the frames and the header.
 * SceneBody and SceneFileFromBody put the bytes together directly instead, which lets counts,
 * cells and layer bytes disagree. ManySmallShapes fills one layer of a draft from a seeded
 * generator.
 */
#include "support/scene_fixtures.h"

#include <random>

#include "core/byte_writer.h"
#include "shapes/curved_shapes.h"
#include "shapes/free_shapes.h"
#include "shapes/meta_bitmap.h"
#include "shapes/meta_group.h"
#include "shapes/polygon_shapes.h"
#include "show/container.h"

namespace np::test {

SceneDraft::SceneDraft(int f, int r, int c) : frames(f, r, c) {
    header.SceneRect = {0, 0, 40, 30};
}

// The draft keeps ownership: the writer gets plain pointers, in the same layer and shape order.
std::vector<std::uint8_t> SceneDraft::File() const {
    std::vector<SceneLayerShapes> raw;
    for (const auto& layer : layers) {
        SceneLayerShapes& shapes = raw.emplace_back();
        for (const auto& shape : layer) shapes.push_back(shape.get());
    }
    return WriteSceneFile(frames, header, raw);
}

namespace {

// Negative values are stored as they are; the builders' default of -1, -1 leaves a shape unbound.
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
    // Fine points are hundredths of a pixel, so l = 5 becomes 500. The corners run round the box
    // from the top left.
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
    // The size comes from the image, so no scaling is asked for.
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
    // Eleven 32-bit values take 44 bytes; the loop below fills the other 17 of the 61 header bytes
    // with reserved_fill. The counts are not compared with cells.size().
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

// Equal seeds repeat a scene only with the same standard library: the sequence of mt19937 is fixed
// by the standard, the mapping of uniform_int_distribution is not. The order of the draws matters
// too, since one more or one less shifts every value after it.
SceneDraft ManySmallShapes(std::int64_t shape_count, std::uint32_t seed) {
    constexpr int kW = 1280, kH = 720, kFrames = 8, kRows = 20, kCols = 100;
    SceneDraft draft(kFrames, kRows, kCols);
    draft.header.SceneRect = {0, 0, kW, kH};
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (TColor& c : draft.frames.cells()) c = rng() & 0xFFFFFF;
    // Every fifth cell becomes 0, starting with the first: 3200 of the 8 x 20 x 100 = 16000 cells.
    for (std::size_t i = 0; i < draft.frames.cells().size(); i += 5) draft.frames.cells()[i] = 0;
    const QImage picture = [] {
        QImage image(8, 6, QImage::Format_RGB32);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) image.setPixel(x, y, qRgb(x * 30, y * 40, 90));
        return image;
    }();
    // A rectangle of w x h pixels at (x, y), its corners off the pixel grid by up to a pixel.
    auto rectangle = [&](int x, int y, int w, int h) {
        auto rect = std::make_unique<TRectangle>(nullptr);
        // x = 10 with a draw of 37 gives 1037, which is 10.37 pixels. The fx draw comes before the
        // fy draw, as each declarator is evaluated in full before the next.
        const int fx = x * 100 + uni(0, 99), fy = y * 100 + uni(0, 99);
        rect->Outline.SetFinePoints(
            {{fx, fy}, {fx + w * 100, fy}, {fx + w * 100, fy + h * 100}, {fx, fy + h * 100}});
        rect->Filled = uni(0, 3) != 0;
        return rect;
    };
    std::int64_t made = 0;
    // The round i picks the kind, while made counts shapes, and the two drift apart at each group.
    // A count of 0 leaves the draft without layers.
    for (std::int64_t i = 0; made < shape_count; ++i) {
        // x is at most 1268, so even the longest line, 10 pixels across, ends at 1278, inside the
        // width of 1280.
        const int x = uni(0, kW - 12), y = uni(0, kH - 12);
        std::unique_ptr<TMetaGraphic> shape;
        const int pick = int(i % 20);
        // This test comes first because round 4999 also has pick 19: the picture takes the place
        // of a group.
        if (i % 5000 == 4999) {
            shape = Picture(x, y, picture);
        } else if (pick == 19 && shape_count - made >= 3) {
            // A group counts as three shapes: two here for its members and one at the end of the
            // loop. With fewer than three left to make, pick 19 falls through to the ellipse, so
            // the total comes out exactly.
            auto group = std::make_unique<TMetaGroup>(nullptr);
            group->AddChild(rectangle(x, y, 3, 1));
            group->AddChild(rectangle(x + 4, y, 3, 1));
            made += 2;
            shape = std::move(group);
        } else if (pick < 8) {
            // Drawn in this order whatever order a compiler gives function arguments.
            const int h = uni(1, 2);
            const int w = uni(1, 6);
            shape = rectangle(x, y, w, h);
        } else if (pick < 14) {
            auto line = std::make_unique<TLine>(nullptr);
            line->StartPoint = {x, y};
            // Braces evaluate their values from left to right, so here the order of the two draws
            // is fixed.
            line->EndPoint = {x + uni(1, 10), y + uni(-2, 2)};
            line->PenWidth = uni(1, 2);
            shape = std::move(line);
        } else if (pick < 17) {
            auto polygon = std::make_unique<TPolygon>(nullptr);
            polygon->Generator.Width = polygon->Generator.Height = 3;
            polygon->Generator.SetVertexCount(uni(5, 6));
            polygon->Generator.SetLeft(x);
            polygon->Generator.SetTop(y);
            // Called once the size, vertex count and position are set, so that it works from the
            // final values.
            polygon->Generator.Regenerate();
            polygon->Filled = 1;
            shape = std::move(polygon);
        } else if (pick == 17) {
            auto bezier = std::make_unique<TPolyBezier>(nullptr);
            // One cubic segment: the start, two control points a pixel above and below, and the
            // end 7.5 pixels to the right.
            bezier->Outline.SetFinePoints({{x * 100, y * 100},
                                           {x * 100 + 250, y * 100 - 100},
                                           {x * 100 + 500, y * 100 + 100},
                                           {x * 100 + 750, y * 100}});
            shape = std::move(bezier);
        } else {
            auto ellipse = std::make_unique<TEllipse>(nullptr);
            const int r = 1;
            // A start point and two cubic segments make 1 + 2 x 3 = 7 points, and the last equals
            // the first to close the path. The control points sit on the corners of a box of 2 x 2
            // pixels. PathTypes needs an entry for each point.
            ellipse->PathPoints = {
                {x + 2 * r, y + r}, {x + 2 * r, y + 2 * r}, {x, y + 2 * r}, {x, y + r}, {x, y},
                {x + 2 * r, y},     {x + 2 * r, y + r}};
            ellipse->PathTypes.assign(7, kPtBezierTo);
            ellipse->Filled = uni(0, 1);
            shape = std::move(ellipse);
        }
        // Lines keep the width drawn above. Width, cell and channel mode are set on the top-level
        // shape; the members of a group are not touched here.
        shape->PenWidth = shape->Kind == skLine ? shape->PenWidth : 1;
        shape->Row = uni(0, kRows - 1);
        shape->Col = uni(0, kCols - 1);
        shape->ChannelMode = std::uint8_t(uni(1, 7));
        draft.Add(std::move(shape));
        ++made;
    }
    return draft;
}

}  // namespace np::test
