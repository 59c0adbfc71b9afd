#pragma once

#include <string>

#include "output/packet_frame.h"

namespace np {

// The E1.31 CID of this installation: made once at random and kept in the user's
// configuration folder (neonplay/e131-cid), so receivers see the same source across runs and
// across the player and the CLI. Where the file cannot be written a fresh CID serves this run.
TCid InstallationCid();
// The file it is kept in.
std::string InstallationCidPath();

}  // namespace np
