#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/channel_space.h"
#include "output/host_resolver.h"
#include "output/output_settings.h"
#include "output/packet_frame.h"

namespace np {

// 239.255.(universe >> 8).(universe & 255), the E1.31 group of a universe.
std::uint32_t E131MulticastGroup(std::int32_t universe);

// Why a send of the output `description` failed with `error` (an errno value); its cause() is
// the reason alone.
Error SendFailure(const std::string& description, int error);

// What an output has done so far; read from any thread.
// Every frame handed to an output is sent whole, skipped or failed; a sent one may be late.
struct TOutputCounters {
    std::uint64_t frames = 0;          // sent: every packet handed to the network
    std::uint64_t skipped_frames = 0;  // replaced by a newer frame, cut short by a full send
                                       // buffer, or held back while the host has no address
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
    std::uint64_t late_frames = 0;  // sent after the next frame was due
    std::uint64_t send_errors = 0;
    std::optional<Error> last_failure;  // none until a send fails
    std::string LastError(Language language) const {
        return last_failure ? last_failure->Text(language) : "";
    }
    // The host's lookup: Resolved once the output has an address (and for multicast).
    TLookupState lookup = TLookupState::Resolved;
    std::optional<Error> lookup_failure;  // why the output has no address, while it has none
    std::string LookupError(Language language) const {
        return lookup_failure ? lookup_failure->Text(language) : "";
    }
};

class TOutputStats {
  public:
    void AddPackets(std::uint64_t packets, std::uint64_t bytes);
    void AddFrame() { frames_.fetch_add(1, std::memory_order_relaxed); }
    void AddSkipped() { skipped_.fetch_add(1, std::memory_order_relaxed); }
    void AddLate() { late_.fetch_add(1, std::memory_order_relaxed); }
    void AddError(const Error& failure);
    void SetLookup(const TLookup& lookup);
    TOutputCounters Snapshot() const;

  private:
    std::atomic<std::uint64_t> frames_{0}, skipped_{0}, packets_{0}, bytes_{0}, late_{0},
        errors_{0};
    mutable std::mutex text_mutex_;
    std::optional<Error> last_failure_;
    TLookupState lookup_ = TLookupState::Resolved;
    std::optional<Error> lookup_failure_;
};

// One controller: a non-blocking UDP socket, the frame's packets built once and each frame's
// packets handed to the kernel in one sendmmsg batch. A failed send is counted and kept as the
// last error, never raised: a receiver that went away must not stop the show. A unicast output
// has no socket until it is given its host's address: until then its frames are skipped.
class TUdpOutput {
  public:
    // Raises Error for settings the packets cannot carry or a socket that cannot be opened.
    TUdpOutput(const TOutputSettings& settings, std::int32_t frame_cells, const TCid& cid);
    // An output of a channel show: it sends `run` of each frame's channels as they are.
    TUdpOutput(const TOutputSettings& settings, const TChannelRun& run, const TCid& cid);
    ~TUdpOutput();
    TUdpOutput(const TUdpOutput&) = delete;
    TUdpOutput& operator=(const TUdpOutput&) = delete;

    // Whether the output still waits for its host's address.
    bool NeedsAddress() const { return fd_ < 0; }
    // Opens the socket to `target`; raises Error when it cannot.
    void Connect(const TSocketAddress& target);

    // True when the whole frame went out.
    bool SendFrame(std::span<const TColor> cells);
    // The same for a frame of the whole channel space: the output takes its run of it.
    bool SendChannels(std::span<const std::uint8_t> space);
    void SendBlack();
    // E1.31: three stream-terminated packets a universe; nothing for the other protocols.
    void SendTermination();

    const TOutputSettings& settings() const { return settings_; }
    const std::string& description() const { return description_; }
    TOutputStats& stats() { return stats_; }
    const TPacketFrame& packets() const { return *frame_; }
    const TChannelRun& run() const { return run_; }

  private:
    enum class TSent { Whole, CutShort, Failed };
    TSent Send(std::size_t count);
    bool CountFrame(TSent sent);
    void OpenSocket(int family);
    void Prepare(std::unique_ptr<TPacketFrame> frame);

    TOutputSettings settings_;
    std::string description_;
    std::unique_ptr<TPacketFrame> frame_;
    TChannelRun run_;
    int fd_ = -1;
    std::vector<sockaddr_in> groups_;  // multicast: one address a packet
    std::vector<iovec> iov_;
    std::vector<mmsghdr> messages_;
    TOutputStats stats_;
};

}  // namespace np
