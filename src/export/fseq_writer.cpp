#include "export/fseq_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "core/byte_writer.h"
#include "core/errors.h"
#include "core/replacing_file.h"
#include "show/fseq_info.h"

#ifndef NEONPLAY_VERSION
// Has to be a string literal, since it is joined to the default producer text at compile time.
#define NEONPLAY_VERSION "0"
#endif

namespace np {

int FseqDefaultLevel(TFseqCompression compression) {
    switch (compression) {
        case TFseqCompression::Zstd:
            return 3;
        case TFseqCompression::Zlib:
            return 6;
        case TFseqCompression::None:
            return 0;
    }
    return 0;
}

namespace {

// A block a small player can still hold in memory, unless the block limit asks for more.
constexpr std::uint64_t kMaxBlockRawBytes = 8u << 20;
// Shared by the codecs' output buffers, the append buffer and the copy in MoveTail.
constexpr std::size_t kChunk = 256 * 1024;
// Blocks after the first aim this far above their compressed size.
constexpr double kBlockAim = 1.25;

// With a single block allowed, that block has to take the whole sequence. Otherwise a setting of 0
// counts as 1, and a sequence shorter than the first block caps it, so FseqMinBlockFrames can
// subtract the result from frame_count without wrapping.
std::uint32_t FirstBlockFrames(const TFseqWriterSettings& s) {
    if (s.max_blocks <= 1) return s.frame_count;
    return std::min(std::max<std::uint32_t>(s.first_block_frames, 1), s.frame_count);
}

// Rounds up: 990 over 254 gives 4. The divisor must not be 0.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// One block at a time: Begin, Feed the frames, End. Each block is a stream of its own.
class BlockCompressor {
  public:
    virtual ~BlockCompressor() = default;
    virtual void Begin(std::uint64_t raw_bytes) = 0;
    virtual void Feed(std::span<const std::uint8_t> in, const Sink& sink) = 0;
    virtual void End(const Sink& sink) = 0;
};

class ZstdBlocks : public BlockCompressor {
  public:
    explicit ZstdBlocks(int level) : ctx_(ZSTD_createCCtx()), out_(kChunk) {
        if (!ctx_) throw OutOfMemoryError();
        Check(ZSTD_CCtx_setParameter(ctx_, ZSTD_c_compressionLevel, level));
        // Players and `zstd -d` then notice a damaged block.
        Check(ZSTD_CCtx_setParameter(ctx_, ZSTD_c_checksumFlag, 1));
    }
    ~ZstdBlocks() override { ZSTD_freeCCtx(ctx_); }

    void Begin(std::uint64_t raw_bytes) override {
        // Ends the previous frame but keeps the level and checksum flag set in the constructor. It
        // comes before the window change because the parameters are meant to be set between
        // frames.
        Check(ZSTD_CCtx_reset(ctx_, ZSTD_reset_session_only));
        // The window covers the block and no more: decoders allocate what the frame says.
        int window_log = 10;
        while (window_log < 23 && (std::uint64_t(1) << window_log) < raw_bytes) ++window_log;
        // The log runs from 10 to 23, the smallest whose window covers the block: 100,000 raw
        // bytes give 17 (131,072). Blocks over 8 MiB stay at 23, and matches then reach back no
        // further than that.
        Check(ZSTD_CCtx_setParameter(ctx_, ZSTD_c_windowLog, window_log));
    }
    void Feed(std::span<const std::uint8_t> in, const Sink& sink) override {
        ZSTD_inBuffer ib{in.data(), in.size(), 0};
        // One call may stop with input left when the output buffer is full, hence the loop.
        // Consumed input can still sit inside the context with nothing put out; End brings it out.
        while (ib.pos < ib.size) {
            ZSTD_outBuffer ob{out_.data(), out_.size(), 0};
            Check(ZSTD_compressStream2(ctx_, &ob, &ib, ZSTD_e_continue));
            if (ob.pos) sink(out_.data(), ob.pos);
        }
    }
    void End(const Sink& sink) override {
        ZSTD_inBuffer ib{nullptr, 0, 0};
        std::size_t left;
        do {
            ZSTD_outBuffer ob{out_.data(), out_.size(), 0};
            // The result is the number of bytes still held inside the context, so only 0 means
            // that the frame is closed.
            left = Check(ZSTD_compressStream2(ctx_, &ob, &ib, ZSTD_e_end));
            if (ob.pos) sink(out_.data(), ob.pos);
        } while (left != 0);
    }

  private:
    static std::size_t Check(std::size_t result) {
        if (ZSTD_isError(result)) throw Error(Msg::FseqZstdFailed, {ZSTD_getErrorName(result)});
        return result;
    }
    ZSTD_CCtx* ctx_;
    std::vector<std::uint8_t> out_;
};

class ZlibBlocks : public BlockCompressor {
  public:
    explicit ZlibBlocks(int level) : out_(kChunk) {
        if (deflateInit(&zs_, level) != Z_OK) throw OutOfMemoryError();
    }
    ~ZlibBlocks() override { deflateEnd(&zs_); }

    void Begin(std::uint64_t) override {
        if (deflateReset(&zs_) != Z_OK) throw Error(Msg::FseqZlibFailed);
    }
    void Feed(std::span<const std::uint8_t> in, const Sink& sink) override {
        zs_.next_in = const_cast<Bytef*>(in.data());
        zs_.avail_in = uInt(in.size());
        while (zs_.avail_in > 0) Run(Z_NO_FLUSH, sink);
    }
    void End(const Sink& sink) override {
        while (Run(Z_FINISH, sink) != Z_STREAM_END) {
        }
    }

  private:
    int Run(int flush, const Sink& sink) {
        zs_.next_out = out_.data();
        zs_.avail_out = uInt(out_.size());
        const int r = deflate(&zs_, flush);
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) throw Error(Msg::FseqZlibFailed);
        const std::size_t n = out_.size() - zs_.avail_out;
        if (n) sink(out_.data(), n);
        return r;
    }
    z_stream zs_{};
    std::vector<std::uint8_t> out_;
};

// The output file: buffered appends, and writes at an offset for the header at the end. It
// is written beside the target and renamed over it once finished.
class OutputFile {
  public:
    explicit OutputFile(const std::string& path) : file_(path) { buffer_.reserve(kChunk); }
    ~OutputFile() {
        if (read_fd_ >= 0) ::close(read_fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::uint64_t size() const { return flushed_ + buffer_.size(); }

    void Append(const std::uint8_t* data, std::size_t n) {
        if (buffer_.size() + n > kChunk) Flush();
        if (n >= kChunk) {
            WriteAt(flushed_, data, n);
            flushed_ += n;
        } else {
            buffer_.insert(buffer_.end(), data, data + n);
        }
    }
    void Flush() {
        if (buffer_.empty()) return;
        WriteAt(flushed_, buffer_.data(), buffer_.size());
        flushed_ += buffer_.size();
        buffer_.clear();
    }
    void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::pwrite(file_.fd(), data, n, off_t(offset));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) Fail(Msg::FseqCannotWrite);
            data += w;
            n -= std::size_t(w);
            offset += std::uint64_t(w);
        }
    }
    // Fills `out` with what was written from `offset` on.
    void ReadBack(std::uint64_t offset, std::span<std::uint8_t> out) {
        Flush();
        if (read_fd_ < 0) read_fd_ = ::open(file_.write_path().c_str(), O_RDONLY | O_CLOEXEC);
        if (read_fd_ < 0) Fail(Msg::FseqCannotReadBack);
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t r =
                ::pread(read_fd_, out.data() + done, out.size() - done, off_t(offset + done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) Fail(Msg::FseqCannotReadBack);
            done += std::size_t(r);
        }
    }
    // Moves the bytes from `from` to the end down to `to` (< from) and cuts the file there.
    void MoveTail(std::uint64_t from, std::uint64_t to) {
        Flush();
        std::vector<std::uint8_t> chunk(kChunk);
        const std::uint64_t end = flushed_;
        for (std::uint64_t pos = from; pos < end;) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(kChunk, end - pos));
            ReadBack(pos, std::span(chunk).first(want));
            WriteAt(pos - (from - to), chunk.data(), want);
            pos += want;
        }
        flushed_ = end - (from - to);
        if (::ftruncate(file_.fd(), off_t(flushed_)) != 0) Fail(Msg::FseqCannotShorten);
    }
    void Commit() {
        Flush();
        file_.Commit();
    }

  private:
    [[noreturn]] void Fail(Msg what) const {
        const std::string reason = std::strerror(errno);
        throw FileError(what, {file_.target(), reason}, 0);
    }
    TReplacingFile file_;
    std::uint64_t flushed_ = 0;
    std::vector<std::uint8_t> buffer_;
    int read_fd_ = -1;
};

// Low byte first, then the upper two: 0x012345 becomes 0x45 followed by 0x0123. Bits above 24 are
// lost, so values must be checked beforehand, as CheckSettings does for the ranges.
void WriteU24(ByteWriter& w, std::uint32_t v) {
    w.WriteU8(std::uint8_t(v));
    w.WriteU16(std::uint16_t(v >> 8));
}

// A text variable header: its length, its code, the text and a NUL.
std::size_t TextHeaderSize(const std::string& text) {
    return kFseqVariableHeadSize + text.size() + 1;
}
void WriteTextHeader(ByteWriter& w, const char (&code)[3], const std::string& text) {
    w.WriteU16(std::uint16_t(TextHeaderSize(text)));
    w.WriteU8(std::uint8_t(code[0]));
    w.WriteU8(std::uint8_t(code[1]));
    w.WriteBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    w.WriteU8(0);
}

bool FitsTextHeader(const std::string& text) {
    return text.size() <= kFseqMaxTextHeader && text.find('\0') == std::string::npos;
}

}  // namespace

// With 1000 frames, a first block of 10 and max_blocks 255, the other 990 frames share 254 blocks,
// which takes 4 frames each. When max_blocks is 1 the first block has everything, so the early
// return also keeps the divisor from being 0.
std::uint32_t FseqMinBlockFrames(const TFseqWriterSettings& s) {
    const std::uint64_t rest = s.frame_count - FirstBlockFrames(s);
    if (rest == 0) return 1;
    return std::uint32_t(CeilDiv(rest, s.max_blocks - 1));
}

namespace {

// Blocks compressed at once beside the frames being gathered; each holds one block's frames.
std::uint32_t CompressionWorkers() {
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
    // worker.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

// A block's frames and, once compressed, its bytes. A worker thread compresses it while the
// next blocks are gathered.
struct BlockSlot {
    std::unique_ptr<BlockCompressor> codec;
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> packed;
    std::uint32_t first_frame = 0;
    std::uint32_t frames = 0;
    std::uint64_t window_bytes = 0;
    // Last, so that it is destroyed first: waits for a worker still using the buffers.
    std::future<void> pending;

    // Touches nothing outside its own slot, which is what lets several slots run at once without a
    // lock. Clearing packed keeps its capacity for the next block. A codec error thrown on a
    // worker reaches the caller through pending.
    void Compress() {
        packed.clear();
        const Sink into = [this](const std::uint8_t* data, std::size_t n) {
            packed.insert(packed.end(), data, data + n);
        };
        codec->Begin(window_bytes);
        codec->Feed(raw, into);
        codec->End(into);
    }
};

// Gives no codec for uncompressed sequences; the constructor returns before asking for one in that
// case.
std::unique_ptr<BlockCompressor> MakeCompressor(TFseqCompression compression, int level) {
    if (compression == TFseqCompression::Zstd) return std::make_unique<ZstdBlocks>(level);
    if (compression == TFseqCompression::Zlib) return std::make_unique<ZlibBlocks>(level);
    return nullptr;
}

}  // namespace

class TFseqWriter::Impl {
  public:
    // The producer has to be settled before HeaderSize is first used, since its length is part of
    // the header. In the uncompressed case slots_ stays empty, and the other methods take that as
    // the sign to append frames directly.
    Impl(const std::string& path, const TFseqWriterSettings& settings) : s_(settings), file_(path) {
        if (s_.level == 0) s_.level = FseqDefaultLevel(s_.compression);
        if (s_.producer.empty()) s_.producer = "neonplay " NEONPLAY_VERSION;
        if (s_.unique_id == 0)
            s_.unique_id = std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
        if (s_.compression == TFseqCompression::None) {
            // Raw frames have no index.
            const std::vector<std::uint8_t> zeros(HeaderSize(0), 0);
            file_.Append(zeros.data(), zeros.size());
            return;
        }
        first_block_frames_ = FirstBlockFrames(s_);
        min_block_frames_ = FseqMinBlockFrames(s_);
        // The first block alone until it is measured; then one slot per worker and one that
        // gathers frames.
        slots_.resize(1);
        slots_[0].codec = MakeCompressor(s_.compression, s_.level);
        slots_[0].window_bytes = std::uint64_t(first_block_frames_) * s_.channels;
        slots_[0].raw.reserve(slots_[0].window_bytes);
    }

    // Returns the last `channels` bytes of the gathering block. The block grows only when no room
    // is open, so asking twice does not add a second frame. The span is valid only until the frame
    // is added, as the buffer may then be handed to a worker or cleared.
    std::span<std::uint8_t> FrameRoom() {
        if (finished_ || frames_ >= s_.frame_count) throw RangeError();
        if (slots_.empty()) {
            scratch_.resize(s_.channels);
            room_open_ = true;
            return scratch_;
        }
        std::vector<std::uint8_t>& raw = slots_[current_].raw;
        if (!room_open_) raw.resize(raw.size() + s_.channels);
        room_open_ = true;
        return std::span(raw).last(s_.channels);
    }

    void AddFilledFrame() {
        if (!room_open_) throw RangeError();
        room_open_ = false;
        ++frames_;
        if (slots_.empty()) {
            file_.Append(scratch_.data(), scratch_.size());
            return;
        }
        BlockSlot& slot = slots_[current_];
        // The length to compare with changes once the first block is done, so it is asked for anew
        // with each frame.
        if (++slot.frames == BlockFrames()) EndBlock();
    }

    void AddFrame(std::span<const std::uint8_t> frame) {
        // Checked before FrameRoom is called, so a frame of the wrong size leaves no room open.
        if (frame.size() != s_.channels) throw RangeError();
        std::copy(frame.begin(), frame.end(), FrameRoom().begin());
        AddFilledFrame();
    }

    void Finish() {
        if (!slots_.empty()) {
            // A frame asked for and never handed over is not part of the sequence.
            if (room_open_)
                slots_[current_].raw.resize(std::size_t(slots_[current_].frames) * s_.channels);
            room_open_ = false;
            if (slots_[current_].frames > 0) EndBlock(true);
            if (!planned_) ReserveIndex(0);
            for (std::size_t i = 1; i <= slots_.size(); ++i)
                Collect(slots_[(current_ + i) % slots_.size()]);
            if (grew_) RewriteUncompressed();
        }
        const auto blocks = std::uint32_t(index_.size());
        if (blocks < reserved_blocks_)
            file_.MoveTail(HeaderSize(reserved_blocks_), HeaderSize(blocks));
        const std::vector<std::uint8_t> head = Header(blocks);
        file_.Flush();
        file_.WriteAt(0, head.data(), head.size());
        file_.Commit();
        finished_ = true;
    }

    std::uint32_t frames() const { return frames_; }
    TFseqCompression compression() const { return s_.compression; }
    std::uint32_t blocks() const { return std::uint32_t(index_.size()); }
    bool finished() const { return finished_; }

  private:
    struct Entry {
        std::uint32_t first_frame;
        std::uint64_t length;
    };

    std::size_t VariableHeadersSize() const {
        std::size_t size =
            TextHeaderSize(s_.producer) + (s_.media.empty() ? 0 : TextHeaderSize(s_.media));
        for (const auto& v : s_.variable_headers) size += kFseqVariableHeadSize + v.data.size();
        return size;
    }
    std::uint64_t HeaderSize(std::uint32_t blocks) const {
        const std::uint64_t end = kFseqHeaderSize + kFseqIndexEntrySize * blocks +
                                  kFseqRangeEntrySize * s_.ranges.size() + VariableHeadersSize();
        return (end + 3) & ~std::uint64_t(3);
    }

    std::vector<std::uint8_t> Header(std::uint32_t blocks) const {
        ByteWriter w;
        w.WriteBytes(std::span(reinterpret_cast<const std::uint8_t*>(kFseqMagic), 4));
        w.WriteU16(std::uint16_t(HeaderSize(blocks)));
        w.WriteU8(blocks > kFseqMaxBlocksMinor0 ? 1 : 0);
        w.WriteU8(kFseqMajorVersion);
        w.WriteU16(std::uint16_t(kFseqHeaderSize + kFseqIndexEntrySize * blocks +
                                 kFseqRangeEntrySize * s_.ranges.size()));
        w.WriteU32(s_.channels);
        w.WriteU32(frames_);
        w.WriteU8(s_.step_ms);
        w.WriteU8(0);  // flags
        w.WriteU8(std::uint8_t(std::uint8_t(s_.compression) | ((blocks >> 8) & 0x0F) << 4));
        w.WriteU8(std::uint8_t(blocks & 0xFF));
        w.WriteU8(std::uint8_t(s_.ranges.size()));
        w.WriteU8(0);  // reserved
        w.WriteU32(std::uint32_t(s_.unique_id));
        w.WriteU32(std::uint32_t(s_.unique_id >> 32));
        for (const Entry& e : index_) {
            w.WriteU32(e.first_frame);
            w.WriteU32(std::uint32_t(e.length));
        }
        for (const TFseqRange& r : s_.ranges) {
            WriteU24(w, r.start);
            WriteU24(w, r.count);
        }
        if (!s_.media.empty()) WriteTextHeader(w, "mf", s_.media);
        WriteTextHeader(w, "sp", s_.producer);
        for (const auto& v : s_.variable_headers) {
            w.WriteU16(std::uint16_t(kFseqVariableHeadSize + v.data.size()));
            w.WriteU8(std::uint8_t(v.code[0]));
            w.WriteU8(std::uint8_t(v.code[1]));
            w.WriteBytes(v.data);
        }
        w.WriteZeros(HeaderSize(blocks) - w.position());
        return w.Take();
    }

    std::uint32_t BlockFrames() const { return planned_ ? block_frames_ : first_block_frames_; }

    // The first block is compressed here: its size tells how many frames the others need to
    // reach their compressed size, so every boundary, and the index's room, is known before
    // any block is written and the later blocks can be compressed side by side.
    void EndBlock(bool last = false) {
        BlockSlot& slot = slots_[current_];
        if (!planned_) {
            slot.Compress();
            if (slot.packed.size() > slot.raw.size()) {
                // Too few frames to compress: the first block gathers more, and if the frames
                // never compress they go in raw.
                if (!last && frames_ < s_.frame_count) {
                    first_block_frames_ = std::uint32_t(
                        std::min<std::uint64_t>(s_.frame_count, 2 * std::uint64_t(frames_)));
                    slot.window_bytes = std::uint64_t(first_block_frames_) * s_.channels;
                    return;
                }
                BecomeUncompressed(slot.raw);
                return;
            }
            ReserveIndex(slot.packed.size());
            Write(slot);
            AddSlots();
            return;
        }
        slot.pending = std::async(std::launch::async, [&slot] { slot.Compress(); });
        current_ = (current_ + 1) % slots_.size();
        // The oldest block in flight: written in order, and its slot gathers the next.
        Collect(slots_[current_]);
    }

    // Example: 10 frames packed into 20,000 bytes make 2000 a frame. With block_bytes 65,536 the
    // aim is 81,920 bytes, so 41 frames a block. Of 1000 frames 990 remain, needing 25 blocks, and
    // room is reserved for 26 entries.
    void ReserveIndex(std::uint64_t first_packed) {
        planned_ = true;
        const std::uint32_t rest = s_.frame_count - std::min(frames_, s_.frame_count);
        // Aim above the size: later frames may compress better than the first ones.
        const double per_frame = std::max(1.0, double(first_packed) / std::max(frames_, 1u));
        const double wanted = std::ceil(kBlockAim * s_.block_bytes / per_frame);
        const auto player_limit =
            std::uint32_t(std::max<std::uint64_t>(1, kMaxBlockRawBytes / s_.channels));
        // The minimum is applied last and so outranks the player's memory limit: a block may grow
        // past 8 MiB raw, but the block count must fit max_blocks. Capping the wanted count at 4e9
        // keeps the conversion to 32 bits in range.
        block_frames_ = std::max(
            {min_block_frames_, 1u, std::min(player_limit, std::uint32_t(std::min(wanted, 4e9)))});
        reserved_blocks_ = (frames_ > 0 ? 1 : 0) + std::uint32_t(CeilDiv(rest, block_frames_));
        const std::vector<std::uint8_t> zeros(HeaderSize(reserved_blocks_), 0);
        file_.Append(zeros.data(), zeros.size());
    }

    // Runs once, while no worker exists. Slot 0 keeps its codec and gathers the second block; the
    // other slots get their first frame from Collect when their turn comes.
    void AddSlots() {
        slots_[0].raw.clear();
        slots_[0].frames = 0;
        const std::uint64_t block_bytes = std::uint64_t(block_frames_) * s_.channels;
        slots_.resize(1 + CompressionWorkers());
        for (BlockSlot& slot : slots_) {
            if (!slot.codec) slot.codec = MakeCompressor(s_.compression, s_.level);
            slot.window_bytes = block_bytes;
            slot.raw.reserve(block_bytes);
        }
        slots_[0].first_frame = frames_;
    }

    void Collect(BlockSlot& slot) {
        if (slot.pending.valid()) {
            // Waits for the worker and rethrows what it threw, so a failed block is not written.
            // It also leaves the future invalid, so a slot is not written twice.
            slot.pending.get();
            Write(slot);
        }
        slot.raw.clear();
        slot.frames = 0;
        // frames_ counts everything added so far, which makes it the number of the first frame
        // this slot will gather.
        slot.first_frame = frames_;
    }

    // Frames that do not compress: some readers cut a block to the size of its frames, so a
    // block larger than those is never kept. The frames so far, then the rest, go in raw.
    void BecomeUncompressed(std::span<const std::uint8_t> frames_so_far) {
        s_.compression = TFseqCompression::None;
        planned_ = true;
        const std::vector<std::uint8_t> zeros(HeaderSize(0), 0);
        file_.Append(zeros.data(), zeros.size());
        file_.Append(frames_so_far.data(), frames_so_far.size());
        slots_.clear();
    }

    // A later block grew: the blocks written are inflated again behind them and moved down
    // over the index, one block in memory at a time.
    void RewriteUncompressed() {
        file_.Flush();
        const std::uint64_t compressed_end = file_.size();
        TFseqInfo info;
        info.channels = s_.channels;
        info.compression = s_.compression;
        std::uint64_t offset = HeaderSize(reserved_blocks_);
        for (std::size_t i = 0; i < index_.size(); ++i) {
            TFseqBlock b;
            b.index_entry = std::uint32_t(i);
            b.first_frame = index_[i].first_frame;
            b.frame_count =
                (i + 1 < index_.size() ? index_[i + 1].first_frame : frames_) - b.first_frame;
            b.length = std::uint32_t(index_[i].length);
            b.offset = offset;
            offset += b.length;
            info.blocks.push_back(b);
        }
        TFseqBlockDecoder decoder;
        std::vector<std::uint8_t> in, out;
        for (std::size_t i = 0; i < info.blocks.size(); ++i) {
            const TFseqBlock& b = info.blocks[i];
            in.resize(b.length);
            file_.ReadBack(b.offset, in);
            out.resize(std::size_t(b.frame_count) * s_.channels);
            decoder.Decode(info, i, in, out);
            file_.Append(out.data(), out.size());
        }
        file_.MoveTail(compressed_end, HeaderSize(0));
        index_.clear();
        reserved_blocks_ = 0;
        s_.compression = TFseqCompression::None;
    }

    void Write(const BlockSlot& slot) {
        if (slot.packed.size() > UINT32_MAX) throw Error(Msg::FseqBlockPast4Gb);
        if (slot.packed.size() > slot.raw.size()) grew_ = true;
        file_.Append(slot.packed.data(), slot.packed.size());
        index_.push_back({slot.first_frame, slot.packed.size()});
    }

    TFseqWriterSettings s_;
    OutputFile file_;
    std::vector<Entry> index_;
    std::uint32_t first_block_frames_ = 0;
    std::uint32_t min_block_frames_ = 1;
    std::uint32_t block_frames_ = 0;     // of every block after the first
    bool planned_ = false;               // the block boundaries and the index room are fixed
    bool grew_ = false;                  // a block came out larger than its frames
    std::uint32_t reserved_blocks_ = 0;  // index entries the file has room for
    std::uint32_t frames_ = 0;
    bool finished_ = false;
    bool room_open_ = false;             // FrameRoom given out, AddFilledFrame not yet called
    std::vector<std::uint8_t> scratch_;  // the frame room of uncompressed sequences
    std::size_t current_ = 0;            // the slot gathering frames
    // Last, so that workers finish before anything they write to goes.
    std::vector<BlockSlot> slots_;
};

namespace {

void CheckSettings(const TFseqWriterSettings& s) {
    std::uint64_t range_channels = 0;
    for (const TFseqRange& r : s.ranges) {
        if (r.count == 0 || r.start > kFseqMaxRangeValue || r.count > kFseqMaxRangeValue)
            throw RangeError();
        range_channels += r.count;
    }
    const bool level_ok = s.level == 0 ||
                          (s.compression == TFseqCompression::Zstd && s.level >= ZSTD_minCLevel() &&
                           s.level <= ZSTD_maxCLevel()) ||
                          (s.compression == TFseqCompression::Zlib && s.level >= 1 && s.level <= 9);
    // The header's size is 16 bits, the index and the ranges take their share of it.
    std::size_t variable_bytes = 0;
    for (const auto& v : s.variable_headers) {
        if (v.code.size() != 2) throw RangeError();
        variable_bytes += kFseqVariableHeadSize + v.data.size();
    }
    if (variable_bytes > 16 * 1024) throw RangeError();
    if (s.channels == 0 || s.frame_count == 0 || s.step_ms == 0 ||
        s.ranges.size() > kFseqMaxRanges || (!s.ranges.empty() && range_channels != s.channels) ||
        s.max_blocks == 0 || s.max_blocks > kFseqMaxBlocks || !level_ok ||
        !FitsTextHeader(s.producer) || !FitsTextHeader(s.media))
        throw RangeError();
}

}  // namespace

TFseqWriter::TFseqWriter(const std::string& path, const TFseqWriterSettings& settings) {
    CheckSettings(settings);
    impl_ = std::make_unique<Impl>(path, settings);
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
TFseqWriter::~TFseqWriter() = default;

void TFseqWriter::AddFrame(std::span<const std::uint8_t> frame) {
    impl_->AddFrame(frame);
}

std::span<std::uint8_t> TFseqWriter::FrameRoom() {
    return impl_->FrameRoom();
}

void TFseqWriter::AddFilledFrame() {
    impl_->AddFilledFrame();
}

// A second call after a successful one does nothing.
void TFseqWriter::Finish() {
    if (!impl_->finished()) impl_->Finish();
}

std::uint32_t TFseqWriter::frames_written() const {
    return impl_->frames();
}

TFseqCompression TFseqWriter::compression() const {
    return impl_->compression();
}

std::uint32_t TFseqWriter::blocks_written() const {
    return impl_->blocks();
}

}  // namespace np
