/*
 * Looks through Linux's /proc at the regular files another process holds open for writing under a
 * folder. One function joins each descriptor's link with its fdinfo record, and the other takes
 * the largest offset from that list. Nothing is kept between calls, so each is a fresh look.
 */
#include "support/open_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>

namespace np::testing {

std::vector<OpenFile> FilesOpenIn(pid_t pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    // The closing slash keeps /tmp/ab from matching the folder /tmp/a.
    const std::string prefix = std::filesystem::path(folder).lexically_normal().string() + "/";
    std::vector<OpenFile> files;
    std::error_code ec;
    // Through ec, a process that is gone gives an empty walk instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(entry.path().c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        const std::string name(link, std::size_t(n));
        struct stat st;
        // stat follows the /proc link itself, so it also reaches a file that has no name left.
        if (name.rfind(prefix, 0) != 0 || ::stat(entry.path().c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        OpenFile file;
        file.fd = std::stoi(entry.path().filename().string());
        file.name = name;
        file.size = st.st_size;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(file.fd));
        std::string key;
        int flags = 0;
        while (info >> key) {
            if (key == "pos:") info >> file.offset;
            // The kernel prints the flags in octal and pos in decimal.
            if (key == "flags:") info >> std::oct >> flags >> std::dec;
        }
        // O_RDONLY is 0, so flags that could not be read leave the file out.
        if ((flags & O_ACCMODE) != O_RDONLY) files.push_back(file);
    }
    return files;
}

std::int64_t FurthestOffsetIn(pid_t pid, const std::string& folder) {
    std::int64_t furthest = 0;
    for (const OpenFile& file : FilesOpenIn(pid, folder))
        furthest = std::max(furthest, file.offset);
    return furthest;
}

}  // namespace np::testing
