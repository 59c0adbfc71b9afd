/*
 * Builds scenes in code, from single shapes up to whole drafts, and turns them into scene file
 * bytes. Small builders make one shape each, and the two large scenes combine them with shapes set
 * up in place, adding each to a SceneDraft that owns it. File() writes a draft through the scene
 * writer, while SceneBody and SceneFileFromBody put bytes together by hand and so can also make
 * bodies whose parts disagree. Random choices come from a seeded generator, so the order in which
 * they are drawn is part of the result.
 */
#include "support/scene_fixtures.h"

#include <random>

#include "core/byte_writer.h"
#include "shapes/curved_shapes.h"
#include "shapes/free_shapes.h"
#include "shapes/meta_bitmap.h"
#include "shapes/meta_group.h"
#include "shapes/polygon_shapes.h"
#include "shapes/text_outline.h"
#include "show/container.h"

namespace np::test {

SceneDraft::SceneDraft(int f, int r, int c) : frames(f, r, c) {
    header.SceneRect = {0, 0, 40, 30};
}

// The writer gets plain pointers that the draft still owns; they are gathered anew on each call,
// so shapes added or changed since the last one are included.
std::vector<std::uint8_t> SceneDraft::File() const {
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

// Fine points are hundredths of a pixel, so an edge at 14 becomes 1400. The corners run clockwise
// from the top left, and the pen takes the fill's colour so that no second colour can show at the
// edge.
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
    // The size comes from the image, so the picture is placed one to one, without scaling.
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

// The eleven numbers take 44 bytes, and reserved_fill pads them up to kSceneHeaderSize. Neither
// the cell count nor the layer bytes are checked against frames, rows and cols, so a caller can
// build a body that contradicts its own header.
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

// Each call of uni moves the generator on, so adding, dropping or reordering one changes every
// later shape of the same seed.
SceneDraft ManySmallShapes(std::int64_t shape_count, std::uint32_t seed) {
    constexpr int kW = 1280, kH = 720, kFrames = 8, kRows = 20, kCols = 100;
    SceneDraft draft(kFrames, kRows, kCols);
    draft.header.SceneRect = {0, 0, kW, kH};
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (TColor& c : draft.frames.cells()) c = rng() & 0xFFFFFF;
    // Every fifth of the 16000 cells is set to 0, which makes at least 3200 of them black.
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
        // Declarators are evaluated in order, so the x offset is drawn before the y offset. With x
        // = 10 and a draw of 37, fx is 1037.
        const int fx = x * 100 + uni(0, 99), fy = y * 100 + uni(0, 99);
        rect->Outline.SetFinePoints(
            {{fx, fy}, {fx + w * 100, fy}, {fx + w * 100, fy + h * 100}, {fx, fy + h * 100}});
        rect->Filled = uni(0, 3) != 0;
        return rect;
    };
    // `made` counts shapes and `i` counts rounds. They drift apart because a group is one round
    // but three shapes, and the loop must end on exactly shape_count.
    std::int64_t made = 0;
    for (std::int64_t i = 0; made < shape_count; ++i) {
        // The margin of 12 keeps shapes inside the right and bottom edges: the longest line starts
        // at 1268 at most and ends at 1278.
        const int x = uni(0, kW - 12), y = uni(0, kH - 12);
        std::unique_ptr<TMetaGraphic> shape;
        // Of 20 rounds, 8 give rectangles, 6 lines, 3 polygons, and one each a Bezier chain, an
        // ellipse and a group.
        const int pick = int(i % 20);
        // Round 4999 has pick 19, so a picture takes the place of a group and leaves the other
        // kinds' shares alone.
        if (i % 5000 == 4999) {
            // A group needs room for three. With one or two shapes left, pick 19 falls through to
            // the ellipse, so the total is never overshot.
            shape = Picture(x, y, picture);
        } else if (pick == 19 && shape_count - made >= 3) {
            auto group = std::make_unique<TMetaGroup>(nullptr);
            group->AddChild(rectangle(x, y, 3, 1));
            group->AddChild(rectangle(x + 4, y, 3, 1));
            // Counts the two members; the group itself is counted at the end of the round.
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
            // Braces evaluate their items from left to right, so these two draws have a fixed
            // order, unlike function arguments.
            line->EndPoint = {x + uni(1, 10), y + uni(-2, 2)};
            line->PenWidth = uni(1, 2);
            shape = std::move(line);
        } else if (pick < 17) {
            auto polygon = std::make_unique<TPolygon>(nullptr);
            polygon->Generator.Width = polygon->Generator.Height = 3;
            polygon->Generator.SetVertexCount(uni(5, 6));
            polygon->Generator.SetLeft(x);
            polygon->Generator.SetTop(y);
            // Comes after size, vertex count and position, so that it works from the final values.
            polygon->Generator.Regenerate();
            polygon->Filled = 1;
            shape = std::move(polygon);
        } else if (pick == 17) {
            auto bezier = std::make_unique<TPolyBezier>(nullptr);
            // One cubic curve 7.5 pixels wide, its control points one pixel above and one below
            // the ends.
            bezier->Outline.SetFinePoints({{x * 100, y * 100},
                                           {x * 100 + 250, y * 100 - 100},
                                           {x * 100 + 500, y * 100 + 100},
                                           {x * 100 + 750, y * 100}});
            shape = std::move(bezier);
        } else {
            auto ellipse = std::make_unique<TEllipse>(nullptr);
            const int r = 1;
            // A start point and two cubic pieces of three points each, the last point equal to the
            // first so that the curve closes. For x = 10, y = 20 it starts and ends at (12, 21)
            // and passes through (10, 21).
            ellipse->PathPoints = {
                {x + 2 * r, y + r}, {x + 2 * r, y + 2 * r}, {x, y + 2 * r}, {x, y + r}, {x, y},
                {x + 2 * r, y},     {x + 2 * r, y + r}};
            ellipse->PathTypes.assign(7, kPtBezierTo);
            ellipse->Filled = uni(0, 1);
            shape = std::move(ellipse);
        }
        // Lines keep the width drawn for them above; everything else, groups and pictures too,
        // gets 1.
        shape->PenWidth = shape->Kind == skLine ? shape->PenWidth : 1;
        // Both draws stay inside the grid, so every shape added to the draft is bound to a real
        // cell. Group members keep the binding they were made with.
        shape->Row = uni(0, kRows - 1);
        shape->Col = uni(0, kCols - 1);
        shape->ChannelMode = std::uint8_t(uni(1, 7));
        draft.Add(std::move(shape));
        ++made;
    }
    return draft;
}

// Nothing here is random, so the same frame count gives the same scene. The shapes sit in rows
// from top to bottom, which makes a wrong pixel easy to trace to its kind.
SceneDraft EveryKindScene(int frame_count) {
    constexpr int kRows = 3, kCols = 5;
    SceneDraft draft(frame_count, kRows, kCols);
    // Spans 160 by 96 pixels, the size of `wall` below; change one and the background no longer
    // fits the scene.
    const TRect rect{-8, 4, 152, 100};
    draft.header.SceneRect = rect;
    // Cells whose indices add up to a multiple of 4 are dark, so the dark ones move from frame to
    // frame: (0, 1, 3) is dark, and in the next frame (1, 1, 2). The casts wrap large frame
    // numbers round instead of failing.
    for (int f = 0; f < frame_count; ++f)
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                draft.frames.At(f, r, c) =
                    (f + r + c) % 4 == 0
                        ? 0
                        : MakeColor(std::uint8_t(40 * f + 17 * c), std::uint8_t(90 + 50 * r),
                                    std::uint8_t(255 - 30 * c - 7 * f));
    QImage wall(160, 96, QImage::Format_RGB32);
    for (int y = 0; y < wall.height(); ++y)
        for (int x = 0; x < wall.width(); ++x) wall.setPixel(x, y, qRgb(x, y * 2, 60));
    draft.Add(Picture(rect.Left, rect.Top, wall));
    // Cell-bound pictures over pieces of the ground; the second has a transparent colour.
    draft.Add(Picture(0, 8, Solid(10, 6, 0xFF8000), 0, 0));
    // The border is in the colour made transparent below; only the 6 x 4 block in the middle has
    // another one.
    QImage keyed = Solid(12, 8, 0x00FFFF);
    for (int y = 2; y < 6; ++y)
        for (int x = 3; x < 9; ++x) keyed.setPixel(x, y, qRgb(0, 0, 0xFF));
    // Add returns a reference to the shape the draft now owns, so it can still be changed here.
    // The casts below rely on Picture making a TMetaBitmap.
    auto& see_through = draft.Add(Picture(14, 8, keyed, 0, 1));
    static_cast<TMetaBitmap&>(see_through).Picture.SetTransparentColor(0x00FFFF);
    static_cast<TMetaBitmap&>(see_through).Picture.SetTransparent(true);
    // Rectangles in every channel mode, and one bound to a row beyond the grid.
    for (int mode = 0; mode <= 9; ++mode) {
        // Boxes 12 wide at steps of 14 leave gaps of 2; mode 9 ends at 138, just before the box at
        // 140. Modes 2, 5 and 8 are the unfilled ones.
        auto& box =
            draft.Add(Box(mode * 14, 20, mode * 14 + 12, 30, 0x336699, mode % kRows, mode % kCols));
        box.ChannelMode = std::uint8_t(mode);
        box.Filled = mode % 3 != 2;
    }
    draft.Add(Box(140, 20, 150, 30, 0x00FF00, kRows + 4, 0));
    draft.Add(Line({0, 34}, {60, 38}, 1, 0xFFFFFF, 1, 2));
    draft.Add(Line({70, 34}, {120, 44}, 3, 0x0000FF, 2, 3));
    draft.Add(Line({124, 36}, {150, 36}, 2, 0x808080));  // unbound: its own colour
    // Odd k gives a star and even k a polygon, while k below 2 is filled, so each class appears
    // once filled and once as an outline, with 5 to 8 vertices.
    for (int k = 0; k < 4; ++k) {
        std::unique_ptr<TGeneratedShape> g;
        if (k % 2)
            g = std::make_unique<TPolyStar>(nullptr);
        else
            g = std::make_unique<TPolygon>(nullptr);
        g->Generator.Width = g->Generator.Height = 14;
        g->Generator.SetVertexCount(5 + k);
        g->Generator.SetLeft(k * 20);
        g->Generator.SetTop(48);
        g->Generator.Regenerate();
        g->Filled = k < 2;
        g->Row = k % kRows;
        g->Col = (k + 1) % kCols;
        draft.Add(std::move(g));
    }
    for (int filled = 0; filled < 2; ++filled) {
        auto bezier = std::make_unique<TPolyBezier>(nullptr);
        // The curves start at 84 and 120 and are 30 wide, so they do not overlap. The filled one
        // also has the wider pen.
        const int x = 84 + filled * 36;
        bezier->Outline.SetFinePoints({{x * 100, 6000},
                                       {x * 100 + 1050, 4650},
                                       {x * 100 + 2080, 7220},
                                       {x * 100 + 3000, 6000}});
        bezier->Filled = std::uint8_t(filled);
        bezier->PenWidth = 1 + filled;
        bezier->Row = 1;
        bezier->Col = 4 - filled;
        draft.Add(std::move(bezier));
    }
    // Paths walked by their point types, and an ellipse's Bezier chain.
    const std::vector<TPoint> round = {{4, 70}, {16, 70}, {20, 74}, {20, 84}, {4, 84}};
    const std::vector<std::uint8_t> round_types = {kPtMoveTo, kPtLineTo, kPtLineTo, kPtLineTo,
                                                   std::uint8_t(kPtLineTo | kPtCloseFigure)};
    // Two arcs, then two round rectangles, the second of each pair filled. The outline is 16 wide
    // and moves by 22, so all four stay apart.
    for (int k = 0; k < 4; ++k) {
        std::unique_ptr<TPathShape> path;
        if (k < 2)
            path = std::make_unique<TArc>(nullptr);
        else
            path = std::make_unique<TRoundRect>(nullptr);
        for (TPoint q : round) path->PathPoints.push_back({q.X + k * 22, q.Y});
        path->PathTypes.Assign(round_types);
        path->Filled = std::uint8_t(k % 2);
        path->Row = k % kRows;
        path->Col = 2;
        draft.Add(std::move(path));
    }
    for (int filled = 0; filled < 2; ++filled) {
        auto ellipse = std::make_unique<TEllipse>(nullptr);
        // Same seven-point chain as in ManySmallShapes, here 12 pixels across; the second starts
        // at 108, 4 pixels after the first ends.
        const int x = 92 + filled * 16, y = 70, r = 6;
        ellipse->PathPoints = {
            {x + 2 * r, y + r}, {x + 2 * r, y + 2 * r}, {x, y + 2 * r}, {x, y + r}, {x, y},
            {x + 2 * r, y},     {x + 2 * r, y + r}};
        ellipse->PathTypes.assign(7, kPtBezierTo);
        ellipse->Filled = std::uint8_t(filled);
        ellipse->Row = 2;
        ellipse->Col = filled;
        draft.Add(std::move(ellipse));
    }
    // Text as an outline and as a region, from a path rather than a font.
    for (int filled = 0; filled < 2; ++filled) {
        // With no font involved, the shape does not depend on what is installed on the machine.
        QPainterPath path;
        path.addEllipse(QRectF(124 + filled * 14, 70, 12, 16));
        path.addRect(QRectF(127 + filled * 14, 74, 5, 6));
        std::unique_ptr<TFontGraphic> text = FontGraphicFromPath(nullptr, path);
        text->Filled = std::uint8_t(filled);
        text->Row = 0;
        text->Col = 3 + filled;
        draft.Add(std::move(text));
    }
    // A group holding a group: the inner members, a transparent picture among them, are drawn
    // in their own colours wherever the group is bound.
    auto inner = std::make_unique<TMetaGroup>(nullptr);
    inner->AddChild(Line({40, 90}, {70, 90}, 1, 0xFF00FF));
    auto inner_picture = Picture(72, 86, keyed);
    // Transparency has to be set before the picture is moved into the group, as inner_picture is
    // empty afterwards.
    static_cast<TMetaBitmap&>(*inner_picture).Picture.SetTransparentColor(0x00FFFF);
    static_cast<TMetaBitmap&>(*inner_picture).Picture.SetTransparent(true);
    inner->AddChild(std::move(inner_picture));
    auto outer = std::make_unique<TMetaGroup>(nullptr);
    outer->AddChild(Box(90, 88, 100, 94, 0x123456, 1, 1));
    outer->AddChild(std::move(inner));
    outer->Row = 2;
    outer->Col = 2;
    draft.Add(std::move(outer));
    return draft;
}

}  // namespace np::test
