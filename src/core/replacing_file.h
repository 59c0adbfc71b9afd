#pragma once

#include <string>

namespace np {

// A file written under a temporary name in the folder of its target and renamed over the
// target only once complete: a reader never sees a half-written file under the final name, two
// writers of one target each leave a whole file (the last one wins), and a write that fails or
// is abandoned leaves the target as it was. A symbolic link as target keeps the link and
// replaces the file it points to; a device or a pipe is written directly. Errors are FileError with
// the path and the system's reason.
class TReplacingFile {
  public:
    // Creates the empty temporary file beside `target`, open for writing. Refuses a target that
    // is a folder.
    explicit TReplacingFile(const std::string& target);
    // Removes the temporary file unless it was committed.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // The name the file will have once committed, as given.
    const std::string& target() const { return target_; }
    // Where the bytes go meanwhile: the temporary file, or the target itself when that is a
    // device or a pipe. Writers that open files by name may open this one.
    const std::string& write_path() const { return temp_path_.empty() ? final_path_ : temp_path_; }
    // The temporary file, open for writing (-1 once committed or discarded).
    int fd() const { return fd_; }

    // Makes the written bytes durable, closes the file and renames it over the target.
    void Commit();
    // Closes and removes the temporary file; the target is left alone. Never throws.
    void Discard() noexcept;
    bool committed() const { return committed_; }

  private:
    std::string target_;
    std::string final_path_;  // target_ with a symbolic link resolved
    std::string temp_path_;
    int fd_ = -1;
    bool committed_ = false;
};

// True when both names lead to one file (hard or symbolic links included). Names that do not
// exist are not the same file.
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace np
