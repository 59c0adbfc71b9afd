/*
 * Writes the part of a shape record that follows the header, one function per tail layout, by
 * appending fields to the caller's ByteWriter in the order of the calls. Variable parts carry
 * their 32-bit count in front, even when empty.
 */
#include "shapes/shape_record.h"

namespace np {
namespace record {

void WriteLineTail(ByteWriter& out, TPoint start, TPoint end) {
    for (std::int32_t v : {start.X, start.Y, end.X, end.Y}) out.WriteI32(v);
}

void WritePointListTail(ByteWriter& out, std::span<const TPoint> fine) {
    // The count is a signed 32-bit number, so the list may hold at most 2,147,483,647 points.
    // Three points take 4 + 3 * 8 = 28 bytes.
    out.WriteI32(std::int32_t(fine.size()));
    for (const TPoint& p : fine) {
        out.WriteI32(p.X);
        out.WriteI32(p.Y);
    }
}

void WriteCountedBytes(ByteWriter& out, std::span<const std::uint8_t> bytes) {
    out.WriteI32(std::int32_t(bytes.size()));
    out.WriteBytes(bytes);
}

void WriteTextTail(ByteWriter& out, std::span<const TPoint> fine,
                   std::span<const std::uint8_t> types, std::span<const std::uint8_t> region_data) {
    WritePointListTail(out, fine);
    WriteCountedBytes(out, types);
    WriteCountedBytes(out, region_data);
}

void WriteBitmapTail(ByteWriter& out, std::int32_t left, std::int32_t top, std::int32_t width,
                     std::int32_t height, std::span<const std::uint8_t> bmp,
                     TColor transparent_color, std::uint8_t transparent_flag) {
    // The fixed fields take 16 + 4 + 4 + 1 = 25 bytes around the BMP data.
    for (std::int32_t v : {left, top, width, height}) out.WriteI32(v);
    WriteCountedBytes(out, bmp);
    out.WriteU32(transparent_color);
    out.WriteU8(transparent_flag);
}

void WriteGroupCount(ByteWriter& out, std::int32_t count) {
    out.WriteI32(count);
}

}  // namespace record

std::vector<std::uint8_t> ShapeRecordBytes(const TMetaGraphic& shape) {
    ByteWriter out;
    shape.Save(out);
    return out.Take();
}

}  // namespace np
