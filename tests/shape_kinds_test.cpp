// Every shape kind of the base: records, drawing on real pixels, moving and copying.
#include <gtest/gtest.h>

#include "core/byte_reader.h"
#include "core/errors.h"
#include "shapes/bmp_codec.h"
#include "shapes/curved_shapes.h"
#include "shapes/font_graphic.h"
#include "shapes/free_shapes.h"
#include "shapes/meta_bitmap.h"
#include "shapes/meta_group.h"
#include "shapes/polygon_shapes.h"
#include "shapes/region.h"
#include "shapes/shape_factory.h"
#include "shapes/shape_record.h"
#include "support/shape_fixtures.h"

namespace np {
namespace {

using test::Surface;
using Bytes = std::vector<std::uint8_t>;

// The surfaces start black unless told otherwise, so these two non-black colours let a test count
// outline and interior pixels separately. kFill is not passed to HeaderBytes below, so the fill
// tests depend on that helper's default brush colour being this one.
constexpr TColor kPen = 0x0000FF;
constexpr TColor kFill = 0x00FF00;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Writes raw 32-bit values with no checks, so tests can forge count and size fields such as 0, -5
// or 1 << 30.
Bytes Ints(std::initializer_list<std::int32_t> values) {
    ByteWriter out;
    for (std::int32_t v : values) out.WriteI32(v);
    return out.Take();
}

// Takes coordinates already in hundredths of a pixel. A test can therefore pass values such as 150
// or -250 that are no whole pixel and check that they survive unrounded.
Bytes PointList(const std::vector<TPoint>& fine) {
    ByteWriter out;
    record::WritePointListTail(out, fine);
    return out.Take();
}

// Whole pixels to the hundredths a point list stores.
std::vector<TPoint> Fine(const std::vector<TPoint>& pixels) {
    // The product is computed in 32 bits, so pixel coordinates must stay within about 21 million
    // either way. Records with extreme coordinates pass hundredths straight to PointList instead.
    std::vector<TPoint> fine;
    for (TPoint p : pixels) fine.push_back({p.X * 100, p.Y * 100});
    return fine;
}

// Unlike the point-list shapes, a line stores its ends as given, in whole pixels, so nothing is
// scaled by Fine here.
Bytes LineRecord(TPoint a, TPoint b, std::int32_t width = 1) {
    ByteWriter out;
    record::WriteLineTail(out, a, b);
    return Concat({test::HeaderBytes(skLine, 0, kPen, width), out.Take()});
}

// Rectangle and polybezier records share this layout: a header, then a point list in hundredths.
// Only the kind byte tells them apart.
Bytes PointRecord(std::uint8_t kind, std::uint8_t filled, const std::vector<TPoint>& pixels,
                  std::int32_t width = 1) {
    return Concat({test::HeaderBytes(kind, filled, kPen, width), PointList(Fine(pixels))});
}

// The number of types need not match the number of points, and the region is an arbitrary block of
// bytes. Tests use both freedoms to build odd but loadable records.
Bytes TextTail(const std::vector<TPoint>& pixels, const TPointTypes& types, const Bytes& region) {
    ByteWriter out;
    record::WriteTextTail(out, Fine(pixels), types, region);
    return out.Take();
}

Bytes TextRecord(std::uint8_t filled, const std::vector<TPoint>& pixels, const TPointTypes& types,
                 const Bytes& region) {
    return Concat({test::HeaderBytes(skFontGraphic, filled), TextTail(pixels, types, region)});
}

// The size w x h is stored apart from the picture's own dimensions inside bmp, so the two may
// differ.
Bytes BitmapTail(std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h,
                 const Bytes& bmp, TColor transparent, std::uint8_t flag) {
    ByteWriter out;
    record::WriteBitmapTail(out, left, top, w, h, bmp, transparent, flag);
    return out.Take();
}

// A 4 x 3 picture: white on the left column, shades of red elsewhere.
Bytes SmallBmp() {
    // Columns 1 to 3 have red 140, 180 and 220, and rows 0 to 2 add blue 0, 50 and 100, so each
    // non-white pixel is unique. The bottom right one, (3, 2), is MakeColor(220, 0, 100). White is
    // also the transparent colour in BitmapRecord, which makes exactly 3 of the 12 pixels
    // see-through when its flag is 1.
    return test::MakeBmp(4, 3, [](int x, int y) -> TColor {
        return x == 0 ? 0xFFFFFF : MakeColor(std::uint8_t(100 + 40 * x), 0, std::uint8_t(50 * y));
    });
}

Bytes BitmapRecord(std::int32_t left, std::int32_t top, std::uint8_t flag = 0) {
    return Concat(
        {test::HeaderBytes(skBitmap), BitmapTail(left, top, 4, 3, SmallBmp(), 0xFFFFFF, flag)});
}

// The count is written as given and not derived from the members, so a test can promise more
// members than it supplies or use a negative count.
Bytes GroupRecord(std::int32_t count, std::initializer_list<Bytes> members) {
    Bytes all = Concat({test::HeaderBytes(skGroup), Ints({count})});
    for (const Bytes& m : members) all.insert(all.end(), m.begin(), m.end());
    return all;
}

// The rectangles cover 10 x 5 = 50 and 6 x 10 = 60 pixels and meet at y 15 without overlapping. A
// full paint of this region is therefore 110 pixels, a number the text tests rely on.
Bytes SquareRegion() {
    std::vector<TRect> rects{{10, 10, 20, 15}, {12, 15, 18, 25}};
    return TRegion::MakeRegionData(rects);
}

// Record bytes compared with the header padding (bytes 26-27) left out.
void ExpectSameRecord(const Bytes& got, const Bytes& want, const std::string& name) {
    // The sizes must match before the loop, which indexes both arrays by the length of want. A
    // fatal assertion leaves only this helper, so the caller's loop goes on to its next case.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Only the outermost header is exempt. Padding in the headers of group members is still
        // compared, because those sit at later offsets.
        if (i == 26 || i == 27) continue;
        ASSERT_EQ(got[i], want[i]) << name << " byte " << i;
    }
}

// Each record must come back byte for byte from the loaded shape and from its clone. The cases
// include integer extremes, a type count that differs from the point count, and a region block of
// three meaningless bytes, which has to be kept as it is.
TEST(ShapeRecords, EveryKindSavesTheBytesItLoaded) {
    struct Case {
        std::string name;
        Bytes record;
    } cases[] = {
        {"line", LineRecord({10, 20}, {-30, 2147483647})},
        {"rectangle", Concat({test::HeaderBytes(skRectangle, 1),
                              PointList({{150, -250}, {1049, 7}, {-2147483648, 2147483647}})})},
        {"bezier", Concat({test::HeaderBytes(skPolyBezier), PointList({{1, 2}})})},
        {"text", TextRecord(0, {{1, 2}, {3, 4}}, {6, 2}, SquareRegion())},
        {"text with odd counts", TextRecord(1, {{1, 2}}, {6, 2, 2, 9}, Bytes{1, 2, 3})},
        {"bitmap", BitmapRecord(-5, 7, 1)},
        {"bitmap with no picture", Concat({test::HeaderBytes(skBitmap),
                                           BitmapTail(3, 4, 0, 0, EncodeBmp(QImage()), 0x12, 0)})},
        {"empty group", GroupRecord(0, {})},
        {"nested group",
         GroupRecord(3, {LineRecord({1, 2}, {3, 4}),
                         GroupRecord(1, {PointRecord(skRectangle, 1, {{0, 0}, {5, 5}})}),
                         TextRecord(0, {{1, 1}}, {6}, Bytes{9})})},
    };
    for (const Case& c : cases) {
        // The null canvas shows that loading, cloning and saving need nothing to draw on.
        auto shape = test::LoadRecord(c.record, nullptr);
        ASSERT_NE(shape, nullptr) << c.name;
        ExpectSameRecord(test::SavedRecord(*shape), c.record, c.name);
        ExpectSameRecord(test::SavedRecord(*shape->Clone()), c.record, c.name + " clone");
    }
}

// A count or size of zero or less is a range error, while a positive one that exceeds the
// remaining bytes is truncation. For instance, 1000 points followed by only 8 bytes is truncated.
// Group counts differ: zero or less there means an empty group, as a later test shows.
TEST(ShapeRecords, BadCountsAndPicturesAreErrors) {
    struct Case {
        std::string name;
        Bytes record;
        enum { kRange, kTruncated, kCorrupt } error;
    } cases[] = {
        {"no points", Concat({test::HeaderBytes(skRectangle), Ints({0})}), Case::kRange},
        {"more points than data", Concat({test::HeaderBytes(skRectangle), Ints({1000, 0, 0})}),
         Case::kTruncated},
        {"no point types",
         Concat({test::HeaderBytes(skFontGraphic), PointList({{0, 0}}), Ints({0})}), Case::kRange},
        {"negative point types",
         Concat({test::HeaderBytes(skFontGraphic), PointList({{0, 0}}), Ints({-5})}), Case::kRange},
        {"point types beyond the data",
         Concat({test::HeaderBytes(skFontGraphic), PointList({{0, 0}}), Ints({2147483647})}),
         Case::kTruncated},
        {"empty region", TextRecord(0, {{0, 0}}, {6}, {}), Case::kRange},
        {"picture size 0", Concat({test::HeaderBytes(skBitmap), Ints({0, 0, 4, 3, 0})}),
         Case::kRange},
        {"negative picture size", Concat({test::HeaderBytes(skBitmap), Ints({0, 0, 4, 3, -1})}),
         Case::kRange},
        {"picture beyond the data",
         Concat({test::HeaderBytes(skBitmap), Ints({0, 0, 4, 3, 1 << 30})}), Case::kTruncated},
        {"picture that is no BMP",
         Concat({test::HeaderBytes(skBitmap), BitmapTail(0, 0, 4, 3, Bytes(60, 'x'), 0, 0)}),
         Case::kCorrupt},
        {"group cut inside a member", GroupRecord(2, {LineRecord({0, 0}, {1, 1})}),
         Case::kTruncated},
    };
    for (const Case& c : cases) {
        // EXPECT_THROW needs its exception type at compile time, so the table holds an enum and
        // each value gets its own branch.
        switch (c.error) {
            case Case::kRange:
                EXPECT_THROW(test::LoadRecord(c.record, nullptr), RangeError) << c.name;
                break;
            case Case::kTruncated:
                EXPECT_THROW(test::LoadRecord(c.record, nullptr), TruncatedDataError) << c.name;
                break;
            case Case::kCorrupt:
                EXPECT_THROW(test::LoadRecord(c.record, nullptr), CorruptDataError) << c.name;
                break;
        }
    }
}

TEST(Line, DrawsFromStartAndLeavesTheEndPixel) {
    Surface s;
    auto line = test::LoadRecord(LineRecord({10, 20}, {30, 40}), &s.canvas);
    line->Draw();
    EXPECT_EQ(s.At(10, 20), kPen);
    EXPECT_EQ(s.At(20, 30), kPen);
    EXPECT_EQ(s.At(29, 39), kPen);
    EXPECT_EQ(s.At(30, 40 - 1 + 1 - 1), 0u);  // beside the end
    EXPECT_EQ(s.At(30, 39), 0u);
    // The line takes 20 diagonal steps, painting x 10 to 29, and the end pixel (30, 40) is left
    // out.
    EXPECT_EQ(s.Painted(), 20);
    // The pen still moves all the way to the end point, although that pixel is not painted.
    EXPECT_EQ(s.canvas.PenPos(), (TPoint{30, 40}));
}

TEST(Line, OffsetOverflowIsAnError) {
    TLine line(nullptr);
    line.StartPoint.X = 2147483647;
    EXPECT_THROW(line.Offset(1, 1), IntegerOverflowError);
    line.StartPoint = {0, 0};
    line.EndPoint = {0, -2147483647};
    // Offset adds in the order start X, start Y, end X, end Y and does not roll back. Here the
    // first three additions succeed, then -2147483647 - 2 falls below the 32-bit minimum and
    // throws, leaving the line partly moved.
    EXPECT_THROW(line.Offset(1, -2), IntegerOverflowError);
    EXPECT_EQ(line.StartPoint, (TPoint{1, -2}));  // moved before the failing addition
    EXPECT_EQ(line.EndPoint.X, 1);
}

// A negative width in the record means "leave the canvas alone", so the width of 5 set beforehand
// stays. Centred on y 20, the line covers rows 18 to 22.
TEST(Shapes, NegativePenWidthKeepsTheCanvasWidth) {
    Surface s;
    s.canvas.SetPenWidth(5);
    auto line = test::LoadRecord(LineRecord({5, 20}, {35, 20}, -1), &s.canvas);
    line->Draw();
    EXPECT_EQ(s.canvas.PenWidth(), 5);
    EXPECT_EQ(s.At(20, 22), kPen);  // five pixels wide
}

TEST(Rectangle, FilledPaintsOnlyTheInteriorUnfilledOnlyTheOutline) {
    const std::vector<TPoint> square{{5, 5}, {25, 5}, {25, 25}, {5, 25}};
    Surface open, filled;
    test::LoadRecord(PointRecord(skRectangle, 0, square), &open.canvas)->Draw();
    test::LoadRecord(PointRecord(skRectangle, 1, square), &filled.canvas)->Draw();

    EXPECT_EQ(open.At(5, 5), kPen);
    EXPECT_EQ(open.At(25, 15), kPen);
    EXPECT_EQ(open.At(15, 25), kPen);
    EXPECT_EQ(open.At(5, 15), kPen);  // closed back to the first point
    EXPECT_EQ(open.At(15, 15), 0u);
    EXPECT_EQ(open.Count(kFill), 0);
    // An unfilled draw leaves the clear brush set on the canvas, so later drawing cannot count on
    // the earlier brush.
    EXPECT_EQ(open.canvas.BrushStyle(), TBrushStyle::Clear);

    EXPECT_EQ(filled.Count(kPen), 0);
    EXPECT_EQ(filled.At(15, 15), kFill);
    EXPECT_EQ(filled.At(5, 5), kFill);
    // The square spans 5 to 25 with the far edges exclusive, which gives 20 x 20 = 400 pixels.
    EXPECT_EQ(filled.Count(kFill), 400);  // right and bottom edges stay outside
    // No outline was drawn, yet the pen must be solid afterwards or the next outline on this
    // canvas could be lost.
    EXPECT_EQ(filled.canvas.PenStyle(), TPenStyle::Solid);
}

// A polybezier needs one start point plus three for each curve: 4 points fit, 5 do not. A misfit
// count draws nothing at all, not even the first curve, and raises no error.
TEST(PolyBezier, FourPointsDrawOneCurveFiveNothing) {
    Surface four, five;
    test::LoadRecord(PointRecord(skPolyBezier, 0, {{5, 30}, {10, 5}, {30, 5}, {35, 30}}),
                     &four.canvas)
        ->Draw();
    test::LoadRecord(PointRecord(skPolyBezier, 0, {{5, 30}, {10, 5}, {30, 5}, {35, 30}, {5, 35}}),
                     &five.canvas)
        ->Draw();
    EXPECT_GT(four.Count(kPen), 30);
    // At its midpoint the curve is at x 20 and y (30 + 3 * 5 + 3 * 5 + 30) / 8 = 11.25, so this
    // pixel lies between the curve and the line joining its ends.
    EXPECT_EQ(four.At(20, 20), 0u);  // below the curve's top, inside its hull: not filled
    EXPECT_EQ(five.Painted(), 0);
}

// Unlike a filled rectangle, which shows no pen colour, a filled polybezier paints both its
// interior and its outline.
TEST(PolyBezier, FilledShowsInteriorAndClosedOutline) {
    Surface s;
    test::LoadRecord(PointRecord(skPolyBezier, 1, {{5, 30}, {10, 5}, {30, 5}, {35, 30}}), &s.canvas)
        ->Draw();
    EXPECT_EQ(s.At(20, 20), kFill);
    EXPECT_EQ(s.At(20, 30), kPen);  // the closing line from the last point to the first
    EXPECT_EQ(s.At(20, 35), 0u);
}

// The types 6, 2, 3 yield two drawn lines and a closing diagonal, with one pixel checked on each.
// The record also carries a region, but an unfilled text ignores it and paints no fill colour.
TEST(Text, UnfilledDrawsTheTypedOutline) {
    Surface s;
    auto text = test::LoadRecord(
        TextRecord(0, {{5, 5}, {30, 5}, {30, 30}}, {6, 2, 3}, SquareRegion()), &s.canvas);
    text->Offset(0, 0);  // unfilled: makes no region
    EXPECT_FALSE(static_cast<TFontGraphic&>(*text).Region().has_value());
    text->Draw();
    EXPECT_EQ(s.At(15, 5), kPen);
    EXPECT_EQ(s.At(30, 15), kPen);
    EXPECT_EQ(s.At(15, 15), kPen);  // closing diagonal
    EXPECT_EQ(s.Count(kFill), 0);
}

// A filled text paints from a region that is built by Offset, not by loading or drawing. Until
// then Draw quietly paints nothing, and even a move by zero is enough to build it.
TEST(Text, FilledPaintsItsRegionOnlyAfterAnOffset) {
    Surface s;
    auto text = test::LoadRecord(TextRecord(1, {{0, 0}}, {6}, SquareRegion()), &s.canvas);
    text->Draw();
    EXPECT_EQ(s.Painted(), 0);
    text->Offset(0, 0);
    text->Draw();
    EXPECT_EQ(s.Count(kFill), 10 * 5 + 6 * 10);
    EXPECT_EQ(s.At(10, 10), kFill);
    EXPECT_EQ(s.At(19, 14), kFill);
    EXPECT_EQ(s.At(20, 10), 0u);  // right edge exclusive
    // The second rectangle starts at x 12, so this pixel just to its left stays unpainted. A fill
    // of the bounding box would cover it.
    EXPECT_EQ(s.At(11, 15), 0u);
    EXPECT_EQ(s.At(17, 24), kFill);
    EXPECT_EQ(s.Count(kPen), 0);
}

TEST(Text, ClonesOffsetApartPaintTheirOwnRegions) {
    Surface s;
    auto text = test::LoadRecord(TextRecord(1, {{0, 0}}, {6}, SquareRegion()), &s.canvas);
    auto a = text->Clone();
    auto b = text->Clone();
    // The clones are taken before any region exists, so each Offset builds one for its own clone.
    // Clone a ends up with its first rectangle at (0, 0) and b at (20, 10), which do not overlap,
    // so the fill count is exactly twice 110.
    a->Offset(-10, -10);
    b->Offset(10, 10);
    b->Offset(0, -10);  // moves the region made by the first offset
    EXPECT_FALSE(static_cast<TFontGraphic&>(*text).Region().has_value());
    a->Draw();
    b->Draw();
    EXPECT_EQ(s.At(0, 0), kFill);
    EXPECT_EQ(s.At(20, 10), kFill);
    EXPECT_EQ(s.At(10, 10), 0u);
    EXPECT_EQ(s.Count(kFill), 2 * 110);
    // Destroying one clone must not take away the region the other paints with, so b is drawn
    // again on a cleared surface.
    a.reset();
    s.image.fill(Qt::black);
    b->Draw();
    EXPECT_EQ(s.Count(kFill), 110);
}

// Malformed region blocks do not fail on loading, in Offset or in Draw; the text simply stays
// without a region to paint. Only an empty block is refused on loading, as the record tests show.
TEST(Text, RejectedRegionBlocksPaintNothing) {
    Bytes bad_type = SquareRegion();
    bad_type[4] = 2;
    Bytes too_many = SquareRegion();
    // The block now announces three rectangles while it still holds the data of two.
    too_many[8] = 3;
    for (const Bytes& region : {bad_type, too_many, Bytes{1, 2, 3}}) {
        Surface s;
        auto text = test::LoadRecord(TextRecord(1, {{0, 0}}, {6}, region), &s.canvas);
        text->Offset(1, 1);
        text->Draw();
        EXPECT_EQ(s.Painted(), 0);
    }
}

TEST(Bitmap, DrawsAtItsPlaceAndOwnSize) {
    Surface s;
    // Width x Height (9 x 9) is only the size the picture is saved at.
    auto bitmap = test::LoadRecord(
        Concat({test::HeaderBytes(skBitmap), BitmapTail(10, 20, 9, 9, SmallBmp(), 0xFFFFFF, 0)}),
        &s.canvas);
    bitmap->Draw();
    EXPECT_EQ(s.At(10, 20), 0xFFFFFFu);
    // This is picture pixel (3, 2) placed at (10 + 3, 20 + 2).
    EXPECT_EQ(s.At(13, 22), MakeColor(220, 0, 100));
    // The picture's own 4 x 3 pixels are painted, white ones included because the transparency
    // flag is 0. Drawing at the stored 9 x 9 would give 81.
    EXPECT_EQ(s.Painted(), 12);
    s.image.fill(Qt::black);
    bitmap->Offset(-10, -20);
    static_cast<TMetaBitmap&>(*bitmap).DrawPicture();
    EXPECT_EQ(s.At(1, 0), MakeColor(140, 0, 0));
    EXPECT_EQ(s.Painted(), 12);
}

TEST(Bitmap, TransparentPixelsLeaveTheCanvas) {
    // The background is neither black nor white, so a skipped pixel can be told from one painted
    // in either colour. Painted then has to count against this background, not against black.
    Surface s(40, 40, 0x123456);
    test::LoadRecord(BitmapRecord(0, 0, 1), &s.canvas)->Draw();
    EXPECT_EQ(s.At(0, 0), 0x123456u);
    EXPECT_EQ(s.At(0, 2), 0x123456u);
    EXPECT_EQ(s.At(1, 0), MakeColor(140, 0, 0));
    // Of the 12 pixels, the 3 in the white left column are skipped.
    EXPECT_EQ(s.Painted(), 9);
}

// At (-2, -1) columns 2 and 3 and rows 1 and 2 remain visible, and at (38, 38) two of each fit on
// the 40 x 40 surface, so both give 4 pixels. At X 2147483646 the right edge would pass the 32-bit
// limit, and it must not wrap round onto the canvas.
TEST(Bitmap, PartlyOutsideTheCanvasIsClipped) {
    for (TPoint at : {TPoint{-2, -1}, TPoint{38, 38}, TPoint{2147483646, 0},
                      TPoint{-2147483648, -2147483648}}) {
        Surface s;
        auto bitmap = test::LoadRecord(BitmapRecord(at.X, at.Y), &s.canvas);
        bitmap->Draw();
        int expect = at.X == -2 ? 2 * 2 : at.X == 38 ? 2 * 2 : 0;
        EXPECT_EQ(s.Painted(), expect) << at.X;
    }
}

TEST(Bitmap, SaveStretchesThePictureToWidthByHeight) {
    auto shape = test::LoadRecord(BitmapRecord(0, 0), nullptr);
    auto& bitmap = static_cast<TMetaBitmap&>(*shape);
    bitmap.Width = 8;
    bitmap.Height = 6;
    auto reread = test::LoadRecord(test::SavedRecord(bitmap), nullptr);
    const TPicture& picture = static_cast<TMetaBitmap&>(*reread).Picture;
    ASSERT_EQ(picture.Width(), 8);
    ASSERT_EQ(picture.Height(), 6);
    // Doubling 4 x 3 to 8 x 6 turns each source pixel into a 2 x 2 block: (1, 1) comes from (0, 0)
    // and (7, 5) from (3, 2). The exact colours also show that neighbours are not blended.
    EXPECT_EQ(FromArgb(picture.Image().pixel(1, 1)), 0xFFFFFFu);
    EXPECT_EQ(FromArgb(picture.Image().pixel(7, 5)), MakeColor(220, 0, 100));
    EXPECT_TRUE(picture.Transparent() == bitmap.Picture.Transparent());
}

// Two ways of having no picture are covered: a new shape that never had one, and a record whose
// stored picture is an empty image. Neither may throw or paint.
TEST(Bitmap, EmptyPicturesDrawNothing) {
    Surface s;
    TMetaBitmap fresh(&s.canvas);
    fresh.Draw();
    auto empty = test::LoadRecord(
        Concat({test::HeaderBytes(skBitmap), BitmapTail(0, 0, 0, 0, EncodeBmp(QImage()), 0, 1)}),
        &s.canvas);
    empty->Draw();
    EXPECT_EQ(s.Painted(), 0);
}

TEST(Bitmap, CloneDrawsTheSameAndMovesAlone) {
    Surface a, b;
    auto source = test::LoadRecord(BitmapRecord(3, 4, 1), &a.canvas);
    auto copy = source->Clone();
    source->Draw();
    copy->Canvas = &b.canvas;
    copy->Draw();
    // With the flag set, this also fails if the clone loses its transparency, because the left
    // column would then turn white.
    EXPECT_EQ(a.image, b.image);
    static_cast<TMetaBitmap&>(*copy).Left = 20;
    EXPECT_EQ(static_cast<TMetaBitmap&>(*source).Left, 3);
}

TEST(Group, MembersDrawInOrderAndMoveTogether) {
    Surface s;
    auto shape = test::LoadRecord(
        GroupRecord(2, {LineRecord({0, 10}, {40, 10}),
                        PointRecord(skRectangle, 1, {{5, 5}, {15, 5}, {15, 15}, {5, 15}})}),
        &s.canvas);
    auto& group = static_cast<TMetaGroup&>(*shape);
    ASSERT_EQ(group.ChildCount(), 2);
    EXPECT_EQ(group.ChildAt(0)->Kind, skLine);
    EXPECT_EQ(group.ChildAt(1)->Kind, skRectangle);
    // Members receive the canvas given to the loader, not just the group itself.
    EXPECT_EQ(group.ChildAt(1)->Canvas, &s.canvas);
    EXPECT_THROW(group.ChildAt(2), ListIndexError);
    group.Draw();
    EXPECT_EQ(s.At(10, 10), kFill);  // the rectangle covers the line
    EXPECT_EQ(s.At(30, 10), kPen);
}

TEST(Group, NestedOffsetAndCloneAreDeep) {
    Surface s;
    auto outer =
        test::LoadRecord(GroupRecord(1, {GroupRecord(1, {LineRecord({1, 2}, {3, 4})})}), &s.canvas);
    auto line_of = [](TMetaGraphic& g) -> TLine& {
        auto& inner = static_cast<TMetaGroup&>(*static_cast<TMetaGroup&>(g).ChildAt(0));
        return static_cast<TLine&>(*inner.ChildAt(0));
    };
    outer->Offset(5, 5);
    EXPECT_EQ(line_of(*outer).StartPoint, (TPoint{6, 7}));
    auto copy = outer->Clone();
    EXPECT_NE(&line_of(*copy), &line_of(*outer));
    copy->Offset(10, 0);
    // The line's end goes from (3, 4) to (8, 9) with the outer group, then to (18, 9) in the copy
    // alone. Both offsets have to pass through two levels of groups.
    EXPECT_EQ(line_of(*copy).EndPoint, (TPoint{18, 9}));
    EXPECT_EQ(line_of(*outer).EndPoint, (TPoint{8, 9}));
}

TEST(Group, CountsOfZeroOrLessAndUnknownKinds) {
    // The minimum is written as a subtraction because the literal 2147483648 does not fit an int.
    // Its wider type would leave the list with mixed types, and the loop could not deduce one.
    for (std::int32_t c : {0, -1, -2147483647 - 1}) {
        Surface s;
        auto group = test::LoadRecord(GroupRecord(c, {}), &s.canvas);
        EXPECT_EQ(static_cast<TMetaGroup&>(*group).ChildCount(), 0);
        group->Draw();
        EXPECT_EQ(s.Painted(), 0);
    }
    // A member of kind 11 is skipped after its header; the next header follows it directly.
    auto group = test::LoadRecord(
        GroupRecord(2, {test::HeaderBytes(11), LineRecord({0, 0}, {1, 1})}), nullptr);
    // The skipped member still uses up one of the two counted places, so the group ends with one
    // child and does not read on for another.
    ASSERT_EQ(static_cast<TMetaGroup&>(*group).ChildCount(), 1);
}

// The limit counts groups only: a line wrapped in exactly kMaxGroupDepth groups loads, and one
// more wrapper is refused.
TEST(Group, NestingDeeperThanTheLimitIsRefused) {
    auto nested = [](int levels) {
        Bytes record = LineRecord({0, 0}, {1, 1});
        for (int i = 0; i < levels; ++i) record = GroupRecord(1, {record});
        return record;
    };
    EXPECT_NO_THROW(test::LoadRecord(nested(kMaxGroupDepth), nullptr));
    EXPECT_THROW(test::LoadRecord(nested(kMaxGroupDepth + 1), nullptr), CorruptDataError);
}

// LoadTail is called directly on a group the test owns, because an error thrown through LoadRecord
// would leave no group to inspect. The line is kept, the rectangle fails on its zero point count,
// and the promised third member is never reached.
TEST(Group, AnErrorInAMemberKeepsTheMembersBefore) {
    TMetaGroup group(nullptr);
    Bytes tail = Concat({Ints({3}), LineRecord({0, 0}, {1, 1}),
                         Concat({test::HeaderBytes(skRectangle), Ints({0})})});
    ByteReader in(tail);
    EXPECT_THROW(group.LoadTail(in), RangeError);
    EXPECT_EQ(group.ChildCount(), 1);
}

// Clone then Offset for every kind: the clone moves, the source draws as before.
TEST(Shapes, CloneIsDeepForEveryKind) {
    const Bytes records[] = {
        LineRecord({5, 5}, {30, 20}),
        PointRecord(skRectangle, 0, {{5, 5}, {25, 5}, {25, 25}}),
        PointRecord(skPolyBezier, 1, {{5, 30}, {10, 5}, {30, 5}, {35, 30}}),
        TextRecord(1, {{5, 5}}, {6}, SquareRegion()),
        TextRecord(0, {{5, 5}, {30, 5}, {30, 30}}, {6, 2, 3}, SquareRegion()),
        BitmapRecord(5, 5),
        GroupRecord(2, {LineRecord({5, 5}, {30, 20}), BitmapRecord(5, 5)}),
    };
    for (const Bytes& record : records) {
        // One canvas throughout: group members keep the canvas they were read with.
        Surface s;
        auto source = test::LoadRecord(record, &s.canvas);
        // The zero move makes the filled text build its region; without it, that source would draw
        // nothing and the comparisons would be empty.
        source->Offset(0, 0);
        source->Draw();
        const QImage before = s.image.copy();
        auto copy = source->Clone();
        EXPECT_EQ(copy->Kind, source->Kind);
        EXPECT_EQ(copy->Canvas, source->Canvas);
        copy->Offset(3, 4);
        s.image.fill(Qt::black);
        source->Draw();
        EXPECT_EQ(s.image, before) << int(source->Kind);
        s.image.fill(Qt::black);
        copy->Draw();
        // This guards against a clone that did not move, or a shift too small to show in the
        // picture.
        EXPECT_NE(s.image, before) << int(source->Kind);
        // Copying from (-3, -4) shifts the earlier picture 3 right and 4 down, the same move the
        // clone made. The columns and rows that fall outside the source come out black, matching
        // the cleared canvas.
        EXPECT_EQ(s.image, before.copy(-3, -4, 40, 40)) << int(source->Kind);
    }
}

TEST(Shapes, AssignFromAnotherClassCopiesOnlyTheBaseFields) {
    TLine line(nullptr);
    line.StartPoint = {1, 2};
    TRectangle rect(nullptr);
    rect.PenColor = 0x010101;
    rect.Row = 4;
    rect.Outline.SetFinePoints({{100, 100}});
    line.Assign(rect);
    // Kind is one of the copied base fields, so after such an assignment it no longer matches the
    // object's class. Code that casts by Kind must not be given this line.
    EXPECT_EQ(line.Kind, skRectangle);
    EXPECT_EQ(line.PenColor, 0x010101u);
    EXPECT_EQ(line.Row, 4);
    EXPECT_EQ(line.StartPoint, (TPoint{1, 2}));
}

// CheckDrawable stands in for a draw when a scene is read: it must fail exactly where Draw on a
// canvas fails, with the same error, for every kind and for members of groups at any depth.
TEST(Shapes, CheckDrawableFailsExactlyWhereDrawDoes) {
    // The shape arrives as a TGeneratedShape so that its generator can be set, and leaves as a
    // TMetaGraphic so that the table can hold every kind.
    auto generated = [](std::unique_ptr<TGeneratedShape> shape, TXForm transform) {
        shape->Generator.Width = shape->Generator.Height = 20;
        shape->Generator.SetLeft(5);
        shape->Generator.Transform = transform;
        return std::unique_ptr<TMetaGraphic>(std::move(shape));
    };
    auto path = [](std::unique_ptr<TPathShape> shape, TPointTypes types) {
        // There are four points, so a type list of two entries falls short, and one that ends in
        // two bezier entries lacks the third point a curve needs.
        shape->PathPoints = {{5, 5}, {20, 5}, {20, 20}, {5, 20}};
        shape->PathTypes = std::move(types);
        return std::unique_ptr<TMetaGraphic>(std::move(shape));
    };
    auto text = [](std::uint8_t filled, TPointTypes types) {
        auto shape = std::make_unique<TFontGraphic>(nullptr);
        shape->Filled = filled;
        // Three outline points match none of the type lists used below, which have four or two
        // entries, so text is tried with both too many and too few types.
        shape->Outline.SetFinePoints(Fine({{5, 5}, {30, 5}, {30, 30}}));
        shape->PointTypes = std::move(types);
        shape->RegionData = SquareRegion();
        return std::unique_ptr<TMetaGraphic>(std::move(shape));
    };
    auto group = [](std::unique_ptr<TMetaGraphic> a, std::unique_ptr<TMetaGraphic> b) {
        auto shape = std::make_unique<TMetaGroup>(nullptr);
        shape->AddChild(std::move(a));
        shape->AddChild(std::move(b));
        return std::unique_ptr<TMetaGraphic>(std::move(shape));
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The shifts are graded by integer range: 3e9 exceeds 32 bits but fits in 64, 1e20 exceeds 64
    // bits as well, and a NaN has no integer value at all.
    const TXForm identity, far_off{1, 0, 0, 1, 3e9f, 0}, beyond_int64{1, 0, 0, 1, 0, 1e20f},
        not_a_number{nan, 0, 0, 1, 0, 0};
    const TPointTypes good = {kPtMoveTo, kPtLineTo, kPtLineTo, 3},
                      bezier_cut_short = {kPtMoveTo, kPtLineTo, kPtBezierTo, kPtBezierTo},
                      too_few = {kPtMoveTo, kPtLineTo};

    std::vector<std::unique_ptr<TMetaGraphic>> shapes;
    shapes.push_back(test::LoadRecord(LineRecord({5, 5}, {30, 20}), nullptr));
    shapes.push_back(test::LoadRecord(PointRecord(skRectangle, 1, {{5, 5}, {25, 25}}), nullptr));
    shapes.push_back(test::LoadRecord(PointRecord(skPolyBezier, 0, {{5, 5}, {9, 9}}), nullptr));
    shapes.push_back(test::LoadRecord(BitmapRecord(5, 5, 1), nullptr));
    for (const TXForm& t : {identity, far_off, beyond_int64, not_a_number}) {
        shapes.push_back(generated(std::make_unique<TPolygon>(nullptr), t));
        shapes.push_back(generated(std::make_unique<TPolyStar>(nullptr), t));
    }
    for (const TPointTypes& types : {good, bezier_cut_short, too_few}) {
        shapes.push_back(path(std::make_unique<TArc>(nullptr), types));
        shapes.push_back(path(std::make_unique<TRoundRect>(nullptr), types));
        shapes.push_back(path(std::make_unique<TEllipse>(nullptr), types));
        shapes.push_back(text(0, types));
        shapes.push_back(text(1, types));
    }
    shapes.push_back(group(text(0, good), path(std::make_unique<TArc>(nullptr), too_few)));
    // Here the drawing problems sit two groups deep, so a check that looked only at direct members
    // would miss them.
    shapes.push_back(
        group(test::LoadRecord(LineRecord({1, 1}, {2, 2}), nullptr),
              group(text(1, too_few), generated(std::make_unique<TPolyStar>(nullptr), far_off))));

    auto outcome = [](auto&& action) -> std::string {
        try {
            action();
            return "drawn";
        } catch (const Error& e) {
            // Through the base reference, typeid gives the actual class thrown, so comparing these
            // strings compares both error type and message. Exceptions not derived from Error are
            // not caught and fail the test.
            return typeid(e).name() + std::string(": ") + e.what();
        }
    };
    int failures = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        TMetaGraphic& shape = *shapes[i];
        Surface s;
        shape.Offset(0, 0);  // a filled text shape makes its region
        // The check runs while the canvas is still null, as it would when a scene is read, and has
        // to finish before the canvas is set for the real draw.
        const std::string checked = outcome([&] { shape.CheckDrawable(); });
        shape.Canvas = &s.canvas;
        // Setting a group's canvas does not reach its members, so it is handed down by hand. These
        // loops cover two levels, the deepest nesting in the table; a deeper entry would need
        // another.
        if (auto* members = dynamic_cast<TMetaGroup*>(&shape))
            for (std::int32_t m = 0; m < members->ChildCount(); ++m) {
                members->ChildAt(m)->Canvas = &s.canvas;
                if (auto* inner = dynamic_cast<TMetaGroup*>(members->ChildAt(m)))
                    for (std::int32_t k = 0; k < inner->ChildCount(); ++k)
                        inner->ChildAt(k)->Canvas = &s.canvas;
            }
        const std::string drawn = outcome([&] { shape.Draw(); });
        EXPECT_EQ(checked, drawn) << "shape " << i << " of kind " << int(shape.Kind);
        failures += drawn != "drawn";
    }
    // Without a fixed total the test would also pass if both calls succeeded for every shape.
    // Adding or removing a failing entry means updating this number.
    EXPECT_EQ(failures, 14);  // the table does reach the failures
}

}  // namespace
}  // namespace np
