/*
 * Builds binary data in memory, low byte first whatever the machine's own order. For a field whose
 * value is known later, note position(), write a placeholder, and patch that offset once the value
 * is there.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace np {

// Little-endian writes appended to a growing byte buffer; Patch* rewrite earlier fields.
class ByteWriter {
  public:
    std::size_t position() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

    void WriteU8(std::uint8_t v) { bytes_.push_back(v); }
    void WriteU16(std::uint16_t v) {
        WriteU8(v & 0xFF);
        WriteU8(v >> 8);
    }
    void WriteU32(std::uint32_t v) {
        std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                             std::uint8_t(v >> 24)};
        WriteBytes(b);
    }
    void WriteI16(std::int16_t v) { WriteU16(std::uint16_t(v)); }
    void WriteI32(std::int32_t v) { WriteU32(std::uint32_t(v)); }
    // Low word first keeps all eight bytes in little-endian order: 1.0 becomes six zero bytes,
    // then F0 3F.
    void WriteF64(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        WriteU32(std::uint32_t(bits));
        WriteU32(std::uint32_t(bits >> 32));
    }
    // The span must not view this writer's own buffer, which may move as it grows.
    void WriteBytes(std::span<const std::uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
    }
    void WriteZeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }

    // Patching never grows the buffer: at() throws std::out_of_range past the end, after any bytes
    // before it have been changed.
    void PatchU32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.at(at + i) = std::uint8_t(v >> (8 * i));
    }
    void PatchI32(std::size_t at, std::int32_t v) { PatchU32(at, std::uint32_t(v)); }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace np
