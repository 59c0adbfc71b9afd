#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "output/live_channels.h"

namespace np {

struct TListenSettings {
    bool e131 = true, artnet = true, ddp = true;
    std::string bind;  // an IPv4 address; empty: every address
    // 0: the protocol's own port. Tests listen elsewhere.
    std::uint16_t e131_port = 0, artnet_port = 0, ddp_port = 0;
    // E1.31 universes whose multicast groups (239.255.hi.lo) are joined; count 0 joins none.
    std::int32_t join_first = 1, join_count = 0;
    TListenWindow window;
};

// Receives lamp packets on UDP sockets on a thread of its own (recvmmsg, a batch at a time) and
// keeps the channels they leave (TLiveChannels). Raises Error naming the port when a socket
// cannot be had; a multicast group that cannot be joined is a note, the rest goes on.
class TLampReceiver {
  public:
    explicit TLampReceiver(const TListenSettings& settings);
    ~TLampReceiver();
    TLampReceiver(const TLampReceiver&) = delete;
    TLampReceiver& operator=(const TLampReceiver&) = delete;

    // The port a protocol's socket has (0 when it does not listen).
    std::uint16_t Port(TLampProtocol protocol) const;
    // What did not work out but did not stop it (groups not joined), in English.
    const std::vector<std::string>& Notes() const { return notes_; }

    // The window's channels as they are now, whole frames only, and the counts with them.
    TListenCounters Snapshot(std::span<std::uint8_t> out) const;
    TListenCounters Counters() const;
    const TListenWindow& Window() const { return settings_.window; }

    void Stop();

  private:
    struct Socket {
        int fd = -1;
        TLampProtocol protocol;
    };
    int OpenSocket(TLampProtocol protocol, std::uint16_t port, bool any_address);
    void JoinGroups();
    void Run();
    void Drain(const Socket& socket);

    TListenSettings settings_;
    std::vector<Socket> sockets_;
    std::uint16_t ports_[3] = {0, 0, 0};
    std::size_t group_socket_ = 0;  // the E1.31 socket that joins groups first
    std::vector<std::string> notes_;
    int wake_fd_ = -1;
    mutable std::mutex mutex_;
    TLiveChannels live_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace np
