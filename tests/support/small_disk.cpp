#include "support/small_disk.h"

#include <sys/mount.h>

#include <cstdlib>

#include "support/cli_run.h"

namespace np::testing {

SmallDisk::SmallDisk(const std::string& size, unsigned long mount_flags) {
    mounted_ =
        ::mount("tmpfs", dir_.path().c_str(), "tmpfs", mount_flags, ("size=" + size).c_str()) == 0;
}

ReadOnlyDisk::ReadOnlyDisk() : SmallDisk("64k", MS_RDONLY) {}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

FuseDisk::FuseDisk() {
    // hard_remove: a file removed while the daemon still holds it goes at once, rather than
    // lingering as .fuse_hidden* for a moment.
    const std::string image = test::ShellQuote(image_.File("disk.ext2"));
    const std::string command = "truncate -s 16M " + image + " && mkfs.ext2 -q -F " + image +
                                " && fuse2fs -o fakeroot,hard_remove " + image + " " +
                                test::ShellQuote(mount_.path()) + " >/dev/null 2>&1";
    mounted_ = std::system(command.c_str()) == 0;
}

FuseDisk::~FuseDisk() {
    if (mounted_) ::umount2(mount_.path().c_str(), MNT_DETACH);
}

}  // namespace np::testing
