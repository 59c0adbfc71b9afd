#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace np {

// BITMAPINFOHEADER, as stored in BMP files and in an AVI stream format.
struct BitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
inline constexpr std::uint32_t kBitmapInfoHeaderSize = 40;

// Bytes of one row: width × bits rounded up to whole 32-bit words ("Integer overflow" when it
// does not fit).
std::int32_t DibRowBytes(std::int32_t width, std::int32_t bits);

// The header for a bitmap at a depth of 1, 4, 8 or 24 bits; biSizeImage = row bytes × |height|.
// A null bitmap: "Invalid bitmap"; any other depth: "Invalid pixel foramt".
BitmapInfoHeader BuildDibHeader(const QImage& bitmap, std::int32_t bits);

// 40 + 4 × 2^bits for a colour-table depth, else 40.
std::uint32_t DibFormatSize(const BitmapInfoHeader& header);

// The header followed by its colour table (the halftone table at 8 bits; greys at 1 and 4).
std::vector<std::uint8_t> BuildDibFormatBlock(const BitmapInfoHeader& header);

}  // namespace np
