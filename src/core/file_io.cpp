#include "core/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "core/replacing_file.h"

namespace np {
namespace {

[[noreturn]] void Fail(const char* action, const std::string& path, int err) {
    throw FileError(std::string("Cannot ") + action + " '" + path + "': " + std::strerror(err),
                    err);
}

class FdCloser {
  public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() { ::close(fd_); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

  private:
    int fd_;
};

// Reads into `out` until it is full or the file ends; the count read.
std::size_t ReadUpTo(int fd, std::span<std::uint8_t> out, const std::string& path) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("read", path, errno);
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

const char* KindOfNonRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

}  // namespace

namespace {

template <class Bytes>
Bytes ReadWhole(const std::string& path, const char* kind, std::size_t head_size,
                const FileHeadCheck& check_head) {
    // Non-blocking, so that opening a pipe without a writer does not wait; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) Fail("open", path, errno);
    FdCloser closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) Fail("read", path, errno);
    if (!S_ISREG(st.st_mode))
        throw FileError("'" + path + "' is " + KindOfNonRegular(st.st_mode) + ", not a " + kind,
                        S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    // The size on disk when opened: a file that grows meanwhile is read up to that size.
    const std::uint64_t size = std::uint64_t(st.st_size);
    if (size > std::uint64_t(PTRDIFF_MAX)) Fail("read", path, EFBIG);
    Bytes bytes;
    std::size_t used = 0;
    if (check_head) {
        bytes.resize(std::min<std::uint64_t>(head_size, size));
        used = ReadUpTo(fd, bytes, path);
        check_head(std::span(bytes).first(used), size);
    }
    try {
        bytes.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        Fail("read", path, ENOMEM);
    }
    used += ReadUpTo(fd, std::span(bytes).subspan(used), path);
    bytes.resize(used);
    return bytes;
}

}  // namespace

template <class T>
void* ReadBufferAllocator<T>::AllocateReadBuffer(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    void* p = nullptr;
    if (bytes >= 4 * kHugePage) {
        p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
        if (p) ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint only
    } else {
        p = std::malloc(bytes ? bytes : 1);
    }
    if (!p) throw std::bad_alloc();
    return p;
}

template <class T>
void ReadBufferAllocator<T>::FreeReadBuffer(void* p) noexcept {
    std::free(p);
}

template struct ReadBufferAllocator<std::uint8_t>;

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, const char* kind,
                                        std::size_t head_size, const FileHeadCheck& check_head) {
    return ReadWhole<std::vector<std::uint8_t>>(path, kind, head_size, check_head);
}

FileBytes ReadFileBytes(const std::string& path, const char* kind, std::size_t head_size,
                        const FileHeadCheck& check_head) {
    return ReadWhole<FileBytes>(path, kind, head_size, check_head);
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    TReplacingFile file(path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("write", path, n == 0 ? ENOSPC : errno);
        done += std::size_t(n);
    }
    file.Commit();
}

}  // namespace np
