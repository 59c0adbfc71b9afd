#include "export/fseq_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "core/byte_writer.h"
#include "core/errors.h"
#include "core/replacing_file.h"

#ifndef NEONPLAY_VERSION
#define NEONPLAY_VERSION "0"
#endif

namespace np {

std::optional<TFseqCompression> ParseFseqCompression(std::string_view text) {
    if (text == "none") return TFseqCompression::None;
    if (text == "zstd") return TFseqCompression::Zstd;
    if (text == "zlib") return TFseqCompression::Zlib;
    return std::nullopt;
}

std::string_view FseqCompressionName(TFseqCompression compression) {
    switch (compression) {
        case TFseqCompression::None:
            return "none";
        case TFseqCompression::Zstd:
            return "zstd";
        case TFseqCompression::Zlib:
            return "zlib";
    }
    return "unknown";
}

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
constexpr std::size_t kChunk = 256 * 1024;

std::uint32_t FirstBlockFrames(const TFseqWriterSettings& s) {
    if (s.max_blocks <= 1) return s.frame_count;
    return std::min(std::max<std::uint32_t>(s.first_block_frames, 1), s.frame_count);
}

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
        Check(ZSTD_CCtx_reset(ctx_, ZSTD_reset_session_only));
        // The window covers the block and no more: decoders allocate what the frame says.
        int window_log = 10;
        while (window_log < 23 && (std::uint64_t(1) << window_log) < raw_bytes) ++window_log;
        Check(ZSTD_CCtx_setParameter(ctx_, ZSTD_c_windowLog, window_log));
    }
    void Feed(std::span<const std::uint8_t> in, const Sink& sink) override {
        ZSTD_inBuffer ib{in.data(), in.size(), 0};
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
            left = Check(ZSTD_compressStream2(ctx_, &ob, &ib, ZSTD_e_end));
            if (ob.pos) sink(out_.data(), ob.pos);
        } while (left != 0);
    }

  private:
    static std::size_t Check(std::size_t result) {
        if (ZSTD_isError(result))
            throw Error(std::string("zstd compression failed: ") + ZSTD_getErrorName(result));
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
        if (deflateReset(&zs_) != Z_OK) throw Error("zlib compression failed");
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
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR)
            throw Error("zlib compression failed");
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
            if (w <= 0) Fail("cannot write");
            data += w;
            n -= std::size_t(w);
            offset += std::uint64_t(w);
        }
    }
    // Moves the bytes from `from` to the end down to `to` (< from) and cuts the file there.
    void MoveTail(std::uint64_t from, std::uint64_t to) {
        Flush();
        const int in = ::open(file_.write_path().c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) Fail("cannot read back");
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{in};
        std::vector<std::uint8_t> chunk(kChunk);
        for (std::uint64_t pos = from; pos < flushed_;) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(kChunk, flushed_ - pos));
            const ssize_t r = ::pread(in, chunk.data(), want, off_t(pos));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) Fail("cannot read back");
            WriteAt(pos - (from - to), chunk.data(), std::size_t(r));
            pos += std::uint64_t(r);
        }
        flushed_ -= from - to;
        if (::ftruncate(file_.fd(), off_t(flushed_)) != 0) Fail("cannot shorten");
    }
    void Commit() {
        Flush();
        file_.Commit();
    }

  private:
    [[noreturn]] void Fail(const char* what) const {
        throw FileError(std::string(what) + " '" + file_.target() + "': " + std::strerror(errno));
    }
    TReplacingFile file_;
    std::uint64_t flushed_ = 0;
    std::vector<std::uint8_t> buffer_;
};

void WriteU24(ByteWriter& w, std::uint32_t v) {
    w.WriteU8(std::uint8_t(v));
    w.WriteU16(std::uint16_t(v >> 8));
}

}  // namespace

std::uint32_t FseqMinBlockFrames(const TFseqWriterSettings& s) {
    const std::uint64_t rest = s.frame_count - FirstBlockFrames(s);
    if (rest == 0) return 1;
    return std::uint32_t(CeilDiv(rest, s.max_blocks - 1));
}

class TFseqWriter::Impl {
  public:
    Impl(const std::string& path, const TFseqWriterSettings& settings) : s_(settings), file_(path) {
        if (s_.level == 0) s_.level = FseqDefaultLevel(s_.compression);
        if (s_.producer.empty()) s_.producer = "neonplay " NEONPLAY_VERSION;
        if (s_.unique_id == 0)
            s_.unique_id = std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
        if (s_.compression == TFseqCompression::Zstd)
            codec_ = std::make_unique<ZstdBlocks>(s_.level);
        else if (s_.compression == TFseqCompression::Zlib)
            codec_ = std::make_unique<ZlibBlocks>(s_.level);
        first_block_frames_ = FirstBlockFrames(s_);
        min_block_frames_ = FseqMinBlockFrames(s_);
        // Raw frames have no index. Blocks end by their compressed size, so their number is
        // known only at the end: the index is reserved for the most there can be.
        reserved_blocks_ = codec_ ? std::uint32_t(1 + CeilDiv(s_.frame_count - first_block_frames_,
                                                              min_block_frames_))
                                  : 0;
        const std::vector<std::uint8_t> zeros(HeaderSize(reserved_blocks_), 0);
        file_.Append(zeros.data(), zeros.size());
    }

    void AddFrame(std::span<const std::uint8_t> frame) {
        if (finished_ || frame.size() != s_.channels || frames_ >= s_.frame_count)
            throw RangeError();
        if (!codec_) {
            file_.Append(frame.data(), frame.size());
            ++frames_;
            return;
        }
        if (!block_open_) BeginBlock();
        codec_->Feed(frame, sink_);
        ++frames_;
        ++block_frames_;
        if (BlockComplete()) EndBlock();
    }

    void Finish() {
        if (block_open_) EndBlock();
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
    std::uint32_t blocks() const { return std::uint32_t(index_.size()); }
    bool finished() const { return finished_; }

  private:
    struct Entry {
        std::uint32_t first_frame;
        std::uint64_t length;
    };

    std::size_t VariableHeadersSize() const {
        return kFseqVariableHeadSize + s_.producer.size() + 1;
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
        w.WriteU16(std::uint16_t(VariableHeadersSize()));
        w.WriteU8('s');
        w.WriteU8('p');
        w.WriteBytes(std::span(reinterpret_cast<const std::uint8_t*>(s_.producer.data()),
                               s_.producer.size()));
        w.WriteU8(0);
        w.WriteZeros(HeaderSize(blocks) - w.position());
        return w.Take();
    }

    // The first block ends at its frame count; the others once they have enough frames for
    // the block limit and reach their compressed size (or the raw size a player can hold).
    bool BlockComplete() const {
        if (index_.size() == 1) return block_frames_ == first_block_frames_;
        if (block_frames_ < min_block_frames_) return false;
        return index_.back().length >= s_.block_bytes ||
               std::uint64_t(block_frames_) * s_.channels >= kMaxBlockRawBytes;
    }

    void BeginBlock() {
        const std::uint64_t largest =
            index_.empty()
                ? std::uint64_t(first_block_frames_) * s_.channels
                : std::max(kMaxBlockRawBytes, std::uint64_t(min_block_frames_) * s_.channels);
        codec_->Begin(largest);
        index_.push_back({frames_, 0});
        block_frames_ = 0;
        block_open_ = true;
    }

    void EndBlock() {
        codec_->End(sink_);
        block_open_ = false;
        if (index_.back().length > UINT32_MAX)
            throw Error("an FSEQ block grew past 4 GB compressed");
    }

    TFseqWriterSettings s_;
    OutputFile file_;
    std::unique_ptr<BlockCompressor> codec_;
    std::vector<Entry> index_;
    const Sink sink_ = [this](const std::uint8_t* data, std::size_t n) {
        file_.Append(data, n);
        index_.back().length += n;
    };
    std::uint32_t first_block_frames_ = 0;
    std::uint32_t min_block_frames_ = 1;
    std::uint32_t reserved_blocks_ = 0;  // index entries the file has room for
    std::uint32_t frames_ = 0;
    std::uint32_t block_frames_ = 0;
    bool block_open_ = false;
    bool finished_ = false;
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
    if (s.channels == 0 || s.frame_count == 0 || s.step_ms == 0 ||
        s.ranges.size() > kFseqMaxRanges || (!s.ranges.empty() && range_channels != s.channels) ||
        s.max_blocks == 0 || s.max_blocks > kFseqMaxBlocks || !level_ok || s.producer.size() > 1000)
        throw RangeError();
}

}  // namespace

TFseqWriter::TFseqWriter(const std::string& path, const TFseqWriterSettings& settings) {
    CheckSettings(settings);
    impl_ = std::make_unique<Impl>(path, settings);
}

TFseqWriter::~TFseqWriter() = default;

void TFseqWriter::AddFrame(std::span<const std::uint8_t> frame) {
    impl_->AddFrame(frame);
}

void TFseqWriter::Finish() {
    if (!impl_->finished()) impl_->Finish();
}

std::uint32_t TFseqWriter::frames_written() const {
    return impl_->frames();
}

std::uint32_t TFseqWriter::blocks_written() const {
    return impl_->blocks();
}

}  // namespace np
