/*
 * Converts between RGNDATA bytes and a list of rectangles, and shifts that list. Parsing checks
 * the header and the rectangle count before storing anything. Writing uses the same layout, but
 * rectangles without area are dropped when the block is read back.
 */
#include "shapes/region.h"

#include <algorithm>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/checked.h"

namespace np {

std::optional<TRegion> TRegion::FromRegionData(std::span<const std::uint8_t> data) {
    if (data.size() < kHeaderSize) return std::nullopt;
    ByteReader in(data);
    std::uint32_t header_size = in.ReadU32();
    std::uint32_t type = in.ReadU32();
    std::uint32_t count = in.ReadU32();
    // Skips the other 20 header bytes, the rectangle byte count and bounds, so wrong values there
    // don't refuse a block.
    in.Skip(kHeaderSize - 12);
    if (header_size != kHeaderSize || type != 1) return std::nullopt;
    // Multiplied in 64 bits, since a count of 0x10000000 would wrap to 0 in 32. It also limits the
    // reserve below to what the data can hold.
    if (std::uint64_t(count) * 16 > in.remaining()) return std::nullopt;
    TRegion region;
    region.rects_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        TRect r;
        r.Left = in.ReadI32();
        r.Top = in.ReadI32();
        r.Right = in.ReadI32();
        r.Bottom = in.ReadI32();
        if (r.Right > r.Left && r.Bottom > r.Top) region.rects_.push_back(r);
    }
    return region;
}

std::vector<std::uint8_t> TRegion::MakeRegionData(std::span<const TRect> rects) {
    ByteWriter out;
    out.WriteU32(kHeaderSize);
    out.WriteU32(1);
    out.WriteU32(std::uint32_t(rects.size()));
    out.WriteU32(std::uint32_t(rects.size() * 16));
    TRect bounds;
    // Starting from zeros would stretch the bounds to the origin: a lone (10, 10, 20, 20) would
    // get (0, 0, 20, 20).
    if (!rects.empty()) bounds = rects.front();
    for (const TRect& r : rects) {
        bounds.Left = std::min(bounds.Left, r.Left);
        bounds.Top = std::min(bounds.Top, r.Top);
        bounds.Right = std::max(bounds.Right, r.Right);
        bounds.Bottom = std::max(bounds.Bottom, r.Bottom);
    }
    for (std::int32_t v : {bounds.Left, bounds.Top, bounds.Right, bounds.Bottom}) out.WriteI32(v);
    for (const TRect& r : rects)
        for (std::int32_t v : {r.Left, r.Top, r.Right, r.Bottom}) out.WriteI32(v);
    return out.Take();
}

void TRegion::Offset(std::int32_t dx, std::int32_t dy) {
    // Built aside, so a CheckedAdd that throws midway leaves rects_ untouched.
    std::vector<TRect> moved(rects_.size());
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const TRect& r = rects_[i];
        moved[i] = {CheckedAdd(r.Left, dx), CheckedAdd(r.Top, dy), CheckedAdd(r.Right, dx),
                    CheckedAdd(r.Bottom, dy)};
    }
    rects_ = std::move(moved);
}

}  // namespace np
