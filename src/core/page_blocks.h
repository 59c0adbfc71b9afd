#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace np {

// Memory straight from the system in blocks aligned to 2 MiB and backed by huge pages where the
// system has them: a hundred megabytes then take fifty page faults instead of twenty-five
// thousand, and give them back as quickly.
inline constexpr std::size_t kPageBlockAlign = std::size_t(2) << 20;

// size bytes (rounded up to whole 2 MiB), zero-filled; OutOfMemoryError when none are left.
std::uint8_t* MapPageBlock(std::size_t size);
void UnmapPageBlock(std::uint8_t* block, std::size_t size);

// One buffer of such blocks whose start can be handed back while the rest is still in use:
// a stream read once, front to back, needs only the part that is ahead of its reader. A buffer
// smaller than one block comes from the heap, as a block would cost more than it saves.
class TPagedBuffer {
  public:
    explicit TPagedBuffer(std::size_t size);
    ~TPagedBuffer();
    TPagedBuffer(const TPagedBuffer&) = delete;
    TPagedBuffer& operator=(const TPagedBuffer&) = delete;

    std::span<std::uint8_t> bytes() const { return {data_, size_}; }
    // Gives back the whole 2 MiB blocks before `offset`; reading them again gives zeros.
    void DropBefore(std::size_t offset);

  private:
    std::uint8_t* data_;
    std::size_t size_;
    bool mapped_;
    std::size_t dropped_ = 0;
};

}  // namespace np
