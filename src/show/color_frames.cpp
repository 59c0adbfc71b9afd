#include "show/color_frames.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/errors.h"

namespace np {
namespace {

// Stores of many megabytes are backed by huge pages where the system offers them: a 100 MB
// show is then filled with a few dozen page faults instead of tens of thousands.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kHugeThreshold = std::size_t(8) << 20;

std::uint8_t* AllocateBytes(std::size_t bytes) {
    void* p = nullptr;
    if (bytes >= kHugeThreshold) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
        if (p) madvise(p, rounded, MADV_HUGEPAGE);  // a hint only; failure changes nothing
    } else {
        p = std::malloc(bytes);
    }
    if (!p) throw OutOfMemoryError();
    return static_cast<std::uint8_t*>(p);
}

}  // namespace

void ColorFrameStore::Block::Free::operator()(std::uint8_t* p) const {
    std::free(p);
}

ColorFrameStore::Block::Block(std::size_t bytes) : size_(bytes) {
    if (bytes > 0) data_.reset(AllocateBytes(bytes));
}

ColorFrameStore::Populating::Populating(const Block& block)
    : data_(block.data_.get()), size_(block.size_) {
    // Faulting in a fresh block costs more than inflating into it where the memory is new to
    // a virtual machine: one thread maps in about 1 GB/s there, several in parallel keep
    // ahead of the inflate. Large blocks start on a huge-page boundary.
    if (size_ < kHugeThreshold) return;
    const unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency() - 1));
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back(&Populating::Run, this);
    } catch (const std::system_error&) {
        // Those that started do the work.
    }
}

ColorFrameStore::Populating::~Populating() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& t : threads_) t.join();
}

void ColorFrameStore::Populating::Run() {
    // Stretches of a few huge pages, handed out in order, so the mapped part grows from the
    // start as the writer does.
    constexpr std::size_t kStretch = 4 * kHugePage;
    while (!stop_.load(std::memory_order_relaxed)) {
        const std::size_t at = next_.fetch_add(kStretch, std::memory_order_relaxed);
        if (at >= size_) return;
        madvise(data_ + at, std::min(kStretch, size_ - at), MADV_POPULATE_WRITE);
    }
}

ColorFrameStore::ColorFrameStore(std::int32_t frames, std::int32_t rows, std::int32_t cols,
                                 Fill fill)
    : frames_(frames),
      rows_(rows),
      cols_(cols),
      count_(std::size_t(frames) * std::size_t(rows) * std::size_t(cols)) {
    if (frames < 0 || rows < 0 || cols < 0) throw RangeError();
    if (count_ > SIZE_MAX / sizeof(TColor)) throw OutOfMemoryError();
    if (count_ == 0) return;
    block_ = Block(count_ * sizeof(TColor));
    cells_ = reinterpret_cast<TColor*>(block_.data_.get());
    if (fill == Fill::kZero) std::memset(cells_, 0, count_ * sizeof(TColor));
}

ColorFrameStore::ColorFrameStore(std::int32_t frames, std::int32_t rows, std::int32_t cols,
                                 Block block, std::size_t offset)
    : frames_(frames),
      rows_(rows),
      cols_(cols),
      block_(std::move(block)),
      count_(std::size_t(frames) * std::size_t(rows) * std::size_t(cols)) {
    if (frames < 0 || rows < 0 || cols < 0 || offset % alignof(TColor) != 0 ||
        offset > block_.size_ || count_ > (block_.size_ - offset) / sizeof(TColor))
        throw RangeError();
    if (count_ > 0) cells_ = reinterpret_cast<TColor*>(block_.data_.get() + offset);
}

}  // namespace np
