/*
 * Inflates frames of a grid body from its file through two separate inflaters. The scan runs front
 * to back, publishing restart points and then the count of whole frames passed; the cursor serves
 * reads below that count, jumping to a restart point where that saves inflating. Frames read
 * through the cursor, or passed by a scan that ReadFrame makes, go into a small ring that is
 * searched first. The atomic count and points_mutex_ let readers work beside Scan, while
 * read_mutex_ serialises the readers themselves. TGridScan drives Scan from a worker thread.
 */
#include "show/grid_stream.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "core/errors.h"

namespace np {

namespace {

// Frames kept after they were read: about this many bytes of them, and 2 to 64 frames.
constexpr std::uint64_t kKeptBytes = std::uint64_t(8) << 20;

}  // namespace

TGridStream::TGridStream(const std::string& file_name, ReadOptions options,
                         std::uint64_t restart_every)
    : file_(file_name, Msg::FileKindShow), options_(options), restart_every_(restart_every) {
    file_.CheckHead(kContainerHeaderSize, CheckGridFileHead);
    BodyInflater body(file_);
    header_ = ReadGridHeader(body);
    const std::uint64_t frame_bytes = header_.frame_bytes();
    // Frames of 1 MiB give 8 slots, 5 MiB gives 1 raised to 2, and 100 KiB gives 81 cut to 64.
    // Empty frames get no slots, so NextKept must not be reached for them; ReadFrame returns
    // before that.
    const std::uint64_t keep =
        frame_bytes == 0 ? 0 : std::clamp<std::uint64_t>(kKeptBytes / frame_bytes, 2, 64);
    kept_.resize(std::size_t(keep));
}

TGridStream::~TGridStream() = default;

void TGridStream::StartScan() {
    // An inflater left by a stopped scan is kept, so the next call resumes at scan_done_ instead
    // of reading the header again.
    if (scan_body_) return;
    scan_body_ = std::make_unique<BodyInflater>(file_, options_.verify_crc);
    scan_body_->NoteRestartPoints(restart_every_, &scan_points_);
    std::uint8_t header_bytes[kGridHeaderSize];
    scan_body_->Read(header_bytes, "grid header");
}

void TGridStream::ScanCells(std::span<std::uint8_t> into) {
    // In pieces, as the whole read takes the cells: the same errors at the same places.
    scan_body_->Read(into, "grid cells");
    scan_done_ += into.size();
    // Points go out before the count below, so a reader that sees a frame as scanned also finds
    // the points leading to it.
    if (!scan_points_.empty()) {
        std::lock_guard lock(points_mutex_);
        std::move(scan_points_.begin(), scan_points_.end(), std::back_inserter(points_));
        scan_points_.clear();
    }
    // Rounds down: with 3000-byte frames and 7000 bytes passed, 2 frames are readable and the
    // third waits for its last byte.
    scanned_.store(std::int32_t(scan_done_ / header_.frame_bytes()), std::memory_order_release);
}

void TGridStream::FinishScanBody() {
    scan_body_->Finish();
    check_.stored_crc = scan_body_->stored_crc();
    if (options_.verify_crc) check_.computed_crc = scan_body_->computed_crc();
    // Also covers frames without cells, for which ScanCells never runs and the count would stay 0.
    scanned_.store(header_.frames, std::memory_order_release);
    scan_body_.reset();
    scan_finished_ = true;
}

bool TGridStream::Scan(std::size_t slice, const std::function<bool(std::int32_t)>& go_on) {
    if (scan_finished_) return true;
    StartScan();
    // At least one byte per slice, as a slice of 0 would never advance the loop.
    std::vector<std::uint8_t> scratch(std::size_t(
        std::min<std::uint64_t>(std::max<std::size_t>(slice, 1), header_.cell_bytes - scan_done_)));
    while (scan_done_ < header_.cell_bytes) {
        const std::size_t n =
            std::size_t(std::min<std::uint64_t>(scratch.size(), header_.cell_bytes - scan_done_));
        ScanCells(std::span(scratch).first(n));
        // Stopping after the last slice still leaves the end of the body unread; the next call
        // skips the loop and finishes it.
        if (go_on && !go_on(ScannedFrames())) return false;
    }
    FinishScanBody();
    return true;
}

void TGridStream::FinishScan() {
    std::lock_guard lock(read_mutex_);
    if (scan_error_) std::rethrow_exception(scan_error_);
    try {
        Scan();
    } catch (...) {
        scan_error_ = std::current_exception();
        throw;
    }
}

bool TGridStream::ScanFailed() const {
    std::lock_guard lock(read_mutex_);
    return scan_error_ != nullptr;
}

TGridStream::Kept& TGridStream::NextKept() {
    Kept& slot = kept_[next_kept_];
    next_kept_ = (next_kept_ + 1) % kept_.size();
    // Unmarked before it is refilled, so a read that throws halfway leaves no slot claiming to
    // hold a frame.
    slot.frame = -1;
    return slot;
}

void TGridStream::ScanThrough(std::int32_t frame) {
    // A scan that failed stays where it failed: every later frame raises the same.
    if (scan_error_) std::rethrow_exception(scan_error_);
    try {
        ScanFramesThrough(frame);
    } catch (...) {
        scan_error_ = std::current_exception();
        throw;
    }
}

void TGridStream::ScanFramesThrough(std::int32_t frame) {
    StartScan();
    const std::uint64_t frame_bytes = header_.frame_bytes();
    // With 3000-byte frames and 7000 bytes passed, into is 1000 and the other 2000 complete frame
    // 2. It cannot be kept, because its first part went to Scan's scratch buffer.
    if (const std::uint64_t into = scan_done_ % frame_bytes) {
        // A Scan stopped inside a frame: that frame is read through the cursor.
        std::vector<std::uint8_t> rest(std::size_t(frame_bytes - into));
        ScanCells(rest);
    }
    // Each turn passes one whole frame, so the count rises by one and ends at frame + 1. On a long
    // run the ring keeps just the latest frames.
    while (ScannedFrames() <= frame) {
        const std::int32_t next = ScannedFrames();
        Kept& slot = NextKept();
        slot.cells.resize(std::size_t(header_.rows) * std::size_t(header_.cols));
        ScanCells({reinterpret_cast<std::uint8_t*>(slot.cells.data()), std::size_t(frame_bytes)});
        slot.frame = next;
    }
}

void TGridStream::MoveCursorTo(std::uint64_t offset) {
    const bool cursor_before = cursor_ && cursor_->produced() <= offset;
    // Offsets here count from the start of the unpacked body, header included. A cursor already
    // past the offset cannot go back; one far behind it may gain from a restart point.
    if (!cursor_before || offset - cursor_->produced() > restart_every_) {
        std::lock_guard lock(points_mutex_);
        const auto after =
            std::upper_bound(points_.begin(), points_.end(), offset,
                             [](std::uint64_t at, const RestartPoint& p) { return at < p.out; });
        if (after != points_.begin()) {
            const RestartPoint& point = *std::prev(after);
            // With points at 2, 4 and 6 MiB and offset 5 MiB, a cursor at 1 MiB is replaced by one
            // at 4 MiB, but a cursor at 2.5 MiB with a single point at 2 MiB carries on.
            if (!cursor_before || point.out > cursor_->produced())
                cursor_ = std::make_unique<BodyInflater>(file_, point);
        } else if (!cursor_before) {
            cursor_ = std::make_unique<BodyInflater>(file_);
        }
    }
    cursor_->Skip(offset - cursor_->produced(), "grid cells");
}

void TGridStream::ReadFrame(std::int32_t frame, std::span<TColor> out) {
    const std::uint64_t frame_bytes = header_.frame_bytes();
    const std::int32_t readable = scan_as_read_ ? header_.frames : ScannedFrames();
    if (frame < 0 || frame >= readable || out.size_bytes() != frame_bytes)
        throw RangeError("grid frame", frame);
    if (frame_bytes == 0) return;
    std::lock_guard lock(read_mutex_);
    // Tested again under the lock, since another reader may have scanned past this frame
    // meanwhile. Without ScanAsRead this is never true: the count only grows.
    if (frame >= ScannedFrames()) ScanThrough(frame);
    CopyFrame(frame, out);
}

void TGridStream::CopyFrame(std::int32_t frame, std::span<TColor> out) {
    for (const Kept& k : kept_)
        if (k.frame == frame) {
            std::copy(k.cells.begin(), k.cells.end(), out.begin());
            return;
        }
    Kept& slot = NextKept();
    // Inflated into the slot first, so a failed read leaves out untouched.
    slot.cells.resize(out.size());
    try {
        MoveCursorTo(kGridHeaderSize + std::uint64_t(frame) * header_.frame_bytes());
        cursor_->Read({reinterpret_cast<std::uint8_t*>(slot.cells.data()), out.size_bytes()},
                      "grid cells");
    } catch (...) {
        cursor_.reset();  // wherever it stopped, it is of no use
        throw;
    }
    slot.frame = frame;
    std::copy(slot.cells.begin(), slot.cells.end(), out.begin());
}

TGridScan::TGridScan(TGridStream& stream, std::size_t slice,
                     std::function<void(std::int32_t, const std::atomic<bool>&)> after_slice)
    : stream_(stream),
      slice_(std::max<std::size_t>(slice, 1)),
      after_slice_(std::move(after_slice)) {
    // Started in the body, once the members Run uses are initialised.
    try {
        worker_ = std::thread(&TGridScan::Run, this);
    } catch (const std::system_error&) {
        // The constructor then returns with the scan finished, and worker_ stays unjoinable, which
        // Cancel allows for.
        Run();  // no thread to be had: the rest is read here
    }
}

TGridScan::~TGridScan() {
    Cancel();
}

void TGridScan::Run() {
    std::exception_ptr error;
    try {
        stream_.Scan(slice_, [&](std::int32_t scanned) {
            if (after_slice_) after_slice_(scanned, cancel_);
            return !cancel_.load(std::memory_order_relaxed);
        });
    } catch (...) {
        // An exception leaving the thread function would terminate the program, so it is held for
        // Error.
        error = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        error_ = error;
        // Set under the mutex so that Wait cannot test the flag, miss the notification and then
        // sleep for good.
        finished_.store(true, std::memory_order_release);
    }
    finished_signal_.notify_all();
}

void TGridScan::Wait() {
    std::unique_lock lock(mutex_);
    finished_signal_.wait(lock, [&] { return finished_.load(std::memory_order_relaxed); });
}

std::exception_ptr TGridScan::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void TGridScan::Cancel() {
    // Seen after the current slice, so the join may last that long. A second call finds nothing to
    // join.
    cancel_.store(true, std::memory_order_relaxed);
    if (worker_.joinable()) worker_.join();
}

}  // namespace np
