#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "output/output_settings.h"

namespace np::test {

// A loopback receiver for big lamp frames: `threads` sockets on one port (SO_REUSEPORT), each
// read by its own thread with recvmmsg; a sender that slices its frames over as many sockets
// has each slice read by a reader of its own. Frame
// k carries k mod 256 in the first channel of every packet; the receiver counts each packet
// of each frame by its place (E1.31: universe; DDP: data offset), so a frame is whole only
// when every one of its packets came, once. E1.31 stream-terminated packets are not counted.
class LampFrameTally {
  public:
    // `packets` a frame, E1.31 from `first_universe`, DDP `ddp_channels` channels a packet.
    // E1.31 frames `by_sequence` are told apart by their sequence number, not their first
    // channel (for shows whose frames begin alike, such as a frame and black).
    LampFrameTally(TLampProtocol protocol, std::size_t packets, int threads,
                   std::int32_t first_universe = 1, std::uint32_t ddp_channels = 1440,
                   bool by_sequence = false);
    ~LampFrameTally();
    LampFrameTally(const LampFrameTally&) = delete;
    LampFrameTally& operator=(const LampFrameTally&) = delete;

    std::uint16_t port() const { return port_; }
    int buffer_bytes() const { return buffer_bytes_; }  // each socket's, as the kernel took it
    // Waits until no packet came for `quiet_ms`, then stops the readers.
    void Finish(int quiet_ms = 200);

    struct Tally {
        std::uint64_t whole = 0;               // frames with every packet
        std::uint64_t partial = 0;             // frames with some packets, not all
        std::uint64_t duplicate = 0;           // packets that came twice
        std::uint64_t stray = 0;               // packets of no place of the frame
        std::vector<std::size_t> packets_of;   // by frame tag
        std::vector<std::uint64_t> by_reader;  // the packets each reader took
    };
    // After Finish: frames tagged 0 … tags − 1.
    Tally Count(int tags) const;

  private:
    void Read(int fd, std::vector<std::uint8_t>& seen);

    TLampProtocol protocol_;
    std::size_t packets_;
    std::int32_t first_universe_;
    std::uint32_t ddp_channels_;
    bool by_sequence_;
    std::uint16_t port_ = 0;
    int buffer_bytes_ = 0;
    std::vector<int> fds_;
    std::vector<std::vector<std::uint8_t>> seen_;  // a reader's counts: tag * packets + place
    std::vector<std::uint64_t> stray_;
    std::vector<std::uint64_t> taken_;  // by reader
    std::atomic<std::uint64_t> received_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace np::test
