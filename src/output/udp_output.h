#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "output/output_settings.h"
#include "output/packet_frame.h"

namespace np {

// A host and port as the socket layer takes them.
struct TSocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
};

// Looks the host up (a name or an IPv4/IPv6 address). Raises Error with a sentence naming the
// host when it does not resolve, or when it is a broadcast address and `allow_broadcast` is off.
TSocketAddress ResolveLampHost(const std::string& host, std::uint16_t port, bool allow_broadcast);
// 239.255.(universe >> 8).(universe & 255), the E1.31 group of a universe.
std::uint32_t E131MulticastGroup(std::int32_t universe);

// What an output has done so far; read from any thread.
struct TOutputCounters {
    std::uint64_t frames = 0;
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
    std::uint64_t late_frames = 0;
    std::uint64_t send_errors = 0;
    std::string last_error;  // empty until a send fails
};

class TOutputStats {
  public:
    void AddPackets(bool whole_frame, std::uint64_t packets, std::uint64_t bytes);
    void AddLate() { late_.fetch_add(1, std::memory_order_relaxed); }
    void AddError(const std::string& text);
    TOutputCounters Snapshot() const;

  private:
    std::atomic<std::uint64_t> frames_{0}, packets_{0}, bytes_{0}, late_{0}, errors_{0};
    mutable std::mutex text_mutex_;
    std::string last_error_;
};

// One controller: a non-blocking UDP socket, the frame's packets built once and each frame's
// packets handed to the kernel in one sendmmsg batch. A failed send is counted and kept as the
// last error, never raised: a receiver that went away must not stop the show.
class TUdpOutput {
  public:
    // Raises Error for a host that does not resolve, settings the packets cannot carry or a
    // socket that cannot be opened.
    TUdpOutput(const TOutputSettings& settings, std::int32_t frame_cells, const TCid& cid);
    ~TUdpOutput();
    TUdpOutput(const TUdpOutput&) = delete;
    TUdpOutput& operator=(const TUdpOutput&) = delete;

    void SendFrame(std::span<const TColor> cells);
    void SendBlack();
    // E1.31: three stream-terminated packets a universe; nothing for the other protocols.
    void SendTermination();

    const TOutputSettings& settings() const { return settings_; }
    const std::string& description() const { return description_; }
    TOutputStats& stats() { return stats_; }
    const TPacketFrame& packets() const { return *frame_; }

  private:
    void Send(std::size_t count, bool whole_frame = true);

    TOutputSettings settings_;
    std::string description_;
    std::unique_ptr<TPacketFrame> frame_;
    int fd_ = -1;
    std::vector<sockaddr_in> groups_;  // multicast: one address a packet
    std::vector<iovec> iov_;
    std::vector<mmsghdr> messages_;
    TOutputStats stats_;
};

}  // namespace np
