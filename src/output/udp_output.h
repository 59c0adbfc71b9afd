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

#include "core/piece_workers.h"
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

// The sockets, each written by a thread of its own, that send a frame of `packets` packets
// free to go in any order: one for every 1024 of them (a few milliseconds of the kernel's time
// on one core), no more than the CPUs the process may run on, and at most 8.
std::size_t SendSocketsFor(std::size_t packets);

// One controller: non-blocking UDP sockets, the frame's packets built once and each frame's
// packets handed to the kernel in sendmmsg batches. A big frame is spread over several
// sockets, each sending a contiguous slice of the packets from a thread of its own, so each
// universe's packets keep their order; what must follow every other packet (a sync packet,
// DDP's push) goes once all slices are out. A failed send is counted and kept as the last
// error, never raised: a receiver that went away must not stop the show. A unicast output has
// no socket until it is given its host's address: until then its frames are skipped.
class TUdpOutput {
  public:
    // Raises Error for settings the packets cannot carry or a socket that cannot be opened.
    // `sockets` 0: as SendSocketsFor the frame's packets.
    TUdpOutput(const TOutputSettings& settings, std::int32_t frame_cells, const TCid& cid,
               std::size_t sockets = 0);
    // An output of a channel show: it sends `run` of each frame's channels as they are.
    TUdpOutput(const TOutputSettings& settings, const TChannelRun& run, const TCid& cid,
               std::size_t sockets = 0);
    ~TUdpOutput();
    TUdpOutput(const TUdpOutput&) = delete;
    TUdpOutput& operator=(const TUdpOutput&) = delete;

    // Whether the output still waits for its host's address.
    bool NeedsAddress() const { return fds_.empty(); }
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
    std::size_t sockets() const { return sockets_; }

  private:
    enum class TSent { Whole, CutShort, Failed };
    struct TBatch {
        bool full = false;    // the send buffer was full: the rest was dropped
        bool failed = false;  // some packet failed otherwise
        std::size_t sent = 0, bytes = 0;
        void Add(const TBatch& other);
    };
    // Packets [0, count) of the frame, filled first from `content` unless it is null.
    TSent Send(std::size_t count, const TFrameContent* content = nullptr);
    // Messages [from, to) on `fd`; errors are counted as they come.
    TBatch SendRange(int fd, std::size_t from, std::size_t to);
    bool CountFrame(TSent sent);
    int OpenSocket(int family);
    void CloseSockets();
    void Prepare(std::unique_ptr<TPacketFrame> frame, std::size_t sockets);

    TOutputSettings settings_;
    std::string description_;
    std::unique_ptr<TPacketFrame> frame_;
    TChannelRun run_;
    std::size_t sockets_ = 1;
    std::vector<int> fds_;             // none until the output has an address, then sockets_
    std::vector<sockaddr_in> groups_;  // multicast: one address a packet
    std::vector<iovec> iov_;
    std::vector<mmsghdr> messages_;
    std::unique_ptr<TPieceWorkers> workers_;  // with more than one socket
    std::vector<TBatch> slices_;              // what each worker sent of the frame
    const TFrameContent* content_ = nullptr;  // what the workers fill this frame's slices from
    TOutputStats stats_;
};

}  // namespace np
