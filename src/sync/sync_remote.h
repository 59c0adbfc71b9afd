#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sync/sync_clock.h"
#include "sync/sync_packet.h"
#include "sync/sync_state.h"

namespace np {

// What a remote does when its master has been silent too long: stay on the frame reached, or
// end the show with the lamps black.
enum class TSyncLost { Hold, Black };

struct TSyncRemoteSettings {
    std::uint16_t port = kSyncPort;  // 0: a free one (tests)
    std::string from;                // follow only this master (IPv4); empty: any
    TSyncLost lost = TSyncLost::Hold;
    std::chrono::milliseconds lost_after{5000};
};

// What a remote plays its master's shows on.
class TSyncTarget {
  public:
    struct Show {
        std::string name;
        std::int32_t frame_count = 0;
        int interval_ms = 50;
    };
    virtual ~TSyncTarget() = default;
    // Opens the show of the folder with base name `base` (x.fseq, x.pxg or x.pxa, in that
    // order) unless it is the one open, without playing it. Raises Error (SyncNoSuchShow for a
    // show it does not have).
    virtual Show Open(const std::string& base) = 0;
    // Plays the open show at the point `clock` gives, from now on.
    virtual void Follow(std::shared_ptr<TFrameClock> clock) = 0;
    // Ends playback; the lamps go black.
    virtual void Stop() = 0;
};

// A MultiSync remote: a thread receives the control packets on its port (unicast, broadcast
// and the multicast group), opens and starts what the master names, steers the show's clock
// onto the master's frame, stops with it, and holds or goes black when the master is lost.
// No packet, however wrong, does more than count as bad and be named in the state.
class TSyncRemote {
  public:
    // Raises Error when the port cannot be had; a group that cannot be joined is a note.
    TSyncRemote(const TSyncRemoteSettings& settings, TSyncTarget& target);
    ~TSyncRemote();
    TSyncRemote(const TSyncRemote&) = delete;
    TSyncRemote& operator=(const TSyncRemote&) = delete;

    std::uint16_t Port() const { return port_; }
    const std::vector<std::string>& Notes() const { return notes_; }
    TSyncState State() const;
    void Stop();

    // One packet from `from`, as the thread takes it (the tests' way in without a socket).
    void Take(std::span<const std::uint8_t> packet, const sockaddr_in& from,
              TSyncClock::Clock::time_point now);
    // Looks for a master gone silent.
    void Watch(TSyncClock::Clock::time_point now);

  private:
    void JoinGroup();
    void Run();
    void Follow(const TSyncMessage& message, const std::string& master,
                TSyncClock::Clock::time_point now);
    // The show named is open; false (counted bad) when it cannot be.
    bool Ensure(const std::string& file);
    void Bad(Error why);

    const TSyncRemoteSettings settings_;
    TSyncTarget& target_;
    in_addr from_{};
    int fd_ = -1, wake_fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::string> notes_;

    // The thread's own; State() reads a copy.
    std::mutex take_mutex_;  // one packet at a time
    std::shared_ptr<TSyncClock> clock_ = std::make_shared<TSyncClock>();
    bool have_show_ = false, following_ = false;
    std::string base_;
    TSyncTarget::Show show_;
    TSyncClock::Clock::time_point last_heard_{};
    TSyncState state_;

    mutable std::mutex state_mutex_;
    TSyncState published_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace np
