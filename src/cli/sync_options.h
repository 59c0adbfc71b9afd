#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "sync/sync_master.h"
#include "sync/sync_remote.h"

namespace np::cli {

// serve's MultiSync options: --sync master|remote, --sync-to, --sync-from, --sync-port,
// --sync-lost.
inline const std::vector<std::string> kSyncValueOptions = {"--sync", "--sync-to", "--sync-from",
                                                           "--sync-port", "--sync-lost"};

struct TSyncChoice {
    std::optional<TSyncRole> role;   // none: not in a fleet
    TSyncDestinations destinations;  // a master's
    TSyncRemoteSettings remote;
};

// Reads them into `choice`; returns the usage error of a wrong one.
std::optional<std::string> ReadSyncOptions(OptionParser& options, TSyncChoice& choice);

}  // namespace np::cli
