#include "support/small_disk.h"

#include <sys/mount.h>

namespace np::testing {

SmallDisk::SmallDisk(const std::string& size, unsigned long mount_flags) {
    mounted_ =
        ::mount("tmpfs", dir_.path().c_str(), "tmpfs", mount_flags, ("size=" + size).c_str()) == 0;
}

ReadOnlyDisk::ReadOnlyDisk() : SmallDisk("64k", MS_RDONLY) {}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace np::testing
