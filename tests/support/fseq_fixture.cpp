/*
 * Builds sequence files byte by byte in memory from a RawFseq description, and works out what a
 * reader should get back from them. RawFseqValue is the one source of channel data: WriteRawFseq
 * stores its values and RawFseqSpreadFrame computes them afresh, so an expected frame never
 * depends on the written bytes. EveryNFrames supplies block starts for the compressed form.
 */
#include "support/fseq_fixture.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <stdexcept>

namespace np::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Past eight bytes the value has nothing left: zeros (a shift of 64 would be undefined).
void Put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? std::uint8_t(value >> (8 * i)) : 0);
}

// Overwrites bytes already written, low byte first; at() throws if the field is not there yet.
void PutAt(Bytes& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.at(at + i) = std::uint8_t(value >> (8 * i));
}

Bytes Compress(std::uint8_t kind, const Bytes& raw) {
    Bytes out;
    if (kind == 1) {
        // Room for the worst case is reserved first, then cut to the size really used.
        out.resize(ZSTD_compressBound(raw.size()));
        const std::size_t n = ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3);
        if (ZSTD_isError(n)) throw std::runtime_error("zstd");
        out.resize(n);
    } else {
        // n goes in as the room available and comes back as the compressed length.
        uLongf n = compressBound(uLong(raw.size()));
        out.resize(n);
        if (compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6) != Z_OK)
            throw std::runtime_error("zlib");
        out.resize(n);
    }
    return out;
}

}  // namespace

std::uint8_t RawFseqValue(std::uint32_t frame, std::uint32_t channel) {
    // The last term makes the step between frames differ from channel to channel. Frame 5, channel
    // 30 gives 330 + 25 + 4 * 2 = 363, stored as 107.
    return std::uint8_t((channel * 11 + frame * 5 + (channel / 7) * (frame % 3)) & 0xFF);
}

std::vector<std::uint32_t> EveryNFrames(std::uint32_t frames, std::uint32_t per_block,
                                        std::uint32_t first_block) {
    std::vector<std::uint32_t> starts{0};
    // A nonzero first_block sets only the length of the first block: 10 frames by 4 start at 0, 4,
    // 8, and with first_block 2 at 0, 2, 6. per_block must be above 0, or the loop makes no
    // progress.
    for (std::uint32_t f = first_block ? first_block : per_block; f < frames; f += per_block)
        starts.push_back(f);
    return starts;
}

std::vector<std::uint8_t> WriteRawFseq(const RawFseq& s) {
    Bytes out{std::uint8_t(s.magic), 'S', 'E', 'Q'};
    const bool v1 = s.major == 1;
    const std::size_t entries = s.compression ? s.block_starts.size() + s.unused_entries : 0;
    // Must match the bytes written below, since it is stored in the header and the data offset is
    // built on it.
    const std::size_t fixed = v1 ? 28 : 32 + 8 * entries + 6 * s.ranges.size();
    Bytes vars;
    for (const auto& [code, text] : s.headers) {
        // The length counts its own 2 bytes, 2 for the code, the text and the closing zero: "abc"
        // gives 8.
        Put(vars, 4 + text.size() + 1, 2);
        vars.insert(vars.end(), code.begin(), code.end());
        vars.insert(vars.end(), text.begin(), text.end());
        vars.push_back(0);
    }
    // Writers round the channel data's start up to a multiple of 4.
    const std::size_t data_offset = (fixed + vars.size() + 3) / 4 * 4;
    Put(out, data_offset, 2);
    out.push_back(s.minor);
    out.push_back(s.major);
    Put(out, fixed, 2);
    Put(out, s.channels, 4);
    Put(out, s.frames, 4);
    out.push_back(s.step_ms);
    out.push_back(0);  // flags
    if (v1) {
        Put(out, 0, 2);    // universe count
        Put(out, 0, 2);    // universe size
        out.push_back(1);  // gamma
        out.push_back(2);  // RGB
        Put(out, 0, 2);
    } else {
        // The entry count has 12 bits, the upper 4 sharing a byte with the compression kind: 300
        // entries of kind 1 give 0x11, then 0x2C.
        out.push_back(std::uint8_t(s.compression | ((entries >> 8) & 0x0F) << 4));
        out.push_back(std::uint8_t(entries & 0xFF));
        out.push_back(std::uint8_t(s.ranges.size()));
        out.push_back(0);
        Put(out, 0x0123456789ABCDEFull, 8);
    }
    const std::size_t index_at = out.size();
    // The table is left as zeros because packed sizes are not known yet; unused entries keep those
    // zeros.
    out.resize(out.size() + 8 * entries, 0);
    for (const auto& [start, count] : s.ranges) {
        Put(out, start, 3);
        Put(out, count, 3);
    }
    out.insert(out.end(), vars.begin(), vars.end());
    // Fills the gap up to the rounded offset: 32 fixed bytes and 9 of headers end at 41, and the
    // data starts at 44.
    out.resize(data_offset, 0);

    auto frames = [&](std::uint32_t from, std::uint32_t to) {
        Bytes raw;
        raw.reserve(std::size_t(to - from) * s.channels);
        for (std::uint32_t f = from; f < to; ++f)
            for (std::uint32_t k = 0; k < s.channels; ++k) raw.push_back(RawFseqValue(f, k));
        return raw;
    };
    if (!s.compression) {
        const Bytes raw = frames(0, s.frames);
        out.insert(out.end(), raw.begin(), raw.end());
        return out;
    }
    for (std::size_t i = 0; i < s.block_starts.size(); ++i) {
        // A block ends where the next begins, and the last one runs to the frame count.
        const std::uint32_t end = i + 1 < s.block_starts.size() ? s.block_starts[i + 1] : s.frames;
        const Bytes packed = Compress(s.compression, frames(s.block_starts[i], end));
        // Each 8-byte entry holds the block's first frame, then its packed size.
        PutAt(out, index_at + 8 * i, s.block_starts[i], 4);
        PutAt(out, index_at + 8 * i + 4, packed.size(), 4);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

std::vector<std::uint8_t> RawFseqSpreadFrame(const RawFseq& s, std::uint32_t frame) {
    if (s.ranges.empty()) {
        Bytes out(s.channels);
        for (std::uint32_t k = 0; k < s.channels; ++k) out[k] = RawFseqValue(frame, k);
        return out;
    }
    std::uint32_t space = 0;
    // The frame reaches to the furthest range end, whatever the order of the ranges.
    for (const auto& [start, count] : s.ranges) space = std::max(space, start + count);
    Bytes out(space, 0);
    std::uint32_t k = 0;
    for (const auto& [start, count] : s.ranges)
        for (std::uint32_t i = 0; i < count; ++i) out[start + i] = RawFseqValue(frame, k++);
    return out;
}

}  // namespace np::test
