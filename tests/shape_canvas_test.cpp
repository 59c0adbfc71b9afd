// The canvas around the shapes: targets, clipping, regions, pictures, BMP files and text
// geometry made from paths.
#include <gtest/gtest.h>

#include <QPainterPath>

#include "core/byte_writer.h"
#include "core/errors.h"
#include "shapes/bmp_codec.h"
#include "shapes/canvas.h"
#include "shapes/line_raster.h"
#include "shapes/picture.h"
#include "shapes/region.h"
#include "shapes/text_outline.h"
#include "support/shape_fixtures.h"

namespace np {
namespace {

using test::Surface;
using Bytes = std::vector<std::uint8_t>;

// Pen, brush and pen position belong to the canvas, not to the image. After SetImage the next
// LineTo starts at (8, 10), where the line on the first image ended, and paints only the second
// image, so (15, 10) stays black in the first.
TEST(Canvas, StateCarriesOverToANewImage) {
    QImage first(20, 20, QImage::Format_RGB32), second(30, 30, QImage::Format_RGB32);
    first.fill(Qt::black);
    second.fill(Qt::black);
    TCanvas canvas(&first);
    canvas.SetPenColor(0x00FFFF);
    canvas.SetPenWidth(3);
    canvas.SetBrushStyle(TBrushStyle::Clear);
    canvas.MoveTo({2, 10});
    canvas.LineTo({8, 10});
    canvas.SetImage(&second);
    canvas.LineTo({25, 10});
    EXPECT_EQ(FromArgb(first.pixel(5, 10)), 0x00FFFFu);
    EXPECT_EQ(FromArgb(first.pixel(15, 10)), 0u);
    EXPECT_EQ(FromArgb(second.pixel(15, 11)), 0x00FFFFu);  // three pixels wide
    EXPECT_EQ(canvas.BrushStyle(), TBrushStyle::Clear);

    // Replaced through the canvas, the image may change size; drawing reaches the new pixels.
    QImage smaller(10, 10, QImage::Format_RGB32);
    smaller.fill(Qt::black);
    // ReplaceImage writes into the image the canvas already targets, here `second`, which shrinks
    // from 30 x 30 to 10 x 10. Pen colour and width last through this as well, so the line below
    // needs no new settings.
    canvas.ReplaceImage(smaller);
    canvas.MoveTo({0, 5});
    canvas.LineTo({9, 5});
    EXPECT_EQ(second.size(), QSize(10, 10));
    EXPECT_EQ(FromArgb(second.pixel(4, 5)), 0x00FFFFu);
    EXPECT_EQ(FromArgb(smaller.pixel(4, 5)), 0u);  // the given image was copied, not painted
}

// A canvas has no pixels either when it was never given an image or when its image is null. LineTo
// must still advance the position in both cases, while Polygon and FillRect leave it at (5, 6).
TEST(Canvas, WithoutAnImageOnlyThePositionMoves) {
    TCanvas canvas;
    canvas.MoveTo({1, 2});
    canvas.LineTo({5, 6});
    canvas.Polygon(TPoints{{0, 0}, {5, 0}, {5, 5}});
    canvas.FillRect({0, 0, 10, 10});
    EXPECT_EQ(canvas.PenPos(), (TPoint{5, 6}));
    QImage null_image;
    canvas.SetImage(&null_image);
    canvas.LineTo({7, 7});
    EXPECT_EQ(canvas.PenPos(), (TPoint{7, 7}));
}

// Right and bottom edges are not painted: {2, 3, 6, 5} covers columns 2 to 5 and rows 3 to 4,
// which makes 8 pixels. {-5, -5, 2, 2} keeps only its 2 x 2 corner inside the image. The rectangle
// over the whole integer range is 4294967295 wide, more than 32 bits with a sign can hold, so
// clipping must come before any width is taken. Empty and reversed rectangles paint nothing.
TEST(Canvas, FillRectIsClippedAndExclusive) {
    struct Case {
        TRect rect;
        int painted;
    } cases[] = {
        {{2, 3, 6, 5}, 8},
        {{-5, -5, 2, 2}, 4},
        {{38, 38, 2147483647, 2147483647}, 4},
        {{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}, 1600},
        {{5, 5, 5, 9}, 0},
        {{9, 9, 5, 5}, 0},
        {{40, 0, 50, 10}, 0},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh surface, or pixels painted by an earlier rectangle would be
        // counted again.
        Surface s;
        s.canvas.SetBrushColor(0x00FF00);
        s.canvas.FillRect(c.rect);
        EXPECT_EQ(s.Count(0x00FF00), c.painted) << c.rect.Left << "," << c.rect.Top;
    }
    Surface clear;
    clear.canvas.SetBrushStyle(TBrushStyle::Clear);
    clear.canvas.FillRect({0, 0, 40, 40});
    EXPECT_EQ(clear.Painted(), 0);
}

// --- one-pixel lines ------------------------------------------------------------------------

// The pixels a canvas of the surface's size lights for one line, in the order visited.
std::vector<TPoint> LinePixels(TPoint a, TPoint b, int w = 40, int h = 40) {
    std::vector<TPoint> lit;
    // The callback appends each pixel as it is visited, so the result keeps the order and would
    // keep a repeated pixel too. No pen or surface takes part, which lets the tests below compare
    // the raster alone.
    ForEachLinePixel(a, b, w, h, [&lit](std::int32_t x, std::int32_t y) { lit.push_back({x, y}); });
    return lit;
}

// Each step is tested twice: as drawn by a canvas, then as the list the raster visits. The list
// shows order and exact position, which the painted surface can't.
TEST(ThinLines, LightTheirStartNeverTheirEndInEveryDirection) {
    const TPoint from{20, 20};
    // The four axes, both diagonals both ways, and a shallow and a steep line in each quadrant
    // (the eight octants), some with halfway points (odd over even) and some without.
    const TPoint steps[] = {{9, 0},   {-9, 0},  {0, 9},  {0, -9},  {7, 7},   {-7, -7},  {7, -7},
                            {-7, 7},  {8, 3},   {3, 8},  {-8, 3},  {-3, 8},  {8, -3},   {3, -8},
                            {-8, -3}, {-3, -8}, {10, 5}, {-10, 5}, {5, -10}, {-5, -10}, {1, 1}};
    for (const TPoint& d : steps) {
        const TPoint to{from.X + d.X, from.Y + d.Y};
        SCOPED_TRACE(testing::Message() << "to " << to.X << "," << to.Y);
        Surface s;
        s.canvas.SetPenColor(0xFFFFFF);
        s.canvas.MoveTo(from);
        s.canvas.LineTo(to);
        EXPECT_EQ(s.At(from.X, from.Y), 0xFFFFFFu);
        EXPECT_EQ(s.At(to.X, to.Y), 0u);
        // The longer axis sets the count. A step of (8, 3) lights 8 pixels, since of the 9 columns
        // from 20 to 28 the last belongs to the end point and is left out.
        EXPECT_EQ(s.Painted(), std::max(std::abs(d.X), std::abs(d.Y)));
        // The position moves to the end even though that pixel stays dark. The next LineTo then
        // lights it as its own start, so joined lines have no gap.
        EXPECT_EQ(s.canvas.PenPos(), to);

        // One pixel per step of the longer axis, each the nearest to the true line, and the
        // same pixels in between whichever end the line starts from.
        const std::vector<TPoint> there = LinePixels(from, to), back = LinePixels(to, from);
        // On a diagonal both axes are equally long, and either could lead; the comparison settles
        // on x.
        const bool x_major = std::abs(d.X) >= std::abs(d.Y);
        for (std::size_t i = 0; i < there.size(); ++i) {
            const TPoint p = there[i];
            // The list has as many entries as the longer axis has steps, so t is the share of the
            // line covered. For the step (8, 3) at i = 3, t is 3/8, the true y is 20 + 1.125 =
            // 21.125, and the pixel at 21 is off by 0.125.
            const double t = double(i) / double(there.size());
            const double minor = x_major ? from.Y + t * d.Y : from.X + t * d.X;
            // A distance of exactly 0.5 passes on either side here; which side is right is settled
            // by the halfway test below.
            EXPECT_LE(std::abs((x_major ? p.Y : p.X) - minor), 0.5) << p.X << "," << p.Y;
            EXPECT_EQ(x_major ? p.X : p.Y,
                      (x_major ? from.X : from.Y) +
                          int(i) * (x_major ? (d.X > 0 ? 1 : -1) : (d.Y > 0 ? 1 : -1)));
        }
        // Each list holds its own start and lacks its end, so the two differ by one pixel at each
        // end. Dropping the start from both leaves the pixels strictly between the points. None of
        // the steps is (0, 0), so there is always a first entry to drop.
        std::vector<TPoint> inner_there(there.begin() + 1, there.end());
        // Read backwards, the list's last entry is its starting pixel, which rend() - 1 leaves
        // out. For the step (1, 1) both inner lists are empty.
        std::vector<TPoint> inner_back(back.rbegin(), back.rend() - 1);
        EXPECT_EQ(inner_there, inner_back);
    }
    // A line to its own start lights nothing.
    Surface s;
    s.canvas.MoveTo({5, 5});
    s.canvas.SetPenColor(0xFFFFFF);
    s.canvas.LineTo({5, 5});
    EXPECT_EQ(s.Painted(), 0);
}

// Ties go by coordinate and not by direction of travel. This is what makes a line light the same
// inner pixels from either end: rounding towards the start, say, would choose (21, 21) instead of
// (21, 20) on the way back.
TEST(ThinLines, HalfwayPixelsGoToTheSmallerCoordinate) {
    // (20, 20) to (24, 22) passes (21, 20.5) and (23, 21.5).
    EXPECT_EQ(LinePixels({20, 20}, {24, 22}),
              (std::vector<TPoint>{{20, 20}, {21, 20}, {22, 21}, {23, 21}}));
    EXPECT_EQ(LinePixels({24, 22}, {20, 20}),
              (std::vector<TPoint>{{24, 22}, {23, 21}, {22, 21}, {21, 20}}));
    // The same rule with y as the longer axis: at y = 21 the true x is 20.5 and becomes 20, at y =
    // 23 it is 21.5 and becomes 21.
    EXPECT_EQ(LinePixels({20, 20}, {22, 24}),
              (std::vector<TPoint>{{20, 20}, {20, 21}, {21, 22}, {21, 23}}));
}

// Clipping must skip the invisible part without walking it and without shifting the visible part.
// A line restarted at a rounded point on the image edge could take other halfway decisions than
// the whole line does.
TEST(ThinLines, OnlyVisiblePixelsAreVisitedAndTheyLieOnTheWholeLine) {
    // The smallest value is written as a subtraction because 2147483648 doesn't fit an int
    // literal.
    const std::int32_t big = 2147483647, small = -2147483647 - 1;
    // Far ends: only the pixels inside the 40 x 40 image, and the same ones a shorter line
    // along the same course lights.
    EXPECT_EQ(LinePixels({small, 20}, {big, 20}).size(), 40u);
    EXPECT_EQ(LinePixels({big, 20}, {small, 20}).size(), 40u);
    EXPECT_EQ(LinePixels({-1000, -1000}, {1000, 1000}), LinePixels({0, 0}, {40, 40}));
    // Both lines run along x - y = 20 and start outside the image. They enter at (20, 0) and leave
    // after (39, 19), so 20 pixels are expected from each.
    EXPECT_EQ(LinePixels({-980, -1000}, {1020, 1000}), LinePixels({0, -20}, {40, 20}));
    EXPECT_EQ(LinePixels({small, small}, {big, big}).size(), 40u);
    // y only runs from 50 to 60 here, below the last row 39, so no pixel is visible although x
    // crosses the whole image.
    EXPECT_TRUE(LinePixels({small, 50}, {big, 60}).empty());
    EXPECT_TRUE(LinePixels({0, 0}, {10, 10}, 0, 0).empty());
    // A line starting on the last column lights it, one ending there does not.
    EXPECT_EQ(LinePixels({39, 5}, {45, 5}), (std::vector<TPoint>{{39, 5}}));
    EXPECT_TRUE(LinePixels({45, 5}, {39, 5}).size() == 0u);
}

// A segment lights its start and not its end, so a vertex is lit only if some segment leaves it.
// Closed figures therefore light all corners, while an open polyline or curve leaves its last
// point dark. Each route lists in `lit` and `dark` the vertices this rule decides.
TEST(ThinLines, EveryRouteThatStrokesLightsStartsAndClosingVertices) {
    constexpr TColor pen = 0xFFFFFF;
    // A triangle run against the clock: every edge goes left or up somewhere.
    const TPoints triangle = {{30, 30}, {30, 5}, {5, 30}, {30, 30}};
    // A Bezier chain that leaves its start going left and up, ending far from it.
    const TPoints chain = {{30, 30}, {20, 30}, {10, 20}, {10, 10}};

    // The lambdas capture nothing and so convert to plain function pointers. That is why the
    // canvas and both point lists are passed in, even to routes that use only one of them.
    struct Route {
        const char* name;
        void (*draw)(TCanvas&, const TPoints&, const TPoints&);
        std::vector<TPoint> lit, dark;
    } routes[] = {
        {"line-to",
         [](TCanvas& c, const TPoints& t, const TPoints&) {
             // The list repeats its start as a fourth point, so the third LineTo runs from (5, 30)
             // back to (30, 30) and lights (5, 30). The polyline route takes only three points and
             // leaves that pixel dark.
             c.MoveTo(t[0]);
             for (std::size_t i = 1; i < t.size(); ++i) c.LineTo(t[i]);
         },
         {{30, 30}, {30, 5}, {5, 30}},
         {}},
        {"polyline",
         [](TCanvas& c, const TPoints& t, const TPoints&) { c.Polyline(std::span(t).first(3)); },
         {{30, 30}, {30, 5}},
         {{5, 30}}},
        {"polygon",
         [](TCanvas& c, const TPoints& t, const TPoints&) { c.Polygon(std::span(t).first(3)); },
         {{30, 30}, {30, 5}, {5, 30}},
         {}},
        {"polygon in a path",
         [](TCanvas& c, const TPoints& t, const TPoints&) {
             // This route passes all four points, including the repeated start, where the plain
             // polygon above passes three. Both must light the same corners.
             TPathBracket path(c);
             c.Polygon(t);
             path.Paint();
         },
         {{30, 30}, {30, 5}, {5, 30}},
         {}},
        {"open figure in a path",
         [](TCanvas& c, const TPoints& t, const TPoints&) {
             TPathBracket path(c);
             c.MoveTo(t[0]);
             c.LineTo(t[1]);
             c.LineTo(t[2]);  // closed by the stroke
             path.Paint();
         },
         {{30, 30}, {30, 5}, {5, 30}},
         {}},
        {"poly-bezier",
         [](TCanvas& c, const TPoints&, const TPoints& b) { c.PolyBezier(b); },
         {{30, 30}},
         {{10, 10}}},
        {"bezier-to",
         [](TCanvas& c, const TPoints&, const TPoints& b) {
             c.MoveTo(b[0]);
             c.BezierTo(b[1], b[2], b[3]);
         },
         {{30, 30}},
         {{10, 10}}},
        {"poly-bezier in a path",
         [](TCanvas& c, const TPoints&, const TPoints& b) {
             // In a path the figure is closed when stroked, so a closing edge leaves (10, 10) and
             // lights it. The same chain drawn directly ends there and leaves it dark.
             TPathBracket path(c);
             c.PolyBezier(b);
             path.Paint();
         },
         {{30, 30}, {10, 10}},
         {}},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        Surface s;
        s.canvas.SetPenColor(pen);
        // With a clear brush only the pen can light a pixel, so a corner can't pass the check
        // merely by lying inside a filled figure.
        s.canvas.SetBrushStyle(TBrushStyle::Clear);
        r.draw(s.canvas, triangle, chain);
        for (const TPoint& p : r.lit) EXPECT_EQ(s.At(p.X, p.Y), pen) << p.X << "," << p.Y;
        for (const TPoint& p : r.dark) EXPECT_EQ(s.At(p.X, p.Y), 0u) << p.X << "," << p.Y;
        EXPECT_GT(s.Painted(), 0);
    }
}

TEST(ThinLines, EveryPixelFormatGetsTheSamePixels) {
    // Lines are written straight into 32-bit images and through the painter into others.
    const TPoints star = {{20, 2}, {26, 36}, {3, 14}, {37, 14}, {14, 36}};
    // The first format in the list, RGB32, supplies the reference; the null check makes the other
    // formats compare against it.
    QImage reference;
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                  QImage::Format_RGB888, QImage::Format_RGB16}) {
        SCOPED_TRACE(int(format));
        QImage image(40, 40, format);
        image.fill(Qt::black);
        TCanvas canvas(&image);
        // Pure green on black has channels of 0 and 255 only, and these come back unchanged from
        // 16-bit pixels. A middle shade would be rounded there and make the comparison fail for a
        // reason other than the lines.
        canvas.SetPenColor(0x00FF00);
        canvas.SetBrushStyle(TBrushStyle::Clear);
        canvas.Polygon(star);
        canvas.Release();
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        if (reference.isNull()) reference = rgb;
        EXPECT_EQ(rgb, reference);
        // The star's first vertex must be lit, or four equally empty images would also pass the
        // comparison.
        EXPECT_EQ(rgb.pixel(20, 2), qRgb(0, 255, 0));
    }
}

// Three surfaces get the same triangle: one filled without a pen, one through a path, one as a
// polygon. Comparing each pixel with the fill alone separates what the outline covers from what
// the fill itself changed.
TEST(ThinLines, FilledFiguresKeepTheirFillAndShowNoNotchAtACorner) {
    // The same triangle filled through a path and as a polygon: the fill is that of a clear
    // pen, and the outline covers every pixel of the figure's edge the fill leaves out.
    const TPoints triangle = {{30, 30}, {30, 5}, {5, 30}};
    Surface fill_only, path, polygon;
    for (Surface* s : {&fill_only, &path, &polygon}) {
        s->canvas.SetPenColor(0xFFFFFF);
        s->canvas.SetBrushColor(0x00FF00);
    }
    // A clear pen leaves the fill alone, which is the measure for both other surfaces.
    fill_only.canvas.SetPenStyle(TPenStyle::Clear);
    fill_only.canvas.Polygon(triangle);
    polygon.canvas.Polygon(triangle);
    {
        TPathBracket bracket(path.canvas);
        path.canvas.MoveTo(triangle[0]);
        path.canvas.LineTo(triangle[1]);
        path.canvas.LineTo(triangle[2]);
        bracket.Paint();
    }
    for (Surface* s : {&path, &polygon}) {
        for (const TPoint& p : triangle) EXPECT_EQ(s->At(p.X, p.Y), 0xFFFFFFu);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // Green with the outline must be green without it, so the fill has not grown.
                // Green without the outline must not be ground with it, so the fill has not
                // shrunk; such a pixel may be green or covered by the white pen.
                const TColor alone = fill_only.At(x, y), both = s->At(x, y);
                // The fill neither grows nor shrinks; the outline only covers some of it.
                if (both == 0x00FF00u) {
                    EXPECT_EQ(alone, 0x00FF00u) << x << "," << y;
                }
                if (alone == 0x00FF00u) {
                    EXPECT_NE(both, 0u) << x << "," << y;
                }
                // No ground left on or inside the triangle's edges.
                if (y >= 5 && y <= 30 && x >= 35 - y && x <= 30) {
                    // The slanted edge from (30, 5) to (5, 30) follows x + y = 35. In row 10 this
                    // checks x from 25 to 30, with the edge pixels included.
                    EXPECT_NE(both, 0u);
                }
            }
    }
    // The legs are 25 long, giving an area of about 312 pixels. Requiring more than 200 proves
    // that a fill took place, because the tests for green above would hold just as well for a
    // surface without any.
    EXPECT_GT(fill_only.Count(0x00FF00), 200);
    EXPECT_EQ(path.image, polygon.image);
}

// --- wide pens -------------------------------------------------------------------------------

// The lit pixels' bounds and whether the set is symmetric about (cx, cy) in x and in y.
struct Spread {
    // The bounds start inverted so that the first lit pixel sets all four. If nothing is lit they
    // stay that way, with right and bottom at -1, and can't match a real spread.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    // Both flags begin true and are only ever cleared, by a lit pixel whose mirror image is not
    // lit.
    bool mirror_x = true, mirror_y = true;
    friend bool operator==(const Spread&, const Spread&) = default;
    // GoogleTest finds this operator and prints both spreads in words when a comparison fails.
    friend std::ostream& operator<<(std::ostream& out, const Spread& s) {
        return out << "x " << s.left << ".." << s.right << " y " << s.top << ".." << s.bottom
                   << (s.mirror_x ? " mirrored in x" : "") << (s.mirror_y ? " mirrored in y" : "");
    }
};
Spread SpreadOf(const Surface& s, int cx, int cy) {
    Spread out;
    const int w = s.image.width(), h = s.image.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Any colour other than the ground counts as lit, so the result doesn't depend on the
            // pen colour.
            if (s.At(x, y) == s.ground) continue;
            out.left = std::min(out.left, x);
            out.right = std::max(out.right, x);
            out.top = std::min(out.top, y);
            out.bottom = std::max(out.bottom, y);
            // Mirroring about the centre takes x to 2 * cx - x: about 20, column 8 pairs with
            // column 32. A partner outside the image counts as missing, and that is tested before
            // At so no pixel outside is read.
            const int mx = 2 * cx - x, my = 2 * cy - y;
            if (mx < 0 || mx >= w || s.At(mx, y) == s.ground) out.mirror_x = false;
            if (my < 0 || my >= h || s.At(x, my) == s.ground) out.mirror_y = false;
        }
    return out;
}

// One-pixel lines leave their end dark, but a wide line covers both ends alike. Drawing it
// backwards must therefore give the same bounds: columns 10 - 2 to 30 + 2 and rows 20 - 2 to 20 +
// 2.
TEST(WidePens, AreCentredOnThePixelsOfTheirPoints) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        Surface s;
        s.canvas.SetPenColor(0xFFFFFF);
        s.canvas.SetPenWidth(5);
        s.canvas.MoveTo(reversed ? TPoint{30, 20} : TPoint{10, 20});
        s.canvas.LineTo(reversed ? TPoint{10, 20} : TPoint{30, 20});
        // Round caps reach two pixels past both ends; the band is two pixels each side.
        EXPECT_EQ(SpreadOf(s, 20, 20), (Spread{8, 18, 32, 22, true, true}));
        EXPECT_EQ(s.At(8, 18), 0u);  // the cap is round
    }
}

TEST(WidePens, OutlinesAreSymmetricWithRoundJoinsAtEveryCorner) {
    // The same square by every wide-stroking route; the closing corner included.
    const TPoints square = {{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}};
    // The routes differ in how the outline gets closed: a repeated start, an implied closing edge,
    // a path, or a fourth LineTo back to the first corner. All of them must leave the same image.
    struct Route {
        const char* name;
        void (*draw)(TCanvas&, const TPoints&);
    } routes[] = {
        {"polygon", [](TCanvas& c, const TPoints& q) { c.Polygon(q); }},
        {"polygon without the repeated start",
         [](TCanvas& c, const TPoints& q) { c.Polygon(std::span(q).first(4)); }},
        {"stroked path",
         [](TCanvas& c, const TPoints& q) {
             TPathBracket path(c);
             c.Polygon(q);
             path.Paint();
         }},
        {"line-to",
         [](TCanvas& c, const TPoints& q) {
             c.MoveTo(q[0]);
             for (std::size_t i = 1; i < q.size(); ++i) c.LineTo(q[i]);
         }},
    };
    QImage first;
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        Surface s;
        s.canvas.SetPenColor(0xFFFFFF);
        s.canvas.SetPenWidth(5);
        s.canvas.SetBrushStyle(TBrushStyle::Clear);
        r.draw(s.canvas, square);
        // The square's lines at 10 and 30 grow by two pixels outwards, to 8 and 32. Mirroring
        // catches a closing corner left without its join, as the pixels lit at the other corners
        // would have no partner there.
        EXPECT_EQ(SpreadOf(s, 20, 20), (Spread{8, 8, 32, 32, true, true}));
        // These are the corners of the bounding box. A pointed join would light them; a round one
        // reaches the sides of the box but not its corners.
        for (const TPoint& corner : {TPoint{8, 8}, TPoint{32, 8}, TPoint{32, 32}, TPoint{8, 32}})
            EXPECT_EQ(s.At(corner.X, corner.Y), 0u) << corner.X << "," << corner.Y;
        EXPECT_EQ(s.At(20, 20), 0u);
        if (first.isNull()) first = s.image;
        EXPECT_EQ(s.image, first);
    }
}

TEST(Canvas, FarCoordinatesDrawWithoutFault) {
    const std::int32_t big = 2147483647, small = -2147483647 - 1;
    Surface s;
    s.canvas.SetPenColor(0xFFFFFF);
    // The widths cover the one-pixel raster, an ordinary wide pen and a pen far wider than the
    // surface. Differences between the coordinates exceed 32 bits in every call, and the line in
    // row 20 does cross the image.
    for (std::int32_t width : {1, 7, 100000}) {
        s.canvas.SetPenWidth(width);
        s.canvas.MoveTo({small, 20});
        s.canvas.LineTo({big, 20});
        s.canvas.Polygon(TPoints{{small, small}, {big, small}, {big, big}, {small, big}});
        s.canvas.PolyBezier(TPoints{{small, small}, {big, small}, {small, big}, {big, big}});
    }
    EXPECT_EQ(s.At(20, 20), 0xFFFFFFu);
}

TEST(Region, DataBlocksAreCheckedAndRectsUnited) {
    std::vector<TRect> rects{{0, 0, 4, 4}, {2, 2, 6, 6}, {5, 5, 5, 9}};  // the last is empty
    Bytes data = TRegion::MakeRegionData(rects);
    // The block is a 32-byte header followed by 16 bytes for each rectangle. The empty one is
    // still written, which gives 80 bytes, and is dropped only when the block is read back.
    ASSERT_EQ(data.size(), 32u + 3 * 16);
    auto region = TRegion::FromRegionData(data);
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(region->Rects().size(), 2u);
    Surface s;
    s.canvas.SetBrushColor(0x0000FF);
    // The region keeps its two overlapping rectangles as they are. Their common part, (2, 2) to
    // (4, 4), is 4 pixels and must count once, so 28 are painted and not 32.
    s.canvas.PaintRegion(*region);
    EXPECT_EQ(s.Count(0x0000FF), 16 + 16 - 4);

    // One byte less than a header, so not even the rectangle count can be relied on.
    Bytes short_header(data.begin(), data.begin() + 31);
    Bytes wrong_size = data;
    // The first header field gives the header's own size. Changing it to 40 must be refused,
    // although all the rectangles are still present.
    wrong_size[0] = 40;
    Bytes missing_rect(data.begin(), data.end() - 1);
    for (const Bytes& bad : {short_header, wrong_size, missing_rect})
        EXPECT_FALSE(TRegion::FromRegionData(bad).has_value());

    TRegion far = *TRegion::FromRegionData(
        TRegion::MakeRegionData(std::vector<TRect>{{0, 0, 1, 1}, {2147483600, 0, 2147483640, 1}}));
    // The second rectangle's right edge would become 2147483740, past the largest 32-bit value
    // 2147483647. The first could move without trouble, so its unchanged position shows that all
    // rectangles are checked before one is altered.
    EXPECT_THROW(far.Offset(100, 0), IntegerOverflowError);
    EXPECT_EQ(far.Rects()[0].Left, 0);  // nothing moved
}

// One picture object serves both rounds. A masked copy kept from the first key colour or from the
// earlier flag would show up as a wrong pixel in a later draw.
TEST(Picture, TransparencyFollowsColourAndFlagChanges) {
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, ToArgb(0x112233));
    image.setPixel(1, 0, ToArgb(0x445566));
    TPicture picture;
    picture.SetImage(image);
    for (TColor key : {0x112233u, 0x445566u}) {
        // The ground differs from both picture colours. Drawing at x = 1 puts the two pixels in
        // columns 1 and 2, and the keyed one must let the ground through.
        Surface s(4, 1, 0x000080);
        picture.SetTransparentColor(key);
        picture.SetTransparent(true);
        s.canvas.DrawPicture(1, 0, picture);
        EXPECT_EQ(s.At(1, 0), key == 0x112233u ? 0x000080u : 0x112233u);
        EXPECT_EQ(s.At(2, 0), key == 0x445566u ? 0x000080u : 0x445566u);
        // The opaque draw goes over the same place and must bring the keyed pixel back, which also
        // proves that drawing transparently left the picture's own image intact.
        picture.SetTransparent(false);
        s.canvas.DrawPicture(1, 0, picture);
        EXPECT_EQ(s.At(1, 0), 0x112233u);
        EXPECT_EQ(s.At(2, 0), 0x445566u);
    }
}

TEST(Canvas, StretchDrawScalesToTheRectangle) {
    QImage piece(2, 2, QImage::Format_RGB32);
    piece.fill(ToArgb(0x00FF00));
    piece.setPixel(1, 1, ToArgb(0x0000FF));
    Surface s;
    // Each source pixel becomes a 2 x 2 block: three of one colour give 12 pixels and the odd one
    // gives 4. Exact counts also mean that no blended colours appear between the blocks.
    s.canvas.StretchDraw({10, 10, 14, 14}, piece);
    EXPECT_EQ(s.Count(0x00FF00), 12);
    EXPECT_EQ(s.Count(0x0000FF), 4);
    EXPECT_EQ(s.At(13, 13), 0x0000FFu);
    s.canvas.StretchDraw({-2147483647 - 1, 0, 2147483647, 40}, piece);  // no overflow
}

// A BMP file header and BITMAPINFOHEADER for hand-made files.
Bytes BmpHeaders(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression,
                 std::uint32_t palette, std::uint32_t pixel_bytes) {
    ByteWriter out;
    // Pixel data starts after the 14-byte file header, the 40-byte info header and 4 bytes per
    // palette entry; two entries give 62. Only headers are written, so the caller appends palette
    // and pixels, and `pixel_bytes` is merely a claim that the tests for bad files can leave
    // unfulfilled.
    std::uint32_t offset = 14 + 40 + 4 * palette;
    out.WriteU8('B');
    out.WriteU8('M');
    out.WriteU32(offset + pixel_bytes);
    out.WriteU32(0);
    out.WriteU32(offset);
    out.WriteU32(40);
    out.WriteI32(w);
    // A negative height is passed on unchanged and means that rows are stored from the top down.
    out.WriteI32(h);
    out.WriteU16(1);
    out.WriteU16(bits);
    out.WriteU32(compression);
    out.WriteU32(pixel_bytes);
    // The two resolution fields. Leaving them out would put the palette count 8 bytes too early
    // and make the header shorter than the 40 bytes it states.
    out.WriteZeros(8);
    out.WriteU32(palette);
    out.WriteU32(0);
    return out.Take();
}

TEST(Bmp, DecodesWhatItEncodesAndPalettedRunLengthFiles) {
    QImage image(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) image.setPixel(x, y, qRgb(40 * x, 80 * y, 7));
    EXPECT_EQ(DecodeBmp(EncodeBmp(image)), image);

    // 2 x 2, 8 bits, run-length: bottom row two of colour 1, top row colour 0 then 1.
    Bytes rle = BmpHeaders(2, 2, 8, 1, 2, 10);
    ByteWriter palette;
    // Written with the low byte first, this becomes FF 00 00 00, which is full blue in a BMP
    // palette. TColor keeps blue in its high byte, so the decoded pixel is expected as 0xFF0000.
    palette.WriteU32(0x000000FF);  // blue (B, G, R, 0)
    palette.WriteU32(0x0000FF00);  // green
    rle.insert(rle.end(), palette.bytes().begin(), palette.bytes().end());
    // Pairs of count and colour: 2, 1 fills the bottom row with colour 1, and 0, 0 ends the row.
    // Then 1, 0 and 1, 1 set one pixel each in the top row, and 0, 1 ends the image. These are the
    // 10 bytes the header announces.
    for (std::uint8_t b : {2, 1, 0, 0, 1, 0, 1, 1, 0, 1}) rle.push_back(b);
    QImage decoded = DecodeBmp(rle);
    ASSERT_EQ(decoded.size(), QSize(2, 2));
    EXPECT_EQ(FromArgb(decoded.pixel(0, 1)), 0x00FF00u);
    EXPECT_EQ(FromArgb(decoded.pixel(0, 0)), 0xFF0000u);
    EXPECT_EQ(FromArgb(decoded.pixel(1, 0)), 0x00FF00u);
}

// Layouts other writers use: row order, depths, palettes and the old 12-byte info header.
TEST(Bmp, ReadsTheCommonLayouts) {
    struct Case {
        const char* name;
        Bytes file;
        // The two corners differ in both row and column, so a wrong row order changes both
        // expectations. The first two cases show this with equal pixel bytes: only the sign of the
        // height decides which row is on top.
        TColor top_left, bottom_right;
    };
    // The file is taken by value, so the bytes are added to a copy of the headers and the finished
    // copy is returned.
    auto with = [](Bytes file, std::initializer_list<std::uint8_t> tail) {
        file.insert(file.end(), tail);
        return file;
    };
    // 2 x 2 images; pixel rows padded to 4 bytes.
    Case cases[] = {
        {"24-bit bottom-up",
         with(BmpHeaders(2, 2, 24, 0, 0, 16),
              {0, 0, 255, 0, 255, 0, 0, 0, /* bottom: red, green */ 255, 0, 0, 9, 9, 9, 0, 0}),
         0xFF0000, 0x00FF00},
        {"24-bit top-down",
         with(BmpHeaders(2, -2, 24, 0, 0, 16),
              {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 9, 9, 9, 0, 0}),
         0x0000FF, 0x090909},
        {"32-bit",
         with(BmpHeaders(2, 2, 32, 0, 0, 16),
              {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}),
         0x070809, 0x040506},
        {"1-bit with palette",
         with(BmpHeaders(2, 2, 1, 0, 2, 8),
              {0, 0, 0, 0, 255, 255, 255, 0, /* rows */ 0x80, 0, 0, 0, 0xC0, 0, 0, 0}),
         0xFFFFFF, 0x000000},
        {"12-byte info header",
         [] {
             ByteWriter out;
             out.WriteU8('B');
             out.WriteU8('M');
             out.WriteU32(14 + 12 + 16);
             out.WriteU32(0);
             out.WriteU32(14 + 12);
             // A size of 12 instead of 40 marks the old header. Width and height then take 16 bits
             // each, and no compression or palette count follows. The pixels are those of the
             // first case, and so are the expected colours.
             out.WriteU32(12);
             out.WriteU16(2);
             out.WriteU16(2);
             out.WriteU16(1);
             out.WriteU16(24);
             for (std::uint8_t b : {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 9, 9, 9, 0, 0})
                 out.WriteU8(b);
             return out.Take();
         }(),
         0xFF0000, 0x00FF00},
    };
    for (const Case& c : cases) {
        QImage image = DecodeBmp(c.file);
        ASSERT_EQ(image.size(), QSize(2, 2)) << c.name;
        // In the one-bit case the second stored row, 0xC0, is the top one. Its first bit selects
        // colour 1, white; the second bit of 0x80 selects colour 0, black, for the bottom right.
        EXPECT_EQ(FromArgb(image.pixel(0, 0)), c.top_left) << c.name;
        EXPECT_EQ(FromArgb(image.pixel(1, 1)), c.bottom_right) << c.name;
    }
}

TEST(Bmp, EmptyAndBadFiles) {
    // An image without pixels is a valid file and not an error: a null image survives the round
    // trip, and a width of 0 gives a null image even with a height of 7.
    EXPECT_TRUE(DecodeBmp(EncodeBmp(QImage())).isNull());
    EXPECT_TRUE(DecodeBmp(BmpHeaders(0, 7, 24, 0, 0, 0)).isNull());

    Bytes rows_cut = BmpHeaders(4, 4, 24, 0, 0, 48);
    // Four pixels of 3 bytes make 12 per row, so four rows need 48 bytes and 40 leave the last one
    // incomplete.
    rows_cut.resize(rows_cut.size() + 40);
    // At one bit per pixel this claims 2^40 bits, or 2^37 bytes, with no pixel data behind it. The
    // size has to be refused before memory is requested for it.
    Bytes huge = BmpHeaders(1 << 20, 1 << 20, 1, 0, 0, 0);
    // Run-length data may be much shorter than its image, so length alone can't refuse this one:
    // 2^30 pixels are claimed by a file with just an end mark.
    Bytes huge_rle = BmpHeaders(1 << 15, 1 << 15, 8, 1, 0, 2);
    huge_rle.push_back(0);
    huge_rle.push_back(1);
    Bytes short_rle = BmpHeaders(1000, 1000, 8, 1, 0, 4);  // ends at once, claims a million
    for (std::uint8_t b : {0, 0, 0, 1}) short_rle.push_back(b);
    Bytes not_bmp = BmpHeaders(4, 4, 24, 0, 0, 48);
    not_bmp[0] = 'P';
    Bytes bad_bits = BmpHeaders(4, 4, 7, 0, 0, 0);
    Bytes jpeg_inside = BmpHeaders(4, 4, 24, 4, 0, 0);
    Bytes negative_width = BmpHeaders(-4, 4, 24, 0, 0, 64);
    // 64 bytes are more than the 48 that a 4 x 4 image needs, so the refusal must come from the
    // negative width and not from missing data.
    negative_width.resize(negative_width.size() + 64);
    Bytes info_too_big = BmpHeaders(4, 4, 24, 0, 0, 0);
    // Byte 14 is the low byte of the info header's size. It turns 40 into 255, which reaches far
    // beyond the 54 bytes of the file.
    info_too_big[14] = 0xFF;
    for (const Bytes& bad : {rows_cut, huge, huge_rle, short_rle, not_bmp, bad_bits, jpeg_inside,
                             negative_width, info_too_big, Bytes{'B', 'M'}}) {
        // A plain try block is used because the message is examined as well as the type. Another
        // type of exception is not caught here and fails the test.
        try {
            DecodeBmp(bad);
            ADD_FAILURE() << "decoded a bad file of " << bad.size() << " bytes";
        } catch (const CorruptDataError& e) {
            // With 0 as its starting position, rfind can only match at the very beginning, so this
            // asks whether the text starts with the prefix.
            EXPECT_EQ(ErrorText(e, Language::English).rfind("Invalid BMP image: ", 0), 0u)
                << e.what();
        }
    }
}

TEST(Bmp, DecodeCacheSharesEqualFilesOnlyAndRemembersNoFailure) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    const Bytes file = EncodeBmp(image);
    const Bytes same = file;  // equal bytes in another buffer
    Bytes pixel_differs = file;
    // Flipping all bits changes the byte whatever its value was. The header stays valid, so the
    // file decodes, but to a different image.
    pixel_differs[54] ^= 0xFF;  // the first pixel byte after the 54 header bytes
    Bytes bad = file;
    bad[0] = 'P';

    TBmpDecodeCache cache;
    const QImage first = cache.Decode(file);
    const QImage again = cache.Decode(same);
    const QImage other = cache.Decode(pixel_differs);
    EXPECT_EQ(first, image);
    // Equal pixel addresses prove that one decoded image is shared. Comparing the images would
    // also succeed if the file had been decoded twice. constBits is needed because bits() would
    // give the image its own copy.
    EXPECT_EQ(again.constBits(), first.constBits());
    EXPECT_EQ(other, DecodeBmp(pixel_differs));
    EXPECT_NE(other, first);
    EXPECT_EQ(cache.Decode(file).constBits(), first.constBits());  // not the last one decoded
    EXPECT_EQ(cache.Decode(pixel_differs).constBits(), other.constBits());
    // The second attempt must throw again: a stored failure would come back as a null image or as
    // an older result.
    for (int i = 0; i < 2; ++i) EXPECT_THROW(cache.Decode(bad), CorruptDataError);
}

TEST(TextOutline, PathFiguresBecomeTypedPointsAndTheFillARegion) {
    // A square ring: the hole is outside by the odd-even rule.
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(10, 10, 20, 20);
    path.addRect(15, 15, 10, 10);
    path.moveTo(2, 35);
    path.cubicTo(5, 30, 10, 30, 12.5, 35);
    auto shape = FontGraphicFromPath(nullptr, path);
    // Each rectangle gives a move (6), three lines (2) and a closing line (3), five entries in
    // all. The curve gives a move and three Bezier points (4) without a closing mark, so there are
    // 14 entries.
    EXPECT_EQ(shape->PointTypes, (TPointTypes{6, 2, 2, 2, 3, 6, 2, 2, 2, 3, 6, 4, 4, 4}));
    // Entry 13 is the curve's end. Fine points are in hundredths of a pixel, so (12.5, 35) keeps
    // its half pixel as (1250, 3500).
    EXPECT_EQ(shape->Outline.FinePoints()[13], (TPoint{1250, 3500}));

    Surface s;
    shape->Canvas = &s.canvas;
    shape->PenColor = 0x0000FF;
    shape->PenWidth = 1;
    shape->Draw();
    EXPECT_EQ(s.At(20, 10), 0x0000FFu);
    EXPECT_EQ(s.At(10, 20), 0x0000FFu);  // closing edge
    EXPECT_EQ(s.At(20, 20), 0u);

    Surface f;
    shape->Canvas = &f.canvas;
    shape->Filled = 1;
    shape->FillColor = 0x00FF00;
    shape->Offset(0, 0);
    shape->Draw();
    EXPECT_EQ(f.At(12, 12), 0x00FF00u);
    EXPECT_EQ(f.At(20, 20), 0u);
    // The curve was left open, but its fill is bounded by the straight line from its end back to
    // its start. At its middle the curve reaches up to y = 31.25, so (7, 33) lies between it and
    // that line at 35.
    EXPECT_EQ(f.At(7, 33), 0x00FF00u);  // inside the curve's figure
    int ring = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) ring += f.At(x, y) == 0x00FF00u;
    // The outer square has 400 pixels and the hole 100. An outline along the ring's left and top
    // edges would lower the count, so a filled shape shows its fill colour right up to the edge.
    EXPECT_EQ(ring, 300);
}

}  // namespace
}  // namespace np
