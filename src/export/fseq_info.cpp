#include "export/fseq_info.h"

#include <zlib.h>
// ZSTD_decompressBound: what a block's frames can produce, from their headers alone.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstring>
#include <memory>
#include <optional>

#include "core/byte_reader.h"
#include "core/errors.h"
#include "show/container.h"

namespace np {

std::string TFseqVariableHeader::Text() const {
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
}

namespace {

constexpr std::size_t kDecodeChunk = 64 * 1024;

[[noreturn]] void Corrupt(const std::string& text) {
    throw CorruptDataError("Damaged FSEQ file: " + text);
}

std::uint32_t ReadU24(ByteReader& r, const char* what) {
    const std::span<const std::uint8_t> b = r.ReadBytes(3, what);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16;
}

std::string BlockName(std::size_t i, const TFseqBlock& b) {
    return "block " + std::to_string(i + 1) + " (at offset " + std::to_string(b.offset) + ")";
}

// Decodes one block, handing its bytes on and counting them; stops as soon as the block holds
// more than `expected`, so a small block cannot make the reader work for long.
std::uint64_t DecodeZstd(std::span<const std::uint8_t> in, std::uint64_t expected,
                         const std::string& name, const TFseqDataSink& sink) {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!ctx) throw OutOfMemoryError();
    // A window larger than the block needs is not ours: bound what a header may make us take.
    ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, 27);
    std::vector<std::uint8_t> out(kDecodeChunk);
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    std::uint64_t total = 0;
    std::size_t last = 1;
    while (ib.pos < ib.size || last != 0) {
        ZSTD_outBuffer ob{out.data(), out.size(), 0};
        const std::size_t before = ib.pos;
        last = ZSTD_decompressStream(ctx.get(), &ob, &ib);
        if (ZSTD_isError(last)) Corrupt(name + " does not decode: " + ZSTD_getErrorName(last));
        total += ob.pos;
        if (total > expected) return total;
        if (ob.pos && sink) sink({out.data(), ob.pos});
        if (ob.pos == 0 && ib.pos == before) {
            if (ib.pos == ib.size) Corrupt(name + " ends inside its zstd frame");
            Corrupt(name + " does not decode");
        }
    }
    return total;
}

std::uint64_t DecodeZlib(std::span<const std::uint8_t> in, std::uint64_t expected,
                         const std::string& name, const TFseqDataSink& sink) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw OutOfMemoryError();
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};
    std::vector<std::uint8_t> out(kDecodeChunk);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    std::uint64_t total = 0;
    for (;;) {
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        const int r = inflate(&zs, Z_NO_FLUSH);
        const std::size_t n = out.size() - zs.avail_out;
        total += n;
        if (total > expected) return total;
        if (n && sink) sink({out.data(), n});
        if (r == Z_STREAM_END) {
            if (zs.avail_in != 0)
                Corrupt(name + " has " + std::to_string(zs.avail_in) +
                        " bytes after its zlib stream");
            return total;
        }
        if (r == Z_BUF_ERROR && zs.avail_in == 0) Corrupt(name + " ends inside its zlib stream");
        if (r != Z_OK && r != Z_BUF_ERROR)
            Corrupt(name + " does not decode: " + (zs.msg ? zs.msg : "zlib error"));
    }
}

// The most a block of `in` can decode to, known without inflating it: for zstd what its frame
// headers and block headers say, for zlib deflate's best ratio. Nullopt when the zstd frames
// cannot be walked; decoding then names what is wrong with them.
std::optional<std::uint64_t> MostDecodedBytes(TFseqCompression compression,
                                              std::span<const std::uint8_t> in) {
    if (compression == TFseqCompression::Zlib) return MaxInflatedSize(in.size());
    const unsigned long long bound = ZSTD_decompressBound(in.data(), in.size());
    if (bound == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
    return std::uint64_t(bound);
}

std::string FramesOfBlock(const TFseqBlock& b, std::uint32_t channels, std::uint64_t expected) {
    return std::to_string(b.frame_count) + " frames of " + std::to_string(channels) +
           " channels (" + std::to_string(expected) + " bytes)";
}

}  // namespace

TFseqInfo ReadFseqInfo(std::span<const std::uint8_t> file, const TFseqReadOptions& options) {
    using namespace fseq_field;
    TFseqInfo info;
    info.file_size = file.size();
    ByteReader r(file);
    const std::span<const std::uint8_t> magic = r.ReadBytes(4, "FSEQ magic");
    if (std::memcmp(magic.data(), kFseqMagic, 4) != 0)
        throw CorruptDataError("Not an FSEQ file: it does not begin with \"PSEQ\"");
    r.Require(kFseqHeaderSize - 4, "FSEQ header");
    info.data_offset = r.ReadU16();
    info.minor_version = r.ReadU8();
    info.major_version = r.ReadU8();
    if (info.major_version != kFseqMajorVersion)
        throw CorruptDataError("FSEQ version " + std::to_string(info.major_version) + "." +
                               std::to_string(info.minor_version) +
                               " is not supported: only version 2 files are read");
    info.variable_offset = r.ReadU16();
    info.channels = r.ReadU32();
    info.frame_count = r.ReadU32();
    info.step_ms = r.ReadU8();
    info.flags = r.ReadU8();
    const std::uint8_t compression = r.ReadU8();
    std::uint32_t block_count = r.ReadU8();
    const std::uint32_t range_count = r.ReadU8();
    r.Skip(1);
    info.unique_id = std::uint64_t(r.ReadU32()) | std::uint64_t(r.ReadU32()) << 32;

    const std::uint8_t type = compression & 0x0F;
    if (info.minor_version >= 1)
        block_count |= std::uint32_t(compression >> 4) << 8;
    else if (compression >> 4)
        Corrupt("compression byte " + std::to_string(compression) + " at offset " +
                std::to_string(kCompression) + " is not valid in minor version 0");
    if (type > 2)
        Corrupt("unknown compression type " + std::to_string(type) + " at offset " +
                std::to_string(kCompression));
    info.compression = TFseqCompression(type);
    if (info.step_ms == 0) Corrupt("step time 0 ms at offset " + std::to_string(kStepTime));

    const std::uint64_t variable_offset =
        kFseqHeaderSize + kFseqIndexEntrySize * block_count + kFseqRangeEntrySize * range_count;
    if (info.variable_offset != variable_offset)
        Corrupt("variable headers said to begin at " + std::to_string(info.variable_offset) +
                ", but " + std::to_string(block_count) + " blocks and " +
                std::to_string(range_count) + " sparse ranges end at " +
                std::to_string(variable_offset));
    if (info.data_offset < variable_offset)
        Corrupt("channel data offset " + std::to_string(info.data_offset) +
                " lies inside the header, which ends at " + std::to_string(variable_offset));
    r.Require(info.data_offset - r.position(), "FSEQ header");

    for (std::uint32_t i = 0; i < block_count; ++i) {
        TFseqBlock b;
        b.first_frame = r.ReadU32("block index");
        b.length = r.ReadU32("block index");
        info.blocks.push_back(b);
    }
    std::uint64_t range_channels = 0;
    for (std::uint32_t i = 0; i < range_count; ++i) {
        TFseqRange range;
        range.start = ReadU24(r, "sparse range");
        range.count = ReadU24(r, "sparse range");
        range_channels += range.count;
        info.ranges.push_back(range);
    }
    if (range_count > 0 && range_channels != info.channels)
        Corrupt("the sparse ranges hold " + std::to_string(range_channels) +
                " channels, the header says " + std::to_string(info.channels));

    // Variable headers up to the channel data; fewer than 4 bytes left are padding.
    while (info.data_offset - r.position() >= kFseqVariableHeadSize) {
        const std::size_t at = r.position();
        const std::uint16_t length = r.ReadU16();
        if (length == 0) break;  // zero padding
        if (length < kFseqVariableHeadSize || at + length > info.data_offset)
            Corrupt("variable header at offset " + std::to_string(at) + " claims " +
                    std::to_string(length) + " bytes; the header ends at " +
                    std::to_string(info.data_offset));
        TFseqVariableHeader v;
        const std::span<const std::uint8_t> code = r.ReadBytes(2);
        v.code.assign(code.begin(), code.end());
        const std::span<const std::uint8_t> data = r.ReadBytes(length - kFseqVariableHeadSize);
        v.data.assign(data.begin(), data.end());
        info.variable_headers.push_back(std::move(v));
    }

    const std::uint64_t frame_bytes = std::uint64_t(info.channels);
    const std::uint64_t data_bytes = frame_bytes * info.frame_count;
    if (info.frame_count > 0 && info.channels == 0) Corrupt("frames of 0 channels");
    if (options.decode && data_bytes > options.max_decoded_bytes)
        throw CorruptDataError("FSEQ frames too large to check: " + std::to_string(data_bytes) +
                               " bytes");
    const std::uint64_t stored = file.size() - info.data_offset;

    if (info.compression == TFseqCompression::None) {
        if (block_count != 0) Corrupt("an uncompressed file with a block index");
        if (stored != data_bytes)
            Corrupt(std::to_string(info.frame_count) + " frames of " +
                    std::to_string(info.channels) + " channels need " + std::to_string(data_bytes) +
                    " bytes of channel data, the file holds " + std::to_string(stored));
        if (options.decode && options.data)
            options.data(file.subspan(info.data_offset, std::size_t(stored)));
        return info;
    }

    if (block_count == 0 && info.frame_count > 0) Corrupt("a compressed file without blocks");
    std::uint64_t offset = info.data_offset;
    for (std::size_t i = 0; i < info.blocks.size(); ++i) {
        TFseqBlock& b = info.blocks[i];
        b.offset = offset;
        const std::uint32_t next =
            i + 1 < info.blocks.size() ? info.blocks[i + 1].first_frame : info.frame_count;
        if ((i == 0 && b.first_frame != 0) || next <= b.first_frame || next > info.frame_count)
            Corrupt("block " + std::to_string(i + 1) + " of the index (offset " +
                    std::to_string(kFseqHeaderSize + kFseqIndexEntrySize * i) +
                    ") starts at frame " + std::to_string(b.first_frame) + ", out of order for " +
                    std::to_string(info.frame_count) + " frames");
        b.frame_count = next - b.first_frame;
        if (b.length == 0) Corrupt(BlockName(i, b) + " is empty");
        if (b.length > file.size() - offset)
            throw TruncatedDataError(BlockName(i, b), std::int64_t(offset), std::int64_t(b.length),
                                     std::int64_t(file.size() - offset));
        offset += b.length;
    }
    if (offset != file.size())
        Corrupt(std::to_string(file.size() - offset) + " bytes follow the last block");
    if (!options.decode) return info;

    // Every block is judged by what it can hold before any is inflated: a small file that
    // claims more frames than its blocks can produce is refused at once, not after inflating
    // all that they do produce.
    for (std::size_t i = 0; i < info.blocks.size(); ++i) {
        const TFseqBlock& b = info.blocks[i];
        const std::uint64_t expected = frame_bytes * b.frame_count;
        const std::optional<std::uint64_t> most =
            MostDecodedBytes(info.compression, file.subspan(std::size_t(b.offset), b.length));
        if (most && *most < expected)
            Corrupt(BlockName(i, b) + " of " + std::to_string(b.length) +
                    " bytes decodes to at most " + std::to_string(*most) + " bytes, not its " +
                    FramesOfBlock(b, info.channels, expected));
    }
    for (std::size_t i = 0; i < info.blocks.size(); ++i) {
        const TFseqBlock& b = info.blocks[i];
        const std::uint64_t expected = frame_bytes * b.frame_count;
        const std::span<const std::uint8_t> in = file.subspan(std::size_t(b.offset), b.length);
        const std::string name = BlockName(i, b);
        const std::uint64_t got = info.compression == TFseqCompression::Zstd
                                      ? DecodeZstd(in, expected, name, options.data)
                                      : DecodeZlib(in, expected, name, options.data);
        if (got != expected)
            Corrupt(name + " decodes to " + (got > expected ? "more than " : "") +
                    std::to_string(got) + " bytes, not its " +
                    FramesOfBlock(b, info.channels, expected));
    }
    return info;
}

}  // namespace np
