/*
 * Turns an image's size and a chosen depth into the uncompressed bitmap description that precedes
 * pixel data. BuildDibHeader fills the header, sizing the image through DibRowBytes;
 * BuildDibFormatBlock then serialises it with its colour table. DibFormatSize must count the same
 * bytes that block holds.
 */
#include "export/dib.h"

#include <cstdlib>

#include "core/byte_writer.h"
#include "core/checked.h"
#include "export/avi_writer.h"
#include "export/halftone.h"

namespace np {

std::int32_t DibRowBytes(std::int32_t width, std::int32_t bits) {
    // Adding 31 and clearing the low five bits rounds up: 5 pixels at 24 bits give 120, then 128
    // bits, so 16 bytes.
    return (CheckedAdd(CheckedMul(width, bits), 31) & ~31) / 8;
}

BitmapInfoHeader BuildDibHeader(const QImage& bitmap, std::int32_t bits) {
    if (bitmap.isNull()) throw AviWriterError(Msg::AviInvalidBitmap);
    BitmapInfoHeader h;
    h.biWidth = bitmap.width();
    // A positive height means bottom-up storage, so pixel rows must follow last row first.
    h.biHeight = bitmap.height();
    switch (bits) {
        case 1:
        case 4:
        case 8:
        case 24:
            h.biBitCount = std::uint16_t(bits);
            break;
        default:
            throw AviWriterError(Msg::AviInvalidPixelFormat);
    }
    h.biPlanes = 1;
    h.biCompression = 0;
    h.biSizeImage =
        std::uint32_t(CheckedMul(DibRowBytes(h.biWidth, bits), std::abs(RangeChecked(h.biHeight))));
    return h;
}

std::uint32_t DibFormatSize(const BitmapInfoHeader& header) {
    if (header.biBitCount <= 8) return kBitmapInfoHeaderSize + 4u * (1u << header.biBitCount);
    return kBitmapInfoHeaderSize;
}

std::vector<std::uint8_t> BuildDibFormatBlock(const BitmapInfoHeader& h) {
    ByteWriter w;
    w.WriteU32(h.biSize);
    w.WriteI32(h.biWidth);
    w.WriteI32(h.biHeight);
    w.WriteU16(h.biPlanes);
    w.WriteU16(h.biBitCount);
    w.WriteU32(h.biCompression);
    w.WriteU32(h.biSizeImage);
    w.WriteI32(h.biXPelsPerMeter);
    w.WriteI32(h.biYPelsPerMeter);
    w.WriteU32(h.biClrUsed);
    w.WriteU32(h.biClrImportant);
    // BuildDibHeader leaves biClrUsed at 0, which promises a full table: 256 entries at 8 bits,
    // 1064 bytes in all.
    if (h.biBitCount <= 8) {
        const int n = 1 << h.biBitCount;
        for (int i = 0; i < n; ++i) {
            TColor c;
            if (h.biBitCount == 8) {
                c = HalftonePalette()[i];
            } else {
                // Even steps from black to white: at 4 bits entry 1 is 17 and entry 15 is 255.
                const auto v = std::uint8_t(i * 255 / (n - 1));
                c = MakeColor(v, v, v);
            }
            const std::uint8_t quad[4] = {BlueOf(c), GreenOf(c), RedOf(c), 0};
            w.WriteBytes(quad);
        }
    }
    return w.Take();
}

}  // namespace np
