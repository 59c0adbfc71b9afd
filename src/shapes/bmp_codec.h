#pragma once

#include <QImage>
#include <cstdint>
#include <span>
#include <vector>

namespace np {

// Pictures above this many pixels are refused rather than allocated.
constexpr std::int64_t kMaxBmpPixels = std::int64_t(1) << 25;

// Decodes a complete BMP file (file header, info header, colour table, pixel rows) into a
// Format_RGB32 image. A BMP of width or height 0 gives a null image. Data that is not a BMP
// file, pixel rows the data cannot hold, or a picture above kMaxBmpPixels raise
// CorruptDataError ("Invalid BMP image: ...").
QImage DecodeBmp(std::span<const std::uint8_t> data);

// Encodes an image as a BMP file; a null image gives a valid 0 x 0 BMP file.
std::vector<std::uint8_t> EncodeBmp(const QImage& image);

}  // namespace np
