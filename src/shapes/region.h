#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shapes/point.h"

namespace np {

// A region as a union of rectangles, built from a Windows RGNDATA block: a 32-byte header
// (size 32, type 1, rectangle count k, rectangle bytes, bounds) and k rectangles of 16 bytes.
class TRegion {
  public:
    static constexpr std::size_t kHeaderSize = 32;

    // The region a data block describes; nullopt for a block that is not a rectangle list.
    // Empty or inverted rectangles add nothing and are dropped.
    static std::optional<TRegion> FromRegionData(std::span<const std::uint8_t> data);

    // The data block for a list of rectangles (bounds computed from them).
    static std::vector<std::uint8_t> MakeRegionData(std::span<const TRect> rects);

    const std::vector<TRect>& Rects() const { return rects_; }

    // Moves every rectangle; an overflow raises IntegerOverflowError and moves nothing.
    void Offset(std::int32_t dx, std::int32_t dy);

  private:
    std::vector<TRect> rects_;
};

}  // namespace np
