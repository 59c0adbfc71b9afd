// Draw cost of each shape kind on a 1920 x 1080 frame against drawing the same primitives
// with a plain QPainter. Prints the ratio per kind after the runs.

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bench_ratio.h"
#include "shapes/canvas.h"
#include "shapes/font_graphic.h"
#include "shapes/free_shapes.h"
#include "shapes/meta_bitmap.h"
#include "shapes/region.h"

namespace {

using namespace np;

constexpr int kW = 1920, kH = 1080;

// Both sides of each comparison paint into this one image, made on the first call. It is not
// cleared between runs, so later shapes draw over earlier ones.
QImage& Frame() {
    static QImage image = [] {
        QImage i(kW, kH, QImage::Format_RGB32);
        i.fill(Qt::black);
        return i;
    }();
    return image;
}

// SetFinePoints() is fed hundredths of a pixel, so the pixel point (200, 150) becomes (20000,
// 15000). The plain versions use the pixel points unscaled.
TPoints Fine(const TPoints& pixels) {
    TPoints fine;
    for (TPoint p : pixels) fine.push_back({p.X * 100, p.Y * 100});
    return fine;
}

// A glyph-like outline: a closed figure of lines and Bezier groups, repeated along a row.
void TextOutline(TPoints& points, TPointTypes& types) {
    // Appends 20 figures of 10 points each, 80 pixels apart, with x origins from 100 to 1620, so
    // the whole row stays inside the frame.
    for (int g = 0; g < 20; ++g) {
        int x = 100 + g * 80, y = 500;
        TPoints glyph{{x, y},           {x + 40, y},     {x + 60, y - 20}, {x + 60, y - 60},
                      {x + 40, y - 80}, {x, y - 80},     {x - 10, y - 40}, {x + 10, y - 30},
                      {x + 30, y - 30}, {x + 30, y - 10}};
        // One type per point, in the same order: 6 starts a figure, 2 is a line to the point, 4
        // comes in threes for one Bezier segment, and 3 is a line that also closes the figure. The
        // two lists must stay equally long.
        TPointTypes t{6, 2, 4, 4, 4, 2, 4, 4, 4, 3};
        points.insert(points.end(), glyph.begin(), glyph.end());
        types.insert(types.end(), t.begin(), t.end());
    }
}

// Gives 200 rectangles, ten stacked rows for each of 20 places. Each row is 8 pixels high and one
// pixel narrower on both sides than the row above: the first place runs from 100..150 at the top
// to 109..141 at the bottom.
std::vector<TRect> TextRects() {
    std::vector<TRect> rects;
    for (int g = 0; g < 20; ++g)
        for (int row = 0; row < 10; ++row)
            rects.push_back({100 + g * 80 + row, 420 + row * 8, 150 + g * 80 - row, 428 + row * 8});
    return rects;
}

// Every seventh diagonal is white. The other pixels have blue fixed at 90, so they can never equal
// white, and a white transparent colour removes exactly those diagonals.
QImage Picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (x + y) % 7 == 0 ? 0xFFFFFFFF : qRgb(x, y, 90));
    return image;
}

// One row of the comparison. `make` hands a new shape to the caller, bound to the canvas it is
// given; `plain` has to draw the same thing with a painter that it does not own.
struct Kind {
    std::string name;
    std::function<std::unique_ptr<TMetaGraphic>(TCanvas*)> make;
    std::function<void(QPainter&)> plain;  // the same primitives, drawn directly
};

QPen OnePixel(QColor c) {
    return QPen(c, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// Builds the table that main() turns into pairs of benchmarks. The name goes into both benchmark
// names, so each must be unique.
std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    kinds.push_back({"line",
                     [](TCanvas* c) {
                         auto s = std::make_unique<TLine>(c);
                         s->PenWidth = 1;
                         s->StartPoint = {100, 100};
                         s->EndPoint = {1800, 950};
                         return s;
                     },
                     [](QPainter& p) {
                         p.setPen(OnePixel(Qt::red));
                         p.drawLine(QPointF(100, 100), QPointF(1800, 950));
                     }});
    kinds.push_back({"wide line",
                     [](TCanvas* c) {
                         auto s = std::make_unique<TLine>(c);
                         s->PenWidth = 5;
                         s->StartPoint = {100, 100};
                         s->EndPoint = {1800, 950};
                         return s;
                     },
                     [](QPainter& p) {
                         p.setPen(QPen(Qt::red, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                         p.drawLine(QPointF(100, 100), QPointF(1800, 950));
                     }});
    const TPoints box{{200, 150}, {1000, 150}, {1000, 750}, {200, 750}};
    // Two kinds come out of each such loop. The lambdas capture the points and the flag by value
    // because they run long after this function's locals are gone.
    for (int filled = 0; filled < 2; ++filled) {
        kinds.push_back({filled ? "filled rectangle" : "rectangle",
                         [box, filled](TCanvas* c) {
                             auto s = std::make_unique<TRectangle>(c);
                             s->PenWidth = 1;
                             s->Filled = filled;
                             s->Outline.SetFinePoints(Fine(box));
                             return s;
                         },
                         [box, filled](QPainter& p) {
                             QPointF pts[4];
                             for (int i = 0; i < 4; ++i) pts[i] = QPointF(box[i].X, box[i].Y);
                             // The filled rectangle is drawn without an outline, while the filled
                             // bezier further down keeps its 3-pixel pen.
                             p.setPen(filled ? QPen(Qt::NoPen) : OnePixel(Qt::red));
                             p.setBrush(filled ? QBrush(Qt::green) : QBrush(Qt::NoBrush));
                             p.drawPolygon(pts, 4, Qt::OddEvenFill);
                         }});
    }
    // A start point and two groups of three, the last point equal to the first, so the curve is
    // closed even when it is not filled.
    const TPoints curve{{100, 900},   {400, 100},  {1500, 100}, {1800, 900},
                        {1500, 1000}, {400, 1000}, {100, 900}};
    for (int filled = 0; filled < 2; ++filled) {
        kinds.push_back({filled ? "filled bezier" : "bezier",
                         [curve, filled](TCanvas* c) {
                             auto s = std::make_unique<TPolyBezier>(c);
                             s->PenWidth = 3;
                             s->Filled = filled;
                             s->Outline.SetFinePoints(Fine(curve));
                             return s;
                         },
                         [curve, filled](QPainter& p) {
                             QPainterPath path;
                             path.moveTo(curve[0].X, curve[0].Y);
                             // With 7 points this runs for i = 1 and i = 4, each taking two
                             // control points and an end point; i = 7 fails the test before
                             // anything past the end is read.
                             for (int i = 1; i + 2 < int(curve.size()); i += 3)
                                 path.cubicTo(curve[i].X, curve[i].Y, curve[i + 1].X,
                                              curve[i + 1].Y, curve[i + 2].X, curve[i + 2].Y);
                             if (filled) path.closeSubpath();
                             path.setFillRule(Qt::OddEvenFill);
                             p.setPen(QPen(Qt::red, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                             p.setBrush(filled ? QBrush(Qt::green) : QBrush(Qt::NoBrush));
                             p.drawPath(path);
                         }});
    }
    kinds.push_back({"text outline",
                     [](TCanvas* c) {
                         auto s = std::make_unique<TFontGraphic>(c);
                         s->PenWidth = 1;
                         TPoints pts;
                         // The types go straight into the shape and the points through Fine(),
                         // from the same call, so both lists keep matching index by index.
                         TextOutline(pts, s->PointTypes);
                         s->Outline.SetFinePoints(Fine(pts));
                         return s;
                     },
                     [](QPainter& p) {
                         // One call per segment, as the typed walk makes them.
                         TPoints pts;
                         TPointTypes types;
                         TextOutline(pts, types);
                         p.setPen(OnePixel(Qt::red));
                         p.setBrush(Qt::NoBrush);
                         // `at` is where the last segment ended, and `start` is the first point of
                         // the current figure, needed to close it.
                         QPointF at, start;
                         for (std::size_t i = 0; i < pts.size(); ++i) {
                             QPointF q(pts[i].X, pts[i].Y);
                             // For the first glyph: type 6 moves to (100, 500), type 2 draws to
                             // (140, 500), the first group of 4s curves to (140, 420), and so on
                             // until type 3 draws to (130, 490) and then back to (100, 500).
                             if (types[i] == 6) {
                                 at = start = q;
                             } else if (types[i] == 4) {
                                 QPainterPath path(at);
                                 path.cubicTo(q, QPointF(pts[i + 1].X, pts[i + 1].Y),
                                              QPointF(pts[i + 2].X, pts[i + 2].Y));
                                 p.drawPath(path);
                                 at = QPointF(pts[i + 2].X, pts[i + 2].Y);
                                 // Together with the loop's own increment this passes all three
                                 // points of the Bezier group; without it the control points would
                                 // be taken for new segments.
                                 i += 2;
                             } else {
                                 p.drawLine(at, q);
                                 at = q;
                                 // The comma keeps both actions under the `if`: the closing line
                                 // is drawn and the position returns to the figure's start.
                                 if (types[i] == 3) p.drawLine(at, start), at = start;
                             }
                         }
                     }});
    kinds.push_back({"text region",
                     [](TCanvas* c) {
                         auto s = std::make_unique<TFontGraphic>(c);
                         s->Filled = 1;
                         // The outline is a single starting point with its matching type, which
                         // yields no segment; the area to paint comes from the region data below.
                         s->Outline.SetFinePoints({{0, 0}});
                         s->PointTypes = {6};
                         s->RegionData = TRegion::MakeRegionData(TextRects());
                         s->Offset(0, 0);
                         return s;
                     },
                     [](QPainter& p) {
                         for (const TRect& r : TextRects())
                             p.fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top),
                                        Qt::green);
                     }});
    for (int transparent = 0; transparent < 2; ++transparent) {
        kinds.push_back({transparent ? "transparent bitmap" : "bitmap",
                         [transparent](TCanvas* c) {
                             auto s = std::make_unique<TMetaBitmap>(c);
                             s->Picture.SetImage(Picture(256, 256));
                             // White is set for both variants, and only the flag on the next line
                             // switches between them. It has to match the white diagonals that
                             // Picture() draws.
                             s->Picture.SetTransparentColor(0xFFFFFF);
                             s->Picture.SetTransparent(transparent);
                             s->Left = 300;
                             s->Top = 200;
                             return s;
                         },
                         [transparent](QPainter& p) {
                             // Both variants come from the same lambda, so they share these two
                             // images, which are built once on first use. Their contents must
                             // therefore not depend on the captured flag.
                             static QImage opaque = Picture(256, 256);
                             static QImage masked = [] {
                                 QImage m = Picture(256, 256).convertToFormat(
                                     QImage::Format_ARGB32_Premultiplied);
                                 // Clears the white pixels to alpha 0 ahead of time, so the masked
                                 // drawing needs only a normal alpha blend of the prepared image.
                                 for (int y = 0; y < 256; ++y)
                                     for (int x = 0; x < 256; ++x)
                                         if (m.pixel(x, y) == 0xFFFFFFFF) m.setPixel(x, y, 0);
                                 return m;
                             }();
                             p.drawImage(QPoint(300, 200), transparent ? masked : opaque);
                         }});
    }
    return kinds;
}

// The shape is built before the timed loop, so only Draw() is measured. The canvas is declared
// first because the shape was given its address; locals go in reverse order, so the canvas
// outlives the shape.
void OurShape(benchmark::State& state, const Kind& kind) {
    TCanvas canvas(&Frame());
    auto shape = kind.make(&canvas);
    for (auto _ : state) {
        shape->Draw();
        // Makes the compiler assume that memory is read here, so the pixel writes of a pass cannot
        // be dropped as unused.
        benchmark::ClobberMemory();
    }
}

// One painter stays open over all passes, so starting and ending it is not part of the measured
// time. Pen and brush carry over from pass to pass, which is why the plain functions set the ones
// they rely on.
void PlainQPainter(benchmark::State& state, const Kind& kind) {
    QPainter painter(&Frame());
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (auto _ : state) {
        kind.plain(painter);
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<np::bench::RatioGoal> goals;
    // The table lives only for this loop, while the benchmarks run later in RunWithRatios(). That
    // works because registering stores a copy of each kind.
    for (const Kind& kind : Kinds()) {
        const std::string ours = "shape/" + kind.name;
        const std::string plain = "qpainter/" + kind.name;
        benchmark::RegisterBenchmark(ours.c_str(), OurShape, kind)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(plain.c_str(), PlainQPainter, kind)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        // Ties the two names just registered to a ratio goal of 1.3: if the plain drawing takes
        // 100 µs, the shape's goal is 130 µs. The strings must be the same ones used for
        // registering.
        goals.push_back({ours, plain, 1.3});
    }
    return np::bench::RunWithRatios(argc, argv, goals);
}
