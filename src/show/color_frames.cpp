#include "show/color_frames.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "core/errors.h"

namespace np {
namespace {

// Stores of many megabytes are backed by huge pages where the system offers them: a 100 MB
// show is then filled with a few dozen page faults instead of tens of thousands.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kHugeThreshold = std::size_t(8) << 20;

TColor* AllocateCells(std::size_t count) {
    const std::size_t bytes = count * sizeof(TColor);
    void* p = nullptr;
    if (bytes >= kHugeThreshold) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
        if (p) madvise(p, rounded, MADV_HUGEPAGE);  // a hint only; failure changes nothing
    } else {
        p = std::malloc(bytes);
    }
    if (!p) throw OutOfMemoryError();
    return static_cast<TColor*>(p);
}

}  // namespace

void ColorFrameStore::FreeCells::operator()(TColor* p) const {
    std::free(p);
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
    cells_.reset(AllocateCells(count_));
    if (fill == Fill::kZero) std::memset(cells_.get(), 0, count_ * sizeof(TColor));
}

}  // namespace np
