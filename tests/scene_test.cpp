/*
 * Builds scene files in memory, reads them into a TShowDocument and checks the shapes, pixels and
 * errors that come out. SceneDraft gives well-formed files, while raw record bytes packed by
 * Layers and test::SceneBody give files that the normal writer would not produce. A read fills the
 * cells and shapes and prepares the draw list, background and pieces; RenderSceneFrame then draws
 * into FrameBitmap, where single pixels are compared. TSceneDrawer draws the same prepared scene
 * into a bitmap of its own, so a document must be read before a drawer is made from it. The last
 * tests compare whole frames, or hashes of all frames, across the ways of reading and drawing.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <QGuiApplication>
#include <climits>
#include <cstring>
#include <functional>
#include <thread>

#include "core/byte_writer.h"
#include "core/errors.h"
#include "shapes/font_graphic.h"
#include "shapes/free_shapes.h"
#include "shapes/meta_bitmap.h"
#include "shapes/meta_group.h"
#include "shapes/region.h"
#include "shapes/shape_record.h"
#include "show/container.h"
#include "show/demo_scene.h"
#include "show/grid_file.h"
#include "show/scene_file.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/gui_environment.h"
#include "support/scene_fixtures.h"
#include "support/shape_fixtures.h"
#include "support/show_fixtures.h"

namespace np {
namespace {

using test::SceneDraft;

// A default read empties Layer once the scene is prepared, so tests that count, save or prepare
// the layer again need this option.
const ReadOptions kKeepLayer{.keep_layer = true};
// Records read while the body is still inflating, a few bytes ahead of the reader.
const ReadOptions kBehindInflate{.background_inflate_from = 0, .inflate_slice = 7};

// TColor keeps red in its low byte and QImage keeps blue there, so the pixel is converted first.
// An expected value of 0x0000FF therefore means red.
TColor PixelAt(const TShowDocument& doc, int x, int y) {
    return FromArgb(doc.FrameBitmap.pixel(x, y));
}

// Raw layer bytes: a layer count, then per layer a shape count and the records.
std::vector<std::uint8_t> Layers(const std::vector<std::vector<std::vector<std::uint8_t>>>& in) {
    // The counts come from the vectors themselves, so they agree with the records that follow.
    // Layers({}) is just a count of zero, which is a scene without layers.
    ByteWriter out;
    out.WriteI32(std::int32_t(in.size()));
    for (const auto& layer : in) {
        out.WriteI32(std::int32_t(layer.size()));
        for (const auto& record : layer) out.WriteBytes(record);
    }
    return out.Take();
}

// The pen width doubles as a tag: tests give each line another width and read PenWidth back to see
// which records arrived and in what order. The two points follow the common header directly.
std::vector<std::uint8_t> LineRecord(std::int32_t width, TPoint a = {1, 1}, TPoint b = {5, 1}) {
    auto record = test::HeaderBytes(skLine, 0, 0x0000FF, width);
    ByteWriter tail;
    record::WriteLineTail(tail, a, b);
    record.insert(record.end(), tail.bytes().begin(), tail.bytes().end());
    return record;
}

// ---- reading --------------------------------------------------------------------------------

TEST(SceneReader, HeaderFieldsCellsAndShapesArrive) {
    SceneDraft draft(2, 2, 3);
    for (int f = 0; f < 2; ++f)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) draft.frames.At(f, r, c) = test::NumberedCell(f, r, c);
    // Each header field has a value of its own, so two fields read in swapped order fail the
    // checks below.
    draft.header = {.VideoWidth = 800,
                    .VideoHeight = 600,
                    .SceneRect = {10, 20, 50, 45},
                    .CellWidth = 7,
                    .CellHeight = 9};
    draft.Add(test::Line({11, 21}, {30, 21}, 1, 0x00FF00));

    TShowDocument doc;
    doc.ReadSceneBytes(draft.File(), kKeepLayer);
    EXPECT_TRUE(doc.SceneMode);
    EXPECT_EQ(doc.FrameCount, 2);
    EXPECT_EQ(doc.RowCount, 2);
    EXPECT_EQ(doc.ColCount, 3);
    EXPECT_EQ(doc.VideoWidth, 800);
    EXPECT_EQ(doc.VideoHeight, 600);
    EXPECT_EQ(doc.SceneRect, (TRect{10, 20, 50, 45}));
    EXPECT_EQ(doc.CellWidth, 7);
    EXPECT_EQ(doc.CellHeight, 9);
    // The last of the 2 x 2 x 3 = 12 cells; it is right only if frame, row and column strides all
    // agree with the order in the file.
    EXPECT_EQ(doc.ColorFrames.At(1, 1, 2), test::NumberedCell(1, 1, 2));
    ASSERT_EQ(doc.Layer->Count(), 1);
    // Right and bottom are exclusive: 50 - 10 = 40 wide and 45 - 20 = 25 high.
    EXPECT_EQ(doc.FrameSize(), QSize(40, 25));
    EXPECT_EQ(doc.FrameBitmap.size(), QSize(40, 25));
}

// Compares two views of one file. Layer keeps a group as one entry with the group's own pen width,
// here 2, while DrawList holds the group's members in its place. A group of three between widths 1
// and 9 therefore reads 1, 2, 9 in Layer and 1, 20, 21, 22, 9 in DrawList.
TEST(SceneReader, LayersAndGroupsFillOneLayerInFileOrder) {
    auto group_record = [](int members) {
        auto record = test::HeaderBytes(skGroup, 0, 0x0000FF, 2);
        ByteWriter tail;
        // The members follow the count as complete records with headers of their own, so a reader
        // that loses its place inside the group also misreads the line behind it.
        record::WriteGroupCount(tail, members);
        for (int m = 0; m < members; ++m) tail.WriteBytes(LineRecord(20 + m));
        record.insert(record.end(), tail.bytes().begin(), tail.bytes().end());
        return record;
    };
    auto unknown_kind = test::HeaderBytes(11);  // no shape; the next header follows at once
    struct Case {
        const char* name;
        std::vector<std::vector<std::vector<std::uint8_t>>> layers;
        std::vector<int> layer_widths;      // PenWidth of each Layer entry, in order
        std::vector<int> draw_list_widths;  // and of each DrawList entry
    };
    const Case cases[] = {
        {"no layers", {}, {}, {}},
        {"two and three shapes",
         {{LineRecord(1), LineRecord(2)}, {LineRecord(3), LineRecord(4), LineRecord(5)}},
         {1, 2, 3, 4, 5},
         {1, 2, 3, 4, 5}},
        {"a group of three is one entry, dissolved in place",
         {{LineRecord(1), group_record(3), LineRecord(9)}},
         {1, 2, 9},
         {1, 20, 21, 22, 9}},
        {"an empty layer and an unknown kind", {{}, {unknown_kind, LineRecord(6)}}, {6}, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TShowDocument doc;
        doc.ReadSceneBytes(test::SceneFileFromBody(test::SceneBody(1, 1, 1, {0, 0, 8, 8},
                                                                   {0x123456}, Layers(c.layers))),
                           kKeepLayer);
        // The cells lie ahead of the layers in the body, so this shows that the layer bytes start
        // where the reader expects them.
        EXPECT_EQ(doc.ColorFrames.At(0, 0, 0), 0x123456u);
        std::vector<int> widths, drawn;
        for (int i = 0; i < doc.Layer->Count(); ++i)
            widths.push_back(doc.Layer->ItemAt(i)->PenWidth);
        for (TMetaGraphic* s : doc.DrawList) drawn.push_back(s->PenWidth);
        EXPECT_EQ(widths, c.layer_widths);
        EXPECT_EQ(drawn, c.draw_list_widths);
        // These scenes hold no pictures, and both the background and the pieces come from
        // pictures.
        EXPECT_FALSE(doc.HasBackground);
        EXPECT_TRUE(doc.PieceRects.empty());
    }
}

// The two bodies differ only in the last argument of SceneBody, 0x00 against 0xFF, so any
// difference between the frames comes from those bytes being taken for data.
TEST(SceneReader, ReservedHeaderBytesChangeNothing) {
    const auto layers = Layers({{LineRecord(3, {0, 2}, {7, 2})}});
    TShowDocument zeros, ones;
    zeros.ReadSceneBytes(
        test::SceneFileFromBody(test::SceneBody(1, 1, 1, {0, 0, 8, 8}, {0x00FF00}, layers, 0x00)));
    ones.ReadSceneBytes(
        test::SceneFileFromBody(test::SceneBody(1, 1, 1, {0, 0, 8, 8}, {0x00FF00}, layers, 0xFF)));
    zeros.RenderSceneFrame(0);
    ones.RenderSceneFrame(0);
    EXPECT_EQ(zeros.FrameBitmap, ones.FrameBitmap);
    // If the 0xFF fill ran over into this neighbouring field, it would no longer be 8.
    EXPECT_EQ(ones.CellWidth, 8);
    EXPECT_EQ(ones.DrawList.Count(), 1);
}

// After a default read DrawList alone holds the shapes. Code that wants to go through Layer
// afterwards has to ask for it with keep_layer.
TEST(SceneReader, TheLayerIsEmptiedOnceTheSceneIsPrepared) {
    SceneDraft draft;
    draft.Add(test::Line({1, 1}, {9, 1}, 1, 0x0000FF));
    TShowDocument doc;
    doc.ReadSceneBytes(draft.File());
    EXPECT_EQ(doc.Layer->Count(), 0);
    EXPECT_EQ(doc.DrawList.Count(), 1);
}

// Every malformed file is refused with its own error, and the show loaded before stays whole.
TEST(SceneReader, MalformedFilesLeaveTheLoadedShowUnchanged) {
    const auto good_layers = Layers({{LineRecord(1)}});
    auto file = [](std::int32_t f, std::int32_t r, std::int32_t c, TRect rect,
                   std::vector<TColor> cells, std::vector<std::uint8_t> layers) {
        return test::SceneFileFromBody(test::SceneBody(f, r, c, rect, cells, layers));
    };
    // Shortens the body before it is packed, so the compressed stream is whole and only the data
    // inside it ends early. That is why these cases expect TruncatedDataError and not a stream
    // error.
    auto cut = [](std::vector<std::uint8_t> body, std::size_t keep) {
        body.resize(keep);
        return test::SceneFileFromBody(body);
    };
    // The two cells take 8 bytes, so kSceneHeaderSize + 5 cuts inside the second cell and
    // kSceneHeaderSize + 8 cuts exactly before the layer count.
    const auto good_body = test::SceneBody(1, 1, 2, {0, 0, 8, 8}, {1, 2}, good_layers);
    auto text_record = [] {  // three points, two types: it cannot be drawn
        auto record = test::HeaderBytes(skFontGraphic);
        ByteWriter tail;
        const TPoint fine[] = {{0, 0}, {500, 0}, {500, 500}};
        const std::uint8_t types[] = {kPtMoveTo, kPtLineTo};
        const TRect rect{0, 0, 1, 1};
        record::WriteTextTail(tail, fine, types, TRegion::MakeRegionData({&rect, 1}));
        record.insert(record.end(), tail.bytes().begin(), tail.bytes().end());
        return record;
    }();
    // The count of 0 is all that follows the header. It is a complete record, so the refusal is
    // about its value and not about missing data.
    auto zero_points = [] {
        auto record = test::HeaderBytes(skRectangle);
        ByteWriter tail;
        tail.WriteI32(0);
        record.insert(record.end(), tail.bytes().begin(), tail.bytes().end());
        return record;
    }();
    // The bytes are changed in place, so the file keeps its length and the case is about bad
    // compressed data, not a short file.
    std::vector<std::uint8_t> damaged = file(1, 1, 1, {0, 0, 8, 8}, {1}, good_layers);
    damaged[damaged.size() / 2 + 9] ^= 0x5A;
    damaged[kContainerHeaderSize + 2] ^= 0xFF;
    std::vector<std::uint8_t> grid = WriteGridFile(test::NumberedGridShow(1, 1, 1, 2, 2));
    // A refused record, then `junk` bytes; the file cut `short_by` bytes short of its end.
    auto refused_then = [&](int junk, std::size_t short_by) {
        // The junk bytes vary so that they do not pack down to almost nothing, which keeps the
        // stream long. The product is unsigned because i runs up to about six million and its
        // square would overflow an int.
        auto layers = Layers({{zero_points}});
        for (int i = 0; i < junk; ++i)
            layers.push_back(std::uint8_t(std::uint32_t(i) * std::uint32_t(i) >> 5));
        auto bytes = file(0, 0, 0, {0, 0, 8, 8}, {}, layers);
        // Cuts the finished file, unlike `cut` above, so here the compressed stream itself has no
        // end.
        bytes.resize(bytes.size() - short_by);
        return bytes;
    };
    const std::vector<std::uint8_t> refused_then_short = refused_then(20000, 200);
    // Megabytes after the refused record: the reader stops while the inflate is held back.
    const int kFarBehind = 6 << 20;

    // `expected` is a predicate and not just a type, because several cases share an error type and
    // can be told apart only by their text.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::function<bool(const Error&)> expected;
    };
    // The typed null pointer is never followed; it only lets the lambda deduce E. The dynamic_cast
    // also accepts classes derived from E.
    auto is = []<class E>(E*) {
        return std::function<bool(const Error&)>(
            [](const Error& e) { return dynamic_cast<const E*>(&e) != nullptr; });
    };
    // Three cases overflow at different steps. INT_MAX - INT_MIN does not fit an int, so the width
    // fails. From INT_MIN to INT_MIN + 8 the width is 8, but moving the left edge to 0 needs
    // +2147483648. With a left edge of -100 shapes move by +100, which takes a point at INT_MAX -
    // 50 out of range. The case with a line record cut short keeps 8 bytes of counts, the whole
    // text record and 30 bytes of the line.
    const Case cases[] =
        {
            {"a grid file", grid,
             [](const Error& e) {
                 // what() carries the Chinese message here; the cases that look for English text
                 // get it through ErrorText.
                 auto w = dynamic_cast<const WrongFormatError*>(&e);
                 return w && std::string(e.what()) == "文件格式不正确" && w->caption() == "错误" &&
                        w->error_icon();
             }},
            {"nine bytes", {'O', 'R', 'V', 'E', 'M', 1, 0, 0, 0}, is((WrongFormatError*)nullptr)},
            {"negative frame count", file(-1, 1, 1, {0, 0, 8, 8}, {}, good_layers),
             is((RangeError*)nullptr)},
            {"negative row count", file(1, -1, 1, {0, 0, 8, 8}, {}, good_layers),
             is((RangeError*)nullptr)},
            {"negative column count", file(1, 1, -2, {0, 0, 8, 8}, {}, good_layers),
             is((RangeError*)nullptr)},
            {"rows without columns", file(1, 1, 0, {0, 0, 8, 8}, {}, good_layers),
             is((RangeError*)nullptr)},
            {"body ends in the header", cut(good_body, 30), is((TruncatedDataError*)nullptr)},
            {"body ends in the cells", cut(good_body, kSceneHeaderSize + 5),
             is((TruncatedDataError*)nullptr)},
            {"no layer count", cut(good_body, kSceneHeaderSize + 8),
             is((TruncatedDataError*)nullptr)},
            {"record cut short", cut(good_body, good_body.size() - 3),
             is((TruncatedDataError*)nullptr)},
            {"more layers than the data holds", file(0, 0, 0, {0, 0, 8, 8}, {}, {0x00, 0, 0, 0x7F}),
             is((TruncatedDataError*)nullptr)},
            {"a point list of no points", file(0, 0, 0, {0, 0, 8, 8}, {}, Layers({{zero_points}})),
             is((RangeError*)nullptr)},
            {"inverted scene rectangle", file(1, 1, 1, {10, 0, 5, 8}, {1}, good_layers),
             is((CorruptDataError*)nullptr)},
            {"scene rectangle too large", file(1, 1, 1, {0, 0, 1 << 20, 1 << 20}, {1}, good_layers),
             is((CorruptDataError*)nullptr)},
            {"scene width overflows", file(1, 1, 1, {INT_MIN, 0, INT_MAX, 8}, {1}, good_layers),
             is((IntegerOverflowError*)nullptr)},
            {"moving to the origin overflows",
             file(1, 1, 1, {INT_MIN, 0, INT_MIN + 8, 8}, {1}, good_layers),
             is((IntegerOverflowError*)nullptr)},
            {"a shape moved beyond the coordinates",
             file(1, 1, 1, {-100, 0, -92, 8}, {1},
                  Layers({{LineRecord(1, {INT_MAX - 50, 0}, {0, 0})}})),
             is((IntegerOverflowError*)nullptr)},
            {"text with fewer types than points",
             file(1, 1, 1, {0, 0, 8, 8}, {1}, Layers({{text_record}})),
             [](const Error& e) {
                 // A damaged stream is also a CorruptDataError, so the text is needed to show that
                 // the shape was the reason.
                 return dynamic_cast<const CorruptDataError*>(&e) &&
                        ErrorText(e, Language::English).find("cannot be drawn") != std::string::npos;
             }},
            {"damaged zlib stream", damaged, is((CorruptDataError*)nullptr)},
            // What is wrong further on in the file comes before a shape that cannot be drawn, and
            // a damaged stream before a record refused ahead of the damage.
            {"a shape that cannot be drawn, then a record cut short",
             cut(test::SceneBody(0, 0, 0, {0, 0, 8, 8}, {}, Layers({{text_record, LineRecord(1)}})),
                 kSceneHeaderSize + 8 + text_record.size() + 30),
             is((TruncatedDataError*)nullptr)},
            {"a record refused, then the stream ends early", refused_then_short,
             [](const Error& e) {
                 // The record alone would give RangeError, as the next case shows with a whole
                 // stream. The missing end of the stream takes precedence, although it is found
                 // later.
                 return dynamic_cast<const CorruptDataError*>(&e) &&
                        ErrorText(e, Language::English).find("Compressed body ends") != std::string::npos;
             }},
            {"a record refused megabytes before the end", refused_then(kFarBehind, 0),
             is((RangeError*)nullptr)},
            {"a record refused, then the stream ends megabytes later",
             refused_then(kFarBehind, 200),
             [](const Error& e) {
                 // The record is refused with megabytes still to inflate, so the reader must wait
                 // for the end of the stream before it knows which error to report.
                 return dynamic_cast<const CorruptDataError*>(&e) &&
                        ErrorText(e, Language::English).find("Compressed body ends") != std::string::npos;
             }},
        };

    // The show that has to survive every refused read: one box bound to cell (0, 0) fills the 12 x
    // 6 frame and is lit green in frame 1. Its values differ from those in the malformed files, so
    // a field taken over from one of them would be noticed.
    SceneDraft before(2, 1, 1);
    before.frames.At(1, 0, 0) = 0x00FF00;
    before.header.SceneRect = {0, 0, 12, 6};
    before.Add(test::Box(0, 0, 12, 6, 0, 0, 0));
    TShowDocument doc;
    doc.ReadSceneBytes(before.File());
    doc.RenderSceneFrame(1);
    // A deep copy is needed, since FrameBitmap itself is drawn over again inside the loop.
    const QImage frame = doc.FrameBitmap.copy();
    const test::TempDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the message of the first read; the other three ways of reading must give exactly
        // the same text, not only the same type.
        std::string error;
        try {
            doc.ReadSceneBytes(c.bytes);
            ADD_FAILURE() << "read without an error";
        } catch (const Error& e) {
            EXPECT_TRUE(c.expected(e)) << "got: " << e.what();
            error = e.what();
        }
        try {
            // The same bytes again, with the records parsed while the inflate is only a few bytes
            // ahead, so that the timing of the two cannot change which error wins.
            doc.ReadSceneBytes(c.bytes, kBehindInflate);
            ADD_FAILURE() << "read behind the inflate without an error";
        } catch (const Error& e) {
            EXPECT_TRUE(c.expected(e)) << "got: " << e.what();
            EXPECT_EQ(e.what(), error);
        }
        for (ReadOptions options : {ReadOptions{}, kBehindInflate}) {
            try {
                doc.ReadSceneFile(scratch.Write("case.pxa", c.bytes), options);
                ADD_FAILURE() << "read from the file without an error";
            } catch (const Error& e) {
                EXPECT_TRUE(c.expected(e)) << "from the file, got: " << e.what();
                EXPECT_EQ(e.what(), error);
            }
        }
        EXPECT_TRUE(doc.SceneMode);
        EXPECT_EQ(doc.FrameCount, 2);
        EXPECT_EQ(doc.SceneRect, (TRect{0, 0, 12, 6}));
        ASSERT_EQ(doc.DrawList.Count(), 1);
        // Compares addresses: the surviving shape must still draw into this document's canvas, not
        // into one made for the refused scene.
        EXPECT_EQ(doc.DrawList.ItemAt(0)->Canvas, &doc.FrameCanvas);
        // Drawing again, and not just looking at the old bitmap, shows that the cells, the draw
        // list and the canvas still work together.
        doc.RenderSceneFrame(1);
        EXPECT_EQ(doc.FrameBitmap, frame);
    }
}

// ---- preparation ----------------------------------------------------------------------------

// A filled outline with a wide pen whose edges run down and up a 405-pixel frame 10,000 times:
// 15,200,000 rows crossed, over the scene's 4,000,000.
std::vector<std::uint8_t> CombRecord() {
    // Each edge runs between rows 10 and 390, which is 380 rows, and the 10,000 edges with the
    // closing one make 3,800,000. The total given above is four times that.
    auto record = test::HeaderBytes(skRectangle, /*filled=*/1, 0x0000FF, 2);
    ByteWriter tail;
    tail.WriteI32(10'000);
    for (std::int32_t i = 0; i < 10'000; ++i) {
        // Points are stored in hundredths of a pixel. x walks through pixels 10 to 599 and y
        // alternates between 10 and 390, so the whole outline lies inside the 640 x 405 scene of
        // the test that uses it.
        tail.WriteI32(100 * (10 + i % 590));
        tail.WriteI32(100 * (10 + i % 2 * 380));
    }
    record.insert(record.end(), tail.bytes().begin(), tail.bytes().end());
    return record;
}

// A scene file whose body inflates to `body` up to `sound`, and then its stream is damaged
// (a deflate block of a type that does not exist).
std::vector<std::uint8_t> DamagedAfter(const std::vector<std::uint8_t>& body, std::size_t sound) {
    // Negative window bits give a raw deflate stream without zlib header or checksum. The header
    // is written by hand below, and no checksum is needed because the stream breaks off in damage.
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound counts on a single call with Z_FINISH; the extra 16 bytes leave room for the
    // empty block that a flush adds.
    std::vector<std::uint8_t> packed(deflateBound(&zs, uLong(sound)) + 16);
    zs.next_in = const_cast<Bytef*>(body.data());
    zs.avail_in = uInt(sound);
    zs.next_out = packed.data();
    zs.avail_out = uInt(packed.size());
    // A full flush writes out everything taken in so far and ends on a byte boundary without
    // closing the stream. All `sound` bytes can therefore be inflated before the damage is met.
    deflate(&zs, Z_FULL_FLUSH);
    packed.resize(packed.size() - zs.avail_out);
    deflateEnd(&zs);
    // Deflate reads bits from the low end of a byte: in 0xFF the first 1 says last block and the
    // next two, 11, give the reserved block type 3.
    packed.insert(packed.end(), 64, 0xFF);
    ByteWriter file;
    file.WriteBytes(kSceneMagic);
    file.WriteU32(0);
    // States the full size of the body although only `sound` bytes were packed, so the size field
    // gives no early hint of the damage.
    file.WriteI32(std::int32_t(body.size()));
    file.WriteBytes(std::vector<std::uint8_t>{0x78, 0x9C});
    file.WriteBytes(packed);
    return file.Take();
}

// A scene over its limits is refused at the record that passes them, however far the body has
// been inflated by then and whatever is wrong after it: every way of reading agrees.
TEST(SceneReader, ARecordOverTheLimitsIsRefusedWhateverFollowsIt) {
    // The order of precedence is the reverse of the one for malformed records: there damage
    // further on wins over a refused record, here passing a limit wins over anything that follows.
    const std::vector<std::uint8_t> comb = CombRecord();
    const std::vector<std::uint8_t> body = test::SceneBody(
        1, 1, 1, {0, 0, 640, 405}, {1}, Layers({{LineRecord(1), comb, LineRecord(1)}}));
    // The offset just behind the comb, since one line record is all that comes after it. Damage at
    // comb_end + 5 therefore falls inside that line's record.
    const std::size_t comb_end = body.size() - LineRecord(1).size();
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
    } files[] = {
        {"sound", test::SceneFileFromBody(body)},
        {"damaged right after the record", DamagedAfter(body, comb_end)},
        {"damaged a little after the record", DamagedAfter(body, comb_end + 5)},
        {"cut short after the record",
         [&] {
             std::vector<std::uint8_t> cut(body.begin(), body.begin() + comb_end + 3);
             return test::SceneFileFromBody(cut);
         }()},
    };
    // SIZE_MAX is a threshold that no body reaches, so nothing is inflated in the background; 0 is
    // one that every body reaches. Slices of 7 bytes and of 65,536 bytes then put the damage
    // behind the reader's position or already ahead of it in the same slice.
    const ReadOptions ways[] = {
        {},
        {.background_inflate_from = SIZE_MAX, .inflate_slice = 1},
        kBehindInflate,
        {.background_inflate_from = 0, .inflate_slice = 1 << 16},
    };
    TMetaGraphicFactory factory;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        for (const ReadOptions& way : ways) {
            SCOPED_TRACE(way.inflate_slice);
            try {
                // Calls the parser without a document, so the refusal is seen to come from parsing
                // and not from preparing the scene.
                ParseSceneFile(f.file, factory, nullptr, way);
                ADD_FAILURE() << "read";
            } catch (const OverBudgetError& e) {
                // This handler has to stand before the one for Error, its base class, which would
                // otherwise catch it too.
                EXPECT_NE(ErrorText(e, Language::English).find("Too many rows crossed by edges"),
                          std::string::npos);
                // Shapes and layers are counted from one in the message: the comb is at index 1 of
                // the layer at index 0.
                EXPECT_NE(ErrorText(e, Language::English).find("shape 2 of layer 1"),
                          std::string::npos);
            } catch (const Error& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
}

// Preparation moves every shape by minus the rectangle's left and top. With {100, 50, 420, 290}
// the frame is 320 x 240 and the point (150, 100) lands on (50, 50).
TEST(ScenePreparation, TheSceneRectangleSizesTheFrameAndMovesEveryShape) {
    SceneDraft draft;
    draft.header.SceneRect = {100, 50, 420, 290};
    draft.Add(test::Line({150, 100}, {200, 100}, 1, 0x00FFFF));
    TShowDocument doc;
    doc.ReadSceneBytes(draft.File());
    EXPECT_EQ(doc.FrameBitmap.size(), QSize(320, 240));
    // The cast to a reference throws if the entry is not a TLine, so a wrong kind fails the test
    // instead of being read as a line.
    auto& line = dynamic_cast<TLine&>(*doc.DrawList.ItemAt(0));
    EXPECT_EQ(line.StartPoint, (TPoint{50, 50}));
    EXPECT_EQ(line.EndPoint, (TPoint{100, 50}));
    doc.RenderSceneFrame(0);
    EXPECT_EQ(PixelAt(doc, 50, 50), 0x00FFFFu);  // unbound: its stored colour
    EXPECT_EQ(PixelAt(doc, 99, 50), 0x00FFFFu);
    EXPECT_EQ(PixelAt(doc, 100, 50), 0u);  // line-to leaves the end pixel
    EXPECT_EQ(PixelAt(doc, 50, 49), 0u);
}

// The ground under each cell-bound picture is kept and restored while its cell is dark.
TEST(ScenePreparation, BackgroundAndPieces) {
    // A gradient in which every pixel has its own colour, so ground restored from the wrong place
    // is noticed. The largest values, 29 x 8 = 232 and 19 x 12 = 228, still fit a byte.
    const QImage wall = [] {
        QImage w(30, 20, QImage::Format_RGB32);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) w.setPixel(x, y, ToArgb(MakeColor(x * 8, y * 12, 77)));
        return w;
    }();
    struct Case {
        const char* name;
        bool background;
        bool background_bound;
    };
    for (const Case c : {Case{"background", true, false}, Case{"bound background", true, true},
                         Case{"no background", false, false}}) {
        SCOPED_TRACE(c.name);
        // Frame 1 is left dark throughout. Cell (0, 2), to which the bound background belongs, is
        // dark in both frames, yet the background has to show in both.
        SceneDraft draft(2, 1, 3);
        draft.frames.At(0, 0, 0) = 0x000001;  // the faintest lit cell still shows its picture
        draft.frames.At(0, 0, 1) = 0x808080;
        draft.header.SceneRect = {10, 10, 40, 30};
        if (c.background)
            draft.Add(test::Picture(10, 10, wall, c.background_bound ? 0 : -1, 2));
        else
            draft.Add(test::Line({10, 29}, {12, 29}, 1, 0x0000FF));  // not a picture
        // Less the scene's corner (10, 10), this 4 x 3 picture covers {2, 1, 6, 4}, the first
        // piece rectangle checked below.
        draft.Add(test::Picture(12, 11, test::Solid(4, 3, 0xFF0000), 0, 0));
        draft.Add(test::Picture(20, 15, test::Solid(5, 2, 0x00FF00)));        // unbound: no piece
        draft.Add(test::Picture(36, 27, test::Solid(6, 6, 0x0000FF), 0, 1));  // half outside
        TShowDocument doc;
        doc.ReadSceneBytes(draft.File());
        EXPECT_EQ(doc.HasBackground, c.background);
        // Only the two small bound pictures count. The background is left out even when it is
        // bound to a cell.
        EXPECT_EQ(doc.CountCellBitmaps(), 2);
        ASSERT_EQ(doc.PieceRects.size(), 2u);
        EXPECT_EQ(doc.PieceRects[0], (TRect{2, 1, 6, 4}));
        // The rectangle keeps its full size beyond the 30 x 20 frame; only the saved piece is
        // clipped, to 30 - 26 = 4 by 20 - 17 = 3 pixels.
        EXPECT_EQ(doc.PieceRects[1], (TRect{26, 17, 32, 23}));
        ASSERT_EQ(doc.Pieces.size(), 2u);
        EXPECT_EQ(doc.Pieces[1].size(), QSize(4, 3));  // the part inside the frame
        auto ground = [&](int x, int y) { return c.background ? FromArgb(wall.pixel(x, y)) : 0u; };
        // Pixel (1, 1) of the piece is (3, 2) in the frame. It holds the ground and not the red
        // picture, so pieces have to be saved without the bound pictures in them.
        EXPECT_EQ(FromArgb(doc.Pieces[0].pixel(1, 1)), ground(3, 2));

        doc.RenderSceneFrame(0);  // both lit
        EXPECT_EQ(PixelAt(doc, 3, 2), 0xFF0000u);
        EXPECT_EQ(PixelAt(doc, 29, 19), 0x0000FFu);
        EXPECT_EQ(PixelAt(doc, 12, 6), 0x00FF00u);
        EXPECT_EQ(PixelAt(doc, 8, 8), ground(8, 8));
        doc.RenderSceneFrame(1);  // both dark: the ground comes back, the unbound one stays
        EXPECT_EQ(PixelAt(doc, 3, 2), ground(3, 2));
        // The last pixel of the first piece, which shows that the restored area reaches right up
        // to its exclusive right and bottom edges.
        EXPECT_EQ(PixelAt(doc, 5, 3), ground(5, 3));
        EXPECT_EQ(PixelAt(doc, 29, 19), ground(29, 19));
        EXPECT_EQ(PixelAt(doc, 12, 6), 0x00FF00u);
        EXPECT_EQ(PixelAt(doc, 8, 8), ground(8, 8));  // the background is never recoloured
        // Index 2 is the unbound picture in all three cases, because the first entry is either the
        // background or the line.
        const auto* unbound = dynamic_cast<const TMetaBitmap*>(doc.DrawList.ItemAt(2));
        ASSERT_NE(unbound, nullptr);
        EXPECT_EQ(unbound->PenColor, 0xFFFFFFu);
    }
}

// Filled text makes its region at its first Offset, which preparation gives even by (0, 0).
TEST(ScenePreparation, FilledTextPaintsAtTheOriginToo) {
    // The first rectangle moves shapes by (0, 0), the second by (5, -3). The region's corner (2,
    // 3) thus lands on (2, 3) and on (7, 0).
    for (TRect scene_rect : {TRect{0, 0, 20, 10}, TRect{-5, 3, 15, 13}}) {
        SceneDraft draft;
        draft.header.SceneRect = scene_rect;
        auto text = std::make_unique<TFontGraphic>(nullptr);
        text->Outline.SetFinePoints({{200, 200}, {600, 200}, {600, 500}});
        // One type for each point; with fewer the reader refuses the file as corrupt.
        text->PointTypes = {kPtMoveTo, kPtLineTo, kPtLineTo | kPtCloseFigure};
        // The region is a rectangle and the outline a triangle. Pixel (2, 3) lies outside the
        // triangle, so its fill colour proves that the region is painted. Right is exclusive, so x
        // + 3 is the last painted column and x + 4 stays black.
        const TRect rect{2, 3, 6, 5};
        text->RegionData = TRegion::MakeRegionData({&rect, 1});
        text->Filled = 1;
        text->FillColor = 0x00FFFF;
        draft.Add(std::move(text));
        TShowDocument doc;
        doc.ReadSceneBytes(draft.File());
        doc.RenderSceneFrame(0);
        const int x = 2 - scene_rect.Left, y = 3 - scene_rect.Top;
        EXPECT_EQ(PixelAt(doc, x, y), 0x00FFFFu);
        EXPECT_EQ(PixelAt(doc, x + 3, y + 1), 0x00FFFFu);
        EXPECT_EQ(PixelAt(doc, x + 4, y), 0u);
    }
}

// Only the outer group gives way to its members. The inner one stays a group in DrawList and draws
// its own children, so the frame's canvas has to reach every level below it.
TEST(ScenePreparation, MembersOfNestedGroupsDrawIntoTheFrame) {
    SceneDraft draft;
    auto outer = std::make_unique<TMetaGroup>(nullptr);
    auto inner = std::make_unique<TMetaGroup>(nullptr);
    inner->AddChild(test::Box(20, 10, 30, 20, 0x00FF00));
    outer->AddChild(test::Line({0, 0}, {10, 0}, 1, 0x0000FF));
    outer->AddChild(std::move(inner));
    draft.Add(std::move(outer));
    draft.header.SceneRect = {0, 0, 40, 30};
    TShowDocument doc;
    doc.ReadSceneBytes(draft.File());
    ASSERT_EQ(doc.DrawList.Count(), 2);  // one level dissolved
    auto& kept = dynamic_cast<TMetaGroup&>(*doc.DrawList.ItemAt(1));
    EXPECT_EQ(kept.Canvas, &doc.FrameCanvas);
    // A child left with the null canvas it was built with could not draw into the frame, so the
    // group has to pass its canvas on.
    EXPECT_EQ(kept.ChildAt(0)->Canvas, &doc.FrameCanvas);
    doc.RenderSceneFrame(0);
    EXPECT_EQ(PixelAt(doc, 5, 0), 0x0000FFu);
    EXPECT_EQ(PixelAt(doc, 25, 15), 0x00FF00u);
}

// First reads a scene without shapes, then prepares a second scene twice on the same document.
TEST(ScenePreparation, EmptyLayerAndPreparingAgain) {
    TShowDocument doc;
    doc.ReadSceneBytes(
        test::SceneFileFromBody(test::SceneBody(1, 1, 1, {0, 0, 4, 4}, {0}, Layers({}))),
        kKeepLayer);
    EXPECT_EQ(doc.DrawList.Count(), 0);
    EXPECT_FALSE(doc.HasBackground);
    EXPECT_TRUE(doc.Pieces.empty());
    EXPECT_EQ(doc.CountCellBitmaps(), 0);
    doc.RenderSceneFrame(0);
    EXPECT_EQ(PixelAt(doc, 3, 3), 0u);

    SceneDraft draft;
    // As first shape and unbound picture this one becomes the background, so only the next one
    // gets a piece.
    draft.Add(test::Picture(0, 0, test::Solid(4, 4, 0x112233)));
    draft.Add(test::Picture(1, 1, test::Solid(2, 2, 0x445566), 0, 0));
    doc.ReadSceneBytes(draft.File(), kKeepLayer);
    // Works from Layer, so it needs the read with kKeepLayer. The counts must stay at 2 and 1;
    // preparing on top of the old lists would double them.
    doc.PrepareScene();  // replaces what the read prepared
    EXPECT_EQ(doc.DrawList.Count(), 2);
    EXPECT_EQ(doc.Pieces.size(), 1u);
    // Drops the shapes and the saved pieces together; after it, PieceRects no longer matches
    // Pieces in length.
    doc.ClearDrawList();
    EXPECT_EQ(doc.DrawList.Count(), 0);
    EXPECT_TRUE(doc.Pieces.empty());
    EXPECT_EQ(doc.PieceRects.size(), 1u);  // kept, as the player expects
}

// ---- the frame renderer ---------------------------------------------------------------------

TEST(SceneRenderer, ScaleColorRoundsToNearest) {
    struct Case {
        TColor color;
        std::uint8_t intensity;
        TColor expected;
    };
    // Each channel is multiplied by the intensity, divided by 255 and rounded. At intensity 1 a
    // channel of 128 gives 0.502 and becomes 1, while 127 gives 0.498 and becomes 0.
    const Case cases[] = {
        {MakeColor(255, 128, 0), 128, MakeColor(128, 64, 0)},  // 64.25 gives 64
        {MakeColor(128, 127, 255), 1, MakeColor(1, 0, 1)},
        {MakeColor(12, 34, 56), 255, MakeColor(12, 34, 56)},
        {MakeColor(12, 34, 56), 0, 0},
        {0xFF000000u | MakeColor(200, 100, 50), 255, MakeColor(200, 100, 50)},  // top byte dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(TShowDocument::ScaleColor(c.color, c.intensity), c.expected)
            << std::hex << c.color << " x " << std::dec << int(c.intensity);
}

// Bits 1, 2 and 4 of ChannelMode select RedColor, GreenColor and BlueColor. Each selected colour
// is scaled by the matching channel of the cell, and the results are joined by OR. Mode 5 with the
// cell (32, 64, 128) keeps 32 of red and 128 of blue. A mode above 7 leaves the stored colours as
// they are.
TEST(SceneRenderer, ChannelModesCombineByOr) {
    const TColor cell = MakeColor(32, 64, 128);
    struct Case {
        std::uint8_t mode;
        TColor cell;
        TColor red, green, blue;
        TColor expected;
    };
    const TColor r = 0x0000FF, g = 0x00FF00, b = 0xFF0000;
    const Case cases[] = {
        {0, cell, r, g, b, 0},
        {1, cell, r, g, b, MakeColor(32, 0, 0)},
        {2, cell, r, g, b, MakeColor(0, 64, 0)},
        {3, cell, r, g, b, MakeColor(32, 64, 0)},
        {4, cell, r, g, b, MakeColor(0, 0, 128)},
        {5, cell, r, g, b, MakeColor(32, 0, 128)},
        {6, cell, r, g, b, MakeColor(0, 64, 128)},
        {7, cell, r, g, b, cell},
        {7, 0xFF000000u | cell, r, g, b, cell},  // the top byte is not a colour
        {3, MakeColor(255, 255, 0), MakeColor(255, 96, 0), MakeColor(0, 48, 0), b,
         MakeColor(255, 112, 0)},      // 0x60 | 0x30, not 0x90
        {9, cell, r, g, b, 0x123456},  // no change
        {255, cell, r, g, b, 0x123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        SceneDraft draft;
        draft.frames.At(0, 0, 0) = c.cell;
        // 0x123456 is a marker that no mode from 0 to 7 yields here, so seeing it means that the
        // stored colour was left alone.
        auto box = test::Box(0, 0, 40, 30, 0x123456, 0, 0);
        box->ChannelMode = c.mode;
        box->RedColor = c.red;
        box->GreenColor = c.green;
        box->BlueColor = c.blue;
        draft.Add(std::move(box));
        // A line shows the pen colour the box's fill does not.
        auto line = test::Line({0, 29}, {39, 29}, 1, 0x123456, 0, 0);
        line->ChannelMode = c.mode;
        line->RedColor = c.red;
        line->GreenColor = c.green;
        line->BlueColor = c.blue;
        draft.Add(std::move(line));
        TShowDocument doc;
        doc.ReadSceneBytes(draft.File());
        doc.RenderSceneFrame(0);
        const TMetaGraphic& shape = *doc.DrawList.ItemAt(0);
        // RenderSceneFrame writes the result into the shape itself, both pen and fill, whichever
        // of the two the shape shows.
        EXPECT_EQ(shape.PenColor, c.expected);
        EXPECT_EQ(shape.FillColor, c.expected);
        EXPECT_EQ(PixelAt(doc, 20, 15), c.expected);
        EXPECT_EQ(PixelAt(doc, 20, 29), c.expected);
        // A drawer works the same colours out without writing them into the shared shapes.
        TShowDocument fresh;
        // A second document is needed because drawing has already overwritten the colours in the
        // shapes of the first.
        fresh.ReadSceneBytes(draft.File());
        TSceneDrawer drawer(fresh);
        drawer.RenderFrame(0);
        EXPECT_EQ(FromArgb(drawer.Bitmap().pixel(20, 15)), c.expected);
        EXPECT_EQ(FromArgb(drawer.Bitmap().pixel(20, 29)), c.expected);
        EXPECT_EQ(fresh.DrawList.ItemAt(0)->PenColor, 0x123456u);
        EXPECT_EQ(fresh.DrawList.ItemAt(1)->PenColor, 0x123456u);
    }
}

// Cells the colour frames do not hold are dark: nothing is read outside them.
TEST(SceneRenderer, CellsOutsideTheFramesAreDark) {
    SceneDraft draft(1, 2, 2);
    // With every cell lit, a wrong index is visible: if column 2 of row 0 ran on into row 1, its
    // box would turn white. Row and column must each be checked against their own limit.
    for (TColor& c : draft.frames.cells()) c = 0xFFFFFF;
    draft.Add(test::Box(0, 0, 10, 10, 0x00FF00, 2, 0));   // row beyond the grid
    draft.Add(test::Box(10, 0, 20, 10, 0x00FF00, 0, 2));  // column beyond
    draft.Add(test::Box(20, 0, 30, 10, 0x00FF00, 1, 1));  // inside
    draft.Add(test::Box(30, 0, 40, 10, 0x00FF00));        // unbound: stored colour
    draft.Add(test::Picture(0, 20, test::Solid(4, 4, 0x0000FF), 5, 5));
    TShowDocument doc;
    doc.ReadSceneBytes(draft.File());
    // The grid has one frame, so only 0 is valid. INT_MAX would overflow if it were multiplied
    // into an index before being checked.
    for (int frame : {0, 1, -1, INT_MAX}) {
        SCOPED_TRACE(frame);
        doc.RenderSceneFrame(frame);
        const bool inside = frame == 0;
        EXPECT_EQ(PixelAt(doc, 5, 5), 0u);
        EXPECT_EQ(PixelAt(doc, 15, 5), 0u);
        EXPECT_EQ(PixelAt(doc, 25, 5), inside ? 0xFFFFFFu : 0u);
        EXPECT_EQ(PixelAt(doc, 35, 5), 0x00FF00u);
        EXPECT_EQ(PixelAt(doc, 1, 21), 0u);  // never shown
    }
}

// One document goes from scene to grid and back. PrepareFrame and RenderFrame are called the same
// way in both modes, and each read has to replace what the other mode left behind.
TEST(SceneRenderer, GenericCallsServeGridsAndScenes) {
    TShowDocument doc;
    SceneDraft draft(3, 1, 1);
    draft.frames.At(2, 0, 0) = 0x0000FF;
    draft.Add(test::Box(0, 0, 40, 30, 0, 0, 0));
    doc.ReadSceneBytes(draft.File());
    EXPECT_EQ(doc.FrameSize(), QSize(40, 30));
    doc.PrepareFrame();
    doc.RenderFrame(2);
    EXPECT_EQ(PixelAt(doc, 10, 10), 0x0000FFu);

    doc.ReadGridBytes(WriteGridFile(test::NumberedGridShow(2, 2, 2, 3, 3)));
    EXPECT_FALSE(doc.SceneMode);
    EXPECT_EQ(doc.DrawList.Count(), 0);
    // Two cells of 3 pixels and one pixel more make 7.
    EXPECT_EQ(doc.FrameSize(), QSize(7, 7));
    doc.PrepareFrame();
    doc.RenderFrame(1);
    EXPECT_EQ(PixelAt(doc, 0, 0), test::NumberedCell(1, 0, 0));

    doc.ReadSceneBytes(draft.File());  // and back to the scene
    doc.PrepareFrame();
    doc.RenderFrame(2);
    // The bitmap has to grow back from the 7 x 7 of the grid before the scene draws into it.
    EXPECT_EQ(doc.FrameBitmap.size(), QSize(40, 30));
    EXPECT_EQ(PixelAt(doc, 10, 10), 0x0000FFu);
}

// ---- the demo scene -------------------------------------------------------------------------

const auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

using DemoSceneTest = testing::Test;

// The colour a probe's shape gives its pixel in a frame, computed from the shape and its cell.
TColor Expected(const DemoProbe& probe, const DemoScene& scene, int frame) {
    const TMetaGraphic& s = *probe.shape;
    // A shape is bound only when both indices are set; -1 in either one leaves it with its own
    // colours.
    const bool bound = s.Row >= 0 && s.Col >= 0;
    const TColor cell = bound ? scene.frames.At(frame, s.Row, s.Col) & 0xFFFFFF : 0xFFFFFF;
    if (auto* bitmap = dynamic_cast<const TMetaBitmap*>(&s)) {
        // The probe is in frame coordinates, but the shapes in DemoScene still have their scene
        // coordinates. The rectangle's corner is added back before the picture's own corner is
        // taken off.
        const int px = probe.x + scene.header.SceneRect.Left - bitmap->Left;
        const int py = probe.y + scene.header.SceneRect.Top - bitmap->Top;
        const TColor own = FromArgb(bitmap->Picture.Image().pixel(px, py));
        // A picture is not tinted by its cell: any cell other than zero shows its own pixels, and
        // zero hides it.
        if (!bound || cell != 0) return own;
        // Relies on the demo scene having its wall picture as first shape of the first layer,
        // placed at the corner of the scene rectangle, so that the probe's position can be used on
        // it directly.
        const auto& wall = static_cast<const TMetaBitmap&>(*scene.layers[0][0]);
        return FromArgb(wall.Picture.Image().pixel(probe.x, probe.y));
    }
    // Mode 8 and above means no recolouring, the same rule as for unbound shapes.
    if (!bound || s.ChannelMode > 7) return s.Filled ? s.FillColor : s.PenColor;
    TColor c = 0;
    if (s.ChannelMode & 1) c |= TShowDocument::ScaleColor(s.RedColor, RedOf(cell));
    if (s.ChannelMode & 2) c |= TShowDocument::ScaleColor(s.GreenColor, GreenOf(cell));
    if (s.ChannelMode & 4) c |= TShowDocument::ScaleColor(s.BlueColor, BlueOf(cell));
    return c;
}

// Draws the whole demo show and compares probe pixels with Expected, which works from the scene
// before it was written to a file. Writing, reading, preparing and drawing all have to agree for
// the colours to match.
TEST_F(DemoSceneTest, FramesShowEveryShapeKindInItsCellsColours) {
    const DemoScene scene = MakeDemoScene();
    TShowDocument doc;
    doc.ReadSceneBytes(WriteDemoScene(scene));
    EXPECT_TRUE(doc.HasBackground);
    EXPECT_EQ(doc.PieceRects.size(), 32u);
    EXPECT_EQ(doc.FrameBitmap.size(), QSize(640, 360));
    std::vector<std::uint8_t> kinds;
    // Held in a std::function so that it can call itself for the members of groups; a shape kind
    // that occurs only inside a group still counts.
    std::function<void(const TMetaGraphic&)> collect = [&](const TMetaGraphic& s) {
        kinds.push_back(s.Kind);
        if (auto* group = dynamic_cast<const TMetaGroup*>(&s))
            for (int i = 0; i < group->ChildCount(); ++i) collect(*group->ChildAt(i));
    };
    for (const auto& layer : scene.layers)
        for (const auto& s : layer) collect(*s);
    for (std::uint8_t kind = 0; kind <= kMaxShapeKind; ++kind)
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << int(kind);
    // Without this check an empty probe list would let the loops below pass without comparing
    // anything.
    ASSERT_GE(scene.probes.size(), 12u);

    const std::vector<int> checked = {0, 19, 45, 120, 175, 233, 238, 299};
    // Count how often the bound picture was met lit and dark. Both must occur, or one branch of
    // the picture rule would go untested.
    int lit_bulb_frames = 0, dark_bulb_frames = 0;
    for (int frame = 0; frame < doc.FrameCount; ++frame) {
        doc.RenderSceneFrame(frame);  // in playing order: each frame draws over the last
        if (std::find(checked.begin(), checked.end(), frame) == checked.end()) continue;
        for (const DemoProbe& p : scene.probes) {
            SCOPED_TRACE(testing::Message()
                         << p.what << " at (" << p.x << ", " << p.y << ") in frame " << frame);
            EXPECT_EQ(PixelAt(doc, p.x, p.y), Expected(p, scene, frame));
            // The name has to match the one given to the probe in the demo scene; if it is changed
            // there, both counters stay at zero and the checks at the end fail.
            if (p.what == "bound bitmap")
                ++(scene.frames.At(frame, p.shape->Row, p.shape->Col) ? lit_bulb_frames
                                                                      : dark_bulb_frames);
        }
    }
    EXPECT_GT(lit_bulb_frames, 0);
    EXPECT_GT(dark_bulb_frames, 0);
}

TEST_F(DemoSceneTest, ReadingBehindTheInflateGivesTheSameScene) {
    const std::vector<std::uint8_t> file = WriteDemoScene(MakeDemoScene());
    for (ReadOptions options : {ReadOptions{}, kKeepLayer}) {
        // `behind` is read again for each slice size, so each read also has to replace the scene
        // of the one before.
        TShowDocument one_pass, behind;
        one_pass.ReadSceneBytes(file, options);
        // A threshold of 0 sends the inflate to the background whatever the size of the file.
        options.background_inflate_from = 0;
        for (std::size_t slice : {1, 7, 4096}) {
            SCOPED_TRACE(slice);
            options.inflate_slice = slice;
            behind.ReadSceneBytes(file, options);
            EXPECT_EQ(behind.Layer->Count(), one_pass.Layer->Count());
            ASSERT_EQ(behind.DrawList.Count(), one_pass.DrawList.Count());
            EXPECT_EQ(behind.PieceRects, one_pass.PieceRects);
            // Both documents draw the same frames in the same order, so each frame goes over the
            // same earlier one in both.
            for (int frame : {0, 120, 299}) {
                one_pass.RenderSceneFrame(frame);
                behind.RenderSceneFrame(frame);
                EXPECT_EQ(behind.FrameBitmap, one_pass.FrameBitmap) << "frame " << frame;
            }
        }
    }
}

// Drawers of the prepared scene draw what the document draws, whatever frames each drew
// before, and on threads of their own.
TEST_F(DemoSceneTest, DrawersOfTheSceneDrawTheDocumentsFramesInAnyOrder) {
    TShowDocument doc;
    doc.ReadSceneBytes(WriteDemoScene(MakeDemoScene()));
    // The reference frames, drawn by the document in playing order; every later drawing is
    // compared with these.
    std::vector<QImage> in_order;
    auto before = std::make_unique<TSceneDrawer>(doc);  // made before any frame is drawn
    for (int frame = 0; frame < doc.FrameCount; ++frame) {
        doc.RenderSceneFrame(frame);
        in_order.push_back(doc.FrameBitmap.copy());
    }
    const auto after = std::make_unique<TSceneDrawer>(doc);
    const int n = doc.FrameCount;
    // One slot each for `before`, `after` and the document. The thread writes slot 0 only, and the
    // vector keeps its size, so the two threads do not touch the same element.
    std::vector<int> mismatches(3, 0);
    // The window goes on playing while a drawer draws on another thread.
    std::thread drawing([&] {
        // Backwards, so each frame is drawn over one it would not follow in playing, and anything
        // left over from that frame shows as a mismatch.
        for (int frame = n - 1; frame >= 0; --frame) {
            before->RenderFrame(frame);
            mismatches[0] += before->Bitmap() != in_order[std::size_t(frame)];
        }
    });
    for (int frame = 0; frame < n; frame += 3) {
        doc.RenderSceneFrame(frame);
        mismatches[2] += doc.FrameBitmap != in_order[std::size_t(frame)];
    }
    // Must come before mismatches[0] is read and before `before`, `in_order` or the document go
    // out of scope, since the thread uses them by reference.
    drawing.join();
    // Every seventh frame, half of them drawn straight into a bitmap of the caller's.
    QImage target(doc.FrameBitmap.size(), QImage::Format_RGB32);
    for (int frame = 0; frame < n; frame += 7) {
        if (frame < n / 2) {
            after->RenderFrame(frame);
            mismatches[1] += after->Bitmap() != in_order[std::size_t(frame)];
        } else {
            // `target` starts with uninitialised pixels and then holds the caller's previous
            // frame, so the result may depend on neither.
            after->RenderFrameInto(frame, target);
            mismatches[1] += target != in_order[std::size_t(frame)];
        }
    }
    // The document's own bitmap and canvas are the window's: the drawers left them alone.
    doc.RenderSceneFrame(5);
    mismatches[2] += doc.FrameBitmap != in_order[5];
    EXPECT_EQ(mismatches, std::vector<int>({0, 0, 0}));
}

// ---- frames of large scenes ------------------------------------------------------------------

// FNV-1a over the visible pixels of every frame of the show, two at a time, each frame drawn
// in playing order by `render` into `bitmap`.
std::uint64_t FramesHash(int frame_count, const std::function<void(int)>& render,
                         const QImage& bitmap) {
    // Mixes in eight bytes at a step where the usual FNV-1a takes one, so the values match no
    // byte-wise FNV tool. They also depend on the machine's byte order and on the unused top byte
    // of each pixel.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int frame = 0; frame < frame_count; ++frame) {
        render(frame);
        for (int y = 0; y < bitmap.height(); ++y) {
            const std::uint8_t* row = bitmap.constScanLine(y);
            // x counts bytes. A width of 7 has 28 bytes: three steps cover 24 of them and the
            // block below takes the last pixel. Padding at the end of the row stays out of the
            // hash.
            for (int x = 0; x + 8 <= bitmap.width() * 4; x += 8) {
                std::uint64_t pixels;
                // Copying avoids reading the row through a pointer of another type or alignment.
                std::memcpy(&pixels, row + x, 8);
                hash = (hash ^ pixels) * 0x100000001b3ull;
            }
            if (bitmap.width() % 2) {
                std::uint32_t last;
                std::memcpy(&last, row + bitmap.width() * 4 - 4, 4);
                hash = (hash ^ last) * 0x100000001b3ull;
            }
        }
    }
    return hash;
}

std::uint64_t DocumentFramesHash(TShowDocument& doc) {
    return FramesHash(
        doc.FrameCount, [&](int frame) { doc.RenderSceneFrame(frame); }, doc.FrameBitmap);
}

// Bitmap() is taken once, before the first frame, so it has to refer to the image that the drawer
// goes on drawing into.
std::uint64_t DrawerFramesHash(const TShowDocument& doc) {
    TSceneDrawer drawer(doc);
    return FramesHash(
        doc.FrameCount, [&](int frame) { drawer.RenderFrame(frame); }, drawer.Bitmap());
}

// The file the document's kept layer saves to.
std::vector<std::uint8_t> SavedFile(const TShowDocument& doc) {
    // Needs a document read with keep_layer; after a default read Layer is empty and the file
    // would have no shapes.
    SceneHeader header;
    header.VideoWidth = doc.VideoWidth;
    header.VideoHeight = doc.VideoHeight;
    header.SceneRect = doc.SceneRect;
    header.CellWidth = doc.CellWidth;
    header.CellHeight = doc.CellHeight;
    // Holds borrowed pointers only; the shapes still belong to the document's Layer while they are
    // written.
    SceneLayerShapes shapes;
    for (int i = 0; i < doc.Layer->Count(); ++i) shapes.push_back(doc.Layer->ItemAt(i));
    return WriteSceneFile(doc.ColorFrames, header, {&shapes, 1});
}

// The layers of a scene saved as one, as a document keeps them.
std::vector<std::uint8_t> OneLayerFile(
    const ColorFrameStore& frames, const SceneHeader& header,
    const std::vector<std::vector<std::unique_ptr<TMetaGraphic>>>& layers) {
    // Runs the layers together in file order, the order in which a read fills the document's
    // single layer. Only so can the result equal SavedFile byte for byte.
    SceneLayerShapes shapes;
    for (const auto& layer : layers)
        for (const auto& shape : layer) shapes.push_back(shape.get());
    return WriteSceneFile(frames, header, {&shapes, 1});
}

// The frames these scenes drew before their shapes were kept in blocks of their own: every
// way of reading and copying the scene draws them again, byte for byte, and the kept layer
// saves the same records.
TEST_F(DemoSceneTest, EveryWayOfReadingDrawsTheFramesOfBefore) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::vector<std::uint8_t> one_layer_file;
        // A recorded value: it changes with any pixel of any frame, and so with any change to the
        // scene itself as well as to the drawing.
        std::uint64_t frames_hash;
    };
    std::vector<Case> cases;
    {
        // Both scenes live only inside this block; the cases keep nothing but the bytes written
        // from them.
        const DemoScene demo = MakeDemoScene();
        cases.push_back({"demo", WriteDemoScene(demo),
                         OneLayerFile(demo.frames, demo.header, demo.layers),
                         10872252596826181666ull});
        const SceneDraft many = test::ManySmallShapes(100'000, 3);
        cases.push_back({"100,000 small shapes", many.File(),
                         OneLayerFile(many.frames, many.header, many.layers),
                         1680218557707985699ull});
    }
    const test::TempDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch.Write("scene.pxa", c.file);
        for (ReadOptions options : {ReadOptions{}, kKeepLayer, kBehindInflate,
                                    ReadOptions{.background_inflate_from = SIZE_MAX}})
            for (bool from_file : {false, true}) {
                // The file read a piece at a time parses what the bytes do: its two inflates.
                if (from_file && options.keep_layer) continue;
                // Leaves the default and the behind-the-inflate options for reading from the path,
                // next to all four for reading from bytes: six documents for each scene.
                if (from_file && options.background_inflate_from == SIZE_MAX) continue;
                SCOPED_TRACE(from_file ? "from the file" : "from its bytes");
                TShowDocument doc;
                if (from_file)
                    doc.ReadSceneFile(path, options);
                else
                    doc.ReadSceneBytes(c.file, options);
                EXPECT_EQ(DrawerFramesHash(doc), c.frames_hash);  // before the document draws any
                EXPECT_EQ(DocumentFramesHash(doc), c.frames_hash);
                if (options.keep_layer) {
                    // Compared after all frames were drawn twice, so neither preparing nor drawing
                    // may have moved or recoloured the shapes in the kept layer.
                    EXPECT_EQ(SavedFile(doc), c.one_layer_file);
                    // Prepares from the kept layer a second time, which has to give the same
                    // frames as the preparation done by the read.
                    doc.PrepareScene();
                    EXPECT_EQ(DocumentFramesHash(doc), c.frames_hash);
                }
            }
    }
}

}  // namespace
}  // namespace np
