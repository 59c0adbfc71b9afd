#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"

namespace np {

// Sees the first bytes of a file (up to the size asked for, fewer when the file is shorter)
// and its size before the rest is read; what it raises ends the read.
using FileHeadCheck =
    std::function<void(std::span<const std::uint8_t> head, std::uint64_t file_size)>;

// Reads a whole regular file. A folder, a device, a pipe or a socket is refused at once
// ("'x' is a folder, not a show file"; `kind` names what was expected), never waited on.
// `check_head` looks at the first `head_size` bytes first, so a file of the wrong kind is
// refused before its body is read. Failures raise FileError with the path and the system's
// reason.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, Msg kind = Msg::FileKindFile,
                                        std::size_t head_size = 0,
                                        const FileHeadCheck& check_head = {});
// Memory for bytes that are about to be read over: not zeroed first, and on huge pages when
// large (a show file of a hundred megabytes is then read with a few dozen page faults).
template <class T>
struct ReadBufferAllocator {
    using value_type = T;
    ReadBufferAllocator() = default;
    template <class U>
    ReadBufferAllocator(const ReadBufferAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateReadBuffer(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { FreeReadBuffer(p); }
    template <class U>
    void construct(U*) noexcept {}  // left as it is: the read fills it
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U>
    bool operator==(const ReadBufferAllocator<U>&) const noexcept {
        return true;
    }

    static void* AllocateReadBuffer(std::size_t bytes);
    static void FreeReadBuffer(void* p) noexcept;
};
using FileBytes = std::vector<std::uint8_t, ReadBufferAllocator<std::uint8_t>>;

// ReadWholeFile into a FileBytes: for large files that are read once and parsed.
FileBytes ReadFileBytes(const std::string& path, Msg kind = Msg::FileKindFile,
                        std::size_t head_size = 0, const FileHeadCheck& check_head = {});

// A regular file opened for reads at any offset, from any thread; refused like ReadWholeFile.
class TFileReader {
  public:
    explicit TFileReader(const std::string& path, Msg kind = Msg::FileKindFile);
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t size() const { return size_; }  // when opened
    // Reads up to out.size() bytes from `offset`, fewer where the file ends; the count read.
    std::size_t ReadUpTo(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Fills `out` from `offset`; TruncatedDataError naming `what` where the file ends first.
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out, const char* what) const;
    // Shows the first `head_size` bytes (fewer when the file is shorter) and the size to
    // `check_head`, as ReadWholeFile does before it reads on.
    void CheckHead(std::size_t head_size, const FileHeadCheck& check_head) const;

  private:
    std::string path_;
    std::uint64_t size_;  // set by the opening of fd_, so declared first and not defaulted
    int fd_;
};

// Writes a whole file through TReplacingFile: the target changes only once all is written.
void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace np
