#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sync/play_watcher.h"
#include "sync/sync_packet.h"
#include "sync/sync_state.h"

namespace np {

// Where a master sends: the multicast group by default, or the listed addresses.
struct TSyncDestinations {
    std::vector<sockaddr_in> addresses;
    std::string description;  // "239.70.80.80:32320", "10.0.0.2:32320, 10.0.0.3:32320"
};

// "ADDR[:PORT],…" (IPv4 addresses; "broadcast" for 255.255.255.255), each at `port` unless it
// names its own; an empty list is the multicast group. Returns the item that is no destination.
std::optional<std::string> ParseSyncDestinations(const std::string& list, std::uint16_t port,
                                                 TSyncDestinations& out);

// The name remotes know a show by: its FSEQ export's, "x.fseq" for x.pxg, x.pxa or x.fseq.
std::string SyncFileName(const std::string& path);

// A MultiSync master: told what plays, it sends open and start when a show starts, a sync
// every 4 frames for the first 32 frames and every 10 after (and at once after a move back or
// a skip), and stop. The frame is the one shown, so with music it is the one heard. A send
// that fails is counted, never raised: a network that went away must not stop the show.
class TSyncMaster : public TPlayWatcher {
  public:
    // Raises Error when no socket can be had.
    explicit TSyncMaster(TSyncDestinations destinations);
    ~TSyncMaster() override;
    TSyncMaster(const TSyncMaster&) = delete;
    TSyncMaster& operator=(const TSyncMaster&) = delete;

    void Playing(const std::string& path, int interval_ms, std::int32_t position) override;
    void Stopped() override;

    TSyncState State() const;

  private:
    void Send(TSyncType type, std::uint32_t frame);

    const TSyncDestinations destinations_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    bool started_ = false;
    std::string file_;
    int interval_ms_ = 50;
    std::uint32_t last_sync_ = 0, last_frame_ = 0;
    std::uint64_t packets_ = 0, send_errors_ = 0;
    std::optional<Error> last_failure_;
};

}  // namespace np
