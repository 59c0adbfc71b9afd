/*
 * Writes an AVI file with one video stream, front to back, through one large buffer. The calls go
 * Create, CreateStream, SetFormat, then the frames in order, then Release, which adds the index,
 * rewrites the header with the final counts and gives the file its name. A frame comes whole
 * through WriteSample or in pieces through BeginSample, SampleSpace, CommitSampleBytes and
 * EndSample. Between frames end_, the logical end of the file, equals on_disk_ plus the used_
 * bytes still buffered. A failed sequential write is kept in sticky_error_ and stops further
 * frames, while Release still saves those that reached the file whole.
 */
#include "export/riff_avi.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/byte_writer.h"
#include "core/errors.h"
#include "core/replacing_file.h"

namespace np {
namespace {

// Large writes keep the page-cache work per byte low; rows are converted straight into it.
constexpr std::size_t kBufferBytes = 1024 << 10;
// Well below kBufferBytes, so that the whole header fits the empty buffer when SetFormat copies it
// there.
constexpr std::size_t kMaxFormatBytes = 64 << 10;
// Written bytes are handed to the disk in steps of this size while the file grows, so that the
// sync that completes the file finds little left to do and the export is as fast as the disk.
constexpr std::uint64_t kWritebackStep = 8 << 20;
constexpr std::uint32_t kChunkVideo = FourCC("00db");
// Both sizes must match what HeaderBytes writes after the chunk's tag and size: here ten 32-bit
// fields and 16 reserved bytes, 40 + 16 = 56.
constexpr std::uint32_t kMainHeaderSize = 56;
constexpr std::uint32_t kStreamHeaderSize = 56;

// RIFF chunks start at even offsets: 5 bytes take 6, 4 stay 4. The size stored in the chunk
// remains the unpadded one.
std::uint32_t Padded(std::uint64_t n) {
    return std::uint32_t(n + (n & 1));
}

std::uint32_t Clamp32(std::uint64_t v) {
    return std::uint32_t(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

bool FitsShort(std::int32_t v) {
    return v >= std::numeric_limits<std::int16_t>::min() &&
           v <= std::numeric_limits<std::int16_t>::max();
}

// Bytes before the first 'movi' chunk for a stream format of `format_size` bytes.
std::uint64_t HeaderSizeFor(std::uint32_t format_size) {
    // In order: the RIFF header, the hdrl list, avih, the strl list, strh, strf and the head of
    // the movi list. A 40-byte format gives 224. This sum must change together with HeaderBytes,
    // since frame offsets are counted from it.
    return 12 + 8 + 4 + (8 + kMainHeaderSize) + 12 + (8 + kStreamHeaderSize) + 8 +
           Padded(format_size) + 12;
}

}  // namespace

// A file still open is completed here, not discarded; call Abandon first to drop it.
RiffAviFile::~RiffAviFile() {
    if (is_open()) Release();
}

void RiffAviFile::Abandon() noexcept {
    out_.reset();  // discards the unnamed file
    fd_ = -1;
    used_ = 0;
}

// Returns the code it was given, so that a caller can record an error and return it in one
// statement.
int RiffAviFile::Fail(int code, const std::string& text) {
    error_text_ = text;
    error_code_ = code;
    return code;
}

int RiffAviFile::FailErrno(const char* action) {
    // Read before the strings are built, which could change errno. A zero becomes EIO, because
    // zero means success to the callers.
    const int err = errno ? errno : EIO;
    return Fail(err, std::string(action) + " '" + path_ + "': " + std::strerror(err));
}

std::uint64_t RiffAviFile::FileSizeFor(std::uint32_t format_size, std::uint32_t sample_size,
                                       std::uint64_t samples) {
    // Ten samples of 100 bytes with a 40-byte format make 224 + 10 × 108 + 8 + 160 = 1472 bytes;
    // the last two terms are the index header and its 16-byte entries.
    return HeaderSizeFor(format_size) + samples * (8 + std::uint64_t(Padded(sample_size))) + 8 +
           16 * samples;
}

int RiffAviFile::Create(const std::string& path) {
    if (is_open()) return Fail(EBUSY, "an AVI file is already open");
    path_ = path;
    try {
        out_ = std::make_unique<TReplacingFile>(path);
    } catch (const FileError& e) {
        return Fail(e.code() ? e.code() : EIO, e.what());
    }
    // The state is reset only once the new file exists, so a failed open keeps its error text. The
    // buffer is kept for the next file.
    fd_ = out_->fd();
    has_stream_ = has_format_ = false;
    format_.clear();
    index_.clear();
    if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(kBufferBytes);
    used_ = 0;
    pending_ = false;
    header_size_ = end_ = on_disk_ = written_back_ = 0;
    sticky_error_ = 0;
    error_text_.clear();
    error_code_ = 0;
    return 0;
}

int RiffAviFile::CreateStream(const AviStreamInfo& info) {
    if (!is_open()) return Fail(EBADF, "no AVI file is open");
    if (has_stream_) return Fail(EINVAL, "the file already has its video stream");
    // HeaderBytes divides by both values.
    if (info.dwScale == 0 || info.dwRate == 0)
        return Fail(EINVAL, "the frame rate must be positive");
    // The stream header stores the rectangle as 16-bit numbers. An empty rectangle passes; an
    // inverted one does not.
    if (!FitsShort(info.left) || !FitsShort(info.top) || !FitsShort(info.right) ||
        !FitsShort(info.bottom) || info.right < info.left || info.bottom < info.top)
        return Fail(EINVAL, "the frame rectangle does not fit a stream header");
    info_ = info;
    has_stream_ = true;
    return 0;
}

int RiffAviFile::SetFormat(std::int32_t position, std::span<const std::uint8_t> format) {
    if (!has_stream_) return Fail(EINVAL, "no stream to set the format of");
    // The format's length fixes where the first frame starts, so it cannot change once the header
    // is laid out.
    if (has_format_) return Fail(EINVAL, "the stream format is already set");
    if (position != 0) return Fail(EINVAL, "a format change within the stream");
    if (format.size() < 40 || format.size() > kMaxFormatBytes)
        return Fail(EINVAL, "not a bitmap format block");
    format_.assign(format.begin(), format.end());
    has_format_ = true;
    header_size_ = HeaderSizeFor(std::uint32_t(format_.size()));
    // The header goes first with provisional counts; Release writes it again completed.
    const std::vector<std::uint8_t> header = HeaderBytes(true);
    std::memcpy(buffer_.get(), header.data(), header.size());
    used_ = header.size();
    end_ = header_size_;
    return 0;
}

std::vector<std::uint8_t> RiffAviFile::HeaderBytes(bool has_index) const {
    const auto frames = std::uint32_t(index_.size());
    // SetFormat calls this while end_ is still 0; the movi list then counts as empty rather than
    // negative.
    const std::uint64_t movi_end = end_ > header_size_ ? end_ : header_size_;
    const std::uint64_t file_size = movi_end + (has_index ? 8 + 16 * std::uint64_t(frames) : 0);
    const auto width = std::uint32_t(info_.right - info_.left);
    const auto height = std::uint32_t(info_.bottom - info_.top);
    const std::uint32_t format_size = std::uint32_t(format_.size());

    ByteWriter w;
    w.WriteU32(FourCC("RIFF"));
    // RIFF sizes leave out the chunk's own tag and size field, hence the 8.
    w.WriteU32(Clamp32(file_size - 8));
    w.WriteU32(FourCC("AVI "));
    w.WriteU32(FourCC("LIST"));
    w.WriteU32(std::uint32_t(4 + (8 + kMainHeaderSize) + 12 + (8 + kStreamHeaderSize) + 8 +
                             Padded(format_size)));
    w.WriteU32(FourCC("hdrl"));

    w.WriteU32(FourCC("avih"));
    w.WriteU32(kMainHeaderSize);
    // Microseconds per frame: scale 1 and rate 25 give 40000.
    w.WriteU32(Clamp32(std::uint64_t(info_.dwScale) * 1000000 / info_.dwRate));
    // Bytes per second, rounded up: 1000-byte frames at 30000/1001 a second give 29971.
    w.WriteU32(
        Clamp32((std::uint64_t(info_.dwSuggestedBufferSize) * info_.dwRate + info_.dwScale - 1) /
                info_.dwScale));
    w.WriteU32(0);  // dwPaddingGranularity
    w.WriteU32(has_index ? kAviHasIndex : 0);
    w.WriteU32(frames);  // dwTotalFrames
    w.WriteU32(0);       // dwInitialFrames
    w.WriteU32(1);       // dwStreams
    w.WriteU32(info_.dwSuggestedBufferSize);
    w.WriteU32(width);
    w.WriteU32(height);
    w.WriteZeros(16);  // dwReserved

    w.WriteU32(FourCC("LIST"));
    w.WriteU32(std::uint32_t(4 + (8 + kStreamHeaderSize) + 8 + Padded(format_size)));
    w.WriteU32(FourCC("strl"));
    w.WriteU32(FourCC("strh"));
    w.WriteU32(kStreamHeaderSize);
    w.WriteU32(info_.fccType);
    w.WriteU32(info_.fccHandler);
    w.WriteU32(info_.dwFlags);
    w.WriteU16(0);  // wPriority
    w.WriteU16(0);  // wLanguage
    w.WriteU32(0);  // dwInitialFrames
    w.WriteU32(info_.dwScale);
    w.WriteU32(info_.dwRate);
    w.WriteU32(0);       // dwStart
    w.WriteU32(frames);  // dwLength
    w.WriteU32(info_.dwSuggestedBufferSize);
    w.WriteU32(0);  // dwQuality
    w.WriteU32(0);  // dwSampleSize
    w.WriteI16(std::int16_t(info_.left));
    w.WriteI16(std::int16_t(info_.top));
    w.WriteI16(std::int16_t(info_.right));
    w.WriteI16(std::int16_t(info_.bottom));
    w.WriteU32(FourCC("strf"));
    w.WriteU32(format_size);
    w.WriteBytes(format_);
    if (format_size & 1) w.WriteU8(0);

    w.WriteU32(FourCC("LIST"));
    w.WriteU32(Clamp32(movi_end - MoviStart()));
    w.WriteU32(FourCC("movi"));
    return w.Take();
}

// Opens a frame's chunk by buffering its 8-byte header. The size is fixed here, and EndSample
// refuses the frame until exactly that many bytes were committed.
int RiffAviFile::BeginSample(std::int32_t position, std::uint64_t size, std::uint32_t flags) {
    if (!is_open()) return Fail(EBADF, "no AVI file is open");
    if (sticky_error_) return sticky_error_;
    if (!has_format_) return Fail(EINVAL, "the stream has no format yet");
    if (pending_) return Fail(EINVAL, "the previous frame is not complete");
    if (position != samples())
        return Fail(EINVAL, "frame position " + std::to_string(position) +
                                " out of order (next is " + std::to_string(samples()) + ")");
    // The limit test also counts the index with this frame's entry, so an accepted frame leaves
    // room under the limit for the index. The size is tested first, since the sum could wrap for a
    // huge one.
    const std::uint64_t chunk = 8 + size + (size & 1);
    if (size > std::numeric_limits<std::uint32_t>::max() ||
        end_ + chunk + 8 + 16 * (index_.size() + 1) > kAviMaxFileSize)
        return Fail(EFBIG, "the AVI file would pass the 2 GB limit of RIFF AVI 1.0");
    if (kBufferBytes - used_ < 8)
        if (int err = Flush()) return err;
    std::memcpy(buffer_.get() + used_, &kChunkVideo, 4);
    for (int i = 0; i < 4; ++i) buffer_[used_ + 4 + i] = std::uint8_t(size >> (8 * i));
    used_ += 8;
    pending_ = true;
    // The offset is that of the chunk's header, not of its data; the entry joins the index only in
    // EndSample.
    pending_entry_ = {end_, std::uint32_t(size), flags};
    sample_left_ = size;
    return 0;
}

// Returns room inside the buffer for the next bytes of the frame, often more than asked for. The
// span holds only until the next call that may flush, and its bytes count once CommitSampleBytes
// is called. An empty span means an error, or that nothing is left when at_least is 0.
std::span<std::uint8_t> RiffAviFile::SampleSpace(std::size_t at_least) {
    if (!pending_ || sticky_error_) return {};
    if (at_least > kBufferBytes || at_least > sample_left_) {
        Fail(EINVAL, "more frame bytes than the frame holds");
        return {};
    }
    if (kBufferBytes - used_ < at_least && Flush() != 0) return {};
    const std::size_t room = std::min<std::uint64_t>(kBufferBytes - used_, sample_left_);
    return {buffer_.get() + used_, room};
}

void RiffAviFile::CommitSampleBytes(std::size_t n) {
    // Clamped so that a count too large runs past neither the frame nor the buffer.
    n = std::min<std::uint64_t>({n, sample_left_, kBufferBytes - used_});
    used_ += n;
    sample_left_ -= n;
}

int RiffAviFile::EndSample() {
    if (!pending_) return Fail(EINVAL, "no frame is being written");
    if (sticky_error_) return sticky_error_;
    if (sample_left_ != 0) return Fail(EINVAL, "the frame is incomplete");
    // A 5-byte frame gets one zero byte here, and end_ moves on by 8 + 6 = 14.
    if (pending_entry_.size & 1) {
        if (used_ == kBufferBytes)
            if (int err = Flush()) return err;
        buffer_[used_++] = 0;
    }
    pending_ = false;
    index_.push_back(pending_entry_);
    end_ += 8 + Padded(pending_entry_.size);
    return 0;
}

int RiffAviFile::WriteSample(std::int32_t position, std::span<const std::uint8_t> data,
                             std::uint32_t flags) {
    if (int err = BeginSample(position, data.size(), flags)) return err;
    // From 64 KiB up a frame skips the buffer. Its size must be even, as EndSample would otherwise
    // put a pad byte into the buffer.
    if (data.size() >= kBufferBytes / 16 && data.size() % 2 == 0) {
        // A large frame goes to the file from where it is, after what the buffer holds.
        iovec parts[2] = {{buffer_.get(), used_},
                          {const_cast<std::uint8_t*>(data.data()), data.size()}};
        // The buffer ends with this frame's chunk header, so writing it first keeps the file in
        // order. After a failure used_ is left as it was, but the sticky error keeps the buffer
        // from being written again.
        if (int err = WriteParts(parts, 2)) return err;
        used_ = 0;
        sample_left_ = 0;
        return EndSample();
    }
    while (!data.empty()) {
        const std::span<std::uint8_t> room = SampleSpace(1);
        if (room.empty()) return sticky_error_ ? sticky_error_ : EINVAL;
        const std::size_t n = std::min(room.size(), data.size());
        std::memcpy(room.data(), data.data(), n);
        CommitSampleBytes(n);
        data = data.subspan(n);
    }
    return EndSample();
}

// Writes all the parts at the file's current position, changing the array as it goes. on_disk_
// grows with each partial write, so it stays exact after a failure.
int RiffAviFile::WriteParts(iovec* parts, int count) {
    int first = 0;
    while (first < count && parts[first].iov_len == 0) ++first;
    while (first < count) {
        const ssize_t n = ::writev(fd_, parts + first, count - first);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            sticky_error_ = FailErrno("cannot write");
            return sticky_error_;
        }
        on_disk_ += std::uint64_t(n);
        StartWriteback();
        // Finished parts are passed over and the next is shortened. With parts of 100 and 1000
        // bytes and 300 written, the second goes on at byte 200 with 800 left.
        std::size_t done = std::size_t(n);
        while (first < count && done >= parts[first].iov_len) done -= parts[first++].iov_len;
        if (first < count) {
            parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    return 0;
}

void RiffAviFile::StartWriteback() {
    if (on_disk_ - written_back_ < kWritebackStep) return;
#ifdef SYNC_FILE_RANGE_WRITE
    // Only starts the writing; a file system without it still syncs everything on Release.
    (void)::sync_file_range(fd_, off_t(written_back_), off_t(on_disk_ - written_back_),
                            SYNC_FILE_RANGE_WRITE);
#endif
    written_back_ = on_disk_;
}

int RiffAviFile::Flush() {
    iovec part = {buffer_.get(), used_};
    const std::uint64_t before = on_disk_;
    const int err = WriteParts(&part, 1);
    // What reached the file leaves the buffer, also after a failure.
    const std::size_t written = std::size_t(on_disk_ - before);
    // After a success nothing is left to move; after a failure the unwritten bytes go to the
    // front.
    std::memmove(buffer_.get(), buffer_.get() + written, used_ - written);
    used_ -= written;
    return err;
}

// Writes at a fixed offset without moving the position WriteParts goes on from, and without
// counting in on_disk_. A failure here does not become sticky.
int RiffAviFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return FailErrno("cannot write");
        }
        done += std::size_t(n);
    }
    return 0;
}

int RiffAviFile::Release() {
    if (!is_open()) return 0;
    int result = 0;
    if (!has_format_) {
        // Nothing playable was written: leave no half file behind.
        out_.reset();
        fd_ = -1;
        return 0;
    }
    // After an earlier failure the buffer is not tried again. The text is saved because the steps
    // below may replace it.
    const int write_error = sticky_error_ ? sticky_error_ : Flush();
    const std::string write_text = error_text_;
    if (write_error) {
        // Keep the samples that reached the file whole; the rest of the file is cut off.
        while (!index_.empty() && index_.back().offset + 8 + Padded(index_.back().size) > on_disk_)
            index_.pop_back();
        // With a 224-byte header, 1000-byte frames and 2000 bytes on disk, the chunks end at 1232
        // and 2240: the second is dropped and end_ becomes 1232.
        end_ =
            index_.empty() ? header_size_ : index_.back().offset + 8 + Padded(index_.back().size);
        if (on_disk_ < header_size_) end_ = header_size_;  // the header is written again below
    }
    // The index, then the header with the final sizes; without room for the index the file
    // still plays, its header saying it has none.
    ByteWriter idx;
    idx.WriteU32(FourCC("idx1"));
    idx.WriteU32(std::uint32_t(16 * index_.size()));
    const std::uint64_t movi_data = MoviStart();
    for (const IndexEntry& e : index_) {
        idx.WriteU32(kChunkVideo);
        idx.WriteU32(e.flags);
        // Index offsets count from the movi list, not from the start of the file.
        idx.WriteU32(std::uint32_t(e.offset - movi_data));
        idx.WriteU32(e.size);
    }
    // The cut comes first: it removes the bytes of a frame begun but not ended, which end_ does
    // not count.
    bool has_index = ::ftruncate(fd_, off_t(end_)) == 0 && WriteAt(end_, idx.bytes()) == 0;
    // Removes whatever part of the index was written.
    if (!has_index && ::ftruncate(fd_, off_t(end_)) != 0 && !result)
        result = FailErrno("cannot cut");
    // Written last, when the frame count and the fate of the index are known. It has the same
    // length as the provisional header and so replaces it exactly.
    const int header_error = WriteAt(0, HeaderBytes(has_index));
    if (header_error && !result) result = header_error;
    // Only a file with its header and at least one frame takes the target's name; anything
    // less (a full disk from the start) leaves the target as it was.
    if (!header_error && !index_.empty()) {
        try {
            out_->Commit();
        } catch (const FileError& e) {
            if (!result) result = Fail(e.code() ? e.code() : EIO, e.what());
        }
    }
    out_.reset();
    fd_ = -1;
    // The first write failure is the one reported, even when the shortened file was committed.
    if (write_error) {
        error_text_ = write_text;
        error_code_ = write_error;
        return write_error;
    }
    return result;
}

}  // namespace np
