#pragma once

#include <zlib.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/byte_reader.h"
#include "core/errors.h"
#include "core/file_io.h"

namespace np {

using ShowMagic = std::array<std::uint8_t, 10>;
inline constexpr ShowMagic kGridMagic = {'O', 'R', 'V', 'E', 'P', 1, 0, 0, 0, 0};
inline constexpr ShowMagic kSceneMagic = {'O', 'R', 'V', 'E', 'M', 1, 0, 0, 0, 0};
inline constexpr std::size_t kContainerHeaderSize = 18;  // magic, BodyCrc, UnpackedSize

// True when the file starts with the 10 bytes of the magic.
bool HasMagic(std::span<const std::uint8_t> file, const ShowMagic& magic);

// The fixed start of a body: its stored CRC-32 and size, and the zlib stream after them.
struct BodyHeader {
    std::uint32_t stored_crc = 0;
    std::int32_t unpacked_size = 0;
    std::span<const std::uint8_t> packed;
};
// Refuses an UnpackedSize that is negative or beyond what the packed bytes can inflate to.
BodyHeader ReadBodyHeader(std::span<const std::uint8_t> from_offset10);

// Refuses, from the first bytes of a file and its size, what the readers would refuse once the
// whole file is read: a wrong magic (raises `wrong_magic`) or an UnpackedSize the packed bytes
// cannot hold. Lets a file be turned away before its body is read.
void CheckContainerHead(std::span<const std::uint8_t> head, std::uint64_t file_size,
                        const ShowMagic& magic, const WrongFormatError& wrong_magic);

// Inflates a whole zlib stream into `out` at once, when it holds exactly out.size() bytes, is
// undamaged and its Adler-32 matches; `crc`, when given, then receives the CRC-32 of `out`.
// False otherwise, with `out` and `crc` undefined: the caller then reads the body with
// BodyInflater, which tells what is wrong and where.
bool InflateWholeBody(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out,
                      std::uint32_t* crc = nullptr);

// CRC-32 as stored in BodyCrc.
std::uint32_t BodyCrc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// A place in a body's deflate stream where inflating can start again: `out` bytes of the body
// lie before it, its first bit is in packed byte `in` (counted from the zlib wrapper's first
// byte), `bits` of the byte before that still belong to it, and `window` holds the last 32 KiB
// (or fewer, near the start) of the body before it.
struct RestartPoint {
    std::uint64_t out = 0;
    std::uint64_t in = 0;
    int bits = 0;
    std::vector<std::uint8_t> window;
};

// Inflates the body of a show file, bytes 10.. of the file (BodyCrc, UnpackedSize, zlib stream),
// in one pass into buffers the caller sizes: a reader takes the fixed header first, then the
// cell block straight into its final storage, then the rest. Output past UnpackedSize is never
// produced. The packed bytes, in memory or in a file read a piece at a time, must outlive the
// inflater.
class BodyInflater {
  public:
    // Refuses an UnpackedSize that is negative or beyond what the packed bytes can inflate to.
    explicit BodyInflater(std::span<const std::uint8_t> from_offset10, bool compute_crc = false);
    // The same over bytes 10.. of an open file, which is read a piece at a time: the packed
    // bytes are never all in memory. Raises as the one over the file's bytes would.
    explicit BodyInflater(const TFileReader& file, bool compute_crc = false);
    // Resumes inflating at `point`, recorded over the same file: the wrapper was checked then,
    // so neither it nor the Adler-32 at the end is checked again.
    BodyInflater(const TFileReader& file, const RestartPoint& point);
    ~BodyInflater();
    BodyInflater(const BodyInflater&) = delete;
    BodyInflater& operator=(const BodyInflater&) = delete;

    std::uint32_t stored_crc() const { return stored_crc_; }
    std::int32_t unpacked_size() const { return unpacked_size_; }
    std::uint64_t produced() const { return produced_; }
    std::uint64_t left() const { return std::uint64_t(unpacked_size_) - produced_; }

    // Fills out completely with the next bytes of the body, or raises an error naming `what`
    // when the body (UnpackedSize) or the zlib stream ends first or the stream is damaged.
    void Read(std::span<std::uint8_t> out, const char* what);
    // The rest of the body up to UnpackedSize.
    std::vector<std::uint8_t> ReadRest(const char* what);
    // Inflates and drops the next `bytes` bytes (at most what is left) through a small buffer.
    void Skip(std::uint64_t bytes, const char* what);
    // Inflates and drops the rest of the body: a stream that ends before UnpackedSize is an
    // error even where the reader needs none of the remaining bytes.
    void Finish();

    // CRC-32 of everything produced so far (only when constructed with compute_crc).
    std::uint32_t computed_crc() const { return crc_; }

    // From now on, notes a restart point into `points` at the first block boundary after
    // every `every` bytes of output (the first one at the first boundary).
    void NoteRestartPoints(std::uint64_t every, std::vector<RestartPoint>* points);

  private:
    void Open(const BodyHeader& header);
    std::uint64_t PackedLeft() const;
    // At least `n` packed bytes at next_in, or all there are when fewer are left.
    void Refill(std::size_t n);
    void SkipPacked(std::size_t n);
    // Packed bytes before next_in.
    std::uint64_t PackedTaken() const;
    void NotePoint();
    [[noreturn]] void Damaged(const char* why) const;
    // The two header bytes of the zlib wrapper; false when the packed bytes end first.
    bool ReadWrapperHeader();
    // The Adler-32 after the deflate data, when the packed bytes hold it.
    void CheckWrapperTrailer();

    z_stream zs_{};
    bool wrapper_header_read_ = false;
    bool check_trailer_ = true;  // not where inflating resumed: the Adler-32 is not of all
    std::uint32_t adler_ = 1;    // of everything inflated
    bool compute_crc_;
    std::uint32_t stored_crc_ = 0;
    std::int32_t unpacked_size_ = 0;
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
    bool stream_ended_ = false;
    // Packed bytes not yet at next_in: of the span after avail_in, or of the file after
    // file_at_.
    std::uint64_t packed_left_ = 0;
    const TFileReader* file_ = nullptr;
    std::uint64_t file_at_ = 0;
    std::vector<std::uint8_t> in_buffer_;
    const std::uint8_t* span_start_ = nullptr;  // the first packed byte, in memory
    std::vector<RestartPoint>* points_ = nullptr;
    std::uint64_t point_every_ = 0;
};

// Inflates the rest of a body on a second thread, a slice at a time, into `out` (exactly the
// bytes the body has left), while the caller reads what is there through ByteReader(*this):
// records are parsed while the end of a large file is still being inflated. The inflater is
// the second thread's until Finish. With a `max_lead`, the thread stays that many bytes ahead
// of what the caller says it has consumed (more when the caller waits for more), so that the
// consumed part of `out` can be given back while the rest is read. A damaged stream reads as
// its end, every byte inflated before the damage included; Finish raises the damage.
class BackgroundInflate final : public ByteSource {
  public:
    BackgroundInflate(BodyInflater& body, std::span<std::uint8_t> out, const char* what,
                      std::size_t slice, std::size_t max_lead = SIZE_MAX);
    // Stops the thread where it is and waits for it; an error Finish did not report is
    // dropped. What is not inflated by then never is: a reader that gave up on the records
    // takes no more time or memory for the rest.
    ~BackgroundInflate();
    BackgroundInflate(const BackgroundInflate&) = delete;
    BackgroundInflate& operator=(const BackgroundInflate&) = delete;

    std::span<const std::uint8_t> WaitFor(std::size_t size) override;
    // The caller needs no byte before `position` again.
    void Consumed(std::size_t position);
    // Waits until the whole rest is inflated, the lead no longer bounded; raises what
    // BodyInflater::Read would have raised had it been asked for the rest at once.
    void Finish();

  private:
    void Run();

    BodyInflater& body_;
    std::span<std::uint8_t> out_;
    const char* what_;
    std::size_t slice_;
    std::atomic<std::size_t> ready_{0};  // bytes of out_ inflated; written by the thread only
    static constexpr std::size_t kSlicesPerWake = 8;
    std::mutex mutex_;
    std::condition_variable progress_;
    std::size_t waiting_for_ = 0;  // guarded by mutex_: what a waiting reader needs, or 0
    bool done_ = false;            // guarded by mutex_
    std::size_t max_lead_;
    std::atomic<std::size_t> consumed_{0};
    bool unbounded_ = false;         // guarded by mutex_: Finish lifted the lead
    std::atomic<bool> stop_{false};  // the destructor ends the thread at its next slice
    bool waiting_for_room_ = false;  // guarded by mutex_: the thread is ahead by max_lead_
    std::condition_variable room_;
    std::exception_ptr error_;  // set by the thread before done_
    std::thread thread_;
};

// The whole body at once (the reader-neutral form used by tools and tests).
struct UnpackedBody {
    std::vector<std::uint8_t> bytes;
    std::uint32_t stored_crc = 0;
    std::uint32_t computed_crc = 0;
    bool crc_matches() const { return stored_crc == computed_crc; }
};
UnpackedBody UnpackBody(std::span<const std::uint8_t> from_offset10);

// Inflated bytes are at most about 1032 times the deflate bytes; anything claiming more is
// refused before a buffer is made for it.
std::uint64_t MaxInflatedSize(std::uint64_t packed_bytes);

// Writes a whole show file: magic, CRC-32 of the body, its size and the zlib stream.
std::vector<std::uint8_t> WriteContainer(const ShowMagic& magic, std::span<const std::uint8_t> body,
                                         int level = Z_DEFAULT_COMPRESSION);

}  // namespace np
