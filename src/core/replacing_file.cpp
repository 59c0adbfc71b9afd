#include "core/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/errors.h"

namespace np {
namespace {

// `action` is the verb TReplacingFile names: "create", "open" or "write".
[[noreturn]] void Fail(const char* action, const std::string& path, int err) {
    const std::string verb = action;
    const Msg id = verb == "create" ? Msg::CannotCreateFile
                   : verb == "open" ? Msg::CannotOpenFile
                                    : Msg::CannotWriteFile;
    throw FileError(id, {path, std::strerror(err)}, err);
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

// A new hidden name beside `path`, in its folder so that a rename stays on one file system.
std::string HiddenName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    return FolderOf(path) + "." + BaseName(path) + "." + std::to_string(::getpid()) + "-" +
           std::to_string(seed) + "-" + std::to_string(counter.fetch_add(1)) + ".part";
}

// Unnamed files are given their name through /proc; without it they could never be linked in.
bool CanMakeUnnamedFiles() {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

}  // namespace

std::string AbsoluteFolderOf(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return (absolute.empty() ? std::filesystem::path(path) : absolute)
        .lexically_normal()
        .parent_path()
        .string();
}

TReplacingFile::TReplacingFile(const std::string& target)
    : target_(target), final_path_(ResolveLink(target)), folder_(AbsoluteFolderOf(final_path_)) {
    struct stat st;
    const bool exists = ::stat(final_path_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) Fail("write", EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe has no half file to hide: write straight to it.
        fd_ = ::open(final_path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) Fail("open", errno);
        return;
    }
    // In the target's folder, so that it can be linked in there.
    errno = EOPNOTSUPP;
    if (CanMakeUnnamedFiles()) fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        fd_path_ = "/proc/self/fd/" + std::to_string(fd_);
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // The file system (or the kernel) has no unnamed files: a hidden name instead.
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp_path_ = HiddenName(final_path_);
            fd_ = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) temp_path_.clear();
    }
    if (fd_ < 0) Fail("create", errno);
    // A replaced regular file keeps its permissions.
    if (exists && S_ISREG(st.st_mode)) (void)::fchmod(fd_, st.st_mode & 07777);
}

TReplacingFile::~TReplacingFile() {
    Discard();
}

const std::string& TReplacingFile::write_path() const {
    if (!fd_path_.empty()) return fd_path_;
    return temp_path_.empty() ? final_path_ : temp_path_;
}

void TReplacingFile::Fail(const char* action, int err) const {
    if (err == EROFS) throw ReadOnlyFolderError(target_, folder_);
    np::Fail(action, target_, err);
}

int TReplacingFile::LinkUnnamed() {
    if (::linkat(AT_FDCWD, fd_path_.c_str(), AT_FDCWD, final_path_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != EEXIST) return errno;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path_ = HiddenName(final_path_);
        if (::linkat(AT_FDCWD, fd_path_.c_str(), AT_FDCWD, temp_path_.c_str(), AT_SYMLINK_FOLLOW) ==
            0)
            return 0;  // renamed over the target by Commit
        if (errno != EEXIST) break;
    }
    const int err = errno;
    temp_path_.clear();
    return err;
}

void TReplacingFile::Commit() {
    if (committed_) return;
    if (fd_ < 0) Fail("write", EBADF);  // discarded
    int err = 0;
    if (temp_path_.empty() && fd_path_.empty()) {  // written straight to a device or a pipe
        if (::close(fd_) != 0) err = errno;
        fd_ = -1;
        if (err) Fail("write", err);
        committed_ = true;
        return;
    }
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    if (!err && !fd_path_.empty()) err = LinkUnnamed();
    if (::close(fd_) != 0 && !err) err = errno;
    fd_ = -1;
    fd_path_.clear();
    if (!err && !temp_path_.empty() && ::rename(temp_path_.c_str(), final_path_.c_str()) != 0)
        err = errno;
    if (err) {
        if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
        temp_path_.clear();
        Fail("write", err);
    }
    committed_ = true;
}

void TReplacingFile::Discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    fd_path_.clear();
    if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace np
