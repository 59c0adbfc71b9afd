#pragma once

#include <string>
#include <vector>

#include "output/output_settings.h"
#include "output/packet_frame.h"

namespace np {

// The E1.31 CID of this installation: made once at random and kept in the user's
// configuration folder (neonplay/e131-cid), so receivers see the same source across runs and
// across the player and the CLI. Where the file cannot be written a fresh CID serves this run.
TCid InstallationCid();
// The file it is kept in.
std::string InstallationCidPath();
// InstallationCid() when one of the outputs is E1.31; a zero CID otherwise, without touching
// the file: the other protocols carry no CID.
TCid InstallationCidFor(const std::vector<TOutputSettings>& outputs);
// Why the kept CID could not be used and a new one was made, once: the first call after that
// happened says so, every other call returns an empty text.
std::string TakeInstallationCidNote();

// What reading the CID file at `path` gave. The file is read only when it is a regular file of
// at most 64 bytes (a FIFO or a device would block or never end); anything else gets a new
// CID, written to the file only where that is a regular file or nothing yet.
struct TCidLoad {
    TCid cid{};
    std::string note;  // empty when the kept CID was used or the file did not exist yet
};
TCidLoad LoadOrMakeCid(const std::string& path);

}  // namespace np
