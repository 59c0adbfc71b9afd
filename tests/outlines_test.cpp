/*
 * Checks how outlines are generated from a box, a count and a percentage, and how the shapes
 * holding them load, save, move, copy and draw. MakeGenerator sets up a bare generator for the
 * geometry and error tests; the record helpers assemble bytes that go through the shape factory,
 * as a stored shape would. Expected corners come from a table and from DirectCorner, a separate
 * construction. Plain fields such as Width leave the stored outline alone until something
 * regenerates it, and several tests depend on that. Drawing tests read pixels back from a Surface.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/errors.h"
#include "shapes/canvas.h"
#include "shapes/curved_shapes.h"
#include "shapes/functs.h"
#include "shapes/poly_points.h"
#include "shapes/polygon_shapes.h"
#include "shapes/shape_factory.h"
#include "support/shape_fixtures.h"

namespace np {
namespace {

using test::HeaderBytes;
using test::LoadRecord;
using test::SavedRecord;
using test::Surface;
using ::testing::ElementsAreArray;

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// Held as a corner and a size, so the right and bottom edges are sums that can leave 32 bits;
// several error cases aim at exactly that.
struct Box {
    std::int32_t left, top, width, height;
};

// A generator in the given mode over the box, regenerated from all of its fields.
TPolyPoints MakeGenerator(TOutlineMode mode, Box box, std::int32_t count,
                          std::int32_t percent = 50) {
    TPolyPoints g;
    // Mode, width and height are plain fields that rebuild nothing. They go first so that the
    // setters below already build with the final mode and size.
    g.OutlineMode = mode;
    g.Width = box.width;
    g.Height = box.height;
    g.SetLeft(box.left);
    g.SetTop(box.top);
    g.SetVertexCount(count);
    // The count has to be in place before the percentage: a star of 0 accepts an extreme
    // percentage on which a star of 5, the count at creation, would overflow.
    g.SetInnerPercent(percent);
    // Setters skip a value that is already there. A box at (0, 0) with count 5 and percent 50
    // matches a fresh generator in all four, so without this call no outline would be built at
    // all.
    g.Regenerate();
    return g;
}

// --- plane geometry -------------------------------------------------------------------------

TEST(Functs, RoundPointIsHalfEvenAndChecksXFirst) {
    // Ties go to the even neighbour: 2.5 gives 2 and -2.5 gives -2, while 3.5 below gives 4.
    EXPECT_EQ(RoundPoint({2.5, -2.5}), (TPoint{2, -2}));
    EXPECT_EQ(RoundPoint({3.5, 0.49999}), (TPoint{4, 0}));
    // Both values round back to the ends of the 32-bit range. The lowest is written as -2147483647
    // - 1 because 2147483648 does not fit an int.
    EXPECT_EQ(RoundPoint({-2147483648.4, 2147483647.4}), (TPoint{-2147483647 - 1, kIntMax}));
    // The tie rounds to the even 2147483648, one past the largest value.
    EXPECT_THROW(RoundPoint({2147483647.5, 0}), RangeError);
    // X is out of range, Y not a number: the X check wins.
    EXPECT_THROW(RoundPoint({3e9, std::nan("")}), RangeError);
    // The error depends on how far a value is out: what misses only 32 bits, such as 3e9, is a
    // range error, while what no 64-bit integer can hold is an invalid operation.
    EXPECT_THROW(RoundPoint({0, std::numeric_limits<double>::infinity()}), InvalidFloatError);
    EXPECT_THROW(RoundPoint({1e19, 0}), InvalidFloatError);  // past the 64-bit range
}

TEST(Functs, RotationTurnsClockwiseOnScreenAboutTheCentre) {
    TFloatPoint p = FloatPoint(1, 0);
    RotatePoint(p, std::numbers::pi / 2);  // +x turns to +y: down the screen
    EXPECT_NEAR(p.X, 0, 1e-12);
    // Y becomes 1 only when it is computed from the old X, because the new X is already 0.
    EXPECT_NEAR(p.Y, 1, 1e-12);

    // Both coordinates come from the old point, not from a half-updated one.
    p = FloatPoint(3, 4);
    RotatePoint(p, std::numbers::pi);
    EXPECT_NEAR(p.X, -3, 1e-12);
    EXPECT_NEAR(p.Y, -4, 1e-12);

    p = PointToFloat({50, 0});
    // Relative to the centre the point is (0, -50), straight above it. A clockwise quarter turn
    // makes that (50, 0), which is (100, 50) once the centre is added back.
    RotatePointAbout(p, FloatPoint(50, 50), std::numbers::pi / 2);
    EXPECT_NEAR(p.X, 100, 1e-12);
    EXPECT_NEAR(p.Y, 50, 1e-12);
    EXPECT_EQ(AddFloatPoints({1, 2}, {10, 20}), FloatPoint(11, 22));
    // The second point is taken from the first: 1 - 10 and 2 - 20.
    EXPECT_EQ(SubFloatPoints({1, 2}, {10, 20}), FloatPoint(-9, -18));
}

// --- outline generator: geometry ------------------------------------------------------------

struct OutlineCase {
    const char* name;
    TOutlineMode mode;
    Box box;
    // Corners for a polygon, tips for a star, which has as many inner corners again.
    std::int32_t count;
    std::int32_t percent;
    std::vector<TPoint> points;  // GetPoints with the identity transform
};

// For the pentagon the radius is 50 and the centre (50, 50). Corner 1 lies 72 degrees on from the
// top: 50 + 50 sin 72 = 97.55 and 50 - 50 cos 72 = 34.55 round to (98, 35). The first point is
// repeated at the end, so a polygon of n has n + 1 points and a star 2n + 1; with n = 0 a single
// point remains.
const OutlineCase kOutlineCases[] = {
    {"pentagon",
     omPolygon,
     {0, 0, 100, 100},
     5,
     50,
     {{50, 0}, {98, 35}, {79, 90}, {21, 90}, {2, 35}, {50, 0}}},
    {"five-point star",
     omStar,
     {0, 0, 100, 100},
     5,
     50,
     {{50, 0},
      {65, 30},
      {98, 35},
      {74, 58},
      {79, 90},
      {50, 75},
      {21, 90},
      {26, 58},
      {2, 35},
      {35, 30},
      {50, 0}}},
    // Taller than wide: the circle touches the top edge, the figure is not centred.
    {"tall box square",
     omPolygon,
     {10, 20, 60, 100},
     4,
     50,
     {{40, 20}, {70, 50}, {40, 80}, {10, 50}, {40, 20}}},
    {"wide box hexagon",
     omPolygon,
     {0, 0, 200, 100},
     6,
     50,
     {{100, 0}, {143, 25}, {143, 75}, {100, 100}, {57, 75}, {57, 25}, {100, 0}}},
    {"polygon of 0", omPolygon, {0, 0, 100, 100}, 0, 50, {{50, 0}}},
    {"polygon of 1", omPolygon, {0, 0, 100, 100}, 1, 50, {{50, 0}, {50, 0}}},
    {"polygon of 2", omPolygon, {0, 0, 100, 100}, 2, 50, {{50, 0}, {50, 100}, {50, 0}}},
    {"star of 0", omStar, {0, 0, 100, 100}, 0, 50, {{50, 0}}},
    // Inner corners at the centre.
    {"star percent 0",
     omStar,
     {0, 0, 100, 100},
     2,
     0,
     {{50, 0}, {50, 50}, {50, 100}, {50, 50}, {50, 0}}},
    // r = 35, d = 35 * 50 div 100 = 17 (not 17.5): the inner corner at the bottom is 18 below
    // the centre (35, 35).
    {"star inner offset truncates", omStar, {0, 0, 70, 70}, 1, 50, {{35, 0}, {35, 53}, {35, 0}}},
};

TEST(PolyPoints, OutlinesOfTheTable) {
    for (const OutlineCase& c : kOutlineCases) {
        SCOPED_TRACE(c.name);
        const TPolyPoints g = MakeGenerator(c.mode, c.box, c.count, c.percent);
        EXPECT_THAT(g.GetPoints(), ElementsAreArray(c.points));
        // Vertices are the same outline relative to the box centre.
        const std::int32_t bx = c.box.left + c.box.width / 2, by = c.box.top + c.box.height / 2;
        // Has to stop on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(g.Vertices().size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            // In the tall box {10, 20, 60, 100} the box centre is (40, 70), so the top point (40,
            // 20) becomes (0, -50), although the circle itself is centred at y = 50.
            EXPECT_EQ(g.Vertices()[i], (TPoint{c.points[i].X - bx, c.points[i].Y - by}));
        }
    }
}

TEST(PolyPoints, VertexCountsAndClosure) {
    for (std::int32_t n : {3, 7, 12, 100}) {
        const TPolyPoints polygon = MakeGenerator(omPolygon, {5, 5, 90, 90}, n);
        const TPolyPoints star = MakeGenerator(omStar, {5, 5, 90, 90}, n);
        ASSERT_EQ(polygon.Vertices().size(), std::size_t(n) + 1);
        ASSERT_EQ(star.Vertices().size(), 2 * std::size_t(n) + 1);
        // The closing vertex must equal the first exactly; a full turn may not leave it a pixel
        // off.
        EXPECT_EQ(polygon.Vertices().front(), polygon.Vertices().back());
        EXPECT_EQ(star.Vertices().front(), star.Vertices().back());
    }
}

// Corner i of a generated outline by the plain construction: the top point (or the inner one
// for odd corners of a star) turned about the circle's centre by step * i.
TPoint DirectCorner(TOutlineMode mode, Box box, std::int32_t n, std::int32_t percent,
                    std::int32_t i) {
    // The radius is half the shorter side, rounded down. The circle hangs from the middle of the
    // top edge, so in a tall box its centre lies above the box centre.
    const std::int32_t r = std::min(box.width, box.height) / 2;
    const TFloatPoint top = PointToFloat({box.left + box.width / 2, box.top});
    const TFloatPoint centre{top.X, top.Y + r};
    // A star takes half the step because outer and inner corners alternate around the circle.
    const double step = mode == omStar ? std::numbers::pi / n : 2 * std::numbers::pi / n;
    TFloatPoint p = top;
    // Integer arithmetic cuts the fraction off: with percent 35 and r = 196 the inner point moves
    // 65 * 196 / 100 = 127 towards the centre and stays 69 away from it.
    if (mode == omStar && i % 2 == 1) p.Y += (100 - percent) * r / 100;
    // Every corner is turned from the top in one go, so no rounding error builds up from corner to
    // corner.
    RotatePointAbout(p, centre, step * i);
    // Rounding comes before the box centre is subtracted, and the order matters at ties: 2.5
    // rounds to 2 and less 1 is 1, but 2.5 - 1 = 1.5 would round to 2.
    const TPoint q = RoundPoint(p);
    return {q.X - (box.left + box.width / 2), q.Y - (box.top + box.height / 2)};
}

TEST(PolyPoints, CornersAreThoseOfThePlainConstructionForEveryCount) {
    // Counts visited out of order and again later, each generator's box its own.
    std::vector<std::int32_t> counts;
    // 7 and 30 share no factor, so each round visits every count from 3 to 32 once, starting 3,
    // 10, 17, 24, 31, 8. The second round meets each count again after many others.
    for (int round = 0; round < 2; ++round)
        for (std::int32_t k = 0; k < 30; ++k) counts.push_back(3 + (k * 7) % 30);
    // The largest allowed count, where the turning step is smallest and an error that grows along
    // the outline would show.
    counts.push_back(TPolyPoints::kMaxVertexCount);
    for (TOutlineMode mode : {omPolygon, omStar}) {
        for (std::int32_t n : counts) {
            SCOPED_TRACE(testing::Message() << (mode == omStar ? "star " : "polygon ") << n);
            // Position and size change with n, so a result kept from one count cannot pass for
            // another. The sides come out odd as well as even, which exercises the halving that
            // rounds down.
            const Box box{n * 3 - 40, 17 - n, 400 + n % 9, 389 + n % 5};
            const TPolyPoints g = MakeGenerator(mode, box, n, 35);
            const std::int32_t last = mode == omStar ? 2 * n : n;
            ASSERT_EQ(g.Vertices().size(), std::size_t(last) + 1);
            // Starts at 1 and stops before the closing point, because neither end of the outline
            // is a turned corner.
            for (std::int32_t i = 1; i < last; ++i)
                ASSERT_EQ(g.Vertices()[std::size_t(i)], DirectCorner(mode, box, n, 35, i))
                    << "corner " << i;
        }
    }
}

TEST(PolyPoints, StarAtFullPercentHasEveryCornerOnTheCircle) {
    const TPolyPoints g = MakeGenerator(omStar, {0, 0, 200, 200}, 6, 100);
    const TPoints pts = g.GetPoints();
    ASSERT_EQ(pts.size(), 13u);
    // Rounding moves each coordinate by at most 0.5, so a point by at most about 0.71; 0.75 allows
    // for that and no more.
    for (const TPoint& p : pts) EXPECT_NEAR(std::hypot(p.X - 100.0, p.Y - 100.0), 100.0, 0.75);
    // And it is the regular 12-gon of the same box.
    EXPECT_EQ(pts, MakeGenerator(omPolygon, {0, 0, 200, 200}, 12).GetPoints());
}

TEST(PolyPoints, CreationValues) {
    const TPolyPoints g;
    EXPECT_EQ(g.OutlineMode, omRoundRect);
    EXPECT_EQ(g.VertexCount(), 5);
    EXPECT_EQ(g.InnerPercent(), 50);
    EXPECT_EQ(g.SpareValue2(), 270);
    EXPECT_EQ(g.Transform, TXForm{});
    // Six is the creation count of 5 plus the closing point. The creation mode builds nothing, so
    // they are all zero.
    EXPECT_EQ(g.Vertices(), TPoints(6, TPoint{0, 0}));
    EXPECT_EQ(g.GetPoints(), TPoints(6, TPoint{0, 0}));

    // A rebuild refused before it starts keeps that outline, and a copy takes it over.
    TPolyPoints refused;
    refused.OutlineMode = omPolygon;
    // -2 would need an outline of -1 points. The refusal comes before the old vertices are
    // touched, as the next check shows.
    EXPECT_THROW(refused.SetVertexCount(-2), RangeError);
    EXPECT_EQ(refused.Vertices(), TPoints(6, TPoint{0, 0}));
    TPolyPoints copy = MakeGenerator(omStar, {0, 0, 100, 100}, 7);
    copy.Assign(g);
    // The copy had 15 star vertices of its own; Assign replaces them with the six zeros of g and
    // does not build new ones.
    EXPECT_EQ(copy.Vertices(), TPoints(6, TPoint{0, 0}));
    copy.OutlineMode = omPolygon;
    copy.SetVertexCount(3);
    EXPECT_EQ(copy.Vertices().size(), 4u);
}

TEST(PolyPoints, OnlyRegeneratingSettersWithANewValueRebuild) {
    TPolyPoints g = MakeGenerator(omPolygon, {0, 0, 100, 100}, 5);
    const TPoints before(g.Vertices().begin(), g.Vertices().end());
    // Width and Height are changed directly, so they wait for the next rebuild. Writing the count
    // and the left edge with the values they already have must not start one.
    g.Width = 200;
    g.Height = 200;
    g.Transform.M11 = 3;
    g.SetVertexCount(5);  // same value
    g.SetLeft(0);
    EXPECT_EQ(g.Vertices(), before);
    g.SetSpareValue3(1);  // a carried value, but its setter still regenerates
    // That rebuild also picks up the waiting size of 200. The changed Transform leaves no mark,
    // because vertices are stored untransformed.
    EXPECT_EQ(g.Vertices(), MakeGenerator(omPolygon, {0, 0, 200, 200}, 5).Vertices());
}

TEST(PolyPoints, TransformActsAboutTheBoxCentre) {
    TPolyPoints g = MakeGenerator(omPolygon, {0, 0, 100, 100}, 4);
    // Square (50,0) (100,50) (50,100) (0,50); relative (0,-50) (50,0) (0,50) (-50,0).
    g.Transform = {2, 0, 0, 2, 0, 0};
    // The top vertex (0, -50) doubles to (0, -100); adding the centre (50, 50) gives (50, -50).
    EXPECT_THAT(g.GetPoints(), ElementsAreArray(std::vector<TPoint>{
                                   {50, -50}, {150, 50}, {50, 150}, {-50, 50}, {50, -50}}));
    g.Transform = {1, 0, 0, 1, 2.5f, -3.5f};  // shift rounds half-even before the centre
    // x is 0 + 2.5, which rounds to 2, and y is -50 - 3.5 = -53.5, which rounds to -54. Adding the
    // centre gives (52, -4).
    EXPECT_EQ(g.GetPoints()[0], (TPoint{52, -4}));
    g.Transform = {0, -1, 1, 0, 0, 0};  // quarter turn: x' = -y, y' = x
    // The top vertex (0, -50) turns into (50, 0), the rightmost point of the square.
    EXPECT_EQ(g.GetPoints()[0], (TPoint{100, 50}));
    EXPECT_EQ(g.Vertices()[0], (TPoint{0, -50}));  // Vertices are never transformed
}

TEST(PolyPoints, OffsetMovesEveryPointExactlyWhateverTheTransform) {
    for (const TXForm& t : {TXForm{}, TXForm{0.7f, -0.3f, 0.45f, 1.3f, 7.5f, -2.25f}}) {
        // An odd box with an uneven transform gives corners with fractions, where a rounding that
        // depended on the position would show.
        TPolyPoints g = MakeGenerator(omStar, {3, 9, 77, 51}, 7, 40);
        g.Transform = t;
        const TPoints before = g.GetPoints();
        g.Offset(-10, 23);
        EXPECT_EQ(g.Left(), -7);
        EXPECT_EQ(g.Top(), 32);
        const TPoints after = g.GetPoints();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            // Exact equality holds because the transform works on centre-relative vertices. Moving
            // the box only changes the whole numbers added after rounding.
            EXPECT_EQ(after[i], (TPoint{before[i].X - 10, before[i].Y + 23}));
        }
    }
}

TEST(PolyPoints, PathModesBuildNothing) {
    for (TOutlineMode mode : {omRoundRect, omArc, omEllipse}) {
        TPolyPoints g = MakeGenerator(mode, {10, 20, 60, 100}, 8);
        // A count of 8 would give 9 vertices in polygon mode; here the six from creation stay.
        EXPECT_EQ(g.Vertices(), TPoints(6, TPoint{0, 0}));
        g.Transform.Dx = 2.5f;
        g.Transform.Dy = 3.5f;
        // Six copies of the box centre (40, 70) moved by the rounded shift.
        EXPECT_EQ(g.GetPoints(), TPoints(6, TPoint{42, 74}));
        // Switching to polygon mode keeps them until the next regeneration.
        g.OutlineMode = omPolygon;
        // OutlineMode is a plain field, so the new mode alone builds nothing. The rebuild below
        // then gives 8 + 1 vertices.
        EXPECT_EQ(g.Vertices().size(), 6u);
        g.Regenerate();
        EXPECT_EQ(g.Vertices().size(), 9u);
    }
}

TEST(PolyPoints, AssignCopiesTheOutlineWithoutRegenerating) {
    TPolyPoints source = MakeGenerator(omStar, {1, 2, 30, 40}, 4, 25);
    source.Width = 500;  // stale: not regenerated
    source.Transform = {1, 2, 3, 4, 5, 6};
    source.SpareFlag1 = 7;
    source.SpareFlag2 = 8;
    source.SetSpareValue1(9);
    // Leaves source with a Width its stored outline was not built for, so Assign has to take the
    // vertices over along with the fields.
    source.Width = 501;
    TPolyPoints copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Vertices(), source.Vertices());
    EXPECT_EQ(copy.GetPoints(), source.GetPoints());
    ByteWriter a, b;
    source.WriteTo(a);
    copy.WriteTo(b);
    // The written bytes also cover the spare values and flags, which no drawn point would reveal.
    EXPECT_EQ(a.bytes(), b.bytes());
    // Deep copy: moving the copy leaves the source alone.
    copy.Offset(100, 100);
    EXPECT_EQ(source.Left(), 1);
    EXPECT_NE(copy.GetPoints(), source.GetPoints());
}

// --- outline generator: errors --------------------------------------------------------------

TEST(PolyPoints, BadCountsAndBoxesRaiseTheirErrors) {
    struct Case {
        const char* name;
        TOutlineMode mode;
        Box box;
        std::int32_t count;
        std::int32_t percent;
        // kRange stands for a count or coordinate outside its bounds, kOverflow for 32-bit
        // arithmetic that fails on the way.
        enum { kRange, kOverflow } error;
    };
    // A polygon needs count + 1 points and a star 2 * count + 1: -1 leaves a polygon 0 points and
    // a star -1. In the right-edge case r is 2 and the circle is centred 5 below the maximum, so
    // the corners fit while Left + Width does not. With Left at the maximum minus 10 and a width
    // of 20, the circle's centre is the maximum itself, and the first corner to its right leaves
    // 32 bits.
    const Case cases[] = {
        {"polygon -1: no room for point 0", omPolygon, {0, 0, 10, 10}, -1, 50, Case::kRange},
        {"polygon -2: negative length", omPolygon, {0, 0, 10, 10}, -2, 50, Case::kRange},
        {"star -1: negative length", omStar, {0, 0, 10, 10}, -1, 50, Case::kRange},
        {"polygon count + 1 overflows", omPolygon, {0, 0, 10, 10}, kIntMax, 50, Case::kOverflow},
        {"star 2 * count overflows", omStar, {0, 0, 10, 10}, 1 << 30, 50, Case::kOverflow},
        {"polygon above the limit",
         omPolygon,
         {0, 0, 10, 10},
         TPolyPoints::kMaxVertexCount + 1,
         50,
         Case::kRange},
        {"star above the limit",
         omStar,
         {0, 0, 10, 10},
         TPolyPoints::kMaxVertexCount + 1,
         50,
         Case::kRange},
        // The corners fit; only Left + Width (Top + Height) leaves 32 bits.
        {"box right edge overflows", omPolygon, {kIntMax - 15, 0, 20, 4}, 3, 50, Case::kOverflow},
        {"box bottom edge overflows", omStar, {0, kIntMax - 15, 4, 20}, 3, 50, Case::kOverflow},
        {"corner outside 32 bits", omPolygon, {kIntMax - 10, 0, 20, 20}, 3, 50, Case::kRange},
        {"inner offset overflows", omStar, {0, 0, 100, 100}, 3, -kIntMax, Case::kOverflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fields are set in a mode that builds nothing, so only the count triggers the error.
        TPolyPoints g = MakeGenerator(omArc, c.box, 5, c.percent);
        // Another plain field, so the mode switches without a rebuild and the error can only come
        // from the calls below.
        g.OutlineMode = c.mode;
        if (c.error == Case::kRange) {
            EXPECT_THROW(g.SetVertexCount(c.count), RangeError);
        } else {
            // Both calls stand inside the check, so the overflow may come from the setter's
            // rebuild or from the explicit one.
            EXPECT_THROW(
                {
                    g.SetVertexCount(c.count);
                    g.Regenerate();
                },
                IntegerOverflowError);
        }
    }
    // The limit itself is allowed.
    EXPECT_EQ(
        MakeGenerator(omPolygon, {0, 0, 10, 10}, TPolyPoints::kMaxVertexCount).Vertices().size(),
        std::size_t(TPolyPoints::kMaxVertexCount) + 1);
}

TEST(PolyPoints, StarWithoutInnerCornersIgnoresItsInnerPercent) {
    // (100 - percent) * r leaves 32 bits for these; only a star with an inner corner forms it.
    for (std::int32_t percent : {-kIntMax, kIntMax, -kIntMax - 1}) {
        SCOPED_TRACE(percent);
        TPolyPoints none = MakeGenerator(omStar, {0, 0, 100, 100}, 0, percent);
        // The single point is the top of the circle, which needs no inner offset.
        EXPECT_EQ(none.GetPoints(), (TPoints{{50, 0}}));
        TPolyPoints one = MakeGenerator(omStar, {0, 0, 100, 100}, 0, percent);
        // One tip brings one inner corner. For the largest percentage 100 - percent still fits and
        // the product with r = 50 overflows; for the two negative ones the difference itself does.
        EXPECT_THROW(one.SetVertexCount(1), IntegerOverflowError);
    }
    // The inner corner's y leaving 32 bits is an overflow too, but only with a corner to turn.
    TPolyPoints low = MakeGenerator(omStar, {0, kIntMax - 200, 100, 100}, 0, -1000);
    EXPECT_EQ(low.Vertices().size(), 1u);
    // The offset is 1100 * 50 / 100 = 550, and the top edge lies only 200 below the maximum.
    EXPECT_THROW(low.SetVertexCount(2), IntegerOverflowError);
}

TEST(PolyPoints, OffsetAndGetPointsErrors) {
    TPolyPoints g = MakeGenerator(omPolygon, {0, 0, 10, 10}, 3);
    EXPECT_THROW(g.Offset(kIntMax, 0), IntegerOverflowError);  // 0 + max, then the box edge
    // Top has room for 30 more. A move by 100 fails there, after Left has gone from 5 to 6.
    TPolyPoints h = MakeGenerator(omPolygon, {5, kIntMax - 30, 10, 10}, 3);
    try {
        h.Offset(1, 100);
        FAIL() << "no overflow";
    } catch (const IntegerOverflowError& e) {
        EXPECT_STREQ(e.what(), "Integer overflow");
    }
    EXPECT_EQ(h.Left(), 6);  // Left moved before Top failed

    TPolyPoints t = MakeGenerator(omPolygon, {0, 0, 100, 100}, 4);
    // The rightmost corner is 50 from the centre, which is where the factor bites.
    t.Transform.M11 = 1e8f;  // 5e9: past 32 bits
    EXPECT_THROW(t.GetPoints(), RangeError);
    t.Transform.M11 = 1e30f;  // past 64 bits
    EXPECT_THROW(t.GetPoints(), InvalidFloatError);
    t.Transform.M11 = std::numeric_limits<float>::quiet_NaN();
    try {
        t.GetPoints();
        FAIL() << "no error";
    } catch (const InvalidFloatError& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
}

// --- outline generator: record tail ---------------------------------------------------------

std::vector<std::uint8_t> GeneratorTail(Box box, std::int32_t count, std::int32_t percent, TXForm t,
                                        std::uint8_t mode_code) {
    // Nine 32-bit integers, six floats and three bytes: 36 + 24 + 3 = 63 bytes. 11, 270 and 13
    // fill the three spare values, so a reader that swaps two fields is found out.
    ByteWriter w;
    for (std::int32_t v : {box.left, box.top, box.width, box.height, 11, count, percent, 270, 13})
        w.WriteI32(v);
    // Floats go in as their bit patterns, so the comparison of saved bytes involves no conversion.
    for (float f : {t.M11, t.M12, t.M21, t.M22, t.Dx, t.Dy})
        w.WriteU32(std::bit_cast<std::uint32_t>(f));
    w.WriteU8(0x22);  // SpareFlag2
    w.WriteU8(0x11);  // SpareFlag1
    w.WriteU8(mode_code);
    return w.Take();
}

TEST(PolyPoints, TailReadsFieldsAppliesTheModeCodeAndWritesItBack) {
    for (std::uint8_t code : {1, 2, 3, 4}) {
        SCOPED_TRACE(int(code));
        const auto tail = GeneratorTail({0, 0, 100, 100}, 5, 50, {1, 0, 0, 1, 0, 0}, code);
        ASSERT_EQ(tail.size(), TPolyPoints::kTailSize);
        TPolyPoints g;
        ByteReader in(tail);
        g.ReadFrom(in);
        EXPECT_TRUE(in.at_end());
        // The stored code is the mode's number plus one, which leaves 0 free to mean no mode.
        EXPECT_EQ(g.OutlineMode, TOutlineMode(code - 1));
        EXPECT_EQ(g.SpareValue1(), 11);
        EXPECT_EQ(g.SpareValue3(), 13);
        EXPECT_EQ(g.SpareFlag1, 0x11);
        EXPECT_EQ(g.SpareFlag2, 0x22);
        // The count is 5: a polygon gets 5 + 1 vertices and a star 2 * 5 + 1. Codes 3 and 4 build
        // nothing and keep the six from creation.
        const std::size_t expected = code == 1 ? 6u : code == 2 ? 11u : 6u;
        EXPECT_EQ(g.Vertices().size(), expected);
        if (code >= 3) {
            EXPECT_EQ(g.Vertices(), TPoints(6, TPoint{0, 0}));
        }
        ByteWriter out;
        g.WriteTo(out);
        // Byte equality covers the whole tail, including the transform and the mode code turned
        // back from the mode.
        EXPECT_EQ(out.bytes(), tail);
    }
}

TEST(PolyPoints, TailWithUnknownModeKeepsThePresetMode) {
    for (std::uint8_t code : {0, 5, 255}) {
        TPolyPoints g;
        // Set before reading, as the constructor of a shape does. The outline is still rebuilt
        // from the fields read, only in this mode.
        g.OutlineMode = omStar;
        const auto tail = GeneratorTail({0, 0, 100, 100}, 5, 50, {}, code);
        ByteReader in(tail);
        g.ReadFrom(in);
        EXPECT_EQ(g.OutlineMode, omStar);
        EXPECT_EQ(g.GetPoints(), MakeGenerator(omStar, {0, 0, 100, 100}, 5).GetPoints());
    }
    // An ellipse writes 5, which reads back as "keep the ellipse mode".
    TPolyPoints e;
    e.OutlineMode = omEllipse;
    ByteWriter w;
    e.WriteTo(w);
    // The writer uses mode + 1 here too, although the reader takes no mode from a 5; the class has
    // to supply it.
    EXPECT_EQ(w.bytes().back(), 5);
}

TEST(PolyPoints, ShortTailChangesNothing) {
    auto tail = GeneratorTail({7, 8, 100, 100}, 9, 50, {}, 1);
    // One byte is missing at the very end, yet nothing may be consumed or stored: the length has
    // to be checked before the first field is read.
    tail.pop_back();
    TPolyPoints g;
    ByteReader in(tail);
    EXPECT_THROW(g.ReadFrom(in), TruncatedDataError);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(g.Left(), 0);
    EXPECT_EQ(g.VertexCount(), 5);
}

TEST(PolyPoints, TailWithHugeCountIsRefused) {
    const auto tail = GeneratorTail({0, 0, 100, 100}, 2'000'000'000, 50, {}, 2);
    TPolyPoints g;
    ByteReader in(tail);
    EXPECT_THROW(g.ReadFrom(in), IntegerOverflowError);  // 2 * count leaves 32 bits
    // 5,000,001 points fit 32 bits easily, so here only the limit on the count can refuse.
    const auto tail2 = GeneratorTail({0, 0, 100, 100}, 5'000'000, 50, {}, 1);
    ByteReader in2(tail2);
    EXPECT_THROW(g.ReadFrom(in2), RangeError);
}

// --- shape records --------------------------------------------------------------------------

constexpr TColor kPen = 0x0000FF;   // red
constexpr TColor kFill = 0x00FF00;  // green (the fixture header's fill colour)

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The kind and the mode code are separate arguments, so a test can make them disagree. The header
// and the tail are the whole record of a generated shape.
std::vector<std::uint8_t> GeneratedRecord(std::uint8_t kind, std::uint8_t filled, Box box,
                                          std::int32_t count, std::uint8_t mode_code,
                                          std::int32_t pen_width = 1) {
    return Concat(HeaderBytes(kind, filled, kPen, pen_width),
                  GeneratorTail(box, count, 50, {}, mode_code));
}

// The path block as the path shapes read it: n, n points, n types.
std::vector<std::uint8_t> PathBlock(const std::vector<TPoint>& points,
                                    const std::vector<std::uint8_t>& types) {
    // n comes from the points alone. A block takes 4 + 9n bytes when there are as many types as
    // points.
    ByteWriter w;
    w.WriteI32(std::int32_t(points.size()));
    for (const TPoint& p : points) {
        w.WriteI32(p.X);
        w.WriteI32(p.Y);
    }
    w.WriteBytes(types);
    return w.Take();
}

// A mode code of 0 asks for the default, so this helper cannot write a real 0.
std::vector<std::uint8_t> PathRecord(std::uint8_t kind, std::uint8_t filled,
                                     const std::vector<TPoint>& points,
                                     const std::vector<std::uint8_t>& types,
                                     std::uint8_t mode_code = 0) {
    // By default the code each class writes back: its own mode + 1.
    if (mode_code == 0) mode_code = kind == skArc ? 4 : kind == skEllipse ? 5 : 3;
    return Concat(Concat(HeaderBytes(kind, filled, kPen, 1),
                         GeneratorTail({3, 4, 50, 60}, 5, 50, {}, mode_code)),
                  PathBlock(points, types));
}

// Generated shapes and path shapes each hold their own Generator. The pointer cast gives null for
// the wrong class, while the reference cast throws if the shape is neither.
const TPolyPoints& GeneratorOf(const TMetaGraphic& shape) {
    if (auto g = dynamic_cast<const TGeneratedShape*>(&shape)) return g->Generator;
    return dynamic_cast<const TPathShape&>(shape).Generator;
}

TEST(OutlineShapes, RecordsLoadInTheirClassAndModeAndSaveBackByteForByte) {
    // A quarter circle: move-to and one Bezier group.
    const std::vector<TPoint> arc = {{10, 30}, {10, 19}, {19, 10}, {30, 10}};
    const std::vector<std::uint8_t> arc_types = {6, 4, 4, 4};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        TOutlineMode mode;
        std::size_t vertices;
    };
    // The vertex counts follow the mode: a star of 3 has 7, a polygon of 3 has 4, and the path
    // modes keep the six from creation. The arc coded as polygon also has 6, but as 5 + 1 from the
    // count in its tail.
    const Case cases[] = {
        {"polygon", GeneratedRecord(skPolygon, 0, {0, 0, 100, 100}, 5, 1), omPolygon, 6},
        {"star", GeneratedRecord(skPolyStar, 1, {0, 0, 100, 100}, 5, 2), omStar, 11},
        // The record's mode code, not the kind, decides what is generated.
        {"polygon record coded as star", GeneratedRecord(skPolygon, 0, {0, 0, 9, 9}, 3, 2), omStar,
         7},
        {"star record coded as polygon", GeneratedRecord(skPolyStar, 0, {0, 0, 9, 9}, 3, 1),
         omPolygon, 4},
        {"polygon record coded as arc", GeneratedRecord(skPolygon, 0, {0, 0, 9, 9}, 3, 4), omArc,
         6},
        {"arc", PathRecord(skArc, 0, arc, arc_types, 4), omArc, 6},
        {"ellipse", PathRecord(skEllipse, 1, arc, arc_types, 5), omEllipse, 6},
        {"round rect", PathRecord(skRoundRect, 0, arc, arc_types, 3), omRoundRect, 6},
        {"path of one point", PathRecord(skRoundRect, 1, {{7, -8}}, {6}, 3), omRoundRect, 6},
        {"arc coded as polygon", PathRecord(skArc, 0, arc, arc_types, 1), omPolygon, 6},
    };
    // A group reads its members through the factory too: each tail must end where it should.
    ByteWriter group;
    // Records in a group follow each other without a length. A member that read one byte too few
    // or too many would shift all that come after it.
    group.WriteBytes(HeaderBytes(skGroup));
    group.WriteI32(std::int32_t(std::size(cases)));
    for (const Case& c : cases) group.WriteBytes(c.record);
    const auto group_record = group.Take();
    EXPECT_EQ(SavedRecord(*LoadRecord(group_record, nullptr)), group_record);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface;
        const auto shape = LoadRecord(c.record, &surface.canvas);
        ASSERT_NE(shape, nullptr);
        // Kind keeps the number from the record even where the mode code asks for another outline.
        EXPECT_EQ(shape->Kind, c.record[ShapeHeader::kKindOffset]);
        EXPECT_EQ(GeneratorOf(*shape).OutlineMode, c.mode);
        EXPECT_EQ(GeneratorOf(*shape).Vertices().size(), c.vertices);
        EXPECT_EQ(SavedRecord(*shape), c.record);
        // Saving a clone compares its whole contents with the record, not just its class.
        EXPECT_EQ(SavedRecord(*shape->Clone()), c.record);
    }
}

TEST(OutlineShapes, UnknownModeCodesKeepTheModeOfTheClass) {
    const std::vector<TPoint> pts = {{1, 1}};
    const struct {
        std::vector<std::uint8_t> record;
        TOutlineMode mode;
    } cases[] = {
        {GeneratedRecord(skPolygon, 0, {0, 0, 100, 100}, 5, 0), omPolygon},
        {GeneratedRecord(skPolyStar, 0, {0, 0, 100, 100}, 5, 9), omStar},
        {PathRecord(skArc, 0, pts, {6}, 6), omArc},
        {PathRecord(skEllipse, 0, pts, {6}, 7), omEllipse},
        {PathRecord(skRoundRect, 0, pts, {6}, 200), omRoundRect},
    };
    for (const auto& c : cases) {
        // Codes 1 to 4 name a mode; the codes used here do not, so the mode set when the object
        // was made must survive the load.
        const auto shape = LoadRecord(c.record, nullptr);
        EXPECT_EQ(GeneratorOf(*shape).OutlineMode, c.mode);
    }
    // Fresh shapes carry the same modes.
    EXPECT_EQ(TPolygon(nullptr).Generator.OutlineMode, omPolygon);
    EXPECT_EQ(TPolyStar(nullptr).Generator.OutlineMode, omStar);
    EXPECT_EQ(TArc(nullptr).Generator.OutlineMode, omArc);
    EXPECT_EQ(TEllipse(nullptr).Generator.OutlineMode, omEllipse);
    EXPECT_EQ(TRoundRect(nullptr).Generator.OutlineMode, omRoundRect);
}

// Header and body come from one reader, so the factory starts where the header ended. The shape is
// dropped, since only the errors matter.
void LoadOne(const std::vector<std::uint8_t>& record) {
    ByteReader in(record);
    auto header = ReadShapeHeader(in);
    TMetaGraphicFactory().MakeShape(header, in, nullptr);
}

TEST(OutlineShapes, BadPathBlocksAreRefused) {
    // The tail is coded as a polygon, so vertex_count really builds an outline and can fail before
    // the path count is looked at.
    auto with_count = [](std::int32_t n, std::size_t extra, std::int32_t vertex_count = 5) {
        ByteWriter w;
        w.WriteI32(n);
        w.WriteZeros(extra);
        return Concat(
            Concat(HeaderBytes(skArc), GeneratorTail({0, 0, 9, 9}, vertex_count, 50, {}, 1)),
            w.Take());
    };
    // Two points need 2 * 8 bytes and two types, 18 in all; the same count with 17 bytes is
    // refused below.
    EXPECT_NO_THROW(LoadOne(with_count(2, 18)));
    EXPECT_THROW(LoadOne(with_count(0, 64)), RangeError);
    EXPECT_THROW(LoadOne(with_count(-1, 64)), RangeError);
    // 0x10000000 * 8 is 2^31, one past the maximum, whereas 0x0FFFFFFF * 8 still fits and fails
    // only for lack of data.
    EXPECT_THROW(LoadOne(with_count(0x10000000, 64)), IntegerOverflowError);  // 8 * n
    // Counts the data cannot hold are refused before anything is allocated.
    EXPECT_THROW(LoadOne(with_count(0x0FFFFFFF, 64)), TruncatedDataError);
    EXPECT_THROW(LoadOne(with_count(2, 17)), TruncatedDataError);
    // The generator's own errors come first.
    EXPECT_THROW(LoadOne(with_count(0, 0, kIntMax)), IntegerOverflowError);
    // One point with 9 bytes is a complete path, so the range error must come from the vertex
    // count.
    EXPECT_THROW(LoadOne(with_count(1, 9, 1'000'001)), RangeError);
    // Polygon and star records are the generator tail alone; a cut one is refused.
    auto cut = GeneratedRecord(skPolyStar, 0, {0, 0, 9, 9}, 5, 2);
    cut.pop_back();
    EXPECT_THROW(LoadOne(cut), TruncatedDataError);
}

TEST(OutlineShapes, SaveRefusesAPathItCouldNotReadBack) {
    TArc empty(nullptr);
    ByteWriter out;
    // An empty path would be written with count 0, which loading refuses.
    EXPECT_THROW(empty.Save(out), RangeError);
    TEllipse mismatched(nullptr);
    mismatched.PathPoints = {{1, 2}, {3, 4}};
    mismatched.PathTypes = {6};
    // Two points need two types; with one, a reader would take the next byte of the stream as the
    // missing type.
    EXPECT_THROW(mismatched.Save(out), RangeError);
    // Both refusals come before the header is written, so no half record is left in the stream.
    EXPECT_EQ(out.position(), 0u);
}

// --- moving and copying ---------------------------------------------------------------------

TEST(OutlineShapes, OffsetMovesTheDrawnPoints) {
    auto polygon = LoadRecord(GeneratedRecord(skPolygon, 0, {0, 0, 100, 100}, 5, 1), nullptr);
    polygon->Offset(-10, -20);
    EXPECT_THAT(GeneratorOf(*polygon).GetPoints(),
                ElementsAreArray(std::vector<TPoint>{
                    {40, -20}, {88, 15}, {69, 70}, {11, 70}, {-8, 15}, {40, -20}}));

    auto arc = LoadRecord(PathRecord(skArc, 0, {{1, 2}, {3, 4}}, {6, 2}), nullptr);
    auto& path = dynamic_cast<TPathShape&>(*arc);
    // A path shape moves its stored points and leaves the generator's box alone, unlike the
    // polygon above, whose points come from its generator.
    arc->Offset(5, -7);
    EXPECT_EQ(path.PathPoints, (TPoints{{6, -5}, {8, -3}}));
    EXPECT_EQ(path.Generator.Left(), 3);  // the box stays
    EXPECT_EQ(path.Generator.Top(), 4);
    // Overflow: the points moved before the failing addition stay moved.
    path.PathPoints = {{0, 0}, {kIntMax, 0}, {0, 0}};
    // The first point becomes (1, 1), the x of the second overflows, and the third is never
    // reached.
    EXPECT_THROW(arc->Offset(1, 1), IntegerOverflowError);
    EXPECT_EQ(path.PathPoints, (TPoints{{1, 1}, {kIntMax, 0}, {0, 0}}));
}

TEST(OutlineShapes, ClonesAreDeepAndAssignAcrossClassesCopiesOnlyTheBase) {
    Surface surface;
    const std::vector<std::vector<std::uint8_t>> records = {
        GeneratedRecord(skPolygon, 1, {0, 0, 30, 30}, 6, 1),
        GeneratedRecord(skPolyStar, 0, {0, 0, 30, 30}, 6, 2),
        PathRecord(skArc, 0, {{1, 2}, {3, 4}}, {6, 2}),
        PathRecord(skEllipse, 1, {{1, 2}, {3, 4}}, {6, 2}),
        PathRecord(skRoundRect, 0, {{1, 2}, {3, 4}}, {6, 2}),
    };
    for (const auto& record : records) {
        SCOPED_TRACE(int(record[ShapeHeader::kKindOffset]));
        auto original = LoadRecord(record, &surface.canvas);
        auto copy = original->Clone();
        // The clone points at the same canvas as the original; the canvas itself is not copied.
        EXPECT_EQ(copy->Canvas, &surface.canvas);
        const TMetaGraphic& made = *copy;
        const TMetaGraphic& from = *original;
        // typeid on a reference to a polymorphic class gives the real class, so a clone cut down
        // to the base would fail here.
        EXPECT_EQ(typeid(made), typeid(from));
        copy->Offset(100, 100);
        // Moving the copy must not show in the original's bytes; a shared point list or generator
        // would.
        EXPECT_EQ(SavedRecord(*original), record);
        EXPECT_NE(SavedRecord(*copy), record);
    }
    // Another class: base fields (Kind included) only; generator and path stay.
    TArc arc(nullptr);
    arc.PathPoints = {{5, 5}};
    arc.PathTypes = {6};
    TRoundRect other(&surface.canvas);
    other.PathPoints = {{9, 9}, {8, 8}};
    other.PathTypes = {6, 2};
    other.PenColor = 0x123456;
    arc.Assign(other);
    // The object is still a TArc, but its Kind now names the class it was assigned from.
    EXPECT_EQ(arc.Kind, skRoundRect);
    EXPECT_EQ(arc.PenColor, 0x123456u);
    EXPECT_EQ(arc.Canvas, &surface.canvas);
    EXPECT_EQ(arc.PathPoints, (TPoints{{5, 5}}));

    TPolygon polygon(nullptr);
    TPolyStar star(nullptr);
    // Gives the star a box unlike the polygon's, so a copied generator could be told apart.
    star.Generator.SetLeft(40);
    const TPoints before(polygon.Generator.Vertices().begin(), polygon.Generator.Vertices().end());
    polygon.Assign(star);
    EXPECT_EQ(polygon.Kind, skPolyStar);
    EXPECT_EQ(polygon.Generator.Left(), 0);
    EXPECT_EQ(polygon.Generator.Vertices(), before);
}

// --- drawing --------------------------------------------------------------------------------

TEST(OutlineDrawing, FilledPolygonAndStarPaintOnlyTheirInterior) {
    for (std::uint8_t kind : {skPolygon, skPolyStar}) {
        SCOPED_TRACE(int(kind));
        Surface filled(110, 110), outline(110, 110);
        const std::uint8_t code = kind == skPolygon ? 1 : 2;
        LoadRecord(GeneratedRecord(kind, 1, {5, 5, 100, 100}, 5, code, 5), &filled.canvas)->Draw();
        LoadRecord(GeneratedRecord(kind, 0, {5, 5, 100, 100}, 5, code, 5), &outline.canvas)->Draw();

        // The pen is 5 wide, yet a filled shape shows none of it: Draw turns the pen off for the
        // fill and on again afterwards.
        EXPECT_EQ(filled.Count(kPen), 0);
        EXPECT_EQ(filled.At(55, 60), kFill);  // centre
        EXPECT_EQ(filled.At(55, 2), filled.ground);
        EXPECT_EQ(filled.canvas.PenStyle(), TPenStyle::Solid);  // switched back on

        EXPECT_EQ(outline.Count(kFill), 0);
        EXPECT_EQ(outline.At(55, 60), outline.ground);
        EXPECT_EQ(outline.At(55, 5), kPen);  // the top corner
        // The pentagon's bottom edge (y = 95) or the star's bottom inner corner (y = 80) in a
        // 5-pixel pen: about 5 rows of the centre column.
        const int edge = kind == skPolygon ? 95 : 80;
        int rows = 0;
        // Looks at 21 rows around the edge. The bounds of 4 and 6 leave a row either way for how
        // the rasteriser places a 5-pixel line.
        for (int y = edge - 10; y <= edge + 10; ++y) rows += outline.At(55, y) == kPen;
        EXPECT_GE(rows, 4);
        EXPECT_LE(rows, 6);
    }
    // The star leaves its notches empty where the pentagon fills them.
    Surface star(110, 110), pentagon(110, 110);
    LoadRecord(GeneratedRecord(skPolyStar, 1, {5, 5, 100, 100}, 5, 2), &star.canvas)->Draw();
    LoadRecord(GeneratedRecord(skPolygon, 1, {5, 5, 100, 100}, 5, 1), &pentagon.canvas)->Draw();
    // Less the box offset of 5 this is (75, 22). At x = 75 the pentagon's upper edge runs at about
    // y = 18, above the point, and the star's at about y = 31, below it.
    EXPECT_EQ(pentagon.At(80, 27), kFill);
    EXPECT_EQ(star.At(80, 27), star.ground);
    EXPECT_EQ(star.At(80, 40), kFill);
}

TEST(OutlineDrawing, OnePixelOutlinesLightEveryCorner) {
    // The corners of the outline table without the repeated closing point. A one-pixel pen has to
    // light exactly these pixels.
    const std::vector<TPoint> pentagon = {{50, 0}, {98, 35}, {79, 90}, {21, 90}, {2, 35}};
    const std::vector<TPoint> star = {{50, 0},  {65, 30}, {98, 35}, {74, 58}, {79, 90},
                                      {50, 75}, {21, 90}, {26, 58}, {2, 35},  {35, 30}};
    for (std::uint8_t kind : {skPolygon, skPolyStar}) {
        SCOPED_TRACE(int(kind));
        Surface s(110, 110);
        LoadRecord(GeneratedRecord(kind, 0, {0, 0, 100, 100}, 5, kind == skPolygon ? 1 : 2, 1),
                   &s.canvas)
            ->Draw();
        for (const TPoint& p : kind == skPolygon ? pentagon : star)
            EXPECT_EQ(s.At(p.X, p.Y), kPen) << p.X << "," << p.Y;
        EXPECT_EQ(s.Count(kFill), 0);
    }
}

TEST(OutlineDrawing, AFailingOutlineLeavesThePenAndBrushItChose) {
    for (std::uint8_t kind : {skPolygon, skPolyStar}) {
        for (std::uint8_t filled : {0, 1}) {
            SCOPED_TRACE(testing::Message() << int(kind) << " filled " << int(filled));
            Surface s;
            auto shape = LoadRecord(
                GeneratedRecord(kind, filled, {10, 10, 20, 20}, 5, kind == skPolygon ? 1 : 2, 3),
                &s.canvas);
            // Width is a plain field: the outline is still there, the box edge now overflows.
            dynamic_cast<TGeneratedShape&>(*shape).Generator.Width = kIntMax;
            // The canvas starts with the opposite of what Draw should choose, so the checks below
            // cannot pass on leftover settings.
            s.canvas.SetPenStyle(filled ? TPenStyle::Solid : TPenStyle::Clear);
            s.canvas.SetBrushStyle(filled ? TBrushStyle::Clear : TBrushStyle::Solid);
            // Left + Width is 10 plus the maximum. The error comes after the pen and brush are
            // chosen and before anything is painted.
            EXPECT_THROW(shape->Draw(), IntegerOverflowError);
            EXPECT_EQ(s.canvas.PenColor(), kPen);
            EXPECT_EQ(s.canvas.PenWidth(), 3);
            // For a filled shape the pen stays off, because the error skips the step that would
            // switch it on again.
            EXPECT_EQ(s.canvas.PenStyle(), filled ? TPenStyle::Clear : TPenStyle::Solid);
            EXPECT_EQ(s.canvas.BrushStyle(), filled ? TBrushStyle::Solid : TBrushStyle::Clear);
            if (filled) {
                EXPECT_EQ(s.canvas.BrushColor(), kFill);
            }
            EXPECT_FALSE(s.canvas.InPath());
            EXPECT_EQ(s.Painted(), 0);
        }
    }
}

// Upper half of the circle about (30, 30), radius 20, as two open Bezier quarters.
const std::vector<TPoint> kHalfCircle = {{10, 30}, {10, 19}, {19, 10}, {30, 10},
                                         {41, 10}, {50, 19}, {50, 30}};
// One type for each point: a move-to, then two Bezier groups of three, 1 + 3 + 3 = 7.
const std::vector<std::uint8_t> kHalfCircleTypes = {6, 4, 4, 4, 4, 4, 4};

// The whole circle as 4 Bezier quarters: 13 points.
const std::vector<TPoint> kCircle = {{50, 30}, {50, 41}, {41, 50}, {30, 50}, {19, 50},
                                     {10, 41}, {10, 30}, {10, 19}, {19, 10}, {30, 10},
                                     {41, 10}, {50, 19}, {50, 30}};

// A rounded rectangle: straight sides, Bezier corners, closed by the last type.
const std::vector<TPoint> kRounded = {{15, 5},  {45, 5},  {50, 5},  {55, 10}, {55, 15}, {55, 45},
                                      {55, 50}, {50, 55}, {45, 55}, {15, 55}, {10, 55}, {5, 50},
                                      {5, 45},  {5, 15},  {5, 10},  {10, 5},  {15, 5}};
// 6 moves to the start, 2 draws a side and three 4s make a corner. The final 5 is a 4 with the
// closing bit added, so it ends the last corner and closes the figure.
const std::vector<std::uint8_t> kRoundedTypes = {6, 2, 4, 4, 4, 2, 4, 4, 4, 2, 4, 4, 4, 2, 4, 4, 5};

TEST(OutlineDrawing, ArcIsAnOpenCurveUnlessFilled) {
    Surface open(60, 40), filled(60, 40);
    LoadRecord(PathRecord(skArc, 0, kHalfCircle, kHalfCircleTypes), &open.canvas)->Draw();
    LoadRecord(PathRecord(skArc, 1, kHalfCircle, kHalfCircleTypes), &filled.canvas)->Draw();

    // The half circle is about 63 pixels long, so 40 is a loose lower bound that does not depend
    // on how the curve is flattened.
    EXPECT_GT(open.Count(kPen), 40);
    EXPECT_EQ(open.Count(kFill), 0);
    EXPECT_EQ(open.At(30, 30), open.ground);  // no chord
    EXPECT_EQ(open.At(30, 20), open.ground);
    EXPECT_EQ(open.At(10, 28), kPen);  // the curve leaves (10, 30) straight up

    // Stroke and fill closes the figure: the chord is outlined, the inside filled.
    EXPECT_EQ(filled.At(30, 30), kPen);
    EXPECT_EQ(filled.At(30, 20), kFill);
    // Below the chord, outside the half circle.
    EXPECT_EQ(filled.At(30, 35), filled.ground);
    EXPECT_EQ(filled.canvas.PenStyle(), TPenStyle::Solid);
    EXPECT_FALSE(filled.canvas.InPath());
}

TEST(OutlineDrawing, RoundRectAndArcWithTheSamePathDrawAlike) {
    for (std::uint8_t filled : {0, 1}) {
        SCOPED_TRACE(int(filled));
        Surface arc(60, 60), round(60, 60);
        LoadRecord(PathRecord(skArc, filled, kRounded, kRoundedTypes), &arc.canvas)->Draw();
        LoadRecord(PathRecord(skRoundRect, filled, kRounded, kRoundedTypes), &round.canvas)->Draw();
        // Compares whole images, so the two classes may differ in no pixel.
        EXPECT_EQ(arc.image, round.image);
        EXPECT_EQ(round.At(30, 5), kPen);         // top side
        EXPECT_EQ(round.At(5, 5), round.ground);  // cut corner
        EXPECT_EQ(round.At(30, 30), filled ? kFill : round.ground);
    }
}

TEST(OutlineDrawing, EllipseIsABezierChainFilledAndAPolylineOtherwise) {
    // The point types are ignored: none of them would draw anything.
    const std::vector<std::uint8_t> no_types(kCircle.size(), 0);
    Surface filled(60, 60), open(60, 60), wrong(60, 60);
    LoadRecord(PathRecord(skEllipse, 1, kCircle, no_types), &filled.canvas)->Draw();
    LoadRecord(PathRecord(skEllipse, 0, kCircle, no_types), &open.canvas)->Draw();

    EXPECT_EQ(filled.At(30, 30), kFill);
    EXPECT_EQ(filled.At(50, 30), kPen);
    EXPECT_EQ(filled.At(30, 50), kPen);
    // (45, 46) lies on the straight segment (50, 41)-(41, 50), outside the curve.
    EXPECT_EQ(filled.At(45, 46), filled.ground);
    // The open ellipse joins all 13 points with straight lines, control points included. The pixel
    // is about 21.9 from the centre, outside the radius of 20, so only such a line can reach it.
    EXPECT_EQ(open.At(45, 46), kPen);
    EXPECT_EQ(open.At(30, 30), open.ground);
    EXPECT_EQ(open.Count(kFill), 0);

    // 12 points are no Bezier chain: nothing at all.
    const std::vector<TPoint> twelve(kCircle.begin(), kCircle.end() - 1);
    // A chain needs 3k + 1 points: 13 is 3 * 4 + 1, 12 is not. The shape is passed over without an
    // error.
    LoadRecord(PathRecord(skEllipse, 1, twelve, std::vector<std::uint8_t>(12, 4)), &wrong.canvas)
        ->Draw();
    EXPECT_EQ(wrong.Painted(), 0);
    EXPECT_FALSE(wrong.canvas.InPath());
}

TEST(OutlineDrawing, TypesThatCannotBeFollowedLeaveNoOpenPath) {
    Surface s(40, 40);
    // A Bezier group announced at the last point: its types run out.
    auto arc = LoadRecord(PathRecord(skArc, 1, {{5, 5}, {30, 5}}, {6, 4}), &s.canvas);
    // The type 4 starts a group of three, but the list ends after its first entry.
    EXPECT_THROW(arc->Draw(), RangeError);
    // The path was already begun when the types ran out. Left open, it would take in the next
    // shape's drawing and the fill below would not appear.
    EXPECT_FALSE(s.canvas.InPath());
    // The next shape still paints.
    LoadRecord(GeneratedRecord(skPolygon, 1, {0, 0, 40, 40}, 4, 1), &s.canvas)->Draw();
    EXPECT_EQ(s.At(20, 20), kFill);
}

TEST(OutlineDrawing, MovedClonesDrawMovedAndLeaveTheOriginal) {
    for (const auto& record : {GeneratedRecord(skPolyStar, 1, {0, 0, 30, 30}, 5, 2),
                               PathRecord(skEllipse, 1, kCircle, std::vector<std::uint8_t>(13, 4)),
                               PathRecord(skRoundRect, 1, kRounded, kRoundedTypes)}) {
        SCOPED_TRACE(int(record[ShapeHeader::kKindOffset]));
        Surface before(130, 130), moved(130, 130), after(130, 130);
        auto shape = LoadRecord(record, &before.canvas);
        shape->Draw();
        auto clone = shape->Clone();
        // Each object has its own canvas pointer, so the clone can draw elsewhere while the
        // original keeps its surface.
        clone->Canvas = &moved.canvas;
        clone->Offset(60, 70);
        clone->Draw();
        shape->Canvas = &after.canvas;
        shape->Draw();
        // Drawing the original again gives the same image, so neither the clone's move nor its
        // drawing reached back into it.
        EXPECT_EQ(after.image, before.image);
        // The 70 x 60 piece starting at (60, 70) ends exactly at the 130 x 130 border. It must
        // match the top left corner of the first image, into which all three shapes fit.
        EXPECT_EQ(moved.image.copy(60, 70, 70, 60), before.image.copy(0, 0, 70, 60));
    }
}

}  // namespace
}  // namespace np
