/*
 * Reads the structure of an FSEQ file held in memory, checks it, and on request decodes its
 * channel data. ReadFseqInfo goes front to back through the fixed header, block index, sparse
 * ranges and variable headers, then works out where each compressed block lies. When decoding, it
 * first compares what the blocks could hold with what the header claims, and only then inflates
 * them one by one, passing the bytes to the caller's sink in chunks. Problems end the read with an
 * exception. The sink is fed during decoding, so it may already have received data when a later
 * block turns out to be corrupt.
 */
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

// Stops at the first NUL; without one, find gives npos and substr returns the whole text.
std::string TFseqVariableHeader::Text() const {
    std::string text(data.begin(), data.end());
    return text.substr(0, text.find('\0'));
}

namespace {

// Size of the output buffer of both decoders. It is reused for each chunk, so a block's decoded
// size does not add to the memory taken.
constexpr std::size_t kDecodeChunk = 64 * 1024;

[[noreturn]] void Corrupt(Msg id, std::vector<std::string> details = {}) {
    throw CorruptDataError(id, std::move(details));
}

// A block's number and offset: the first two details of each message about it.
struct BlockId {
    std::string number;
    std::string offset;
};

[[noreturn]] void CorruptBlock(Msg id, const BlockId& block, std::vector<std::string> more = {}) {
    std::vector<std::string> details{block.number, block.offset};
    details.insert(details.end(), more.begin(), more.end());
    throw CorruptDataError(id, std::move(details));
}

// The lowest byte comes first: the bytes 1, 2, 0 give 1 + 2 * 256 = 513.
std::uint32_t ReadU24(ByteReader& r, const char* what) {
    const std::span<const std::uint8_t> b = r.ReadBytes(3, what);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16;
}

// Blocks are numbered from 1 in messages. The offset is not in the file's index, so ReadFseqInfo
// has to set it before this is called.
BlockId IdOf(std::size_t i, const TFseqBlock& b) {
    return {std::to_string(i + 1), std::to_string(b.offset)};
}

std::string BlockName(std::size_t i, const TFseqBlock& b) {
    const BlockId id = IdOf(i, b);
    return "block " + id.number + " (at offset " + id.offset + ")";
}

// Decodes one block, handing its bytes on and counting them; stops as soon as the block holds
// more than `expected`, so a small block cannot make the reader work for long.
std::uint64_t DecodeZstd(std::span<const std::uint8_t> in, std::uint64_t expected,
                         const BlockId& name, const TFseqDataSink& sink) {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!ctx) throw OutOfMemoryError();
    // A window larger than the block needs is not ours: bound what a header may make us take.
    ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, 27);
    std::vector<std::uint8_t> out(kDecodeChunk);
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    std::uint64_t total = 0;
    // Holds zstd's last result: 0 once a frame is decoded and flushed, otherwise nonzero. Starting
    // at 1 makes the loop run at least once. The loop goes on while input is left, so a block may
    // consist of several zstd frames, and also while the current frame is incomplete.
    std::size_t last = 1;
    while (ib.pos < ib.size || last != 0) {
        ZSTD_outBuffer ob{out.data(), out.size(), 0};
        const std::size_t before = ib.pos;
        last = ZSTD_decompressStream(ctx.get(), &ob, &ib);
        if (ZSTD_isError(last))
            CorruptBlock(Msg::FseqBlockUndecodable, name, {ZSTD_getErrorName(last)});
        total += ob.pos;
        // Returns before the sink sees the chunk that went over. The total is then just a figure
        // above `expected`, not the block's full size, because decoding stops here.
        if (total > expected) return total;
        if (ob.pos && sink) sink({out.data(), ob.pos});
        // Nothing read and nothing produced means that another call would not help. If the input
        // is used up, the frame was cut short; this is what ends the loop for a truncated block.
        if (ob.pos == 0 && ib.pos == before) {
            if (ib.pos == ib.size) CorruptBlock(Msg::FseqBlockEndsInZstd, name);
            CorruptBlock(Msg::FseqBlockDoesNotDecode, name);
        }
    }
    return total;
}

std::uint64_t DecodeZlib(std::span<const std::uint8_t> in, std::uint64_t expected,
                         const BlockId& name, const TFseqDataSink& sink) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw OutOfMemoryError();
    // Frees zlib's state on each way out, including exceptions thrown by CorruptBlock or by the
    // sink. It is set up only after inflateInit has succeeded.
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};
    std::vector<std::uint8_t> out(kDecodeChunk);
    // The cast is for zlib's pointer type; inflate only reads its input.
    zs.next_in = const_cast<Bytef*>(in.data());
    // The caller's spans are cut to a block's 32-bit length, so the size fits.
    zs.avail_in = uInt(in.size());
    std::uint64_t total = 0;
    for (;;) {
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        const int r = inflate(&zs, Z_NO_FLUSH);
        // The output room is renewed on each pass, so what is no longer free was produced by this
        // call alone.
        const std::size_t n = out.size() - zs.avail_out;
        total += n;
        if (total > expected) return total;
        if (n && sink) sink({out.data(), n});
        // A block is exactly one zlib stream, so bytes left behind its end are an error, whereas
        // the zstd decoder carries on with a further frame.
        if (r == Z_STREAM_END) {
            if (zs.avail_in != 0)
                CorruptBlock(Msg::FseqBytesAfterZlib, name, {std::to_string(zs.avail_in)});
            return total;
        }
        // Z_BUF_ERROR only says that no progress was possible. With the input used up and the
        // stream's end not seen, it means the block was cut short.
        if (r == Z_BUF_ERROR && zs.avail_in == 0) CorruptBlock(Msg::FseqBlockEndsInZlib, name);
        if (r != Z_OK && r != Z_BUF_ERROR)
            CorruptBlock(Msg::FseqBlockUndecodable, name, {zs.msg ? zs.msg : "zlib error"});
    }
}

// The most a block of `in` can decode to, known without inflating it: for zstd what its frame
// headers and block headers say, for zlib deflate's best ratio. Nullopt when the zstd frames
// cannot be walked; decoding then names what is wrong with them.
std::optional<std::uint64_t> MostDecodedBytes(TFseqCompression compression,
                                              std::span<const std::uint8_t> in) {
    if (compression == TFseqCompression::Zlib) return MaxInflatedSize(in.size());
    // Adds up the bounds of the block's zstd frames without decompressing them.
    const unsigned long long bound = ZSTD_decompressBound(in.data(), in.size());
    if (bound == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
    return std::uint64_t(bound);
}

// The details "frames", "channels" and "bytes" of "not its 2 frames of 3 channels (6 bytes)".
std::vector<std::string> FramesOfBlock(const TFseqBlock& b, std::uint32_t channels,
                                       std::uint64_t expected) {
    return {std::to_string(b.frame_count), std::to_string(channels), std::to_string(expected)};
}

}  // namespace

TFseqInfo ReadFseqInfo(std::span<const std::uint8_t> file, const TFseqReadOptions& options) {
    using namespace fseq_field;
    TFseqInfo info;
    info.file_size = file.size();
    ByteReader r(file);
    const std::span<const std::uint8_t> magic = r.ReadBytes(4, "FSEQ magic");
    if (std::memcmp(magic.data(), kFseqMagic, 4) != 0) throw CorruptDataError(Msg::FseqNotPseq, {});
    // Checks the rest of the fixed header in one go, the four magic bytes being already read, so a
    // short file is refused before its fields are used.
    r.Require(kFseqHeaderSize - 4, "FSEQ header");
    info.data_offset = r.ReadU16();
    info.minor_version = r.ReadU8();
    info.major_version = r.ReadU8();
    if (info.major_version != kFseqMajorVersion)
        throw CorruptDataError(Msg::FseqVersionUnsupported, {std::to_string(info.major_version),
                                                             std::to_string(info.minor_version)});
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

    // The low four bits are the compression type. From minor version 1 on, the high four bits
    // extend the block count: a compression byte of 0x12 with a count byte of 5 means type 2 and
    // 256 + 5 = 261 blocks. In minor version 0 they must be zero.
    const std::uint8_t type = compression & 0x0F;
    if (info.minor_version >= 1)
        block_count |= std::uint32_t(compression >> 4) << 8;
    else if (compression >> 4)
        Corrupt(Msg::FseqCompressionByteInV0,
                {std::to_string(compression), std::to_string(kCompression)});
    // Refused before the cast below, so that the enum only takes values from 0 to 2.
    if (type > 2)
        Corrupt(Msg::FseqUnknownCompression, {std::to_string(type), std::to_string(kCompression)});
    info.compression = TFseqCompression(type);
    if (info.step_ms == 0) Corrupt(Msg::FseqZeroStep, {std::to_string(kStepTime)});

    // The index and the ranges follow the fixed header directly, so their counts determine where
    // the variable headers begin. The stored offset must agree exactly, as the reads below simply
    // run on from one table to the next.
    const std::uint64_t variable_offset =
        kFseqHeaderSize + kFseqIndexEntrySize * block_count + kFseqRangeEntrySize * range_count;
    if (info.variable_offset != variable_offset)
        Corrupt(Msg::FseqVariableOffsetWrong,
                {std::to_string(info.variable_offset), std::to_string(block_count),
                 std::to_string(range_count), std::to_string(variable_offset)});
    // Also keeps the subtractions from data_offset below from wrapping.
    if (info.data_offset < variable_offset)
        Corrupt(Msg::FseqDataInsideHeader,
                {std::to_string(info.data_offset), std::to_string(variable_offset)});
    // From here on the whole header is known to lie within the file, which also makes file.size()
    // - data_offset valid further down.
    r.Require(info.data_offset - r.position(), "FSEQ header");

    for (std::uint32_t i = 0; i < block_count; ++i) {
        TFseqBlock b;
        // An index entry has only the first frame and the length; the frame count and offset are
        // derived once all entries are read.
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
    // With sparse ranges a frame holds just the channels they list, so their counts must add up to
    // the header's channel count. Without ranges there is nothing to compare.
    if (range_count > 0 && range_channels != info.channels)
        Corrupt(Msg::FseqRangeChannelsWrong,
                {std::to_string(range_channels), std::to_string(info.channels)});

    // Variable headers up to the channel data; fewer than 4 bytes left are padding.
    while (info.data_offset - r.position() >= kFseqVariableHeadSize) {
        // Kept for the check and its message, because reading the length moves the position on.
        const std::size_t at = r.position();
        const std::uint16_t length = r.ReadU16();
        // The rest up to the channel data stays unread. That does no harm, as the code below works
        // from data_offset and not from the reader's position.
        if (length == 0) break;  // zero padding
        // The length includes its own two bytes and the two of the code, so a length of 10 leaves
        // 6 bytes of data. The lower limit keeps the subtraction below from wrapping, and the
        // upper one keeps the header out of the channel data.
        if (length < kFseqVariableHeadSize || at + length > info.data_offset)
            Corrupt(Msg::FseqVariableHeaderTooLong,
                    {std::to_string(at), std::to_string(length), std::to_string(info.data_offset)});
        TFseqVariableHeader v;
        const std::span<const std::uint8_t> code = r.ReadBytes(2);
        v.code.assign(code.begin(), code.end());
        const std::span<const std::uint8_t> data = r.ReadBytes(length - kFseqVariableHeadSize);
        v.data.assign(data.begin(), data.end());
        info.variable_headers.push_back(std::move(v));
    }

    const std::uint64_t frame_bytes = std::uint64_t(info.channels);
    // Two 32-bit factors cannot overflow a 64-bit product.
    const std::uint64_t data_bytes = frame_bytes * info.frame_count;
    if (info.frame_count > 0 && info.channels == 0) Corrupt(Msg::FseqNoChannels);
    // Judged by the header's claim, before anything is decoded; a read of the structure alone has
    // no such limit.
    if (options.decode && data_bytes > options.max_decoded_bytes)
        throw CorruptDataError(Msg::FseqTooLargeToCheck, {std::to_string(data_bytes)});
    const std::uint64_t stored = file.size() - info.data_offset;

    if (info.compression == TFseqCompression::None) {
        if (block_count != 0) Corrupt(Msg::FseqUncompressedWithIndex);
        if (stored != data_bytes)
            Corrupt(Msg::FseqDataSizeWrong,
                    {std::to_string(info.frame_count), std::to_string(info.channels),
                     std::to_string(data_bytes), std::to_string(stored)});
        // Uncompressed data goes to the sink in a single call, as a view into `file` rather than a
        // copy.
        if (options.decode && options.data)
            options.data(file.subspan(info.data_offset, std::size_t(stored)));
        return info;
    }

    // A compressed file without frames may have no blocks; the check after the loop then requires
    // it to end at data_offset.
    if (block_count == 0 && info.frame_count > 0) Corrupt(Msg::FseqCompressedWithoutBlocks);
    // Blocks lie back to back from data_offset on, so each offset is the sum of the lengths before
    // it.
    std::uint64_t offset = info.data_offset;
    for (std::size_t i = 0; i < info.blocks.size(); ++i) {
        TFseqBlock& b = info.blocks[i];
        b.offset = offset;
        // A block runs up to the next one's first frame, the last block up to the frame count.
        // First frames 0, 10 and 25 of 40 frames give blocks of 10, 15 and 15.
        const std::uint32_t next =
            i + 1 < info.blocks.size() ? info.blocks[i + 1].first_frame : info.frame_count;
        // First frames must start at 0 and rise strictly, so each frame belongs to exactly one
        // block and the subtraction below gives at least 1.
        if ((i == 0 && b.first_frame != 0) || next <= b.first_frame || next > info.frame_count)
            Corrupt(
                Msg::FseqBlockOutOfOrder,
                {std::to_string(i + 1), std::to_string(kFseqHeaderSize + kFseqIndexEntrySize * i),
                 std::to_string(b.first_frame), std::to_string(info.frame_count)});
        b.frame_count = next - b.first_frame;
        if (b.length == 0) CorruptBlock(Msg::FseqBlockEmpty, IdOf(i, b));
        // Comparing with what is left of the file keeps `offset` from passing its end, so this
        // subtraction cannot wrap for the next block either.
        if (b.length > file.size() - offset)
            throw TruncatedDataError(BlockName(i, b), std::int64_t(offset), std::int64_t(b.length),
                                     std::int64_t(file.size() - offset));
        offset += b.length;
    }
    if (offset != file.size())
        Corrupt(Msg::FseqBytesAfterBlocks, {std::to_string(file.size() - offset)});
    // Without decoding, only the layout has been checked, not whether the blocks hold the frames
    // they claim.
    if (!options.decode) return info;

    // Every block is judged by what it can hold before any is inflated: a small file that
    // claims more frames than its blocks can produce is refused at once, not after inflating
    // all that they do produce.
    for (std::size_t i = 0; i < info.blocks.size(); ++i) {
        const TFseqBlock& b = info.blocks[i];
        const std::uint64_t expected = frame_bytes * b.frame_count;
        const std::optional<std::uint64_t> most =
            MostDecodedBytes(info.compression, file.subspan(std::size_t(b.offset), b.length));
        // The figure is an upper limit, so only a smaller one proves that frames are missing: 2
        // frames of 3 channels need 6 bytes, and a limit of 5 is refused. A block without a figure
        // passes here and is left to the decoder.
        if (most && *most < expected) {
            std::vector<std::string> more{std::to_string(b.length), std::to_string(*most)};
            for (std::string& d : FramesOfBlock(b, info.channels, expected))
                more.push_back(std::move(d));
            CorruptBlock(Msg::FseqBlockTooSmall, IdOf(i, b), std::move(more));
        }
    }
    for (std::size_t i = 0; i < info.blocks.size(); ++i) {
        const TFseqBlock& b = info.blocks[i];
        const std::uint64_t expected = frame_bytes * b.frame_count;
        const std::span<const std::uint8_t> in = file.subspan(std::size_t(b.offset), b.length);
        const BlockId name = IdOf(i, b);
        // Uncompressed files returned earlier and unknown types were refused, so anything that is
        // not zstd here is zlib.
        const std::uint64_t got = info.compression == TFseqCompression::Zstd
                                      ? DecodeZstd(in, expected, name, options.data)
                                      : DecodeZlib(in, expected, name, options.data);
        // A block that falls short has already passed all its bytes to the sink. For one that
        // holds too much, `got` is the count at which decoding stopped.
        if (got != expected) {
            std::vector<std::string> more{std::to_string(got)};
            for (std::string& d : FramesOfBlock(b, info.channels, expected))
                more.push_back(std::move(d));
            CorruptBlock(got > expected ? Msg::FseqBlockDecodesMore : Msg::FseqBlockDecodesLess,
                         name, std::move(more));
        }
    }
    return info;
}

}  // namespace np
