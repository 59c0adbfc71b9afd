#pragma once

#include <QImage>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace np {

// Pictures above this many pixels are refused rather than allocated.
constexpr std::int64_t kMaxBmpPixels = std::int64_t(1) << 25;
// Run-length pictures may claim at most this many pixels per byte of pixel data.
constexpr std::int64_t kMaxRunLengthRatio = 256;

// Decodes a complete BMP file (file header, info header, colour table, pixel rows) into a
// Format_RGB32 image. A BMP of width or height 0 gives a null image. Data that is not a BMP
// file, pixel rows the data cannot hold (for run-length data: more than kMaxRunLengthRatio
// pixels per byte), or a picture above kMaxBmpPixels raise
// CorruptDataError ("Invalid BMP image: ...").
QImage DecodeBmp(std::span<const std::uint8_t> data);

// DecodeBmp that remembers what it decoded: equal BMP files (a row of identical bulbs, say) are
// decoded once and the images share their pixels, which QImage copies on a write. Data that
// fails to decode is not remembered.
class TBmpDecodeCache {
  public:
    QImage Decode(std::span<const std::uint8_t> data);

  private:
    struct Entry {
        // A copy: the bytes a file is read from may be given back while it is read.
        std::vector<std::uint8_t> bytes;
        QImage image;
    };
    std::unordered_multimap<std::size_t, Entry> entries_;  // by a hash of the bytes
    // Files tend to repeat one picture many times over: the last one found is compared first,
    // which costs no hash.
    const Entry* last_ = nullptr;
};

// Encodes an image as a BMP file; a null image gives a valid 0 x 0 BMP file.
std::vector<std::uint8_t> EncodeBmp(const QImage& image);

}  // namespace np
