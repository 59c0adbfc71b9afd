#pragma once

#include <string>

namespace np {

// A file written unnamed in the folder of its target and given the target's name only once
// complete: a reader never sees a half-written file under the final name, two writers of one
// target each leave a whole file (the last one wins), and a write that fails, is abandoned or
// is killed leaves the target as it was and nothing beside it. Where the file system cannot
// make unnamed files, a hidden temporary name stands in (which a killed process leaves behind).
// A symbolic link as target keeps the link and replaces the file it points to; a device or a
// pipe is written directly. Errors are FileError with the path and the system's reason;
// ReadOnlyFolderError when the folder is on a read-only disk.
class TReplacingFile {
  public:
    // Creates the empty file, unnamed, in the folder of `target`. Refuses a target that is a
    // folder.
    explicit TReplacingFile(const std::string& target);
    // Removes the temporary file unless it was committed.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // The name the file will have once committed, as given.
    const std::string& target() const { return target_; }
    // A name that opens the file being written (the unnamed file through /proc, the hidden
    // temporary, or the target itself when that is a device or a pipe), for writers that open
    // files by name. Valid until Commit or Discard.
    const std::string& write_path() const;
    // The folder the file goes into, absolute.
    const std::string& folder() const { return folder_; }
    // The file being written, open for reading and writing (-1 once committed or discarded).
    int fd() const { return fd_; }

    // Makes the written bytes durable, gives the file the target's name (replacing the file of
    // that name) and closes it.
    void Commit();
    // Closes and removes the temporary file; the target is left alone. Never throws.
    void Discard() noexcept;
    bool committed() const { return committed_; }

  private:
    // Gives the unnamed file its name: directly when the target does not exist, else through a
    // hidden name renamed over it, since a link never replaces a file. Returns 0 or an errno.
    int LinkUnnamed();
    [[noreturn]] void Fail(const char* action, int err) const;

    std::string target_;
    std::string final_path_;  // target_ with a symbolic link resolved
    std::string folder_;
    std::string temp_path_;  // the hidden temporary where unnamed files cannot be made
    std::string fd_path_;    // /proc/self/fd/N of an unnamed file
    int fd_ = -1;
    bool committed_ = false;
};

// The folder a file of that name is (or would be) in, as an absolute path.
std::string AbsoluteFolderOf(const std::string& path);

// True when both names lead to one file (hard or symbolic links included). Names that do not
// exist are not the same file.
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace np
