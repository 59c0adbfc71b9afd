// The shape record header, the factory, the lists, the point list and the canvas rules.
#include <gtest/gtest.h>

#include "core/byte_reader.h"
#include "core/checked.h"
#include "core/errors.h"
#include "shapes/canvas.h"
#include "shapes/free_shapes.h"
#include "shapes/layer.h"
#include "shapes/meta_bitmap.h"
#include "shapes/meta_group.h"
#include "shapes/meta_points.h"
#include "shapes/polygon_shapes.h"
#include "shapes/shape_arena.h"
#include "shapes/shape_factory.h"
#include "shapes/shape_record.h"
#include "shapes/typed_points.h"
#include "support/scene_fixtures.h"
#include "support/shape_fixtures.h"

namespace np {
namespace {

using test::Surface;

// A record is a 40-byte header followed by the shape's own tail. A line's tail takes 16 bytes,
// which gives 56 in all. The table pins the header byte by byte, so a reordered field or a changed
// default shows up as a numbered byte that differs.
TEST(ShapeHeader, DefaultLineStartsWithTheDefaultHeaderBytes) {
    TLine line(nullptr);
    auto record = test::SavedRecord(line);
    ASSERT_EQ(record.size(), 56u);
    const std::vector<std::uint8_t> expected = {
        0xFF, 0,    0,    0,    2,    0,    0,    0,    0,    0, 0, 0, 0xFF, 0,
        0,    0,    0,    0xFF, 0,    0,    0,    0,    0xFF, 0, 1, 0, 0,    0,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1,    7, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // These two bytes are padding that brings the next field to offset 28. They carry no
        // value, so the test does not hold the writer to one.
        if (i == 26 || i == 27) continue;
        EXPECT_EQ(record[i], expected[i]) << "byte " << i;
    }
}

TEST(ShapeHeader, FactoryAppliesEveryFieldAndSaveReproducesTheHeader) {
    // The fields get different values so that two swapped ones cannot pass unnoticed, above all
    // the three channel colours. The negative width and column check that signs survive, and 200
    // checks a byte above 127.
    ShapeHeader h;
    h.PenColor = 0x123456;
    h.PenWidth = -3;
    h.FillColor = 0xABCDEF;
    h.RedColor = 0x010203;
    h.GreenColor = 0x040506;
    h.BlueColor = 0x070809;
    h.AuxFlag = 0x5A;
    h.Filled = 2;
    h.Row = 7;
    h.Col = -9;
    h.Kind = skLine;
    h.ChannelMode = 200;
    h.AuxWord = 0xBEEF;
    auto header = h.Bytes();
    header[26] = 0x77;  // padding: ignored
    header[27] = 0x88;
    std::vector<std::uint8_t> record(header.begin(), header.end());
    // The 16 zero bytes stand for the line's tail. Without them loading would run out of data
    // after the header and never reach the comparison.
    record.resize(56, 0);
    auto shape = test::LoadRecord(record, nullptr);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->PenWidth, -3);
    EXPECT_EQ(shape->Row, 7);
    EXPECT_EQ(shape->Col, -9);
    EXPECT_EQ(shape->AuxWord, 0xBEEF);
    auto saved = test::SavedRecord(*shape);
    // The saved bytes are compared with the record that was loaded, so loading and saving are
    // checked together: a field dropped by either one comes back with another value.
    for (std::size_t i = 0; i < ShapeHeader::kSize; ++i) {
        if (i == 26 || i == 27) continue;
        EXPECT_EQ(saved[i], record[i]) << "byte " << i;
    }
}

TEST(ShapeFactory, KindsAboveTenGiveNoShapeAndReadNothing) {
    for (std::uint8_t kind : {11, 12, 128, 255}) {
        auto header = test::HeaderBytes(kind);
        // The reader is given plenty of bytes to consume, so a position still at 0 shows that the
        // factory turned the kind down before touching the tail, not that there was nothing to
        // read.
        std::vector<std::uint8_t> tail(64, 0xEE);
        ByteReader in(tail);
        TLayer layer;
        TMetaGraphicFactory factory;
        std::span<const std::uint8_t, 40> h(header.data(), 40);
        EXPECT_EQ(factory.MakeShape(h, in, nullptr, &layer), nullptr) << int(kind);
        EXPECT_EQ(factory.MakeShape(h, in, nullptr), nullptr);
        EXPECT_EQ(in.position(), 0u);
        EXPECT_EQ(layer.Count(), 0);
    }
}

TEST(ShapeFactory, WithALayerTheLayerOwnsTheShape) {
    auto record = test::HeaderBytes(skLine);
    record.resize(56, 0);
    ByteReader in(record);
    // Reading the header moves the reader to offset 40, and MakeShape carries on from there with
    // the tail. The order matters because both share the one reader; at_end() below confirms that
    // exactly the 16 tail bytes were taken.
    auto header = ReadShapeHeader(in);
    TLayer layer;
    TMetaGraphicFactory factory;
    // With a layer the result is a plain pointer for looking at the shape. The layer frees it, so
    // the caller must neither delete it nor use it after the layer drops it.
    TMetaGraphic* shape = factory.MakeShape(header, in, nullptr, &layer);
    ASSERT_EQ(layer.Count(), 1);
    EXPECT_EQ(layer.ItemAt(0), shape);
    EXPECT_TRUE(in.at_end());
    // Going back to the start of the tail gives the second call its data again, so the exception
    // can be put down to the null layer. The cast is there to select the overload that takes a
    // layer.
    in.Seek(40);
    EXPECT_THROW(factory.MakeShape(header, in, nullptr, static_cast<TLayer*>(nullptr)),
                 std::invalid_argument);
}

TEST(ShapeFactory, ErrorInTheTailAddsNothingToTheLayer) {
    auto record = test::HeaderBytes(skRectangle);
    ByteWriter tail;
    tail.WriteI32(0);  // a point list needs at least one point
    record.insert(record.end(), tail.bytes().begin(), tail.bytes().end());
    ByteReader in(record);
    auto header = ReadShapeHeader(in);
    TLayer layer;
    // The failure comes after the header has been accepted and while the tail is being loaded. The
    // layer must therefore receive the shape only once it is complete, or a half-read rectangle
    // would stay behind in it.
    EXPECT_THROW(TMetaGraphicFactory().MakeShape(header, in, nullptr, &layer), RangeError);
    EXPECT_EQ(layer.Count(), 0);
}

TEST(ShapeFactory, CutRecordsAreTruncationErrors) {
    ByteWriter out;
    record::WritePointListTail(out, TPoints{{100, 100}, {200, 200}});
    auto full = test::HeaderBytes(skPolyBezier);
    full.insert(full.end(), out.bytes().begin(), out.bytes().end());
    // The whole record is 40 header bytes, a 4-byte count and two 8-byte points, 60 in all. Cuts
    // below 40 fail in the header, 40 to 43 in the count, and 44 to 59 in the points; each has to
    // end in the same error type.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        std::vector<std::uint8_t> part(full.begin(), full.begin() + cut);
        ByteReader in(part);
        EXPECT_THROW(
            {
                auto header = ReadShapeHeader(in);
                TMetaGraphicFactory().MakeShape(header, in, nullptr);
            },
            TruncatedDataError)
            << cut;
    }
}

TEST(ShapeLists, LayerOwnsAndFreesWhileTheListOnlyRefers) {
    TLayer layer;
    for (int i = 0; i < 3; ++i) layer.Add(std::make_unique<TLine>(nullptr));
    // The list holds plain pointers into the layer, in its own order: index 0 is the layer's shape
    // 2 and index 1 its shape 0. Add returns the index the shape was given.
    TMetaGraphicList list;
    EXPECT_EQ(list.Add(layer.ItemAt(2)), 0);
    EXPECT_EQ(list.Add(layer.ItemAt(0)), 1);
    EXPECT_THROW(layer.ItemAt(3), ListIndexError);
    EXPECT_THROW(layer.DeleteAt(layer.Count()), ListIndexError);
    EXPECT_THROW(list.Delete(-1), ListIndexError);
    EXPECT_EQ(layer.Count(), 3);
    // Removing an entry from the list leaves the shape alive in the layer. The entry behind it
    // moves down, so index 0 now refers to the layer's first shape.
    list.Delete(0);
    EXPECT_EQ(list.ItemAt(0), layer.ItemAt(0));
    // The shape freed here is one the list does not refer to. Deleting the layer's shape 0 instead
    // would leave the list with a dangling pointer, which is also why the list is cleared before
    // the layer below.
    layer.DeleteAt(1);
    EXPECT_EQ(layer.Count(), 2);
    list.Clear();
    layer.Clear();
    EXPECT_EQ(layer.Count(), 0);
    EXPECT_EQ(list.Count(), 0);
}

// ---- shape arenas ----------------------------------------------------------------------------

// A picture a bitmap shape shares with the test: it is shared as long as the shape lives.
struct SharedPicture {
    QImage image = QImage(4, 3, QImage::Format_RGB32);
    std::unique_ptr<TMetaGraphic> Bitmap() const {
        auto bitmap = std::make_unique<TMetaBitmap>(nullptr);
        bitmap->Picture.SetImage(image);
        return bitmap;
    }
    // QImage shares its pixels by reference count, and isDetached() is true when no one else holds
    // them. Shared() therefore turns false once the bitmap's destructor has run, which lets the
    // tests observe destruction without a hook in the shape.
    bool Shared() const { return !image.isDetached(); }
};

TEST(ShapeArena, OwnsWhatIsMadeInItAndFreesItAtOnce) {
    SharedPicture in_arena, in_group, from_heap;
    // The images are filled before any bitmap takes them. Writing to a QImage that is already
    // shared gives it pixels of its own, and Shared() would then report false while the shape
    // still lives.
    in_arena.image.fill(1);
    in_group.image.fill(2);
    from_heap.image.fill(3);
    auto arena = std::make_unique<TShapeArena>();
    std::vector<TMetaGraphic*> kept;
    std::unique_ptr<TMetaGraphic> heap_bitmap = from_heap.Bitmap();  // before the arena is used
    {
        // While this object exists, new shapes are placed in the arena, including those created
        // inside helpers such as Bitmap() and Box(). The scope ends it, so the line made
        // afterwards is an ordinary one.
        TShapeArena::TUse use(*arena);
        std::unique_ptr<TMetaGraphic> bitmap = in_arena.Bitmap();
        auto group = std::make_unique<TMetaGroup>(nullptr);
        group->AddChild(in_group.Bitmap());
        group->AddChild(test::Box(1, 1, 3, 3, 0x00FF00));
        EXPECT_TRUE(bitmap->InArena());
        EXPECT_TRUE(group->ChildAt(1)->InArena());
        EXPECT_FALSE(heap_bitmap->InArena());
        // Deleting a shape of the arena leaves it to the arena.
        bitmap.reset();
        // The picture is still shared after the reset, so the destructor has not run yet: it waits
        // until the arena itself goes.
        EXPECT_TRUE(in_arena.Shared());
        kept.push_back(arena->Keep(std::move(group)));
        // Keep also accepts a shape that was made on the heap. The arena then becomes responsible
        // for it, and its picture is let go together with the others at arena.reset().
        kept.push_back(arena->Keep(std::move(heap_bitmap)));
    }
    TLine outside(nullptr);
    EXPECT_FALSE(outside.InArena());  // made with no arena in use
    EXPECT_EQ(kept[0]->Kind, skGroup);
    EXPECT_TRUE(in_group.Shared());
    EXPECT_TRUE(from_heap.Shared());
    arena.reset();  // runs the destructors of what holds anything outside it
    EXPECT_FALSE(in_arena.Shared());
    EXPECT_FALSE(in_group.Shared());
    EXPECT_FALSE(from_heap.Shared());
}

// Points kept in an arena grow, shrink and copy as on the heap, and clones made outside it
// are the same shapes.
TEST(ShapeArena, PointsInTheArenaBehaveAsOnTheHeap) {
    TShapeArena arena;
    // These pointers outlive the scope in which the arena is in use, so the growing, shrinking and
    // cloning below happen with no arena selected although the shapes live in one.
    std::unique_ptr<TMetaGraphic> rect, polygon;
    {
        TShapeArena::TUse use(arena);
        rect = test::Box(0, 0, 2, 2, 0xFF0000);
        auto generated = std::make_unique<TPolygon>(nullptr);
        generated->Generator.Width = generated->Generator.Height = 40;
        generated->Generator.SetVertexCount(5);
        polygon = std::move(generated);
    }
    auto& points = static_cast<TRectangle&>(*rect).Outline;
    TPoints many;
    for (int i = 0; i < 3000; ++i) many.push_back({i * 100 + 50, -i * 100 - 150});
    points.SetFinePoints(many);  // far more than the four it was made with
    // The source span looks into the very storage that is being overwritten, so the copy has to
    // cope with overlap and must not release the old block first. Entries 1 and 2 of the 3000,
    // (150, -250) and (250, -350), become the whole list.
    points.SetFinePoints(points.FinePoints().subspan(1, 2));  // its own points, moved down
    EXPECT_EQ(TPoints(points.FinePoints().begin(), points.FinePoints().end()),
              (TPoints{{150, -250}, {250, -350}}));
    // The pixel points follow the new fine points, with halves going to the even number: 1.5 gives
    // 2, -2.5 gives -2, 2.5 gives 2 and -3.5 gives -4.
    EXPECT_EQ(points.Points(), (TPoints{{2, -2}, {2, -4}}));
    auto& generator = static_cast<TPolygon&>(*polygon).Generator;
    generator.SetVertexCount(9);
    EXPECT_EQ(generator.Vertices().size(), 10u);
    for (const auto* shape : {rect.get(), polygon.get()}) {
        // No arena is in use here, so the clone belongs to the heap even though its original does
        // not. Comparing the saved bytes checks all that a record holds.
        const std::unique_ptr<TMetaGraphic> clone = shape->Clone();
        EXPECT_FALSE(clone->InArena());
        ByteWriter a, b;
        shape->Save(a);
        clone->Save(b);
        EXPECT_EQ(a.bytes(), b.bytes());
    }
    rect.reset();
    polygon.reset();
}

TEST(MetaPoints, RoundsHundredthsHalfToEven) {
    struct Case {
        std::int32_t fine, pixels;
    } cases[] = {{150, 2},
                 {250, 2},
                 {-150, -2},
                 {149, 1},
                 {1049, 10},
                 {1051, 11},
                 {-250, -2},
                 {-251, -3},
                 {50, 0},
                 {-50, 0},
                 {350, 4},
                 {2147483647, 21474836},
                 {-2147483648, -21474836}};
    for (const Case& c : cases) EXPECT_EQ(TMetaPoints::ToPixels(c.fine), c.pixels) << c.fine;
    // Whole-number rounding agrees with rounding the quotient everywhere.
    auto agrees = [](std::int32_t fine) {
        // The double quotient is a fair reference because ties are exact in it: 50 modulo 100
        // divides to a number ending in .5, which binary can represent.
        return TMetaPoints::ToPixels(fine) == RoundHalfEven(fine / 100.0);
    };
    for (std::int32_t fine = -100000; fine <= 100000; ++fine) ASSERT_TRUE(agrees(fine)) << fine;
    // The two ends of the range are tried separately because adding a rounding term to a value
    // near INT32_MAX or INT32_MIN would overflow 32 bits.
    for (std::int32_t k = 0; k < 100000; ++k) {
        ASSERT_TRUE(agrees(INT32_MAX - k)) << INT32_MAX - k;
        ASSERT_TRUE(agrees(INT32_MIN + k)) << INT32_MIN + k;
    }
}

TEST(MetaPoints, LoadOffsetAndCopy) {
    ByteWriter out;
    record::WritePointListTail(out, TPoints{{150, 250}, {-150, 149}});
    ByteReader in(out.bytes());
    TMetaPoints points;
    points.Load(in);
    EXPECT_EQ(points.Points(), (TPoints{{2, 2}, {-2, 1}}));
    TMetaPoints copy;
    copy.CopyFrom(points);
    copy.Offset(1, -1);
    // Offsets are given in pixels and applied as hundredths, so (150, 250) moved by (1, -1)
    // becomes (250, 150). The pixel point is rounded afresh from that and is (2, 2) again;
    // shifting the old pixel point would have given (3, 1).
    EXPECT_EQ(copy.FinePoints()[0], (TPoint{250, 150}));
    EXPECT_EQ(copy.Points()[0], (TPoint{2, 2}));
    EXPECT_EQ(points.FinePoints()[0], (TPoint{150, 250}));
}

TEST(MetaPoints, BadCountsAreRefusedBeforeAllocating) {
    struct Case {
        std::int32_t n;
        // A point takes 8 bytes. 268435456 points would need 2147483648 bytes, one more than a
        // signed 32-bit size can hold, while 268435455 need 2147483640 and pass the range check,
        // to fail on the data that is present.
        bool range;  // RangeError, else the data cannot hold the points
    } cases[] = {{0, true},         {-1, true},         {INT32_MIN, true},
                 {268435456, true}, {268435455, false}, {2, false}};
    for (const Case& c : cases) {
        ByteWriter out;
        out.WriteI32(c.n);
        out.WriteZeros(8);  // one point only
        ByteReader in(out.bytes());
        TMetaPoints points;
        if (c.range)
            EXPECT_THROW(points.Load(in), RangeError) << c.n;
        else
            EXPECT_THROW(points.Load(in), TruncatedDataError) << c.n;
    }
    // An empty list is refused on saving just as a count of 0 is on loading, so no record is
    // written that could not be read back.
    TMetaPoints empty;
    ByteWriter out;
    EXPECT_THROW(empty.Save(out), RangeError);
}

TEST(MetaPoints, OffsetOverflowKeepsEarlierPointsMoved) {
    TMetaPoints points;
    // One pixel adds 100 to each x. The first point becomes 100, the second would be 2147483700
    // and exceeds INT32_MAX. Points are moved one by one with no rollback, and the pixel list
    // stays in step with those already moved.
    points.SetFinePoints({{0, 0}, {2147483600, 0}});
    EXPECT_THROW(points.Offset(1, 0), IntegerOverflowError);
    EXPECT_EQ(points.FinePoints()[0], (TPoint{100, 0}));
    EXPECT_EQ(points.Points()[0], (TPoint{1, 0}));
    EXPECT_THROW(points.Offset(21474837, 0), IntegerOverflowError);  // dx x 100 overflows
}

// DrawTypedPoints against the same figure drawn with the canvas operations by hand.
TEST(TypedPoints, WalksTheTypesLikeTheCanvasOperations) {
    struct Step {
        char op;  // 'M' move, 'L' line, 'B' Bezier (three points)
        std::vector<TPoint> pts;
    };
    struct Case {
        const char* name;
        TPoints points;
        TPointTypes types;
        std::vector<Step> expected;
    };
    // All figures are placed relative to this point, which is also where both canvases start. That
    // makes the last case meaningful: with no move, type 3 closes back to the canvas position.
    const TPoint o{5, 30};
    auto at = [&](int x, int y) { return TPoint{o.X + x, o.Y + y}; };
    // As the cases show, 6 moves, 2 draws a line and 3 draws a line and closes the figure. A
    // Bezier takes three entries starting with 4 or 5; a 5 in its last entry closes to the
    // figure's start, while a leading 5 closes to the point the curve left from.
    Case cases[] = {
        {"closed triangle",
         {at(0, 0), at(10, 0), at(10, 10)},
         {6, 2, 3},
         {{'M', {at(0, 0)}}, {'L', {at(10, 0)}}, {'L', {at(10, 10)}}, {'L', {at(0, 0)}}}},
        {"Bezier closed by its last type",
         {at(0, 0), at(5, -5), at(10, -5), at(15, 0)},
         {6, 4, 4, 5},
         {{'M', {at(0, 0)}}, {'B', {at(5, -5), at(10, -5), at(15, 0)}}, {'L', {at(0, 0)}}}},
        {"Bezier left open",
         {at(0, 0), at(5, -5), at(10, -5), at(15, 0)},
         {6, 4, 4, 4},
         {{'M', {at(0, 0)}}, {'B', {at(5, -5), at(10, -5), at(15, 0)}}}},
        {"type 5 first closes to where its segment began",
         {at(0, 0), at(20, 0), at(25, -5), at(30, -5), at(35, 0)},
         {6, 2, 5, 4, 4},
         {{'M', {at(0, 0)}},
          {'L', {at(20, 0)}},
          {'B', {at(25, -5), at(30, -5), at(35, 0)}},
          {'L', {at(20, 0)}}}},
        {"other types skip their point",
         {at(0, 0), at(30, 0), at(10, 10), at(20, -10)},
         {6, 0, 2, 7},
         {{'M', {at(0, 0)}}, {'L', {at(10, 10)}}}},
        {"a figure never moved to starts at the canvas position",
         {at(10, 0), at(10, 10)},
         {2, 3},
         {{'L', {at(10, 0)}}, {'L', {at(10, 10)}}, {'L', {o}}}},
    };
    for (const Case& c : cases) {
        Surface got, want;
        for (Surface* s : {&got, &want}) {
            s->canvas.SetPenColor(0xFFFFFF);
            s->canvas.MoveTo(o);
        }
        DrawTypedPoints(got.canvas, c.points, c.types);
        for (const Step& step : c.expected) {
            if (step.op == 'M') want.canvas.MoveTo(step.pts[0]);
            if (step.op == 'L') want.canvas.LineTo(step.pts[0]);
            if (step.op == 'B') want.canvas.BezierTo(step.pts[0], step.pts[1], step.pts[2]);
        }
        // Two blank images would compare equal, so the expected one must contain something before
        // the comparison counts.
        EXPECT_GT(want.Painted(), 0) << c.name;
        EXPECT_EQ(got.image, want.image) << c.name;
        EXPECT_EQ(got.canvas.PenPos(), want.canvas.PenPos()) << c.name;
    }
}

TEST(TypedPoints, MissingTypesAreRangeErrorsAfterTheSegmentsBefore) {
    Surface s;
    s.canvas.SetPenColor(0xFFFFFF);
    TPoints points{{0, 5}, {20, 5}, {20, 20}};
    // The types are read as the walk reaches them, not checked up front. The third point has no
    // type, but by then the line from (0, 5) to (20, 5) is on the canvas.
    EXPECT_THROW(DrawTypedPoints(s.canvas, points, TPointTypes{6, 2}), RangeError);
    EXPECT_EQ(s.At(10, 5), 0xFFFFFFu);  // the first line is drawn
    // A Bezier group whose end type lies beyond the list.
    EXPECT_THROW(DrawTypedPoints(s.canvas, points, TPointTypes{6, 4}), RangeError);
    // A Bezier group lacking its points is skipped.
    EXPECT_NO_THROW(DrawTypedPoints(s.canvas, points, TPointTypes{6, 2, 4, 4, 4}));
}

TEST(Canvas, OnePixelLineLeavesItsEndPixelAndWidePensAreRound) {
    Surface s;
    s.canvas.SetPenColor(0x0000FF);
    s.canvas.SetPenWidth(1);
    s.canvas.MoveTo({10, 20});
    s.canvas.LineTo({30, 20});
    EXPECT_EQ(s.At(10, 20), 0x0000FFu);
    EXPECT_EQ(s.At(29, 20), 0x0000FFu);
    EXPECT_EQ(s.At(30, 20), 0u);
    EXPECT_EQ(s.canvas.PenPos(), (TPoint{30, 20}));
    // Pixels 10 to 29 are lit, 20 in all. Leaving out the end pixel lets a following LineTo start
    // there without painting it twice.
    EXPECT_EQ(s.Painted(), 20);

    Surface wide;
    wide.canvas.SetPenColor(0xFFFFFF);
    wide.canvas.SetPenWidth(9);
    wide.canvas.MoveTo({15, 20});
    wide.canvas.LineTo({25, 20});
    EXPECT_EQ(wide.At(25, 20), 0xFFFFFFu);  // the round cap covers the end
    EXPECT_EQ(wide.At(28, 20), 0xFFFFFFu);
    // The cap has a radius of 4.5. This pixel lies 3 across and 4 down from the end point, a
    // distance of 5, so it stays dark, while the one 3 across is lit.
    EXPECT_EQ(wide.At(28, 24), 0u);  // outside the cap's disc, inside its square
    wide.canvas.SetPenWidth(-4);
    EXPECT_EQ(wide.canvas.PenWidth(), 9);
}

TEST(Canvas, BezierChainsOfWrongLengthDrawNothing) {
    for (std::size_t n = 0; n <= 8; ++n) {
        Surface s;
        s.canvas.SetPenColor(0xFFFFFF);
        TPoints pts;
        for (std::size_t i = 0; i < n; ++i) pts.push_back({int(4 + 4 * i), int(i % 2 ? 5 : 30)});
        s.canvas.PolyBezier(pts);
        // A chain is one start point plus three for each curve, so of these lengths 4 and 7 draw.
        // The n >= 4 test comes first because n - 1 wraps around for an unsigned 0.
        bool drawable = n >= 4 && (n - 1) % 3 == 0;
        EXPECT_EQ(s.Painted() > 0, drawable) << n;
    }
}

TEST(Canvas, PathsCloseOpenFiguresAndFillOddEven) {
    Surface s;
    s.canvas.SetPenColor(0x0000FF);
    s.canvas.SetBrushColor(0x00FF00);
    s.canvas.BeginPath();
    s.canvas.MoveTo({5, 5});
    s.canvas.LineTo({35, 5});
    s.canvas.LineTo({35, 35});  // left open: the close runs back to (5, 5)
    s.canvas.EndPath();
    EXPECT_EQ(s.Painted(), 0);  // nothing until the path is painted
    s.canvas.StrokeAndFillPath();
    EXPECT_EQ(s.At(30, 10), 0x00FF00u);  // inside
    EXPECT_EQ(s.At(10, 30), 0u);         // outside
    EXPECT_EQ(s.At(20, 20), 0x0000FFu);  // on the closing diagonal
    EXPECT_EQ(s.At(20, 5), 0x0000FFu);   // on the top edge

    // Two overlapping squares in one polygon: the overlap is outside by odd-even.
    Surface o;
    o.canvas.SetPenStyle(TPenStyle::Clear);
    o.canvas.SetBrushColor(0xFFFFFF);
    // Both squares are one list of points. The walk from (0, 0) to (10, 10) and the closing edge
    // back run along the same line and cancel out, so the join does not disturb the fill.
    o.canvas.Polygon(std::vector<TPoint>{{0, 0},
                                         {20, 0},
                                         {20, 20},
                                         {0, 20},
                                         {0, 0},
                                         {10, 10},
                                         {30, 10},
                                         {30, 30},
                                         {10, 30},
                                         {10, 10}});
    EXPECT_EQ(o.At(5, 5), 0xFFFFFFu);
    EXPECT_EQ(o.At(15, 15), 0u);
    EXPECT_EQ(o.At(25, 25), 0xFFFFFFu);
}

TEST(Canvas, AFigureThatFailsInsideAPathLeavesTheCanvasDrawing) {
    Surface s;
    s.canvas.SetPenColor(0xFFFFFF);
    EXPECT_THROW(
        {
            TPathBracket path(s.canvas);
            DrawTypedPoints(s.canvas, TPoints{{0, 5}, {30, 5}}, TPointTypes{6});  // too few types
            path.Paint();
        },
        RangeError);
    // The exception skips Paint(), and the bracket's destructor ends the path without painting it.
    // Were the path left open, the line drawn next would be collected in it and not appear.
    EXPECT_FALSE(s.canvas.InPath());
    EXPECT_EQ(s.Painted(), 0);
    s.canvas.MoveTo({0, 20});
    s.canvas.LineTo({30, 20});
    EXPECT_EQ(s.At(15, 20), 0xFFFFFFu);
}

}  // namespace
}  // namespace np
