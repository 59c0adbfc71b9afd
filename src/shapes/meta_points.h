#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "shapes/point.h"
#include "shapes/shape_arena.h"

namespace np {

// A point list in hundredths of a pixel as stored (FinePoints), drawn in whole pixels (half to
// even), so that repeated offsets lose nothing. The pixels are worked out as drawing asks for
// them: a scene of a million shapes keeps its points once. Owned by the shape that uses it,
// and kept in its arena when it has one.
class TMetaPoints {
  public:
    std::span<const TPoint> FinePoints() const { return fine_; }
    // The points in whole pixels.
    TPoints Points() const;
    // The same into one array per thread, valid until the next call on the thread: what
    // drawing uses, allocating nothing once the array is large enough.
    std::span<const TPoint> DrawnPoints() const;
    std::size_t Count() const { return fine_.size(); }

    // Replaces the list (hundredths of a pixel).
    void SetFinePoints(std::span<const TPoint> fine) { fine_.Assign(fine); }
    void SetFinePoints(std::initializer_list<TPoint> fine) { SetFinePoints(std::span(fine)); }

    // Point list tail: n (at least 1), then n points X, Y in hundredths. A count of 0 or less,
    // or one whose 8 x n leaves the 32-bit range, is a RangeError; a count the remaining bytes
    // cannot hold is refused before anything is allocated.
    void Load(ByteReader& in);
    // An empty list cannot be saved (RangeError).
    void Save(ByteWriter& out) const;

    // Moves every point by whole pixels, point by point; an overflow (in hundredths) raises
    // IntegerOverflowError with the points before it already moved.
    void Offset(std::int32_t dx, std::int32_t dy);
    void CopyFrom(const TMetaPoints& source);

    // Whole pixels from hundredths, half to even.
    static std::int32_t ToPixels(std::int32_t hundredths);

  private:
    TPointArray fine_;
};

}  // namespace np
