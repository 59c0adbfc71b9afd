#include "core/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/errors.h"

namespace np {
namespace {

[[noreturn]] void Fail(const char* action, const std::string& path, int err) {
    throw FileError(std::string("Cannot ") + action + " '" + path + "': " + std::strerror(err),
                    err);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symbolic link leads to, so that replacing keeps the link; other names as given.
std::string ResolveLink(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    // A dangling link: write where it points.
    char link[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return path;
    link[n] = '\0';
    return link[0] == '/' ? std::string(link) : FolderOf(path) + link;
}

std::string UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    return std::to_string(::getpid()) + "-" + std::to_string(seed) + "-" +
           std::to_string(counter.fetch_add(1));
}

}  // namespace

TReplacingFile::TReplacingFile(const std::string& target)
    : target_(target), final_path_(ResolveLink(target)) {
    struct stat st;
    const bool exists = ::stat(final_path_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) Fail("write", target_, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe has no half file to hide: write straight to it.
        fd_ = ::open(final_path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) Fail("open", target_, errno);
        return;
    }
    // Hidden, in the target's folder so that the rename stays on one file system.
    const std::string stem = FolderOf(final_path_) + "." + BaseName(final_path_) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path_ = stem + UniqueSuffix() + ".part";
        fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) Fail("create", target_, errno);
    // A replaced regular file keeps its permissions.
    if (exists && S_ISREG(st.st_mode)) (void)::fchmod(fd_, st.st_mode & 07777);
}

TReplacingFile::~TReplacingFile() {
    Discard();
}

void TReplacingFile::Commit() {
    if (committed_) return;
    if (fd_ < 0) Fail("write", target_, EBADF);  // discarded
    int err = 0;
    if (temp_path_.empty()) {  // written straight to a device or a pipe
        if (::close(fd_) != 0) err = errno;
        fd_ = -1;
        if (err) Fail("write", target_, err);
        committed_ = true;
        return;
    }
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    if (::close(fd_) != 0 && !err) err = errno;
    fd_ = -1;
    if (!err && ::rename(temp_path_.c_str(), final_path_.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp_path_.c_str());
        Fail("write", target_, err);
    }
    committed_ = true;
}

void TReplacingFile::Discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace np
