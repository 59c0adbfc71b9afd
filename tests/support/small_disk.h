#pragma once

#include <string>

#include "support/avi_test_reader.h"

namespace np::testing {

// A small tmpfs (4 MB unless told), mounted for one test; tests skip where mounting is not
// allowed (it needs root).
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& size = "4m") : SmallDisk(size, 0) {}
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return dir_.path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }

  protected:
    SmallDisk(const std::string& size, unsigned long mount_flags);

  private:
    TempDir dir_;
    bool mounted_ = false;
};

// An empty tmpfs mounted read-only: whatever is written into it fails with EROFS.
class ReadOnlyDisk : public SmallDisk {
  public:
    ReadOnlyDisk();
};

// A small ext2 file system served by fuse2fs: a real disk on which files cannot be made unnamed
// (open with O_TMPFILE fails), so writers take their fallback. Tests skip where FUSE or fuse2fs
// is missing.
class FuseDisk {
  public:
    FuseDisk();
    ~FuseDisk();
    FuseDisk(const FuseDisk&) = delete;
    FuseDisk& operator=(const FuseDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return mount_.path(); }
    std::string File(const std::string& name) const { return mount_.File(name); }

  private:
    TempDir image_;
    TempDir mount_;
    bool mounted_ = false;
};

}  // namespace np::testing
