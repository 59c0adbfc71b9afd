#pragma once

#include <cstdint>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "shapes/functs.h"
#include "shapes/point.h"
#include "shapes/shape_arena.h"

namespace np {

enum TOutlineMode : std::uint8_t {
    omPolygon = 0,
    omStar = 1,
    omRoundRect = 2,
    omArc = 3,
    omEllipse = 4,
};

// 2-D transform applied by GetPoints about the box centre, stored as 32-bit floats.
struct TXForm {
    float M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
    friend bool operator==(const TXForm&, const TXForm&) = default;
};

// Outline generator: builds a regular polygon or a star inside a box, kept relative to the box
// centre, and hands out transformed pixel points. Owned by one parametric shape.
class TPolyPoints {
  public:
    // Generated outlines with more corners than this are refused (RangeError): a record must not
    // be able to ask for unbounded time or memory. A wide-pen star of a million corners takes
    // seconds to draw every frame; ten thousand corners is far beyond any visible difference.
    static constexpr std::int32_t kMaxVertexCount = 10'000;
    // Bytes of the generator's share of a shape record.
    static constexpr std::size_t kTailSize = 63;

    TPolyPoints();

    // Regenerating fields: a setter given a new value stores it and runs Regenerate.
    std::int32_t Left() const { return Left_; }
    std::int32_t Top() const { return Top_; }
    std::int32_t SpareValue1() const { return SpareValue1_; }
    std::int32_t VertexCount() const { return VertexCount_; }
    std::int32_t InnerPercent() const { return InnerPercent_; }
    std::int32_t SpareValue2() const { return SpareValue2_; }
    std::int32_t SpareValue3() const { return SpareValue3_; }
    void SetLeft(std::int32_t v);
    void SetTop(std::int32_t v);
    void SetSpareValue1(std::int32_t v);
    void SetVertexCount(std::int32_t v);
    void SetInnerPercent(std::int32_t v);
    void SetSpareValue2(std::int32_t v);
    void SetSpareValue3(std::int32_t v);

    // The outline relative to the box centre; first point repeated as the last.
    const TPointArray& Vertices() const {
        return creation_outline_ ? CreationOutline() : Vertices_;
    }

    // Plain fields: changing them regenerates nothing.
    std::uint8_t SpareFlag1 = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    TXForm Transform;
    std::uint8_t SpareFlag2 = 0;
    TOutlineMode OutlineMode = omPolygon;

    // Rebuilds Vertices from the fields: polygon and star modes only; other modes keep them.
    void Regenerate();

    // The outline in pixels: Vertices transformed, then moved onto the box centre.
    TPoints GetPoints() const;
    // The same into a caller's array, reusing its storage (drawing does this every frame).
    void GetPoints(TPoints& out) const;
    // Raises what GetPoints would raise, making no points.
    void CheckPoints() const;

    // Moves the box (Left, then Top, through their setters); overflow raises
    // IntegerOverflowError and leaves Left moved if Top fails.
    void Offset(std::int32_t dx, std::int32_t dy);

    // Copies every field and the vertices; nothing is regenerated.
    void Assign(const TPolyPoints& source);

    // The 63-byte generator tail. ReadFrom refuses a short tail before changing any field,
    // applies a mode code of 1 to 4 and regenerates once.
    void ReadFrom(ByteReader& in);
    void WriteTo(ByteWriter& out) const;

  private:
    // The arithmetic of GetPoints: put(i, point) for each vertex i in pixels.
    template <class Put>
    void TransformVertices(Put put) const;
    // The outline every generator is made with: six points (0, 0).
    static const TPointArray& CreationOutline();
    // Vertices_ resized for a rebuild; the creation outline, all (0, 0), needs no copying, as
    // the points a resize adds are (0, 0) too.
    void ResizeVertices(std::size_t length);
    void SetRegenerating(std::int32_t& field, std::int32_t v);
    void BuildPolygon();
    void BuildStar();
    // Corners 1 to last - 1: corner i is `even` or `odd` (by i) turned by step * i about centre.
    void TurnCorners(std::int32_t last, double step, const TFloatPoint& centre, const TPoint& even,
                     const TPoint& odd);
    void MoveToCentre();

    TPointArray Vertices_;  // in the shape's arena when it has one
    // While set, the outline is CreationOutline() and Vertices_ stays unallocated: most
    // generators come from files and rebuild it at once, or never use it (the path modes).
    bool creation_outline_ = true;
    std::int32_t Left_ = 0;
    std::int32_t Top_ = 0;
    std::int32_t SpareValue1_ = 0;
    std::int32_t VertexCount_ = 0;
    std::int32_t InnerPercent_ = 0;
    std::int32_t SpareValue2_ = 0;
    std::int32_t SpareValue3_ = 0;
};

}  // namespace np
