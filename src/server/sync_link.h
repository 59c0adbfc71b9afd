#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sync/sync_master.h"
#include "sync/sync_remote.h"

namespace np {

class TPlayerThread;
class TShowLibrary;

// The server's part in a MultiSync fleet, wired to its player for as long as it lives: a
// master sends what the player plays; a remote plays the shows of the library its master
// names. The state goes into the player's status as `sync`.
class TSyncLink {
  public:
    // Raises Error when the socket cannot be had.
    static std::unique_ptr<TSyncLink> Master(TPlayerThread& player, TSyncDestinations destinations);
    static std::unique_ptr<TSyncLink> Remote(TPlayerThread& player, TShowLibrary& library,
                                             const TSyncRemoteSettings& settings);
    ~TSyncLink();

    // What did not work out but did not stop it, in English.
    std::vector<std::string> Notes() const;
    std::uint16_t Port() const;  // a remote's

  private:
    class Target;
    explicit TSyncLink(TPlayerThread& player);

    TPlayerThread& player_;
    std::unique_ptr<TSyncMaster> master_;
    std::unique_ptr<Target> target_;
    std::unique_ptr<TSyncRemote> remote_;
};

}  // namespace np
