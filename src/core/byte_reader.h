#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/errors.h"

namespace np {

// Data that is still arriving, such as a body being inflated on another thread.
class ByteSource {
  public:
    // Blocks until at least `size` bytes are there or no more will come; returns every byte
    // there so far. Later calls return the same bytes and perhaps more.
    virtual std::span<const std::uint8_t> WaitFor(std::size_t size) = 0;

  protected:
    ~ByteSource() = default;
};

// Little-endian reads over a byte span. Every read is bounds-checked: data ending early raises
// TruncatedDataError naming what was being read and where, never undefined values.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}
    // Reads what `source` has and waits for more where a read needs it; once the source has
    // nothing more, it reads as a reader over all of its bytes would, errors included.
    explicit ByteReader(ByteSource& source) : data_(source.WaitFor(0)), source_(&source) {}

    // With a source, size and remaining count the bytes there so far.
    std::size_t position() const { return pos_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool at_end() const { return pos_ == data_.size() && !Extend(1); }

    void Seek(std::size_t pos, const char* what = "seek") {
        if (pos > data_.size() && !Extend(pos - pos_))
            throw TruncatedDataError(what, Int(pos), 0, 0);
        pos_ = pos;
    }

    // Fails unless n more bytes are there; used before allocating for a count read from data.
    void Require(std::uint64_t n, const char* what) const {
        if (n > remaining() && !Extend(n))
            throw TruncatedDataError(what, Int(pos_), Int(n), Int(remaining()));
    }

    void Skip(std::uint64_t n, const char* what = "reserved bytes") {
        Require(n, what);
        pos_ += n;
    }

    std::uint8_t ReadU8(const char* what = "byte") { return Take(1, what)[0]; }
    std::int8_t ReadI8(const char* what = "byte") { return std::int8_t(ReadU8(what)); }

    std::uint16_t ReadU16(const char* what = "16-bit value") {
        const std::uint8_t* p = Take(2, what);
        return std::uint16_t(p[0] | (p[1] << 8));
    }
    std::int16_t ReadI16(const char* what = "16-bit value") { return std::int16_t(ReadU16(what)); }

    std::uint32_t ReadU32(const char* what = "32-bit value") {
        const std::uint8_t* p = Take(4, what);
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
               (std::uint32_t(p[3]) << 24);
    }
    std::int32_t ReadI32(const char* what = "32-bit value") { return std::int32_t(ReadU32(what)); }

    double ReadF64(const char* what = "double") {
        std::uint64_t lo = ReadU32(what);
        std::uint64_t hi = ReadU32(what);
        std::uint64_t bits = lo | (hi << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    std::span<const std::uint8_t> ReadBytes(std::uint64_t n, const char* what = "bytes") {
        const std::uint8_t* p = Take(n, what);
        return {p, std::size_t(n)};
    }

    void ReadInto(std::span<std::uint8_t> out, const char* what = "bytes") {
        if (!out.empty()) std::memcpy(out.data(), Take(out.size(), what), out.size());
    }

  private:
    static std::int64_t Int(std::uint64_t v) { return std::int64_t(v); }

    // Waits for n bytes past the position; false when the source ends first (or there is none).
    bool Extend(std::uint64_t n) const {
        if (!source_) return false;
        const std::uint64_t want = pos_ + n;
        if (want > SIZE_MAX) return false;
        data_ = source_->WaitFor(std::size_t(want));
        return n <= remaining();
    }

    const std::uint8_t* Take(std::uint64_t n, const char* what) {
        Require(n, what);
        const std::uint8_t* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }

    mutable std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    ByteSource* source_ = nullptr;
};

}  // namespace np
