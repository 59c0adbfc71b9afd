/*
 * Mounts a size-limited tmpfs over dir_ and detaches it in the destructor, before dir_ itself is
 * destroyed.
 */
#include "support/small_disk.h"

#include <sys/mount.h>

namespace np::testing {

SmallDisk::SmallDisk(const std::string& size) {
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace np::testing
