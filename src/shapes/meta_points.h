#pragma once

#include <cstdint>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "shapes/point.h"

namespace np {

// A point list kept twice: in hundredths of a pixel as stored (FinePoints) and rounded to whole
// pixels for drawing (Points, half to even), so drawing never converts and repeated offsets
// lose nothing. Owned by the shape that uses it.
class TMetaPoints {
  public:
    const TPoints& FinePoints() const { return fine_; }
    const TPoints& Points() const { return points_; }
    std::size_t Count() const { return fine_.size(); }

    // Replaces the list (hundredths of a pixel) and derives the pixel points.
    void SetFinePoints(TPoints fine);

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
    TPoints fine_;
    TPoints points_;
};

}  // namespace np
