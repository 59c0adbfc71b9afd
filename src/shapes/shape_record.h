#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_writer.h"
#include "core/color.h"
#include "shapes/meta_graphic.h"
#include "shapes/point.h"

namespace np {

// Writers of the shape record tails, exactly as the shapes read them. The shapes' Save uses
// them; scene writers and tests use them to make records (also ones no shape would save, such
// as a count of 0), so they check nothing.
namespace record {

// Line: start and end in whole pixels.
void WriteLineTail(ByteWriter& out, TPoint start, TPoint end);
// Point list: n, then n points in hundredths of a pixel.
void WritePointListTail(ByteWriter& out, std::span<const TPoint> fine);
// A 32-bit byte count and the bytes (text point types, region data).
void WriteCountedBytes(ByteWriter& out, std::span<const std::uint8_t> bytes);
// Text outline: point list, point types, region data.
void WriteTextTail(ByteWriter& out, std::span<const TPoint> fine,
                   std::span<const std::uint8_t> types, std::span<const std::uint8_t> region_data);
// Bitmap: placement, the BMP file with its byte count, transparent colour and flag.
void WriteBitmapTail(ByteWriter& out, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height, std::span<const std::uint8_t> bmp,
                     TColor transparent_color, std::uint8_t transparent_flag);
// Group: the member count; the member records follow.
void WriteGroupCount(ByteWriter& out, std::int32_t count);

}  // namespace record

// A shape's whole record (header and tail) as Save writes it.
std::vector<std::uint8_t> ShapeRecordBytes(const TMetaGraphic& shape);

}  // namespace np
