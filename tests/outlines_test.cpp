#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/errors.h"
#include "shapes/functs.h"
#include "shapes/poly_points.h"

namespace np {
namespace {

using ::testing::ElementsAreArray;

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

struct Box {
    std::int32_t left, top, width, height;
};

// A generator in the given mode over the box, regenerated from all of its fields.
TPolyPoints MakeGenerator(TOutlineMode mode, Box box, std::int32_t count,
                          std::int32_t percent = 50) {
    TPolyPoints g;
    g.OutlineMode = mode;
    g.Width = box.width;
    g.Height = box.height;
    g.SetLeft(box.left);
    g.SetTop(box.top);
    g.SetVertexCount(count);
    g.SetInnerPercent(percent);
    g.Regenerate();
    return g;
}

// --- plane geometry -------------------------------------------------------------------------

TEST(Functs, RoundPointIsHalfEvenAndChecksXFirst) {
    EXPECT_EQ(RoundPoint({2.5, -2.5}), (TPoint{2, -2}));
    EXPECT_EQ(RoundPoint({3.5, 0.49999}), (TPoint{4, 0}));
    EXPECT_EQ(RoundPoint({-2147483648.4, 2147483647.4}), (TPoint{-2147483647 - 1, kIntMax}));
    EXPECT_THROW(RoundPoint({2147483647.5, 0}), RangeError);
    // X is out of range, Y not a number: the X check wins.
    EXPECT_THROW(RoundPoint({3e9, std::nan("")}), RangeError);
    EXPECT_THROW(RoundPoint({0, std::numeric_limits<double>::infinity()}), InvalidFloatError);
    EXPECT_THROW(RoundPoint({1e19, 0}), InvalidFloatError);  // past the 64-bit range
}

TEST(Functs, RotationTurnsClockwiseOnScreenAboutTheCentre) {
    TFloatPoint p = FloatPoint(1, 0);
    RotatePoint(p, std::numbers::pi / 2);  // +x turns to +y: down the screen
    EXPECT_NEAR(p.X, 0, 1e-12);
    EXPECT_NEAR(p.Y, 1, 1e-12);

    // Both coordinates come from the old point, not from a half-updated one.
    p = FloatPoint(3, 4);
    RotatePoint(p, std::numbers::pi);
    EXPECT_NEAR(p.X, -3, 1e-12);
    EXPECT_NEAR(p.Y, -4, 1e-12);

    p = PointToFloat({50, 0});
    RotatePointAbout(p, FloatPoint(50, 50), std::numbers::pi / 2);
    EXPECT_NEAR(p.X, 100, 1e-12);
    EXPECT_NEAR(p.Y, 50, 1e-12);
    EXPECT_EQ(AddFloatPoints({1, 2}, {10, 20}), FloatPoint(11, 22));
    EXPECT_EQ(SubFloatPoints({1, 2}, {10, 20}), FloatPoint(-9, -18));
}

// --- outline generator: geometry ------------------------------------------------------------

struct OutlineCase {
    const char* name;
    TOutlineMode mode;
    Box box;
    std::int32_t count;
    std::int32_t percent;
    std::vector<TPoint> points;  // GetPoints with the identity transform
};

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
        ASSERT_EQ(g.Vertices().size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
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
        EXPECT_EQ(polygon.Vertices().front(), polygon.Vertices().back());
        EXPECT_EQ(star.Vertices().front(), star.Vertices().back());
    }
}

TEST(PolyPoints, StarAtFullPercentHasEveryCornerOnTheCircle) {
    const TPolyPoints g = MakeGenerator(omStar, {0, 0, 200, 200}, 6, 100);
    const TPoints pts = g.GetPoints();
    ASSERT_EQ(pts.size(), 13u);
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
    EXPECT_EQ(g.Vertices(), TPoints(6, TPoint{0, 0}));
}

TEST(PolyPoints, OnlyRegeneratingSettersWithANewValueRebuild) {
    TPolyPoints g = MakeGenerator(omPolygon, {0, 0, 100, 100}, 5);
    const TPoints before = g.Vertices();
    g.Width = 200;
    g.Height = 200;
    g.Transform.M11 = 3;
    g.SetVertexCount(5);  // same value
    g.SetLeft(0);
    EXPECT_EQ(g.Vertices(), before);
    g.SetSpareValue3(1);  // a carried value, but its setter still regenerates
    EXPECT_EQ(g.Vertices(), MakeGenerator(omPolygon, {0, 0, 200, 200}, 5).Vertices());
}

TEST(PolyPoints, TransformActsAboutTheBoxCentre) {
    TPolyPoints g = MakeGenerator(omPolygon, {0, 0, 100, 100}, 4);
    // Square (50,0) (100,50) (50,100) (0,50); relative (0,-50) (50,0) (0,50) (-50,0).
    g.Transform = {2, 0, 0, 2, 0, 0};
    EXPECT_THAT(g.GetPoints(), ElementsAreArray(std::vector<TPoint>{
                                   {50, -50}, {150, 50}, {50, 150}, {-50, 50}, {50, -50}}));
    g.Transform = {1, 0, 0, 1, 2.5f, -3.5f};  // shift rounds half-even before the centre
    EXPECT_EQ(g.GetPoints()[0], (TPoint{52, -4}));
    g.Transform = {0, -1, 1, 0, 0, 0};  // quarter turn: x' = -y, y' = x
    EXPECT_EQ(g.GetPoints()[0], (TPoint{100, 50}));
    EXPECT_EQ(g.Vertices()[0], (TPoint{0, -50}));  // Vertices are never transformed
}

TEST(PolyPoints, OffsetMovesEveryPointExactlyWhateverTheTransform) {
    for (const TXForm& t : {TXForm{}, TXForm{0.7f, -0.3f, 0.45f, 1.3f, 7.5f, -2.25f}}) {
        TPolyPoints g = MakeGenerator(omStar, {3, 9, 77, 51}, 7, 40);
        g.Transform = t;
        const TPoints before = g.GetPoints();
        g.Offset(-10, 23);
        EXPECT_EQ(g.Left(), -7);
        EXPECT_EQ(g.Top(), 32);
        const TPoints after = g.GetPoints();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i], (TPoint{before[i].X - 10, before[i].Y + 23}));
        }
    }
}

TEST(PolyPoints, PathModesBuildNothing) {
    for (TOutlineMode mode : {omRoundRect, omArc, omEllipse}) {
        TPolyPoints g = MakeGenerator(mode, {10, 20, 60, 100}, 8);
        EXPECT_EQ(g.Vertices(), TPoints(6, TPoint{0, 0}));
        g.Transform.Dx = 2.5f;
        g.Transform.Dy = 3.5f;
        // Six copies of the box centre (40, 70) moved by the rounded shift.
        EXPECT_EQ(g.GetPoints(), TPoints(6, TPoint{42, 74}));
        // Switching to polygon mode keeps them until the next regeneration.
        g.OutlineMode = omPolygon;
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
    source.Width = 501;
    TPolyPoints copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Vertices(), source.Vertices());
    EXPECT_EQ(copy.GetPoints(), source.GetPoints());
    ByteWriter a, b;
    source.WriteTo(a);
    copy.WriteTo(b);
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
        enum { kRange, kOverflow } error;
    };
    const Case cases[] = {
        {"polygon -1: no room for point 0", omPolygon, {0, 0, 10, 10}, -1, 50, Case::kRange},
        {"polygon -2: negative length", omPolygon, {0, 0, 10, 10}, -2, 50, Case::kRange},
        {"star -1: negative length", omStar, {0, 0, 10, 10}, -1, 50, Case::kRange},
        {"polygon count + 1 overflows", omPolygon, {0, 0, 10, 10}, kIntMax, 50, Case::kOverflow},
        {"star 2 * count overflows", omStar, {0, 0, 10, 10}, 1 << 30, 50, Case::kOverflow},
        {"polygon above the limit", omPolygon, {0, 0, 10, 10}, 1'000'001, 50, Case::kRange},
        {"star above the limit", omStar, {0, 0, 10, 10}, 1'000'001, 50, Case::kRange},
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
        g.OutlineMode = c.mode;
        if (c.error == Case::kRange) {
            EXPECT_THROW(g.SetVertexCount(c.count), RangeError);
        } else {
            EXPECT_THROW(
                {
                    g.SetVertexCount(c.count);
                    g.Regenerate();
                },
                IntegerOverflowError);
        }
    }
    // The limit itself is allowed.
    EXPECT_EQ(MakeGenerator(omPolygon, {0, 0, 10, 10}, 1'000'000).Vertices().size(), 1'000'001u);
}

TEST(PolyPoints, OffsetAndGetPointsErrors) {
    TPolyPoints g = MakeGenerator(omPolygon, {0, 0, 10, 10}, 3);
    EXPECT_THROW(g.Offset(kIntMax, 0), IntegerOverflowError);  // 0 + max, then the box edge
    TPolyPoints h = MakeGenerator(omPolygon, {5, kIntMax - 30, 10, 10}, 3);
    try {
        h.Offset(1, 100);
        FAIL() << "no overflow";
    } catch (const IntegerOverflowError& e) {
        EXPECT_STREQ(e.what(), "Integer overflow");
    }
    EXPECT_EQ(h.Left(), 6);  // Left moved before Top failed

    TPolyPoints t = MakeGenerator(omPolygon, {0, 0, 100, 100}, 4);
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
    ByteWriter w;
    for (std::int32_t v : {box.left, box.top, box.width, box.height, 11, count, percent, 270, 13})
        w.WriteI32(v);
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
        EXPECT_EQ(g.OutlineMode, TOutlineMode(code - 1));
        EXPECT_EQ(g.SpareValue1(), 11);
        EXPECT_EQ(g.SpareValue3(), 13);
        EXPECT_EQ(g.SpareFlag1, 0x11);
        EXPECT_EQ(g.SpareFlag2, 0x22);
        const std::size_t expected = code == 1 ? 6u : code == 2 ? 11u : 6u;
        EXPECT_EQ(g.Vertices().size(), expected);
        if (code >= 3) {
            EXPECT_EQ(g.Vertices(), TPoints(6, TPoint{0, 0}));
        }
        ByteWriter out;
        g.WriteTo(out);
        EXPECT_EQ(out.bytes(), tail);
    }
}

TEST(PolyPoints, TailWithUnknownModeKeepsThePresetMode) {
    for (std::uint8_t code : {0, 5, 255}) {
        TPolyPoints g;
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
    EXPECT_EQ(w.bytes().back(), 5);
}

TEST(PolyPoints, ShortTailChangesNothing) {
    auto tail = GeneratorTail({7, 8, 100, 100}, 9, 50, {}, 1);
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
    const auto tail2 = GeneratorTail({0, 0, 100, 100}, 5'000'000, 50, {}, 1);
    ByteReader in2(tail2);
    EXPECT_THROW(g.ReadFrom(in2), RangeError);
}

}  // namespace
}  // namespace np
