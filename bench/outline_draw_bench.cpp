// Draw cost of the parametric shapes on a 1920 x 1080 frame, each against the same primitive
// drawn with QPainter directly (points prepared once, pen and brush set once). The closing
// summary prints our time / QPainter time per case.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/color.h"
#include "shapes/canvas.h"
#include "shapes/curved_shapes.h"
#include "shapes/polygon_shapes.h"

namespace np {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr TColor kPen = 0x2080FF;
constexpr TColor kFill = 0x40C020;

enum class Primitive { Polygon, Polyline, Path };

// A benchmark case: `make` builds the shape, on a canvas to draw it or on null when only its
// geometry is needed, and `baseline` picks the QPainter call it is compared with. Captureless
// lambdas convert to the plain function pointer.
struct Case {
    const char* name;
    std::unique_ptr<TMetaGraphic> (*make)(TCanvas*);
    Primitive baseline;
};

void Style(TMetaGraphic& s, bool filled, int pen_width) {
    s.PenColor = kPen;
    s.FillColor = kFill;
    s.PenWidth = pen_width;
    s.Filled = filled;
}

// Builds a polygon or star from generator settings. The 900 × 900 box at (500, 90) ends at (1400,
// 990), inside the 1920 × 1080 frame. Regenerate comes after all the settings, so the points
// reflect the final values.
template <class T>
std::unique_ptr<TMetaGraphic> Generated(TCanvas* canvas, TOutlineMode mode, int count, bool filled,
                                        int pen_width) {
    auto shape = std::make_unique<T>(canvas);
    Style(*shape, filled, pen_width);
    TPolyPoints& g = shape->Generator;
    g.OutlineMode = mode;
    g.Width = 900;
    g.Height = 900;
    g.SetLeft(500);
    g.SetTop(90);
    g.SetInnerPercent(45);
    g.SetVertexCount(count);
    g.Regenerate();
    return shape;
}

// Four Bezier quarters of the circle of radius r about (cx, cy), as 13 points.
TPoints Circle(int cx, int cy, int r) {
    // Control distance for a quarter circle, in integers: r = 450 gives 248400 / 1000 = 248. The
    // 13 points are one start plus four groups of three, and the last repeats the first.
    const int k = r * 552 / 1000;
    return {{cx + r, cy},     {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r},
            {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy},     {cx - r, cy - k},
            {cx - k, cy - r}, {cx, cy - r},     {cx + k, cy - r}, {cx + r, cy - k},
            {cx + r, cy}};
}

// A rounded rectangle as move-to, four sides and four Bezier corners, closed.
void RoundedRect(TPathShape& s, int l, int t, int r, int b, int c) {
    // Both control points of a corner lie on the corner itself. With the values used in Pathed,
    // the outline starts at (220, 100), runs to (1700, 100) and curves around (1820, 100) to
    // (1820, 220).
    s.PathPoints = {{l + c, t}, {r - c, t}, {r, t},     {r, t},     {r, t + c}, {r, b - c},
                    {r, b},     {r, b},     {r - c, b}, {l + c, b}, {l, b},     {l, b},
                    {l, b - c}, {l, t + c}, {l, t},     {l, t},     {l + c, t}};
    // One type per point: 6 starts the figure, 2 is a line, three 4s form one Bezier group, and 5
    // is a Bezier point that also closes the figure. Changing the points means changing this list
    // with them.
    s.PathTypes = {6, 2, 4, 4, 4, 2, 4, 4, 4, 2, 4, 4, 4, 2, 4, 4, 5};
}

template <class T>
std::unique_ptr<TMetaGraphic> Pathed(TCanvas* canvas, bool filled, bool arc) {
    auto shape = std::make_unique<T>(canvas);
    Style(*shape, filled, 3);
    if (arc) {
        shape->PathPoints = Circle(960, 540, 450);
        shape->PathPoints.resize(7);  // upper half: move-to and two Bezier groups
        shape->PathTypes = {6, 4, 4, 4, 4, 4, 4};
    } else {
        RoundedRect(*shape, 100, 100, 1820, 980, 120);
    }
    return shape;
}

std::unique_ptr<TMetaGraphic> Ellipse(TCanvas* canvas, bool filled) {
    auto shape = std::make_unique<TEllipse>(canvas);
    Style(*shape, filled, 3);
    shape->PathPoints = Circle(960, 540, 450);
    // All 13 points carry type 4, even the starting one, unlike the other path shapes, which open
    // with 6.
    shape->PathTypes.assign(13, 4);
    return shape;
}

// The names become part of the benchmark names in main. For ellipse_outline the baseline joins the
// 13 stored points with straight segments rather than curves.
const Case kCases[] = {
    {"polygon_filled", [](TCanvas* c) { return Generated<TPolygon>(c, omPolygon, 7, true, 3); },
     Primitive::Polygon},
    {"polygon_outline", [](TCanvas* c) { return Generated<TPolygon>(c, omPolygon, 7, false, 3); },
     Primitive::Polygon},
    {"polygon_outline_1px",
     [](TCanvas* c) { return Generated<TPolygon>(c, omPolygon, 7, false, 1); }, Primitive::Polygon},
    {"star_filled", [](TCanvas* c) { return Generated<TPolyStar>(c, omStar, 8, true, 3); },
     Primitive::Path},
    {"star_outline", [](TCanvas* c) { return Generated<TPolyStar>(c, omStar, 8, false, 3); },
     Primitive::Polygon},
    {"arc_filled", [](TCanvas* c) { return Pathed<TArc>(c, true, true); }, Primitive::Path},
    {"arc_outline", [](TCanvas* c) { return Pathed<TArc>(c, false, true); }, Primitive::Path},
    {"roundrect_filled", [](TCanvas* c) { return Pathed<TRoundRect>(c, true, false); },
     Primitive::Path},
    {"roundrect_outline", [](TCanvas* c) { return Pathed<TRoundRect>(c, false, false); },
     Primitive::Path},
    {"ellipse_filled", [](TCanvas* c) { return Ellipse(c, true); }, Primitive::Path},
    {"ellipse_outline", [](TCanvas* c) { return Ellipse(c, false); }, Primitive::Polyline},
};

// ToArgb brings the colour into the layout QColor::fromRgb expects, so both sides paint the same
// colours.
QColor QtColor(TColor c) {
    return QColor::fromRgb(ToArgb(c));
}

// What the shape draws, rebuilt once as plain Qt data: the points, or the path it fills.
struct Prepared {
    // Filled for every case, whereas `path` is built only when the baseline is Primitive::Path.
    std::vector<QPointF> points;
    QPainterPath path;
    bool fill = false;
    bool stroke = true;
    QPen pen;
};

Prepared Prepare(const Case& c, TMetaGraphic& shape) {
    Prepared p;
    TPoints pts;
    // Generated shapes give their vertices through the generator, the others through PathPoints.
    // The reference cast throws std::bad_cast for a shape of neither kind.
    if (auto g = dynamic_cast<TGeneratedShape*>(&shape)) {
        pts = g->Generator.GetPoints();
    } else {
        const TPointArray& path = dynamic_cast<TPathShape&>(shape).PathPoints;
        pts.assign(path.begin(), path.end());
    }
    for (const TPoint& q : pts) p.points.emplace_back(q.X, q.Y);
    p.fill = shape.Filled;
    // Filled polygons and stars paint no outline; filled path shapes do.
    p.stroke = !(shape.Filled && dynamic_cast<TGeneratedShape*>(&shape));
    // Thin pens get flat caps and mitred joins, wider ones round caps and joins. A width of 0 also
    // becomes 1.
    p.pen = shape.PenWidth <= 1
                ? QPen(QtColor(kPen), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin)
                : QPen(QtColor(kPen), shape.PenWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (c.baseline == Primitive::Path) {
        p.path.setFillRule(Qt::OddEvenFill);
        p.path.moveTo(p.points[0]);
        auto* path_shape = dynamic_cast<TPathShape*>(&shape);
        // Only the rounded rectangle passes this test: the ellipse is ruled out by its class, and
        // an arc's second point has type 4.
        if (path_shape != nullptr && dynamic_cast<TEllipse*>(&shape) == nullptr &&
            path_shape->PathTypes[1] == 2) {
            // the rounded rectangle: line, Bezier corner, ...
            for (std::size_t i = 1; i < p.points.size();) {
                // Type 4 points must come in threes here, since a curve takes three at once. The
                // 17 points are 1 + 4 × (1 + 3), so the loop ends exactly at the last one.
                if (path_shape->PathTypes[i] == 2) {
                    p.path.lineTo(p.points[i]);
                    i += 1;
                } else {
                    p.path.cubicTo(p.points[i], p.points[i + 1], p.points[i + 2]);
                    i += 3;
                }
            }
        } else if (path_shape != nullptr) {
            // Three points per curve after the start: 7 points give two curves for the arc, 13
            // give four for the ellipse.
            for (std::size_t i = 1; i + 2 < p.points.size(); i += 3)
                p.path.cubicTo(p.points[i], p.points[i + 1], p.points[i + 2]);
        } else {
            for (std::size_t i = 1; i < p.points.size(); ++i) p.path.lineTo(p.points[i]);
        }
        // An outlined arc has to stay open, so its ends are not joined. Only filled paths are
        // closed.
        if (p.fill) p.path.closeSubpath();
    }
    return p;
}

void BM_Shape(benchmark::State& state, const Case* c) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    // The canvas paints straight into the image. Declaration order matters: the shape is destroyed
    // before the canvas it points to, and the canvas before the image.
    TCanvas canvas(&image);
    auto shape = c->make(&canvas);
    for (auto _ : state) {
        shape->Draw();
        benchmark::ClobberMemory();
    }
    // The canvas lets go of the image before its pixels are read.
    canvas.Release();
    benchmark::DoNotOptimize(image.constBits());
}

void BM_QPainter(benchmark::State& state, const Case* c) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    // No canvas is needed, because this shape is never drawn; it only supplies points and style to
    // Prepare.
    auto shape = c->make(nullptr);
    Prepared p = Prepare(*c, *shape);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Pen and brush are set before the loop, so the baseline pays for the drawing call alone.
    painter.setPen(p.stroke ? p.pen : QPen(Qt::NoPen));
    painter.setBrush(p.fill ? QBrush(QtColor(kFill)) : QBrush(Qt::NoBrush));
    for (auto _ : state) {
        switch (c->baseline) {
            case Primitive::Polygon:
                // drawPolygon joins the last point to the first and uses the brush, while
                // drawPolyline below does neither.
                painter.drawPolygon(p.points.data(), int(p.points.size()), Qt::OddEvenFill);
                break;
            case Primitive::Polyline:
                painter.drawPolyline(p.points.data(), int(p.points.size()));
                break;
            case Primitive::Path:
                painter.drawPath(p.path);
                break;
        }
        benchmark::ClobberMemory();
    }
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
}

}  // namespace
}  // namespace np

int main(int argc, char** argv) {
    std::vector<np::bench::RatioGoal> goals;
    // The address of `c` is handed to benchmarks that run only later, in RunWithRatios. That works
    // because kCases has static storage and the loop variable is a reference into it.
    for (const np::Case& c : np::kCases) {
        const std::string ours = std::string("shape/") + c.name;
        const std::string plain = std::string("qpainter/") + c.name;
        benchmark::RegisterBenchmark(ours.c_str(), np::BM_Shape, &c)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(plain.c_str(), np::BM_QPainter, &c)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        // The pair must use the names just registered, such as shape/star_filled and
        // qpainter/star_filled. The goal of 1.3 allows 30% more time than QPainter.
        goals.push_back({ours, plain, 1.3});
    }
    return np::bench::RunWithRatios(argc, argv, goals);
}
