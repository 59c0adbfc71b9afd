/*
 * Turns the bytes of an FSEQ file into a checked TFseqInfo and decodes its compressed blocks.
 * ReadFseqLayout reads the common first bytes, hands over to the version 1 or version 2 header
 * reader, then takes the variable headers and gives the blocks their offsets and frame counts; the
 * first inconsistency throws. Later steps lean on earlier checks, so their order matters: offsets
 * are compared before they are subtracted. TFseqBlockDecoder works from such a layout and keeps
 * its library contexts across blocks. ReadFseqInfo joins the two: layout, a size check of every
 * block, then decoding in file order.
 */
#include "show/fseq_info.h"

#include <zlib.h>
// ZSTD_decompressBound: what a block's frames can produce, from their headers alone.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "core/byte_reader.h"
#include "core/errors.h"
#include "show/container.h"

namespace np {

std::string TFseqVariableHeader::Text() const {
    std::string text(data.begin(), data.end());
    // Without a NUL, find gives npos and substr returns the whole data.
    return text.substr(0, text.find('\0'));
}

namespace {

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

std::uint32_t ReadU24(ByteReader& r, const char* what) {
    const std::span<const std::uint8_t> b = r.ReadBytes(3, what);
    // Least significant byte first: the bytes 10 27 00 (hex) give 0x002710, which is 10000.
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16;
}

// Blocks are numbered by their place in the index, as a tool listing the index shows them.
BlockId IdOf(const TFseqBlock& b) {
    return {std::to_string(b.index_entry + 1), std::to_string(b.offset)};
}

std::string BlockName(const TFseqBlock& b) {
    const BlockId id = IdOf(b);
    return "block " + id.number + " (at offset " + id.offset + ")";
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

// The details "frames", "channels" and "bytes" of "not its 2 frames of 3 channels (6 bytes)".
std::vector<std::string> FramesOfBlock(const TFseqBlock& b, std::uint32_t channels,
                                       std::uint64_t expected) {
    return {std::to_string(b.frame_count), std::to_string(channels), std::to_string(expected)};
}

}  // namespace

std::uint32_t TFseqInfo::ChannelSpace() const {
    if (ranges.empty()) return channels;
    std::uint32_t end = 0;
    // Ranges (start 0, count 100) and (start 500, count 50) give 550, although a stored frame has
    // only 150 channels. Both numbers come from 24-bit fields, so their sum fits 32 bits.
    for (const TFseqRange& range : ranges) end = std::max(end, range.start + range.count);
    return end;
}

const TFseqVariableHeader* TFseqInfo::VariableHeader(std::string_view code) const {
    // With duplicate codes the first in file order wins. The pointer leads into variable_headers
    // and dies when that vector changes.
    for (const TFseqVariableHeader& v : variable_headers)
        if (v.code == code) return &v;
    return nullptr;
}

std::size_t TFseqInfo::BlockOf(std::uint32_t frame) const {
    // Finds the first block that starts after the frame and steps back one. With blocks starting
    // at frames 0, 10 and 25, frame 12 finds the third and returns index 1. The search needs
    // rising first frames, which PlaceBlocks has checked.
    const auto after =
        std::upper_bound(blocks.begin(), blocks.end(), frame,
                         [](std::uint32_t f, const TFseqBlock& b) { return f < b.first_frame; });
    return after == blocks.begin() ? 0 : std::size_t(after - blocks.begin()) - 1;
}

namespace {

// Bytes 8 to 27 of a version 1 header: the fixed header's length, counts, step and fields
// that players ignore (universe count and size, gamma, colour encoding).
void ReadV1Header(ByteReader& r, TFseqInfo& info) {
    // Compression and blocks keep their defaults here, so a version 1 file goes through the
    // uncompressed path of ReadFseqLayout.
    info.variable_offset = r.ReadU16();
    info.channels = r.ReadU32();
    info.frame_count = r.ReadU32();
    info.step_ms = r.ReadU8();
    info.flags = r.ReadU8();
    r.Skip(8, "FSEQ header");
    if (info.variable_offset < kFseqV1HeaderSize)
        Corrupt(Msg::FseqV1HeaderTooShort,
                {std::to_string(info.variable_offset), std::to_string(kFseqV1HeaderSize)});
    // Together with the check before it this puts the data offset past the bytes already read, so
    // the caller's subtraction of the reader's position cannot wrap.
    if (info.data_offset < info.variable_offset)
        Corrupt(Msg::FseqDataInsideHeader,
                {std::to_string(info.data_offset), std::to_string(info.variable_offset)});
}

// Bytes 8 to 31 of a version 2 header, then its block index and sparse ranges.
void ReadV2Header(ByteReader& r, TFseqInfo& info) {
    using namespace fseq_field;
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

    // The low four bits are the compression type. From minor version 1 on, the high four extend
    // the block count to 12 bits: a byte of 0x12 with a count byte of 5 means type 2 and 256 + 5 =
    // 261 blocks.
    const std::uint8_t type = compression & 0x0F;
    if (info.minor_version >= 1)
        block_count |= std::uint32_t(compression >> 4) << 8;
    else if (compression >> 4)
        Corrupt(Msg::FseqCompressionByteInV0,
                {std::to_string(compression), std::to_string(kCompression)});
    // Checked before the cast, so that info.compression holds none but the three types from 0 to
    // 2.
    if (type > 2)
        Corrupt(Msg::FseqUnknownCompression, {std::to_string(type), std::to_string(kCompression)});
    info.compression = TFseqCompression(type);

    // The variable headers must start right after the index and the ranges. With 32 header bytes,
    // 8 per index entry and 6 per range, 2 blocks and 1 range give 32 + 16 + 6 = 54. Unused index
    // entries count too.
    const std::uint64_t variable_offset =
        kFseqHeaderSize + kFseqIndexEntrySize * block_count + kFseqRangeEntrySize * range_count;
    if (info.variable_offset != variable_offset)
        Corrupt(Msg::FseqVariableOffsetWrong,
                {std::to_string(info.variable_offset), std::to_string(block_count),
                 std::to_string(range_count), std::to_string(variable_offset)});
    if (info.data_offset < variable_offset)
        Corrupt(Msg::FseqDataInsideHeader,
                {std::to_string(info.data_offset), std::to_string(variable_offset)});
    // One check covers all bytes up to the channel data, so a cut-off header is reported before
    // any index entry is read. The data offset is known to lie past the position, so the
    // difference is not negative.
    r.Require(info.data_offset - r.position(), "FSEQ header");

    for (std::uint32_t i = 0; i < block_count; ++i) {
        TFseqBlock b;
        // The place in the file's index is kept because skipped entries make it differ from the
        // place in info.blocks; messages about a block use the former.
        b.index_entry = i;
        b.first_frame = r.ReadU32("block index");
        b.length = r.ReadU32("block index");
        // Writers reserve more entries than they fill and leave the rest (0, 0).
        if (b.length != 0) info.blocks.push_back(b);
    }
    std::uint64_t range_channels = 0;
    for (std::uint32_t i = 0; i < range_count; ++i) {
        TFseqRange range;
        range.start = ReadU24(r, "sparse range");
        range.count = ReadU24(r, "sparse range");
        range_channels += range.count;
        info.ranges.push_back(range);
    }
    // A stored frame is the ranges' channels one after another, so their counts must add up to the
    // channel count. Code that spreads a frame over its ranges relies on this to stay inside the
    // frame.
    if (range_count > 0 && range_channels != info.channels)
        Corrupt(Msg::FseqRangeChannelsWrong,
                {std::to_string(range_channels), std::to_string(info.channels)});
}

// Variable headers from the reader's position up to the channel data; fewer than 4 bytes
// left are padding.
void ReadVariableHeaders(ByteReader& r, TFseqInfo& info) {
    r.Seek(info.variable_offset, "FSEQ variable headers");
    // The position cannot pass the data offset, since each header is checked to end by then; the
    // unsigned difference therefore does not wrap.
    while (info.data_offset - r.position() >= kFseqVariableHeadSize) {
        const std::size_t at = r.position();
        const std::uint16_t length = r.ReadU16();
        if (length == 0) break;  // zero padding
        // The length includes the 4 bytes of length and code: 14 means 10 bytes of data. A length
        // of 1 to 3 would make the subtraction below wrap to a huge size.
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
}

// Gives each block its offset and frames, checking they follow one another and lie in the file.
void PlaceBlocks(TFseqInfo& info) {
    std::uint64_t offset = info.data_offset;
    for (std::size_t i = 0; i < info.blocks.size(); ++i) {
        TFseqBlock& b = info.blocks[i];
        b.offset = offset;
        // A block runs up to the next one's first frame, the last one up to the frame count. First
        // frames 0, 10 and 25 in a file of 40 frames give counts of 10, 15 and 15.
        const std::uint32_t next =
            i + 1 < info.blocks.size() ? info.blocks[i + 1].first_frame : info.frame_count;
        // Requires a start at frame 0 and strictly rising first frames, so each block has at least
        // one frame and no frame is left out or held twice.
        if ((i == 0 && b.first_frame != 0) || next <= b.first_frame || next > info.frame_count)
            Corrupt(Msg::FseqBlockOutOfOrder,
                    {std::to_string(b.index_entry + 1),
                     std::to_string(kFseqHeaderSize + kFseqIndexEntrySize * b.index_entry),
                     std::to_string(b.first_frame), std::to_string(info.frame_count)});
        b.frame_count = next - b.first_frame;
        // The offset stays within the file: it starts at the data offset, which the header bytes
        // reached, and grows only by lengths that passed this test. So the subtraction does not
        // wrap.
        if (b.length > info.file_size - offset)
            throw TruncatedDataError(BlockName(b), std::int64_t(offset), std::int64_t(b.length),
                                     std::int64_t(info.file_size - offset));
        offset += b.length;
    }
    // The blocks must fill the file exactly. A compressed file without frames or blocks must
    // therefore end at its data offset.
    if (offset != info.file_size)
        Corrupt(Msg::FseqBytesAfterBlocks, {std::to_string(info.file_size - offset)});
}

}  // namespace

TFseqInfo ReadFseqLayout(std::span<const std::uint8_t> head, std::uint64_t file_size) {
    TFseqInfo info;
    info.file_size = file_size;
    // Bytes past the stated file size are not part of the file. Cutting them off makes each bound
    // the reader checks a bound on the file as well.
    if (head.size() > file_size) head = head.first(std::size_t(file_size));
    ByteReader r(head);
    const std::span<const std::uint8_t> magic = r.ReadBytes(4, "FSEQ magic");
    // Either magic is accepted for either version; the major version read below picks the header
    // reader.
    if (std::memcmp(magic.data(), kFseqMagic, 4) != 0 &&
        std::memcmp(magic.data(), kFseqV1Magic, 4) != 0)
        throw WrongFormatError(Msg::FseqNotPseq, Msg::CaptionWarning, false);
    // Asks for the whole shorter header at once; the longer version 2 header gets its own check
    // when the version is known.
    r.Require(kFseqV1HeaderSize - 4, "FSEQ header");
    info.data_offset = r.ReadU16();
    info.minor_version = r.ReadU8();
    info.major_version = r.ReadU8();
    if (info.major_version == 1) {
        ReadV1Header(r, info);
    } else if (info.major_version == kFseqMajorVersion) {
        r.Require(kFseqHeaderSize - r.position(), "FSEQ header");
        ReadV2Header(r, info);
    } else {
        throw CorruptDataError(Msg::FseqVersionUnsupported, {std::to_string(info.major_version),
                                                             std::to_string(info.minor_version)});
    }
    if (info.step_ms == 0) Corrupt(Msg::FseqZeroStep, {std::to_string(fseq_field::kStepTime)});
    if (info.channels == 0) Corrupt(Msg::FseqNoChannels);
    if (info.channels > kFseqMaxChannels)
        Corrupt(Msg::FseqTooManyChannels,
                {std::to_string(info.channels), std::to_string(fseq_field::kChannelCount)});
    // For version 1 this is the first proof that the bytes reach the data offset; the variable
    // headers and the size subtraction below depend on it.
    r.Require(info.data_offset - r.position(), "FSEQ header");
    ReadVariableHeaders(r, info);

    // Widened before multiplying: 500000 channels in 20000 frames are 10,000,000,000 bytes, more
    // than 32 bits hold.
    const std::uint64_t data_bytes = std::uint64_t(info.channels) * info.frame_count;
    const std::uint64_t stored = file_size - info.data_offset;
    if (info.compression == TFseqCompression::None) {
        // Only entries with a length reach info.blocks, so an index of reserved, empty entries is
        // accepted here.
        if (!info.blocks.empty()) Corrupt(Msg::FseqUncompressedWithIndex);
        if (stored != data_bytes)
            Corrupt(Msg::FseqDataSizeWrong,
                    {std::to_string(info.frame_count), std::to_string(info.channels),
                     std::to_string(data_bytes), std::to_string(stored)});
        return info;
    }
    // A file with no frames may have no blocks. Blocks in a file with no frames are turned away by
    // PlaceBlocks, as none of them can have a frame.
    if (info.blocks.empty() && info.frame_count > 0) Corrupt(Msg::FseqCompressedWithoutBlocks);
    PlaceBlocks(info);
    return info;
}

struct TFseqBlockDecoder::State {
    ZSTD_DCtx* zstd = nullptr;
    // Zeroed, which makes inflateInit use zlib's default allocators.
    z_stream zlib{};
    // Set once inflateInit has succeeded; it tells Decode to reset instead, and the destructor
    // that there is something to end.
    bool zlib_ready = false;
};

TFseqBlockDecoder::TFseqBlockDecoder() : state_(new State) {}

TFseqBlockDecoder::~TFseqBlockDecoder() {
    // Freeing a null context does nothing, so a decoder that met no zstd block needs no test here.
    ZSTD_freeDCtx(state_->zstd);
    if (state_->zlib_ready) inflateEnd(&state_->zlib);
    delete state_;
}

void TFseqBlockDecoder::CheckCanHoldFrames(const TFseqInfo& info, std::size_t block,
                                           std::span<const std::uint8_t> stored) {
    const TFseqBlock& b = info.blocks.at(block);
    const std::uint64_t expected = std::uint64_t(info.channels) * b.frame_count;
    const std::optional<std::uint64_t> most = MostDecodedBytes(info.compression, stored);
    // The bound is a ceiling, so this only rules blocks out: a bound of 1000 bytes fails when 1500
    // are expected, while one of 2000 proves nothing and leaves the exact count to Decode.
    if (most && *most < expected) {
        std::vector<std::string> more{std::to_string(b.length), std::to_string(*most)};
        for (std::string& d : FramesOfBlock(b, info.channels, expected)) more.push_back(d);
        CorruptBlock(Msg::FseqBlockTooSmall, IdOf(b), std::move(more));
    }
}

void TFseqBlockDecoder::Decode(const TFseqInfo& info, std::size_t block,
                               std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    const TFseqBlock& b = info.blocks.at(block);
    const BlockId name = IdOf(b);
    // Once `out` is full, anything more lands here and proves the block too long.
    std::uint8_t spill[64];
    std::uint64_t done = 0;
    auto wrong_size = [&](bool more) {
        const std::uint64_t expected = out.size();
        // A block that is too long is reported with the expected size, since decoding stops at the
        // first surplus bytes; one that is too short with the bytes it gave.
        std::vector<std::string> details{std::to_string(more ? expected : done)};
        for (std::string& d : FramesOfBlock(b, info.channels, expected)) details.push_back(d);
        CorruptBlock(more ? Msg::FseqBlockDecodesMore : Msg::FseqBlockDecodesLess, name,
                     std::move(details));
    };

    if (info.compression == TFseqCompression::Zstd) {
        if (!state_->zstd) {
            state_->zstd = ZSTD_createDCtx();
            if (!state_->zstd) throw OutOfMemoryError();
            // A window larger than the block needs is not ours: bound what a header may make
            // us take.
            ZSTD_DCtx_setParameter(state_->zstd, ZSTD_d_windowLogMax, 27);
        }
        // Drops what an earlier block, perhaps a failed one, left half decoded, but keeps the
        // window limit set when the context was made.
        ZSTD_DCtx_reset(state_->zstd, ZSTD_reset_session_only);
        ZSTD_inBuffer ib{in.data(), in.size(), 0};
        ZSTD_outBuffer ob{out.data(), out.size(), 0};
        std::size_t last = 1;
        // Zstd returns 0 when a frame is complete and flushed. Input left after that starts
        // another frame, so a block may hold several; starting `last` at 1 makes even empty input
        // go through one call.
        while (ib.pos < ib.size || last != 0) {
            ZSTD_outBuffer extra{spill, sizeof spill, 0};
            // Decided before the call: a frame that has filled `out` may still need calls to
            // finish, for example to read its checksum. These write to the spill buffer and are
            // fine as long as nothing lands there.
            const bool full = ob.pos == ob.size;
            ZSTD_outBuffer& target = full ? extra : ob;
            const std::size_t in_before = ib.pos, out_before = target.pos;
            last = ZSTD_decompressStream(state_->zstd, &target, &ib);
            if (ZSTD_isError(last))
                CorruptBlock(Msg::FseqBlockUndecodable, name, {ZSTD_getErrorName(last)});
            done = ob.pos;
            if (full && extra.pos > 0) wrong_size(true);
            // A call that neither took input nor gave output would repeat forever. Whether input
            // is left tells a block cut short from one that is stuck.
            if (target.pos == out_before && ib.pos == in_before) {
                if (ib.pos == ib.size) CorruptBlock(Msg::FseqBlockEndsInZstd, name);
                CorruptBlock(Msg::FseqBlockDoesNotDecode, name);
            }
        }
        done = ob.pos;
    } else {
        z_stream& zs = state_->zlib;
        if (!state_->zlib_ready) {
            if (inflateInit(&zs) != Z_OK) throw OutOfMemoryError();
            state_->zlib_ready = true;
        } else {
            inflateReset(&zs);
        }
        zs.next_in = const_cast<Bytef*>(in.data());
        zs.avail_in = uInt(in.size());
        for (;;) {
            const bool full = done == out.size();
            // zlib counts output in a 32-bit field, so a larger block is offered in pieces of at
            // most 1 GiB.
            const std::uint64_t room = std::min<std::uint64_t>(out.size() - done, 1u << 30);
            zs.next_out = full ? spill : out.data() + done;
            zs.avail_out = full ? uInt(sizeof spill) : uInt(room);
            const uInt in_before = zs.avail_in, out_before = zs.avail_out;
            const int r = inflate(&zs, Z_NO_FLUSH);
            const std::size_t n = out_before - zs.avail_out;
            // Tested before `done` grows, so `done` stays within out.size() and the room computed
            // above cannot wrap.
            if (full && n > 0) wrong_size(true);
            done += n;
            if (r == Z_STREAM_END) {
                // Unlike the zstd branch, which goes on to a next frame, a zlib block is one
                // stream and must end with its input.
                if (zs.avail_in != 0)
                    CorruptBlock(Msg::FseqBytesAfterZlib, name, {std::to_string(zs.avail_in)});
                break;
            }
            // Z_BUF_ERROR only says that this call could not go on, which the progress test below
            // sorts out. A stream that asks for a preset dictionary ends here too, where zs.msg
            // may be null.
            if (r != Z_OK && r != Z_BUF_ERROR)
                CorruptBlock(Msg::FseqBlockUndecodable, name, {zs.msg ? zs.msg : "zlib error"});
            if (n == 0 && zs.avail_in == in_before) {
                if (zs.avail_in == 0) CorruptBlock(Msg::FseqBlockEndsInZlib, name);
                CorruptBlock(Msg::FseqBlockDoesNotDecode, name);
            }
        }
    }
    // Surplus output has already thrown in both branches, so a difference here means too few
    // bytes: 4 decoded where 2 frames of 3 channels need 6.
    if (done != out.size()) wrong_size(false);
}

TFseqInfo ReadFseqInfo(std::span<const std::uint8_t> file, const TFseqReadOptions& options) {
    TFseqInfo info = ReadFseqLayout(file, file.size());
    if (!options.decode) return info;
    const std::uint64_t data_bytes = std::uint64_t(info.channels) * info.frame_count;
    // Judged from the header's counts alone, before any block is decoded or any buffer allocated.
    if (data_bytes > options.max_decoded_bytes)
        throw CorruptDataError(Msg::FseqTooLargeToCheck, {std::to_string(data_bytes)});
    if (info.compression == TFseqCompression::None) {
        // The layout check has shown that the rest of the file is exactly the frames, so the sink
        // gets them in one piece, without a copy.
        if (options.data) options.data(file.subspan(info.data_offset));
        return info;
    }
    auto stored = [&](const TFseqBlock& b) {
        return file.subspan(std::size_t(b.offset), b.length);
    };
    // Every block is judged by what it can hold before any is inflated: a small file that
    // claims more frames than its blocks can produce is refused at once, not after inflating
    // all that they do produce.
    for (std::size_t i = 0; i < info.blocks.size(); ++i)
        TFseqBlockDecoder::CheckCanHoldFrames(info, i, stored(info.blocks[i]));
    TFseqBlockDecoder decoder;
    std::vector<std::uint8_t> frames;
    for (std::size_t i = 0; i < info.blocks.size(); ++i) {
        const TFseqBlock& b = info.blocks[i];
        // The size tells Decode how many bytes to expect. The buffer is reused, so the span given
        // to the sink holds this block only until the sink returns.
        frames.resize(std::size_t(std::uint64_t(info.channels) * b.frame_count));
        decoder.Decode(info, i, stored(b), frames);
        if (options.data) options.data(frames);
    }
    return info;
}

}  // namespace np
