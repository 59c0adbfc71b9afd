#pragma once

// The fixed layout of an FSEQ sequence, shared by the writer and the reader.
#include <cstdint>
#include <optional>
#include <string_view>

namespace np {

inline constexpr char kFseqMagic[4] = {'P', 'S', 'E', 'Q'};
// Early writers put this magic on files of either version.
inline constexpr char kFseqV1Magic[4] = {'F', 'S', 'E', 'Q'};
inline constexpr std::size_t kFseqV1HeaderSize = 28;
inline constexpr std::uint32_t kFseqMaxChannels = 0x80000000u;
inline constexpr std::uint8_t kFseqMajorVersion = 2;
inline constexpr std::size_t kFseqHeaderSize = 32;
inline constexpr std::size_t kFseqIndexEntrySize = 8;    // u32 first frame, u32 length
inline constexpr std::size_t kFseqRangeEntrySize = 6;    // u24 start, u24 count
inline constexpr std::size_t kFseqVariableHeadSize = 4;  // u16 length, 2-character code
// Minor version 0 counts blocks in one byte; minor 1 adds four bits in the compression byte.
inline constexpr std::uint32_t kFseqMaxBlocksMinor0 = 255;
inline constexpr std::uint32_t kFseqMaxBlocks = 4095;
inline constexpr std::uint32_t kFseqMaxRanges = 255;
inline constexpr std::uint32_t kFseqMaxRangeValue = 0xFFFFFF;  // u24

// Byte offsets of the header fields.
namespace fseq_field {
inline constexpr std::size_t kDataOffset = 4;
inline constexpr std::size_t kMinorVersion = 6;
inline constexpr std::size_t kMajorVersion = 7;
inline constexpr std::size_t kVariableOffset = 8;
inline constexpr std::size_t kChannelCount = 10;
inline constexpr std::size_t kFrameCount = 14;
inline constexpr std::size_t kStepTime = 18;
inline constexpr std::size_t kFlags = 19;
inline constexpr std::size_t kCompression = 20;
inline constexpr std::size_t kBlockCount = 21;
inline constexpr std::size_t kRangeCount = 22;
inline constexpr std::size_t kUniqueId = 24;
}  // namespace fseq_field

enum class TFseqCompression : std::uint8_t { None = 0, Zstd = 1, Zlib = 2 };

// "none", "zstd", "zlib" (lower case); nothing for any other text.
std::optional<TFseqCompression> ParseFseqCompression(std::string_view text);
std::string_view FseqCompressionName(TFseqCompression compression);

// A run of channels of the controllers' channel space that the file holds; the frames carry
// the ranges' channels one range after the other.
struct TFseqRange {
    std::uint32_t start = 0;  // 0-based channel
    std::uint32_t count = 0;
    bool operator==(const TFseqRange&) const = default;
};

}  // namespace np
