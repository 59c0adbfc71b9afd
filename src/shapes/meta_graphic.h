#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/color.h"
#include "shapes/point.h"
#include "shapes/shape_arena.h"

namespace np {

class TCanvas;

// The colours a shape is painted in: its own PenColor and FillColor, or those a frame gives it.
struct TShapeInk {
    TColor pen;
    TColor fill;
};

// Kind codes of the shape classes (header byte 36).
enum TShapeKind : std::uint8_t {
    skArc = 0,
    skLine = 1,
    skRectangle = 2,
    skEllipse = 3,
    skPolygon = 4,
    skPolyStar = 5,
    skPolyBezier = 6,
    skBitmap = 7,
    skRoundRect = 8,
    skGroup = 9,
    skFontGraphic = 10,
};
constexpr std::uint8_t kMaxShapeKind = skFontGraphic;

// The most points one figure may have. The rasteriser gives up on a filled polygon of 65,536
// points or more, and a wide pen's cost grows with every point; shows draw far fewer.
inline constexpr std::int32_t kMaxFigurePoints = 50'000;
// Refuses (OverBudgetError) a figure of more than kMaxFigurePoints points.
void CheckFigurePoints(std::int64_t count);
// The rows the edges of a figure through `points` cross, summed (the closing edge too when
// `closed`): what filling or stroking it costs the rasteriser, whatever the point count.
std::int64_t RowsCrossed(std::span<const TPoint> points, bool closed);

// The 40-byte header that starts every shape record; it mirrors the base fields of
// TMetaGraphic, and its defaults are a new shape's. Bytes 26-27 are padding: ignored when read,
// written as zeros.
struct ShapeHeader {
    static constexpr std::size_t kSize = 40;
    static constexpr std::size_t kKindOffset = 36;

    TColor PenColor = 0x0000FF;
    std::int32_t PenWidth = 2;
    TColor FillColor = 0x000000;
    TColor RedColor = 0x0000FF;
    TColor GreenColor = 0x00FF00;
    TColor BlueColor = 0xFF0000;
    std::uint8_t AuxFlag = 1;
    std::uint8_t Filled = 0;
    std::int32_t Row = -1;
    std::int32_t Col = -1;
    std::uint8_t Kind = 0;
    std::uint8_t ChannelMode = 7;
    std::uint16_t AuxWord = 0;

    static ShapeHeader Parse(std::span<const std::uint8_t, kSize> bytes);
    void Write(ByteWriter& out) const;
    std::array<std::uint8_t, kSize> Bytes() const;
};

// Reads the 40 header bytes of the next record (TruncatedDataError when fewer are left).
std::array<std::uint8_t, ShapeHeader::kSize> ReadShapeHeader(ByteReader& in);

// Base of every shape. A shape paints itself on Canvas (borrowed, replaceable at any time),
// moves by whole pixels, copies another shape, clones itself and reads and writes its record.
//
// Shapes made while a TShapeArena is in use on the thread are placed in it and belong to it:
// deleting one then does nothing, and the arena frees it.
class TMetaGraphic {
  public:
    explicit TMetaGraphic(TCanvas* canvas)
        : Canvas(canvas), in_arena_(TShapeArena::TakeNewShape(this)) {}
    virtual ~TMetaGraphic();
    TMetaGraphic(const TMetaGraphic&) = delete;
    TMetaGraphic& operator=(const TMetaGraphic&) = delete;

    static void* operator new(std::size_t size) { return TShapeArena::NewShapeMemory(size); }
    // A shape whose construction failed.
    static void operator delete(void* memory) { TShapeArena::FreeShapeMemory(memory); }
    // Destroys and frees a shape of the heap; one of an arena is left to the arena.
    static void operator delete(TMetaGraphic* shape, std::destroying_delete_t);
    bool InArena() const { return in_arena_; }

    // Paints the shape on Canvas with the current field values; the canvas state it sets
    // persists.
    virtual void Draw() {
        if (Canvas != nullptr) Paint(*Canvas, {PenColor, FillColor});
    }
    // Paints the shape on `canvas` in `ink` rather than PenColor and FillColor, changing nothing
    // of the shape: threads that each paint on a canvas of their own can share one shape.
    virtual void Paint(TCanvas& /*canvas*/, TShapeInk /*ink*/) const {}
    // Raises what Draw on a canvas would raise for the current field values, painting nothing:
    // a scene refuses a shape it cannot draw once, when it is read, rather than in every frame.
    virtual void CheckDrawable() const {}
    // Adds (dx, dy) to every coordinate, overflow-checked (IntegerOverflowError); coordinates
    // moved before a failing addition stay moved.
    virtual void Offset(std::int32_t dx, std::int32_t dy);
    // Copies the base fields (Canvas included); classes then copy their own data, deeply, when
    // the source is of their class.
    virtual void Assign(const TMetaGraphic& source);
    // A new shape of the same class on the same canvas, equal to this one.
    virtual std::unique_ptr<TMetaGraphic> Clone() const = 0;
    // The points the shape stores or generates, which its drawing costs.
    virtual std::int64_t PointCount() const { return 0; }
    // RowsCrossed of the figure the shape draws (0 where drawing costs little of that kind).
    virtual std::int64_t RowsCrossedByEdges() const { return 0; }
    // Reads the class tail; the header fields are already set.
    virtual void LoadTail(ByteReader& in) = 0;
    // Writes the header from the fields, then the tail exactly as LoadTail reads it.
    virtual void Save(ByteWriter& out) const = 0;

    ShapeHeader Header() const;
    // Sets every base field the header holds.
    void ApplyHeader(const ShapeHeader& header);

    // A new shape's fields are those of a default header.
    TCanvas* Canvas;
    TColor PenColor = ShapeHeader{}.PenColor;
    std::int32_t PenWidth = ShapeHeader{}.PenWidth;
    TColor FillColor = ShapeHeader{}.FillColor;
    TColor RedColor = ShapeHeader{}.RedColor;
    TColor GreenColor = ShapeHeader{}.GreenColor;
    TColor BlueColor = ShapeHeader{}.BlueColor;
    std::uint8_t AuxFlag = ShapeHeader{}.AuxFlag;
    std::uint8_t Filled = ShapeHeader{}.Filled;

  private:
    bool in_arena_;  // in the padding before Row

  public:
    std::int32_t Row = ShapeHeader{}.Row;
    std::int32_t Col = ShapeHeader{}.Col;
    std::uint8_t Kind = ShapeHeader{}.Kind;
    std::uint8_t ChannelMode = ShapeHeader{}.ChannelMode;
    std::uint16_t AuxWord = ShapeHeader{}.AuxWord;

  protected:
    // For the constructors of classes whose shapes hold nothing outside their arena: the arena
    // then frees them without running their destructors.
    void NeedsNoDestructorInArena() {
        if (in_arena_) TShapeArena::SkipDestructorOfNewShape(this);
    }

    // Clone for a class T: construct on the same canvas, then Assign.
    template <class T>
    static std::unique_ptr<TMetaGraphic> CloneOf(const T& self) {
        auto copy = std::make_unique<T>(self.Canvas);
        copy->Assign(self);
        return copy;
    }
};

}  // namespace np
