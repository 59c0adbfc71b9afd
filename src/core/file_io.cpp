#include "core/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/errors.h"
#include "core/parallel_pieces.h"
#include "core/replacing_file.h"

namespace np {
namespace {

// `action` is one of CannotOpenFile, CannotReadFile, ...: the path and the system's reason.
[[noreturn]] void Fail(Msg action, const std::string& path, int err) {
    throw FileError(action, {path, std::strerror(err)}, err);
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

// Reads `out` from offset `at` of the file until it is full or the file ends; the count read.
// Most of a large read into fresh memory is the kernel mapping in and zeroing its pages, which
// runs in parallel: large reads are split into slices read on several threads.
std::size_t ReadUpToAt(int fd, std::span<std::uint8_t> out, std::uint64_t at,
                       const std::string& path) {
    auto read_slice = [fd](std::span<std::uint8_t> slice, std::uint64_t from, int& err) {
        std::size_t done = 0;
        while (done < slice.size()) {
            const ssize_t n =
                ::pread(fd, slice.data() + done, slice.size() - done, off_t(from + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                err = errno;
                break;
            }
            if (n == 0) break;
            done += std::size_t(n);
        }
        return done;
    };
    constexpr std::size_t kSlice = std::size_t(16) << 20;
    const std::size_t slices = std::clamp<std::size_t>(out.size() / kSlice, 1, 4);
    std::vector<std::size_t> done(slices);
    std::vector<int> errs(slices);
    auto slice = [&](std::size_t i) { return PieceOf(out, i, slices); };
    RunPiecesInParallel(slices, [&](std::size_t i) {
        const std::span<std::uint8_t> part = slice(i);
        done[i] = read_slice(part, at + std::uint64_t(part.data() - out.data()), errs[i]);
    });
    // As one read from the start would: the first error, or the bytes up to where the file ends.
    std::size_t total = 0;
    for (std::size_t i = 0; i < done.size(); ++i) {
        if (errs[i] != 0) Fail(Msg::CannotReadFile, path, errs[i]);
        total += done[i];
        if (done[i] < slice(i).size()) break;
    }
    return total;
}

// What a path that is not a regular file is instead.
Msg NotRegular(mode_t mode) {
    if (S_ISDIR(mode)) return Msg::PathIsFolder;
    if (S_ISFIFO(mode)) return Msg::PathIsPipe;
    if (S_ISSOCK(mode)) return Msg::PathIsSocket;
    return Msg::PathIsDevice;
}

}  // namespace

namespace {

// Opens a regular file for reading; its size on disk when opened.
int OpenRegular(const std::string& path, Msg kind, std::uint64_t& size) {
    // Non-blocking, so that opening a pipe without a writer does not wait; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) Fail(Msg::CannotOpenFile, path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        Fail(Msg::CannotReadFile, path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(NotRegular(st.st_mode), {path}, Error(kind),
                        S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size = std::uint64_t(st.st_size);
    return fd;
}

template <class Bytes>
Bytes ReadWhole(const std::string& path, Msg kind, std::size_t head_size,
                const FileHeadCheck& check_head) {
    // The size on disk when opened: a file that grows meanwhile is read up to that size.
    std::uint64_t size = 0;
    const int fd = OpenRegular(path, kind, size);
    FdCloser closer(fd);
    if (size > std::uint64_t(PTRDIFF_MAX)) Fail(Msg::CannotReadFile, path, EFBIG);
    Bytes bytes;
    std::size_t used = 0;
    if (check_head) {
        bytes.resize(std::min<std::uint64_t>(head_size, size));
        used = ReadUpToAt(fd, bytes, 0, path);
        check_head(std::span(bytes).first(used), size);
    }
    try {
        bytes.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        Fail(Msg::CannotReadFile, path, ENOMEM);
    }
    used += ReadUpToAt(fd, std::span(bytes).subspan(used), used, path);
    bytes.resize(used);
    return bytes;
}

}  // namespace

TFileReader::TFileReader(const std::string& path, Msg kind)
    : path_(path), fd_(OpenRegular(path, kind, size_)) {}

TFileReader::~TFileReader() {
    ::close(fd_);
}

std::size_t TFileReader::ReadUpTo(std::uint64_t offset, std::span<std::uint8_t> out) const {
    return ReadUpToAt(fd_, out, offset, path_);
}

void TFileReader::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out,
                         const char* what) const {
    const std::size_t got = ReadUpTo(offset, out);
    if (got < out.size())
        throw TruncatedDataError(what, std::int64_t(offset), std::int64_t(out.size()),
                                 std::int64_t(got));
}

void TFileReader::CheckHead(std::size_t head_size, const FileHeadCheck& check_head) const {
    std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(head_size, size_)));
    head.resize(ReadUpTo(0, head));
    check_head(head, size_);
}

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

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, Msg kind, std::size_t head_size,
                                        const FileHeadCheck& check_head) {
    return ReadWhole<std::vector<std::uint8_t>>(path, kind, head_size, check_head);
}

FileBytes ReadFileBytes(const std::string& path, Msg kind, std::size_t head_size,
                        const FileHeadCheck& check_head) {
    return ReadWhole<FileBytes>(path, kind, head_size, check_head);
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    TReplacingFile file(path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(Msg::CannotWriteFile, path, n == 0 ? ENOSPC : errno);
        done += std::size_t(n);
    }
    file.Commit();
}

}  // namespace np
