/*
 * Builds a neon-sign demo scene in memory and can write it out as scene file bytes. MakeDemoScene
 * collects shapes in a Builder, back layer and front layer, and ties most of them to a cell of a
 * small colour grid. It then runs the colour programs for every frame and stores their results in
 * the same cells, so the cell constants are what joins a shape to its animation. Probes note a
 * pixel and the shape expected there by raw pointer, which works because the shapes live on the
 * heap and their owners are moved, never copied. WriteDemoScene passes the finished frames, header
 * and shapes to the scene writer.
 */
#include "show/demo_scene.h"

#include <QFile>
#include <QFont>
#include <QPainterPath>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <span>

#include "core/checked.h"
#include "core/errors.h"
#include "shapes/curved_shapes.h"
#include "shapes/free_shapes.h"
#include "shapes/meta_bitmap.h"
#include "shapes/meta_group.h"
#include "shapes/polygon_shapes.h"
#include "shapes/text_outline.h"
#include "show/demo_palette.h"

namespace np {
namespace {

// The colour programs switch phase at fixed frame numbers up to 280, so a shorter show would cut
// off their last phases.
constexpr int kFrames = 300;
constexpr int kRows = 4;
constexpr int kCols = 16;
constexpr int kWidth = 640;
constexpr int kHeight = 360;
// The drawing is authored in frame coordinates and stored moved by this much, so that the
// shown area does not start at the drawing's origin.
constexpr int kOriginX = 40;
constexpr int kOriginY = 20;
constexpr double kPi = 3.14159265358979323846;
constexpr double kKappa = 0.5522847498;  // Bezier handle length of a quarter circle

// Address of one colour in a frame. Shapes keep it as Row and Col, and the frame loop writes to
// the same pair.
struct Cell {
    int row;
    int col;
};

// Cells of the grid.
constexpr Cell kLetterCell[4] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}};
constexpr Cell kHanziCell[4] = {{0, 4}, {0, 5}, {0, 6}, {0, 7}};
constexpr Cell kWaveCell = {0, 8};
constexpr Cell kFrameCell = {0, 9};
constexpr Cell kOpenTextCell = {0, 10};
constexpr Cell kOpenBoxCell = {0, 11};
constexpr Cell kGlassCell = {0, 12};
constexpr Cell kPlanetCell = {0, 14};
constexpr Cell kRingCell = {0, 15};
// Must equal the number of bulb positions MakeDemoScene lists (12 + 4 + 12 + 4) and fill exactly
// two rows of kCols cells.
constexpr int kBulbCount = 32;  // rows 1 and 2
constexpr Cell kStarCell[5] = {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};
constexpr Cell kArcCell[3] = {{3, 5}, {3, 6}, {3, 7}};
constexpr Cell kHexCell[3] = {{3, 8}, {3, 9}, {3, 10}};
constexpr Cell kDotCell = {3, 11};

// Bulbs run row by row: k = 17 gives row 1 + 17 / 16 = 2, column 1. A k of 32 or more would land
// in row 3, on the cells of the stars.
Cell BulbCell(int k) {
    return {1 + k / kCols, k % kCols};
}

// A repeatable pseudo-random bit pattern for flickering tubes.
bool Flicker(int t, int salt) {
    // Unsigned arithmetic wraps by definition, so the same t and salt give the same answer on
    // every run.
    std::uint32_t h = std::uint32_t(t) * 2654435761u ^ std::uint32_t(salt) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // Three of the four values of the low two bits mean lit, so a flickering tube is on about
    // three frames in four.
    return (h & 3) != 0;
}

// ---- colour programs ------------------------------------------------------------------------

TColor LetterColor(int t, int i) {
    // The phases are tested in order of time, and each return ends the choice, so a test needs
    // only its upper limit.
    const TColor pink = MakeColor(255, 40, 170);
    const TColor off = ScaledColor(pink, 0.08);  // an unlit tube still shows its glass
    // Letters strike one after another, at frames 18, 32, 46 and 60; the last is steady from frame
    // 70, well before the chase begins at 110.
    const int on_at = 18 + i * 14;
    if (t < on_at) return off;
    if (t < on_at + 10) return Flicker(t, i) ? pink : off;  // the tube strikes
    if (t < 110) return pink;
    if (t < 170) {  // a chase of brightness along the word
        // The negative half of the cosine is cut to 0, so a letter rests at 0.3 brightness between
        // pulses. The lag of 1.1 per letter at 0.22 per frame makes each letter peak five frames
        // after the one before it.
        const double pulse = std::max(0.0, std::cos(t * 0.22 - i * 1.1));
        return ScaledColor(pink, 0.3 + 0.7 * pulse * pulse);
    }
    // The hue passes 360 here, which HsvColor accepts because it takes the angle modulo 360.
    // Letters are 45 degrees apart.
    if (t < 230) return HsvColor(320 + (t - 170) * 4.0 + i * 45.0, 0.85, 1.0);  // colour run
    // Six frames on and four off, with no letter index, so the word blinks as one.
    if (t < 262) return ((t - 230) % 10) < 6 ? pink : off;                      // all blink
    // Reached from frame 262 on. The second letter fails for four frames at 276 (12 × 23) and
    // again at 299, the last frame.
    if (i == 1 && (t % 23) < 4)
        return Flicker(t, 7) ? ScaledColor(pink, 0.4) : off;  // a tired tube
    return pink;
}

// Each character fades up from 0.08 to full over 18 frames, starting 12 frames after its
// neighbour: the first at frame 60, the fourth at frame 96.
TColor HanziColor(int t, int i) {
    const double v = 0.08 + 0.92 * std::clamp((t - 60 - i * 12) / 18.0, 0.0, 1.0);
    if (t >= 262 && t < 280)
        return (t / 3 + i) % 2 ? HsvColor(190, 0.8, 1) : HsvColor(190, 0.8, 0.08);
    // The hue swings between 160 and 210, with a phase shift per character so that the colour
    // travels along the line.
    return HsvColor(185 + 25 * std::sin(t * 0.05 + i * 0.8), 0.8, v);
}

// Brightness swings between 0.45 and 1.0, one swing taking about 31 frames.
TColor WaveColor(int t) {
    return ScaledColor(MakeColor(255, 200, 40), 0.45 + 0.55 * (0.5 + 0.5 * std::sin(t * 0.2)));
}

// Red and green channels drive the frame's magenta and cyan: they always sum to 255.
TColor FrameColor(int t) {
    // The sine keeps r within 0 to 255, so both casts to a byte hold. At t = 0, 127.5 rounds to
    // 128 and green gets the remaining 127.
    const int r = int(std::lround(127.5 + 127.5 * std::sin(t * 0.045)));
    return MakeColor(std::uint8_t(r), std::uint8_t(255 - r), 0);
}

// Lit for 15 frames of every 24. The dark phase is a very dim red instead of black, so the letters
// stay faintly visible.
TColor OpenTextColor(int t) {
    return (t % 24) < 15 ? MakeColor(255, 36, 24) : MakeColor(30, 4, 3);
}

// k counts clockwise round the sign from the top left, in the order MakeDemoScene lists the
// positions; the patterns rely on that order.
bool BulbLit(int t, int k) {
    // Every fourth bulb is lit, and the lit set moves to the next lower k every three frames, so
    // the chase runs anticlockwise.
    if (t < 100) return (k + t / 3) % 4 == 0;                     // chase
    // Even and odd bulbs swap every eight frames.
    if (t < 180) return (k % 2) == ((t / 8) % 2);                 // alternate
    // Bulb 0 is lit at frame 180 and one more joins every two frames. All 32 are on from frame 242
    // to the end of this phase.
    if (t < 260) return k <= ((t - 180) / 2) % (kBulbCount + 8);  // fill and empty
    // Halving t holds each state for two frames, and k in the salt gives each bulb its own
    // pattern.
    return Flicker(t / 2, k + 100);                               // sparkle
}

TColor StarColor(int t, int i) {
    const double s = std::max(0.0, std::sin(t * 0.13 + i * 1.7));
    return ScaledColor(MakeColor(255, 236, 170), 0.2 + 0.8 * s * s * s);
}

TColor ArcColor(int t, int i) {
    // Only the blue channel drives the arcs (mode 4); their BlueColor makes it azure.
    const int step = (t / 5) % 5;
    // A cycle of 25 frames in steps of five: none lit, the inner arc, two arcs, three arcs, then
    // none again. An unlit arc keeps a dim blue of 40.
    return step > i && step < 4 ? MakeColor(0, 0, 255) : MakeColor(0, 0, 40);
}

// ---- geometry helpers -----------------------------------------------------------------------

TPoint At(double x, double y) {
    // Whole drawing units: At(14, 14) gives (54, 34). The origin is added here, so callers pass
    // plain frame coordinates.
    return {RoundHalfEven(x) + kOriginX, RoundHalfEven(y) + kOriginY};
}

// Hundredths of a unit, for outlines that take fine points: Fine(258, 270) gives (29800, 29000).
// Fractions such as the wave's 32.5 wide segments survive, where At would round them to whole
// units.
TPoint Fine(double x, double y) {
    return {RoundHalfEven((x + kOriginX) * 100), RoundHalfEven((y + kOriginY) * 100)};
}

// Points and types are parallel lists that must stay the same length, which holds as long as both
// grow through Add. A path starts with Move, since a line or curve continues from the point before
// it.
struct TypedPath {
    TPoints points;
    TPointTypes types;
    void Move(double x, double y) { Add(x, y, kPtMoveTo); }
    void Line(double x, double y) { Add(x, y, kPtLineTo); }
    // A Bezier segment is three entries, two handles and the end point; its start is the last
    // point already in the path.
    void Curve(double x1, double y1, double x2, double y2, double x3, double y3) {
        Add(x1, y1, kPtBezierTo);
        Add(x2, y2, kPtBezierTo);
        Add(x3, y3, kPtBezierTo);
    }
    // Closing adds no point but sets a flag on the last one, so the path must not be empty.
    void Close() { types.back() |= kPtCloseFigure; }
    void Add(double x, double y, std::uint8_t type) {
        points.push_back(At(x, y));
        types.push_back(type);
    }
};

// Starts on the top edge and goes clockwise, giving 17 points whose last equals the first. The
// radius must be at most half the shorter side, or the straight edges would run backwards.
TypedPath RoundRectPath(double l, double t, double r, double b, double rad) {
    const double k = rad * kKappa;
    TypedPath p;
    p.Move(l + rad, t);
    p.Line(r - rad, t);
    p.Curve(r - rad + k, t, r, t + rad - k, r, t + rad);
    p.Line(r, b - rad);
    p.Curve(r, b - rad + k, r - rad + k, b, r - rad, b);
    p.Line(l + rad, b);
    p.Curve(l + rad - k, b, l, b - rad + k, l, b - rad);
    p.Line(l, t + rad);
    p.Curve(l, t + rad - k, l + rad - k, t, l + rad, t);
    p.Close();
    return p;
}

// A circular arc from angle a0 to a1 (radians, y downward) in Bezier segments of at most 90°.
TypedPath ArcPath(double cx, double cy, double radius, double a0, double a1) {
    TypedPath p;
    // The small subtraction keeps rounding error from adding a segment when the angle is an exact
    // multiple of 90°; the minimum of 1 avoids a division by zero when a0 equals a1. The radio
    // arcs span 0.56 π, about 101°, and get two segments.
    const int segments = std::max(1, int(std::ceil(std::fabs(a1 - a0) / (kPi / 2) - 1e-9)));
    const double step = (a1 - a0) / segments;
    // Handle length for a segment of this angle. It takes the sign of step, so an arc drawn from a
    // larger to a smaller angle also bends the right way.
    const double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
    p.Move(cx + radius * std::cos(a0), cy + radius * std::sin(a0));
    for (int s = 0; s < segments; ++s) {
        const double b0 = a0 + s * step, b1 = b0 + step;
        // The handles lie on the tangents, forward from the segment's start and backward from its
        // end, so neighbouring segments join without a corner.
        p.Curve(cx + radius * std::cos(b0) - k * std::sin(b0),
                cy + radius * std::sin(b0) + k * std::cos(b0),
                cx + radius * std::cos(b1) + k * std::sin(b1),
                cy + radius * std::sin(b1) - k * std::cos(b1), cx + radius * std::cos(b1),
                cy + radius * std::sin(b1));
    }
    return p;
}

// 13 points: the closed Bezier chain of an ellipse, as a filled ellipse shape draws it.
TPoints EllipseBezier(double cx, double cy, double rx, double ry) {
    // Each axis has its own handle length, which is what lets one routine serve circles and
    // flattened ellipses.
    const double kx = rx * kKappa, ky = ry * kKappa;
    const double pts[13][2] = {{cx + rx, cy}, {cx + rx, cy + ky}, {cx + kx, cy + ry},
                               {cx, cy + ry}, {cx - kx, cy + ry}, {cx - rx, cy + ky},
                               {cx - rx, cy}, {cx - rx, cy - ky}, {cx - kx, cy - ry},
                               {cx, cy - ry}, {cx + kx, cy - ry}, {cx + rx, cy - ky},
                               {cx + rx, cy}};
    TPoints out;
    for (const auto& p : pts) out.push_back(At(p[0], p[1]));
    return out;
}

// An ellipse tilted by `tilt` radians as an open polyline of n + 1 points (first = last).
TPoints EllipsePolyline(double cx, double cy, double rx, double ry, double tilt, int n) {
    TPoints out;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * kPi * i / n;
        const double x = rx * std::cos(a), y = ry * std::sin(a);
        // The point is rotated about the centre before the centre is added. With y downward, a
        // negative tilt raises the right end, as for the planet's ring.
        out.push_back(At(cx + x * std::cos(tilt) - y * std::sin(tilt),
                         cy + x * std::sin(tilt) + y * std::cos(tilt)));
    }
    return out;
}

// ---- shapes ---------------------------------------------------------------------------------

// The colour a layer of a neon tube shows at full cell intensity, as channel colours.
void Bind(TMetaGraphic& s, Cell cell, std::uint8_t mode, double strength, TColor red = 0x0000FF,
          TColor green = 0x00FF00, TColor blue = 0xFF0000) {
    // Ties the shape to its cell. PenWidth is left alone, so it may be set before or after. Mode 3
    // goes with colours driven by red and green, mode 4 with blue alone.
    s.Row = cell.row;
    s.Col = cell.col;
    s.ChannelMode = mode;
    s.RedColor = ScaledColor(red, strength);
    s.GreenColor = ScaledColor(green, strength);
    s.BlueColor = ScaledColor(blue, strength);
    // Clears the stored colours; a shape that is to keep its own, such as the olive, sets them
    // itself and does not pass through here.
    s.PenColor = s.FillColor = 0;
}

// Glow layers from wide and faint to narrow and bright: width and strength of each.
struct Glow {
    // Pen width in drawing units.
    std::int32_t width;
    double strength;
};
// The narrow core must stay last, because Tube adds shapes in this order and answers the last one.
constexpr Glow kTube[] = {{11, 0.16}, {7, 0.38}, {3, 1.0}};
constexpr Glow kThinTube[] = {{8, 0.2}, {5, 0.45}, {2, 1.0}};

// Gathers the shapes and probes while the scene is built. Its three lists are moved into the
// DemoScene at the end, after which the builder is empty.
class Builder {
  public:
    std::vector<std::unique_ptr<TMetaGraphic>> back;   // layer 1: background and frame
    std::vector<std::unique_ptr<TMetaGraphic>> front;  // layer 2: everything else
    std::vector<DemoProbe> probes;

    // Creates a T at the end of a layer and answers a reference to it. The reference outlives
    // later additions, because a growing vector moves the owning pointers and not the shapes.
    template <class T>
    T& Add(std::vector<std::unique_ptr<TMetaGraphic>>& layer) {
        layer.push_back(std::make_unique<T>(nullptr));
        return static_cast<T&>(*layer.back());
    }

    // Takes frame coordinates, without the drawing's origin, rounded to whole pixels. The shape
    // must be owned by a layer or group that ends up in the scene, since just its address is kept.
    void Probe(const std::string& what, double x, double y, const TMetaGraphic& shape) {
        probes.push_back({what, int(std::lround(x)), int(std::lround(y)), &shape});
    }

    // A tube of layers made by make(width) for every glow layer; answers the core.
    template <class Make>
    TMetaGraphic& Tube(std::span<const Glow> glow, Cell cell, std::uint8_t mode, TColor red,
                       TColor green, TColor blue, Make make) {
        // The list of glows must not be empty, as the core is the shape made for its last entry.
        // make has to hand the new shape to an owner itself, since it answers a reference.
        TMetaGraphic* core = nullptr;
        for (const Glow& g : glow) {
            TMetaGraphic& s = make(g.width);
            // Set here for each layer, which is why the callers' make functions ignore the width
            // they are given.
            s.PenWidth = g.width;
            Bind(s, cell, mode, g.strength, red, green, blue);
            core = &s;
        }
        return *core;
    }
    // The common case: mode 7 with plain red, green and blue as the channel colours, so the tube
    // shows the cell's own colour.
    template <class Make>
    TMetaGraphic& Tube(std::span<const Glow> glow, Cell cell, Make make) {
        return Tube(glow, cell, 7, 0x0000FF, 0x00FF00, 0xFF0000, make);
    }
};

QImage BrickWall(const std::vector<QPoint>& sockets) {
    // A new QImage has undefined pixels; the loops below set each one, so it needs no fill.
    QImage wall(kWidth, kHeight, QImage::Format_RGB32);
    constexpr int kBrickW = 44, kBrickH = 20, kMortar = 2;
    for (int y = 0; y < kHeight; ++y) {
        const int course = y / kBrickH;
        // Odd courses are shifted by half a brick, 22 pixels, so that the upright joints do not
        // line up.
        const int shift = (course % 2) * (kBrickW / 2);
        for (int x = 0; x < kWidth; ++x) {
            const int bx = (x + shift) / kBrickW;
            // Mortar takes the first two rows and columns of each brick's 44 × 20 area.
            const bool mortar = (y % kBrickH) < kMortar || ((x + shift) % kBrickW) < kMortar;
            // Hashing the brick's indices gives its pixels one shared tone. The products are
            // computed as int before the cast and fit because bx is at most 15 and course at most
            // 17; a much wider wall would need unsigned factors.
            std::uint32_t h = std::uint32_t(bx * 73856093) ^ std::uint32_t(course * 19349663);
            h = (h ^ (h >> 13)) * 0x5bd1e995u;
            const double tone = 0.75 + 0.25 * double((h >> 8) & 0xFF) / 255.0;
            const double dx = (x - kWidth / 2.0) / (kWidth / 2.0);
            const double dy = (y - kHeight / 2.0) / (kHeight / 2.0);
            // Light falls off with the squared distance from the centre: 1.0 in the middle, while
            // a corner would come to -0.1 and is held at 0.25.
            const double light = std::clamp(1.0 - 0.55 * (dx * dx + dy * dy), 0.25, 1.0);
            int r, g, b;
            if (mortar) {
                r = 30, g = 27, b = 28;
            } else {
                r = int(68 * tone), g = int(28 * tone), b = int(24 * tone);
            }
            wall.setPixel(x, y, qRgb(int(r * light), int(g * light), int(b * light)));
        }
    }
    // Dark sockets where the marquee bulbs sit.
    for (const QPoint& c : sockets)
        for (int y = -8; y <= 8; ++y)
            for (int x = -8; x <= 8; ++x) {
                const int d2 = x * x + y * y;
                // Keeps to a disc of radius 8 and inside the image, so a socket near the edge is
                // cut off there.
                if (d2 > 64 || c.x() + x < 0 || c.y() + y < 0 || c.x() + x >= kWidth ||
                    c.y() + y >= kHeight)
                    continue;
                // A light rim of 52 round a hollow that darkens from 30 to 20 at the centre. v is
                // at least 20, so the subtractions below stay positive.
                const int v = d2 > 42 ? 52 : 20 + d2 / 4;
                wall.setPixel(c.x() + x, c.y() + y, qRgb(v, v - 2, v - 6));
            }
    return wall;
}

// A lit bulb on black, which is its transparent colour.
QImage Bulb() {
    // An odd size gives the bulb a middle pixel, number 7, which can sit exactly on a socket's
    // centre.
    constexpr int kSize = 15;
    QImage bulb(kSize, kSize, QImage::Format_RGB32);
    const double c = (kSize - 1) / 2.0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double d = std::hypot(x - c, y - c) / (c + 0.5);
            // Leaves the corners black, hence transparent, and keeps the base of the power below
            // from going negative.
            if (d > 1.0) {
                bulb.setPixel(x, y, qRgb(0, 0, 0));
                continue;
            }
            // 1 at the centre, falling towards 0 at the rim; the exponent below 1 keeps most of
            // the disc bright.
            const double hot = std::pow(1.0 - d, 0.6);
            // The lower bound of 1 keeps every pixel of the disc from being pure black, which
            // would turn transparent. The centre comes to (255, 250, 210).
            bulb.setPixel(x, y,
                          qRgb(std::clamp(int(150 + 105 * hot), 1, 255),
                               std::clamp(int(70 + 180 * hot), 1, 255),
                               std::clamp(int(10 + 200 * hot * hot), 1, 255)));
        }
    return bulb;
}

// Glyph outlines of a string in a font file, pen at (x, baseline), in frame coordinates.
// Falls back to the named family when the file is missing.
std::vector<QPainterPath> GlyphPaths(const QString& file, const QString& family, int pixel_size,
                                     const QString& text, double x, double baseline) {
    std::vector<QPainterPath> paths;
    QRawFont raw;
    if (QFile::exists(file)) raw.loadFromFile(file, pixel_size, QFont::PreferNoHinting);
    // Also taken when the file exists but cannot be loaded as a font.
    if (!raw.isValid()) {
        QFont font(family);
        font.setPixelSize(pixel_size);
        font.setBold(true);
        raw = QRawFont::fromFont(font);
    }
    if (!raw.isValid()) throw Error(Msg::DemoFontMissing);
    const QList<quint32> glyphs = raw.glyphIndexesForString(text);
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    // One path per glyph, so that callers can give each letter its own cell.
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        QPainterPath path = raw.pathForGlyph(glyphs[i]);
        path.translate(x + kOriginX, baseline + kOriginY);
        // With the winding rule, contours of a glyph that overlap in the same direction stay
        // filled instead of cutting holes.
        path.setFillRule(Qt::WindingFill);
        paths.push_back(path);
        // x is the pen position and moves on by each glyph's advance.
        x += advances[i].x();
    }
    return paths;
}

// Width of the ink, from the leftmost to the rightmost edge of the outlines, not the sum of
// advances. No paths give 0.
double PathsWidth(const std::vector<QPainterPath>& paths) {
    QRectF box;
    for (const auto& p : paths) box |= p.boundingRect();
    return box.width();
}

// Glow and fill are made from the same path through this function, so they lie exactly on each
// other.
std::unique_ptr<TFontGraphic> TextShape(const QPainterPath& path, bool filled) {
    auto shape = FontGraphicFromPath(nullptr, path);
    shape->Filled = filled ? 1 : 0;
    return shape;
}

// Pixel centre of the longest straight segment of a text outline (frame coordinates).
QPointF LongestEdgeMiddle(const TFontGraphic& text) {
    const TPoints p = text.Outline.Points();
    double best = -1;
    QPointF middle;
    for (std::size_t i = 1; i < p.size(); ++i) {
        // The close flag is masked off first, or a line that also ends its figure would be passed
        // over. Curves are skipped because their middle need not lie on the chord.
        if ((text.PointTypes[i] & ~kPtCloseFigure) != kPtLineTo) continue;
        const double len = std::hypot(p[i].X - p[i - 1].X, p[i].Y - p[i - 1].Y);
        if (len > best) {
            // The edge back to a figure's start counts just when it is stored as a point. With no
            // line at all, the answer stays (0, 0).
            best = len;
            middle = QPointF((p[i].X + p[i - 1].X) / 2.0 - kOriginX,
                             (p[i].Y + p[i - 1].Y) / 2.0 - kOriginY);
        }
    }
    return middle;
}

// Centre of the largest rectangle of a filled text's region (frame coordinates).
QPointF LargestRegionRect(const TFontGraphic& text) {
    // The middle of a glyph's bounding box may fall between strokes; a rectangle of its region
    // lies within the filled area. The shape must be one made as filled.
    auto region = TRegion::FromRegionData(text.RegionData);
    TRect best;
    std::int64_t area = -1;
    for (const TRect& r : region->Rects()) {
        const std::int64_t a = std::int64_t(r.Right - r.Left) * (r.Bottom - r.Top);
        // The first of several equally large rectangles is kept. Starting at -1 lets even an empty
        // rectangle be taken.
        if (a > area) area = a, best = r;
    }
    return QPointF((best.Left + best.Right) / 2 - kOriginX,
                   (best.Top + best.Bottom) / 2 - kOriginY);
}

}  // namespace

// Shapes are added in a deliberate order, the wall first and each glow before its core. The frames
// are filled last, from cells and the frame number alone.
DemoScene MakeDemoScene() {
    Builder b;

    // Marquee bulb positions, clockwise from the top left.
    std::vector<QPoint> bulbs;
    // Twelve bulbs from x = 64 to 576, about 46.5 apart, each rounded on its own so that the error
    // does not add up.
    for (int i = 0; i < 12; ++i) bulbs.emplace_back(int(std::lround(64 + i * 512.0 / 11)), 36);
    for (int i = 0; i < 4; ++i) bulbs.emplace_back(604, int(std::lround(84 + i * 192.0 / 3)));
    // Counts down, as does the left side below, to keep the numbering clockwise; the chase in
    // BulbLit would otherwise jump.
    for (int i = 11; i >= 0; --i) bulbs.emplace_back(int(std::lround(64 + i * 512.0 / 11)), 324);
    for (int i = 3; i >= 0; --i) bulbs.emplace_back(36, int(std::lround(84 + i * 192.0 / 3)));

    // The background: the first shape, a picture that is never recoloured.
    auto& wall = b.Add<TMetaBitmap>(b.back);
    wall.Picture.SetImage(BrickWall(bulbs));
    // Position and size match SceneRect, so the wall covers exactly the shown area.
    wall.Left = kOriginX;
    wall.Top = kOriginY;
    wall.Width = kWidth;
    wall.Height = kHeight;
    b.Probe("background", 470, 300, wall);

    // The frame: a rounded rectangle whose red channel drives magenta and green drives cyan.
    {
        // Corners in frame coordinates. The generator's box below repeats them and has to be
        // changed along with them: 626 - 14 = 612 wide, 346 - 14 = 332 high.
        const TypedPath frame = RoundRectPath(14, 14, 626, 346, 28);
        TMetaGraphic& core =
            b.Tube(kTube, kFrameCell, 3, MakeColor(255, 0, 255), MakeColor(0, 255, 255), 0xFF0000,
                   [&](std::int32_t) -> TMetaGraphic& {
                       auto& r = b.Add<TRoundRect>(b.back);
                       r.PathPoints = frame.points;
                       r.PathTypes = frame.types;
                       r.Generator.SetLeft(14 + kOriginX);
                       r.Generator.SetTop(14 + kOriginY);
                       r.Generator.Width = 612;
                       r.Generator.Height = 332;
                       return r;
                   });
        b.Probe("rounded rectangle", 320, 14, core);
    }

    // Marquee bulbs: pictures shown while their cell is lit.
    const QImage bulb = Bulb();
    for (int k = 0; k < kBulbCount; ++k) {
        auto& s = b.Add<TMetaBitmap>(b.front);
        s.Picture.SetImage(bulb);
        // Black is the colour Bulb leaves outside its disc, so the wall shows through at the
        // corners.
        s.Picture.SetTransparentColor(0x000000);
        s.Picture.SetTransparent(true);
        // 15 / 2 is 7, which puts the picture's middle pixel on the socket's centre.
        s.Left = bulbs[k].x() - bulb.width() / 2 + kOriginX;
        s.Top = bulbs[k].y() - bulb.height() / 2 + kOriginY;
        s.Width = bulb.width();
        s.Height = bulb.height();
        // The cell is set directly instead of through Bind, as a picture gets no channel colours
        // here.
        s.Row = BulbCell(k).row;
        s.Col = BulbCell(k).col;
        if (k == 0) b.Probe("bound bitmap", bulbs[k].x(), bulbs[k].y(), s);
    }

    // The title in outline, one cell per letter.
    {
        const QString font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        // Laid out twice: first at 0 to measure the width, then at the centred position. The other
        // two texts do the same.
        auto paths = GlyphPaths(font, "DejaVu Sans", 118, "NEON", 0, 0);
        const double w = PathsWidth(paths);
        paths = GlyphPaths(font, "DejaVu Sans", 118, "NEON", (kWidth - w) / 2 - 6, 160);
        for (int i = 0; i < 4; ++i) {
            TMetaGraphic& core = b.Tube(kTube, kLetterCell[i], [&](std::int32_t) -> TMetaGraphic& {
                // The shape comes from a path and not from Add, so it is put into the layer here
                // before its reference is answered.
                b.front.push_back(TextShape(paths[i], false));
                return *b.front.back();
            });
            if (i == 0) {
                // The cast holds because every layer of this tube was made by TextShape.
                const QPointF m = LongestEdgeMiddle(static_cast<TFontGraphic&>(core));
                b.Probe("text outline", m.x(), m.y(), core);
            }
        }
    }

    // A line of filled Chinese text under it, with a faint outline glow.
    {
        const QString font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
        const QString text = QString::fromUtf8("霓虹之夜");
        auto paths = GlyphPaths(font, "Noto Sans CJK SC", 46, text, 0, 0);
        const double w = PathsWidth(paths);
        paths = GlyphPaths(font, "Noto Sans CJK SC", 46, text, (kWidth - w) / 2, 232);
        // The font may answer fewer or more glyphs than characters; the loop stays within both the
        // paths found and the four cells.
        for (int i = 0; i < int(paths.size()) && i < 4; ++i) {
            auto glow = TextShape(paths[i], false);
            glow->PenWidth = 6;
            // Binding has to come before the move, which leaves glow empty.
            Bind(*glow, kHanziCell[i], 7, 0.35);
            b.front.push_back(std::move(glow));
            auto fill = TextShape(paths[i], true);
            Bind(*fill, kHanziCell[i], 7, 1.0);
            if (i == 1) {
                const QPointF m = LargestRegionRect(*fill);
                // Probed before the move. The move hands over ownership and leaves the shape at
                // its address, so the probe stays valid.
                b.Probe("filled text", m.x(), m.y(), *fill);
            }
            b.front.push_back(std::move(fill));
        }
    }

    // A wave of Bezier segments under the text.
    {
        TPoints fine;
        // Eight segments of 32.5 units each, (450 - 190) / 8.
        const double x0 = 190, x1 = 450, y = 256, amp = 7;
        const int segments = 8;
        const double seg = (x1 - x0) / segments;
        fine.push_back(Fine(x0, y));
        for (int s = 0; s < segments; ++s) {
            // Alternating signs bend the segments up and down in turn.
            const double sign = s % 2 ? -1 : 1;
            const double a = x0 + s * seg;
            // Both handles lie 10.5 from the middle line. A cubic curve with equal handles reaches
            // three quarters of that, so the wave's crest is about 7.9 high.
            fine.push_back(Fine(a + seg / 3, y - sign * amp * 1.5));
            fine.push_back(Fine(a + 2 * seg / 3, y - sign * amp * 1.5));
            fine.push_back(Fine(a + seg, y));
        }
        TMetaGraphic& core = b.Tube(kThinTube, kWaveCell, [&](std::int32_t) -> TMetaGraphic& {
            auto& w = b.Add<TPolyBezier>(b.front);
            w.Outline.SetFinePoints(fine);
            return w;
        });
        // x = 255 is a joint between two segments, where the curve is exactly on the middle line.
        b.Probe("Bezier curve", x0 + 2 * seg, y, core);
    }

    // Stars that twinkle: a faint outline glow and a filled star.
    {
        struct StarSpot {
            double x, y, size;
        };
        const StarSpot spots[5] = {
            {86, 182, 40}, {142, 214, 24}, {152, 258, 24}, {150, 70, 22}, {492, 70, 22}};
        for (int i = 0; i < 5; ++i) {
            const StarSpot& p = spots[i];
            auto make = [&](bool filled) -> TPolyStar& {
                auto& s = b.Add<TPolyStar>(b.front);
                // The glow is 6 larger on every side, so both stars share a centre: for size 40, a
                // box of 52 starting 6 further left and up.
                const int grow = filled ? 0 : 6;
                s.Generator.Width = int(p.size) + 2 * grow;
                s.Generator.Height = int(p.size) + 2 * grow;
                s.Generator.SetInnerPercent(45);
                s.Generator.SetVertexCount(5);
                s.Generator.SetLeft(int(p.x - p.size / 2) - grow + kOriginX);
                s.Generator.SetTop(int(p.y - p.size / 2) - grow + kOriginY);
                // Comes after the size, vertex count and position have been set, so that it works
                // from the final values.
                s.Generator.Regenerate();
                s.Filled = filled;
                return s;
            };
            TPolyStar& glow = make(false);
            glow.PenWidth = 5;
            Bind(glow, kStarCell[i], 7, 0.3);
            TPolyStar& star = make(true);
            Bind(star, kStarCell[i], 7, 1.0);
            if (i == 0) b.Probe("star", p.x, p.y + 2, star);
        }
    }

    // A planet of ellipses: a filled ball and a tilted ring of straight segments.
    {
        const double cx = 98, cy = 112;
        auto& ball_glow = b.Add<TEllipse>(b.front);
        // 36 steps make 37 points, which fits the 3n + 1 points of a Bezier chain, as these are
        // marked below. Another step count must stay a multiple of 3.
        ball_glow.PathPoints = EllipsePolyline(cx, cy, 23, 23, 0, 36);
        ball_glow.PathTypes.assign(ball_glow.PathPoints.size(), kPtBezierTo);
        ball_glow.PenWidth = 8;
        Bind(ball_glow, kPlanetCell, 7, 0.3);
        auto& ball = b.Add<TEllipse>(b.front);
        ball.PathPoints = EllipseBezier(cx, cy, 20, 20);
        ball.PathTypes.assign(ball.PathPoints.size(), kPtBezierTo);
        ball.Filled = 1;
        ball.PenWidth = 2;
        Bind(ball, kPlanetCell, 7, 1.0);
        b.Probe("filled ellipse", cx + 6, cy + 16, ball);  // clear of the ring
        TMetaGraphic& ring = b.Tube(kThinTube, kRingCell, [&](std::int32_t) -> TMetaGraphic& {
            auto& r = b.Add<TEllipse>(b.front);
            // The points are marked as line ends, so here the step count is free.
            r.PathPoints = EllipsePolyline(cx, cy, 44, 11, -0.35, 48);
            r.PathTypes.assign(r.PathPoints.size(), kPtLineTo);
            return r;
        });
        // Point 12 of 48 is a quarter turn, the lower end of the ring's short axis. The stored
        // points include the origin, which the probe must not.
        const TPoint bottom = static_cast<TEllipse&>(ring).PathPoints[12];
        b.Probe("ellipse outline", bottom.X - kOriginX, bottom.Y - kOriginY, ring);
    }

    // A honeycomb of three hexagons, filled, with a glow outline behind each.
    {
        // Centres: two hexagons 38 apart and the third above, halfway between them.
        const double spots[3][2] = {{76, 300}, {114, 300}, {95, 268}};
        for (int i = 0; i < 3; ++i) {
            auto make = [&](int size) -> TPolygon& {
                auto& h = b.Add<TPolygon>(b.front);
                h.Generator.Width = size;
                h.Generator.Height = size;
                h.Generator.SetVertexCount(6);
                h.Generator.SetLeft(int(spots[i][0]) - size / 2 + kOriginX);
                h.Generator.SetTop(int(spots[i][1]) - size / 2 + kOriginY);
                h.Generator.Regenerate();
                return h;
            };
            // Sizes 40 and 30 round the same centre leave a margin of 5 on each side for the glow.
            TPolygon& glow = make(40);
            glow.PenWidth = 3;
            Bind(glow, kHexCell[i], 7, 0.55);
            TPolygon& hex = make(30);
            hex.Filled = 1;
            Bind(hex, kHexCell[i], 7, 0.8);
            if (i == 0) b.Probe("polygon", spots[i][0], spots[i][1], hex);
        }
    }

    // Radio waves: a dot and three arcs driven by the blue channel only, shown in azure.
    {
        const double cx = 548, cy = 300;
        auto& dot = b.Add<TEllipse>(b.front);
        dot.PathPoints = EllipseBezier(cx, cy, 5, 5);
        dot.PathTypes.assign(dot.PathPoints.size(), kPtBezierTo);
        dot.Filled = 1;
        dot.PenWidth = 1;
        Bind(dot, kDotCell, 7, 1.0);
        for (int i = 0; i < 3; ++i) {
            const double radius = 14 + i * 12;
            // The angles lie evenly about -π/2, which is straight up since y runs downward.
            const TypedPath arc = ArcPath(cx, cy, radius, -kPi * 0.78, -kPi * 0.22);
            TMetaGraphic& core =
                b.Tube(kThinTube, kArcCell[i], 4, 0x0000FF, 0x00FF00, MakeColor(60, 190, 255),
                       [&](std::int32_t) -> TMetaGraphic& {
                           auto& a = b.Add<TArc>(b.front);
                           a.PathPoints = arc.points;
                           a.PathTypes = arc.types;
                           // The box is that of the whole circle, not of the visible arc: radius
                           // 14 gives a width of 28.
                           a.Generator.SetLeft(int(cx - radius) + kOriginX);
                           a.Generator.SetTop(int(cy - radius) + kOriginY);
                           a.Generator.Width = a.Generator.Height = int(2 * radius);
                           return a;
                       });
            if (i == 2) b.Probe("arc", cx, cy - radius, core);
        }
    }

    // The OPEN sign: a rectangle box and blinking filled letters.
    {
        TPoints box;
        // Naming the first element's type as pair lets the rest be written as bare braces. The
        // corners go clockwise from the top left.
        for (auto [x, y] : {std::pair{258, 270}, {382, 270}, {382, 314}, {258, 314}})
            box.push_back(Fine(x, y));
        TMetaGraphic& core = b.Tube(kThinTube, kOpenBoxCell, [&](std::int32_t) -> TMetaGraphic& {
            auto& r = b.Add<TRectangle>(b.front);
            r.Outline.SetFinePoints(box);
            return r;
        });
        b.Probe("rectangle", 258, 292, core);
        const QString font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        auto paths = GlyphPaths(font, "DejaVu Sans", 30, "OPEN", 0, 0);
        const double w = PathsWidth(paths);
        paths = GlyphPaths(font, "DejaVu Sans", 30, "OPEN", (kWidth - w) / 2 - 2, 303);
        // The four letters share one cell, so they are merged into one path and become a single
        // shape.
        QPainterPath all;
        for (const auto& p : paths) all.addPath(p);
        auto text = TextShape(all, true);
        Bind(*text, kOpenTextCell, 7, 1.0);
        b.front.push_back(std::move(text));
    }

    // A cocktail glass: a group of lines holding a group (the olive on its pick), which stays
    // one entry when the scene is prepared and keeps its stored colours.
    {
        auto glass = std::make_unique<TMetaGroup>(nullptr);
        const double lines[5][4] = {{508, 96, 584, 96},
                                    {584, 96, 546, 150},
                                    {546, 150, 508, 96},
                                    {546, 150, 546, 206},
                                    {522, 206, 570, 206}};
        TMetaGraphic* stem = nullptr;
        // Glow is the outer loop, so the five lines of a wide layer come before those of a
        // narrower one, and no glow follows another line's core.
        for (const Glow& g : kThinTube) {
            for (int i = 0; i < 5; ++i) {
                auto line = std::make_unique<TLine>(nullptr);
                line->StartPoint = At(lines[i][0], lines[i][1]);
                line->EndPoint = At(lines[i][2], lines[i][3]);
                line->PenWidth = g.width + 1;
                Bind(*line, kGlassCell, 7, g.strength);
                // Overwritten in each pass, so it ends as the stem of the brightest layer. The
                // address is taken before the line is moved into the group.
                if (i == 3) stem = line.get();
                glass->AddChild(std::move(line));
            }
        }
        b.Probe("line", 546, 180, *stem);
        auto olive = std::make_unique<TMetaGroup>(nullptr);
        // Pick and olive are not bound to a cell; their pen and fill colours are set directly.
        auto pick = std::make_unique<TLine>(nullptr);
        pick->StartPoint = At(520, 88);
        pick->EndPoint = At(556, 128);
        pick->PenWidth = 2;
        pick->PenColor = MakeColor(230, 190, 120);
        auto ball = std::make_unique<TEllipse>(nullptr);
        ball->PathPoints = EllipseBezier(537, 108, 8, 7);
        ball->PathTypes.assign(ball->PathPoints.size(), kPtBezierTo);
        ball->Filled = 1;
        ball->PenWidth = 1;
        ball->PenColor = MakeColor(60, 150, 40);
        ball->FillColor = MakeColor(110, 200, 60);
        b.Probe("nested group", 534, 111, *ball);
        olive->AddChild(std::move(pick));
        olive->AddChild(std::move(ball));
        glass->AddChild(std::move(olive));
        b.front.push_back(std::move(glass));
    }

    DemoScene scene;
    // Left, top, right and bottom in drawing coordinates: 40, 20, 680, 380. This undoes the shift
    // that At and Fine add.
    scene.header.SceneRect = {kOriginX, kOriginY, kOriginX + kWidth, kOriginY + kHeight};
    scene.header.VideoWidth = kWidth;
    scene.header.VideoHeight = kHeight;
    scene.header.CellWidth = 8;
    scene.header.CellHeight = 8;
    scene.frames = ColorFrameStore(kFrames, kRows, kCols);
    for (int t = 0; t < kFrames; ++t) {
        // Writes one cell of frame t; each cell used by a shape above needs its call in this loop.
        auto set = [&](Cell c, TColor color) { scene.frames.At(t, c.row, c.col) = color; };
        for (int i = 0; i < 4; ++i) set(kLetterCell[i], LetterColor(t, i));
        for (int i = 0; i < 4; ++i) set(kHanziCell[i], HanziColor(t, i));
        set(kWaveCell, WaveColor(t));
        set(kFrameCell, FrameColor(t));
        set(kOpenTextCell, OpenTextColor(t));
        set(kOpenBoxCell, ScaledColor(MakeColor(255, 150, 40), 0.7 + 0.3 * std::sin(t * 0.1)));
        set(kGlassCell, ScaledColor(MakeColor(120, 235, 255), 0.75 + 0.25 * std::sin(t * 0.07)));
        set(kPlanetCell, HsvColor(28 + 30 * std::sin(t * 0.03), 0.9, 1.0));
        set(kRingCell, HsvColor(280 + 40 * std::sin(t * 0.05), 0.7, 1.0));
        // An unlit bulb gets 0 instead of a dim colour, so its picture is not shown and the dark
        // socket in the wall appears.
        for (int k = 0; k < kBulbCount; ++k)
            set(BulbCell(k), BulbLit(t, k) ? MakeColor(255, 220, 140) : 0);
        for (int i = 0; i < 5; ++i) set(kStarCell[i], StarColor(t, i));
        for (int i = 0; i < 3; ++i) set(kArcCell[i], ArcColor(t, i));
        for (int i = 0; i < 3; ++i)
            set(kHexCell[i], HsvColor(140 + 35 * std::sin(t * 0.04 + i * 2.1), 0.9, 0.95));
        set(kDotCell, (t / 5) % 5 < 4 ? MakeColor(60, 190, 255) : MakeColor(20, 60, 90));
    }
    // The back layer has to go first. Moving the lists leaves the shapes where they are, so the
    // pointers in the probes still hold.
    scene.layers.push_back(std::move(b.back));
    scene.layers.push_back(std::move(b.front));
    scene.probes = std::move(b.probes);
    return scene;
}

// Keeps the order of layers and shapes. The lists built here borrow the shapes, which remain owned
// by the scene.
std::vector<std::uint8_t> WriteDemoScene(const DemoScene& scene) {
    std::vector<SceneLayerShapes> layers;
    for (const auto& layer : scene.layers) {
        // The reference is used up before the next emplace_back, which may move the elements.
        SceneLayerShapes& shapes = layers.emplace_back();
        for (const auto& shape : layer) shapes.push_back(shape.get());
    }
    return WriteSceneFile(scene.frames, scene.header, layers);
}

}  // namespace np
