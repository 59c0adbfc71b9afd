/*
 * Gets zeroed memory from mmap in whole 2 MiB blocks and returns it at once or from the front.
 * Mapping and unmapping round sizes alike, so a block is unmapped with the size it was mapped
 * with. TPagedBuffer picks mapping or heap once, and its release and DropBefore follow that
 * choice.
 */
#include "core/page_blocks.h"

#include <sys/mman.h>

#include "core/errors.h"

namespace np {
namespace {

std::size_t WholeBlocks(std::size_t size) {
    return (size + kPageBlockAlign - 1) / kPageBlockAlign * kPageBlockAlign;
}

}  // namespace

std::uint8_t* MapPageBlock(std::size_t size) {
    size = WholeBlocks(size);
    if (size == 0) return nullptr;
    // Mapped a block larger and trimmed, so that the block starts on a huge page.
    const std::size_t mapped = size + kPageBlockAlign;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw OutOfMemoryError();
    auto* start = static_cast<std::uint8_t*>(raw);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(start);
    // A start 4 KiB past a boundary skips 2 MiB less 4 KiB; the outer remainder makes an aligned
    // start skip 0.
    auto* block = start + (kPageBlockAlign - at % kPageBlockAlign) % kPageBlockAlign;
    if (block > start) munmap(start, std::size_t(block - start));
    if (std::uint8_t* end = block + size; end < start + mapped)
        munmap(end, std::size_t(start + mapped - end));
#ifdef MADV_HUGEPAGE
    madvise(block, size, MADV_HUGEPAGE);  // advice only: without huge pages it works the same
#endif
    return block;
}

void UnmapPageBlock(std::uint8_t* block, std::size_t size) {
    if (block) munmap(block, WholeBlocks(size));
}

TPagedBuffer::TPagedBuffer(std::size_t size)
    : data_(size >= kPageBlockAlign ? MapPageBlock(size) : new std::uint8_t[size]),
      size_(size),
      mapped_(size >= kPageBlockAlign) {}

TPagedBuffer::~TPagedBuffer() {
    if (mapped_)
        UnmapPageBlock(data_, size_);
    else
        delete[] data_;
}

void TPagedBuffer::DropBefore(std::size_t offset) {
    if (!mapped_) return;
    // Rounded down so that a block still being read stays: offset 5 MiB drops up to 4 MiB.
    const std::size_t end = std::min(offset, size_) / kPageBlockAlign * kPageBlockAlign;
    if (end <= dropped_) return;
    madvise(data_ + dropped_, end - dropped_, MADV_DONTNEED);
    dropped_ = end;
}

}  // namespace np
