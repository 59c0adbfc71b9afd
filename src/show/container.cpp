#include "show/container.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "core/errors.h"
#include "core/parallel_pieces.h"

namespace np {

bool HasMagic(std::span<const std::uint8_t> file, const ShowMagic& magic) {
    return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
}

std::uint64_t MaxInflatedSize(std::uint64_t packed_bytes) {
    // Deflate's best ratio is 1032:1; the slack covers the zlib header and trailer.
    return packed_bytes * 1032 + 1024;
}

namespace {

void CheckUnpackedSize(std::int32_t unpacked_size, std::uint64_t packed_size) {
    if (unpacked_size < 0)
        throw CorruptDataError(Msg::NegativeUnpackedSize, {std::to_string(unpacked_size)});
    if (std::uint64_t(unpacked_size) > MaxInflatedSize(packed_size))
        throw CorruptDataError(Msg::UnpackedSizeTooLarge,
                               {std::to_string(unpacked_size), std::to_string(packed_size)});
}

}  // namespace

BodyHeader ReadBodyHeader(std::span<const std::uint8_t> from_offset10) {
    ByteReader reader(from_offset10);
    BodyHeader h;
    h.stored_crc = reader.ReadU32("BodyCrc");
    h.unpacked_size = reader.ReadI32("UnpackedSize");
    h.packed = from_offset10.subspan(8);
    CheckUnpackedSize(h.unpacked_size, h.packed.size());
    return h;
}

void CheckContainerHead(std::span<const std::uint8_t> head, std::uint64_t file_size,
                        const ShowMagic& magic, const WrongFormatError& wrong_magic) {
    if (!HasMagic(head, magic)) throw wrong_magic;
    if (head.size() < kContainerHeaderSize || file_size < kContainerHeaderSize) return;
    ByteReader reader(head.subspan(magic.size() + 4));
    CheckUnpackedSize(reader.ReadI32("UnpackedSize"), file_size - kContainerHeaderSize);
}

namespace {

struct Sums {
    std::uint32_t crc = 0;
    std::uint32_t adler = 1;
};

// CRC-32 (when asked) and Adler-32 of `bytes`, in one pass: each is taken a cache-sized
// chunk at a time while the chunk is still in the cache. A large span is split into pieces
// summed on several threads, their sums then combined: a single thread takes a sixth of the
// load of a 1 GiB body for the CRC alone.
Sums SumBytes(std::span<const std::uint8_t> bytes, bool want_crc, bool want_adler,
              std::uint32_t crc) {
    auto sum_piece = [want_crc, want_adler](std::span<const std::uint8_t> piece, Sums sums) {
        constexpr std::size_t kChunk = std::size_t(128) << 10;
        for (std::size_t at = 0; at < piece.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, piece.size() - at);
            if (want_crc) sums.crc = libdeflate_crc32(sums.crc, piece.data() + at, n);
            if (want_adler) sums.adler = libdeflate_adler32(sums.adler, piece.data() + at, n);
        }
        return sums;
    };
    constexpr std::size_t kPiece = std::size_t(16) << 20;
    // Asking for the processor count reads a file: only where a second piece is to be had.
    const std::size_t pieces = bytes.size() < 2 * kPiece
                                   ? 1
                                   : std::min<std::size_t>({bytes.size() / kPiece, 8,
                                                            std::thread::hardware_concurrency()});
    if (pieces < 2) return sum_piece(bytes, Sums{crc, 1});
    auto piece = [&](std::size_t i) { return PieceOf(bytes, i, pieces); };
    std::vector<Sums> sums(pieces);
    RunPiecesInParallel(pieces, [&](std::size_t i) {
        sums[i] = sum_piece(piece(i), i == 0 ? Sums{crc, 1} : Sums{});
    });
    Sums whole = sums[0];
    for (std::size_t i = 1; i < pieces; ++i) {
        const z_off64_t length = z_off64_t(piece(i).size());
        whole.crc = std::uint32_t(crc32_combine64(whole.crc, sums[i].crc, length));
        whole.adler = std::uint32_t(adler32_combine64(whole.adler, sums[i].adler, length));
    }
    return whole;
}

std::uint32_t ReadBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

}  // namespace

bool InflateWholeBody(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out,
                      std::uint32_t* crc) {
    // One decompressor per thread: it is 32 KiB of tables, made once.
    thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>
        decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressor) return false;
    // The zlib wrapper is read here and the deflate data inflated raw, so that the Adler-32 is
    // summed on several threads with the CRC-32, in one pass over the output instead of two.
    // What is accepted is what libdeflate's zlib decoder accepts.
    constexpr std::size_t kWrapperHeader = 2, kWrapperTrailer = 4;
    if (packed.size() < kWrapperHeader + kWrapperTrailer) return false;
    const unsigned header = unsigned(packed[0]) << 8 | packed[1];
    if (header % 31 != 0 || (header >> 8 & 0x0F) != Z_DEFLATED || (header >> 12) > 7 ||
        (header & 0x20) != 0)
        return false;
    std::size_t deflate_bytes = 0, produced = 0;
    if (libdeflate_deflate_decompress_ex(decompressor.get(), packed.data() + kWrapperHeader,
                                         packed.size() - kWrapperHeader - kWrapperTrailer,
                                         out.data(), out.size(), &deflate_bytes,
                                         &produced) != LIBDEFLATE_SUCCESS ||
        produced != out.size())
        return false;
    const Sums sums = SumBytes(out, crc != nullptr, /*want_adler=*/true, 0);
    if (sums.adler != ReadBigEndian32(packed.data() + kWrapperHeader + deflate_bytes)) return false;
    if (crc) *crc = sums.crc;
    return true;
}

std::uint32_t BodyCrc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    return SumBytes(bytes, /*want_crc=*/true, /*want_adler=*/false, crc).crc;
}

BodyInflater::BodyInflater(std::span<const std::uint8_t> from_offset10, bool compute_crc)
    : compute_crc_(compute_crc) {
    const BodyHeader header = ReadBodyHeader(from_offset10);
    Open(header);
    span_start_ = header.packed.data();
    zs_.next_in = const_cast<Bytef*>(header.packed.data());
    packed_left_ = header.packed.size();
    Refill(std::numeric_limits<uInt>::max());
}

namespace {

// Packed bytes read from the file at a time.
constexpr std::size_t kFileSlice = std::size_t(256) << 10;
constexpr std::size_t kMagicSize = std::tuple_size_v<ShowMagic>;

}  // namespace

BodyInflater::BodyInflater(const TFileReader& file, bool compute_crc)
    : compute_crc_(compute_crc), file_(&file) {
    // The fields as ReadBodyHeader reads them from the file's bytes, short ones included.
    std::uint8_t fields[8];
    const std::uint64_t after_magic = file.size() > kMagicSize ? file.size() - kMagicSize : 0;
    const std::size_t got = file.ReadUpTo(
        kMagicSize, std::span(fields).first(std::size_t(std::min<std::uint64_t>(8, after_magic))));
    ByteReader reader(std::span<const std::uint8_t>(fields, got));
    BodyHeader header;
    header.stored_crc = reader.ReadU32("BodyCrc");
    header.unpacked_size = reader.ReadI32("UnpackedSize");
    CheckUnpackedSize(header.unpacked_size, after_magic - 8);
    Open(header);
    in_buffer_.resize(kFileSlice);
    file_at_ = kContainerHeaderSize;
    packed_left_ = after_magic - 8;
    zs_.next_in = in_buffer_.data();
}

BodyInflater::BodyInflater(const TFileReader& file, const RestartPoint& point)
    : compute_crc_(false), file_(&file) {
    std::uint8_t fields[8];
    file.ReadAt(kMagicSize, fields, "body header");
    ByteReader reader(fields);
    BodyHeader header;
    header.stored_crc = reader.ReadU32("BodyCrc");
    header.unpacked_size = reader.ReadI32("UnpackedSize");
    Open(header);
    in_buffer_.resize(kFileSlice);
    const std::uint64_t start = kContainerHeaderSize + point.in - (point.bits ? 1 : 0);
    file_at_ = start;
    packed_left_ = file.size() > start ? file.size() - start : 0;
    zs_.next_in = in_buffer_.data();
    if (point.bits) {
        Refill(1);
        if (zs_.avail_in == 0) Damaged("zlib error");
        const int byte = zs_.next_in[0];
        SkipPacked(1);
        inflatePrime(&zs_, point.bits, byte >> (8 - point.bits));
    }
    if (!point.window.empty())
        inflateSetDictionary(&zs_, point.window.data(), uInt(point.window.size()));
    wrapper_header_read_ = true;
    check_trailer_ = false;
    produced_ = point.out;
}

void BodyInflater::Open(const BodyHeader& header) {
    stored_crc_ = header.stored_crc;
    unpacked_size_ = header.unpacked_size;
    // The stream's zlib wrapper is read here and its deflate data inflated raw, so that the
    // Adler-32 is checked by a faster routine than zlib's own: that was a third of the
    // inflate's time. The checks and their texts are zlib's.
    if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) throw OutOfMemoryError();
    zs_.avail_in = 0;
}

BodyInflater::~BodyInflater() {
    inflateEnd(&zs_);
}

std::uint64_t BodyInflater::PackedLeft() const {
    return zs_.avail_in + packed_left_;
}

std::uint64_t BodyInflater::PackedTaken() const {
    if (file_) return file_at_ - kContainerHeaderSize - zs_.avail_in;
    return std::uint64_t(zs_.next_in - span_start_);
}

void BodyInflater::Refill(std::size_t n) {
    if (zs_.avail_in >= n || packed_left_ == 0) return;
    if (!file_) {
        // The span lies in memory whole: only avail_in, which is 32-bit, grows.
        const std::uint64_t slice =
            std::min<std::uint64_t>(packed_left_, std::numeric_limits<uInt>::max() - zs_.avail_in);
        zs_.avail_in += uInt(slice);
        packed_left_ -= slice;
        return;
    }
    std::memmove(in_buffer_.data(), zs_.next_in, zs_.avail_in);
    zs_.next_in = in_buffer_.data();
    const std::size_t room =
        std::size_t(std::min<std::uint64_t>(in_buffer_.size() - zs_.avail_in, packed_left_));
    const std::size_t got =
        file_->ReadUpTo(file_at_, std::span(in_buffer_).subspan(zs_.avail_in, room));
    file_at_ += got;
    zs_.avail_in += uInt(got);
    // A file that shrank since it was opened ends where it ends now, as if read then.
    packed_left_ = got < room ? 0 : packed_left_ - got;
}

void BodyInflater::SkipPacked(std::size_t n) {
    Refill(n);
    zs_.next_in += n;
    zs_.avail_in -= uInt(n);
}

void BodyInflater::NoteRestartPoints(std::uint64_t every, std::vector<RestartPoint>* points) {
    point_every_ = std::max<std::uint64_t>(every, 1);
    points_ = points;
}

void BodyInflater::NotePoint() {
    RestartPoint point;
    point.out = produced_;
    point.in = PackedTaken();
    point.bits = zs_.data_type & 7;
    point.window.resize(std::size_t(1) << MAX_WBITS);
    uInt length = uInt(point.window.size());
    if (inflateGetDictionary(&zs_, point.window.data(), &length) != Z_OK) return;
    point.window.resize(length);
    points_->push_back(std::move(point));
}

void BodyInflater::Damaged(const char* why) const {
    throw CorruptDataError(Msg::DamagedBody, {why, std::to_string(produced_)});
}

bool BodyInflater::ReadWrapperHeader() {
    Refill(6);
    if (PackedLeft() < 2) return false;
    const unsigned cmf = zs_.next_in[0], flg = zs_.next_in[1];
    if ((cmf * 256 + flg) % 31 != 0) Damaged("incorrect header check");
    if ((cmf & 0x0F) != Z_DEFLATED) Damaged("unknown compression method");
    if ((cmf >> 4) + 8 > MAX_WBITS) Damaged("invalid window size");
    if (flg & 0x20) {
        // A preset dictionary, which no show file can supply: zlib asks for it once it has
        // the dictionary's id, without a text of its own.
        if (PackedLeft() < 6) return false;
        Damaged("zlib error");
    }
    SkipPacked(2);
    wrapper_header_read_ = true;
    return true;
}

void BodyInflater::CheckWrapperTrailer() {
    Refill(4);
    if (!check_trailer_ || PackedLeft() < 4) return;  // as zlib: the stream only ends early
    if (ReadBigEndian32(zs_.next_in) != adler_) Damaged("incorrect data check");
}

void BodyInflater::Read(std::span<std::uint8_t> out, const char* what) {
    if (out.size() > left())
        throw TruncatedDataError(std::string(what) + " (body)", std::int64_t(produced_),
                                 std::int64_t(out.size()), std::int64_t(left()));
    std::uint8_t* dst = out.data();
    std::size_t want = out.size();
    while (want > 0) {
        if (stream_ended_)
            throw CorruptDataError(Msg::BodyEndsBefore, {what, std::to_string(produced_)});
        if (!wrapper_header_read_ && !ReadWrapperHeader()) {
            stream_ended_ = true;  // the packed bytes end inside the header
            continue;
        }
        if (zs_.avail_in == 0) Refill(1);
        std::size_t chunk = std::min<std::size_t>(want, std::numeric_limits<uInt>::max());
        zs_.next_out = dst;
        zs_.avail_out = uInt(chunk);
        // Restart points lie on block boundaries, where inflate stops when asked to.
        int rc = inflate(&zs_, points_ ? Z_BLOCK : Z_NO_FLUSH);
        std::size_t got = chunk - zs_.avail_out;
        if (got > 0) {
            if (check_trailer_) adler_ = libdeflate_adler32(adler_, dst, got);
            if (compute_crc_) crc_ = BodyCrc32(std::span(dst, got), crc_);
        }
        dst += got;
        want -= got;
        produced_ += got;
        if (points_ && rc == Z_OK && (zs_.data_type & 128)) {
            if (zs_.data_type & 64)
                // Z_BLOCK stops after the last block short of the stream's end, which
                // Z_NO_FLUSH reaches in the same call: on to it, past the bytes asked for too.
                rc = inflate(&zs_, Z_NO_FLUSH);
            else if (points_->empty() || produced_ - points_->back().out >= point_every_)
                NotePoint();
        }
        if (rc == Z_STREAM_END) {
            stream_ended_ = true;
            CheckWrapperTrailer();
        } else if (rc == Z_BUF_ERROR && got == 0) {
            if (zs_.avail_in == 0 && packed_left_ == 0) stream_ended_ = true;  // truncated
        } else if (rc == Z_MEM_ERROR) {
            throw OutOfMemoryError();
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            Damaged(zs_.msg ? zs_.msg : "zlib error");
        }
    }
}

std::vector<std::uint8_t> BodyInflater::ReadRest(const char* what) {
    std::vector<std::uint8_t> rest(left());
    Read(rest, what);
    return rest;
}

void BodyInflater::Skip(std::uint64_t bytes, const char* what) {
    bytes = std::min(bytes, left());
    std::vector<std::uint8_t> scratch(std::size_t(std::min<std::uint64_t>(bytes, 256 << 10)));
    while (bytes > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(bytes, scratch.size()));
        Read(std::span(scratch).first(n), what);
        bytes -= n;
    }
}

void BodyInflater::Finish() {
    Skip(left(), "the end of the body");
    // What follows the last byte and takes no room to inflate (a block's end, the next one's
    // header, the stream's end and its check) is read as one call over all the packed bytes
    // reads it: a pause at a block boundary or at the end of a piece of the file left it.
    std::uint8_t no_room;
    while (wrapper_header_read_ && !stream_ended_) {
        Refill(1);
        const uInt before = zs_.avail_in;
        zs_.next_out = &no_room;
        zs_.avail_out = 0;
        const int rc = inflate(&zs_, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            stream_ended_ = true;
            CheckWrapperTrailer();
        } else if (rc == Z_MEM_ERROR) {
            throw OutOfMemoryError();
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            Damaged(zs_.msg ? zs_.msg : "zlib error");
        } else if (zs_.avail_in == before || (zs_.avail_in > 0 && rc == Z_BUF_ERROR)) {
            break;  // it needs room, or the packed bytes have ended
        }
    }
}

BackgroundInflate::BackgroundInflate(BodyInflater& body, std::span<std::uint8_t> out,
                                     const char* what, std::size_t slice, std::size_t max_lead)
    : body_(body),
      out_(out),
      what_(what),
      slice_(std::max<std::size_t>(slice, 1)),
      max_lead_(std::max(max_lead, slice_)) {
    try {
        thread_ = std::thread(&BackgroundInflate::Run, this);
    } catch (const std::system_error&) {
        unbounded_ = true;
        Run();  // no thread to be had: inflate here, all at once
    }
}

BackgroundInflate::~BackgroundInflate() {
    {
        std::lock_guard lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
    }
    room_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void BackgroundInflate::Run() {
    const std::uint64_t start = body_.produced();
    try {
        std::size_t ready = 0;
        while (ready < out_.size() && !stop_.load(std::memory_order_relaxed)) {
            if (ready - std::min(ready, consumed_.load(std::memory_order_acquire)) >= max_lead_) {
                std::unique_lock lock(mutex_);
                waiting_for_room_ = true;
                room_.wait(lock, [&] {
                    return unbounded_ || stop_.load(std::memory_order_relaxed) ||
                           waiting_for_ > ready ||
                           ready - std::min(ready, consumed_.load(std::memory_order_acquire)) <
                               max_lead_;
                });
                waiting_for_room_ = false;
                if (stop_.load(std::memory_order_relaxed)) break;
            }
            const std::size_t n = std::min(slice_, out_.size() - ready);
            body_.Read(out_.subspan(ready, n), what_);
            ready += n;
            ready_.store(ready, std::memory_order_release);
            // A wake-up costs both threads a system call: only a reader that waits, and only
            // once what it waits for is there.
            std::lock_guard lock(mutex_);
            if (waiting_for_ != 0 && ready >= waiting_for_) progress_.notify_one();
        }
    } catch (...) {
        // What came out before the damage is there to be read, whatever the slices: a record
        // ahead of the damage reads alike however the body is inflated.
        ready_.store(std::size_t(body_.produced() - start), std::memory_order_release);
        error_ = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    progress_.notify_one();
}

std::span<const std::uint8_t> BackgroundInflate::WaitFor(std::size_t size) {
    std::size_t ready = ready_.load(std::memory_order_acquire);
    if (ready < size) {
        // The reader is the faster of the two: once it has to wait it waits for a batch of
        // slices, and the thread runs on without waking it for each one.
        const std::size_t batch =
            std::max(size, std::min(out_.size(), ready + kSlicesPerWake * slice_));
        std::unique_lock lock(mutex_);
        waiting_for_ = batch;
        if (waiting_for_room_) room_.notify_one();
        progress_.wait(
            lock, [&] { return ready_.load(std::memory_order_acquire) >= waiting_for_ || done_; });
        waiting_for_ = 0;
        ready = ready_.load(std::memory_order_acquire);
    }
    return out_.first(ready);
}

void BackgroundInflate::Consumed(std::size_t position) {
    consumed_.store(position, std::memory_order_release);
    std::lock_guard lock(mutex_);
    if (waiting_for_room_) room_.notify_one();
}

void BackgroundInflate::Finish() {
    {
        std::lock_guard lock(mutex_);
        unbounded_ = true;
    }
    room_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

UnpackedBody UnpackBody(std::span<const std::uint8_t> from_offset10) {
    BodyInflater inflater(from_offset10, /*compute_crc=*/true);
    UnpackedBody body;
    body.bytes = inflater.ReadRest("body");
    body.stored_crc = inflater.stored_crc();
    body.computed_crc = inflater.computed_crc();
    return body;
}

std::vector<std::uint8_t> WriteContainer(const ShowMagic& magic, std::span<const std::uint8_t> body,
                                         int level) {
    if (body.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) throw RangeError();
    uLong bound = compressBound(uLong(body.size()));
    std::vector<std::uint8_t> file(kContainerHeaderSize + bound);
    std::memcpy(file.data(), magic.data(), magic.size());
    uLongf packed = bound;
    if (compress2(file.data() + kContainerHeaderSize, &packed, body.data(), uLong(body.size()),
                  level) != Z_OK)
        throw OutOfMemoryError();
    file.resize(kContainerHeaderSize + packed);
    ByteWriter header;
    header.WriteU32(BodyCrc32(body));
    header.WriteI32(std::int32_t(body.size()));
    std::memcpy(file.data() + magic.size(), header.bytes().data(), 8);
    return file;
}

}  // namespace np
