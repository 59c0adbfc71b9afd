#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/lamp_packet_reader.h"

namespace np {

// The part of the controllers' channel space a receiver keeps: E1.31 universe u starts at
// (u − 1) × channels_per_universe, Art-Net port-address p at p × channels_per_universe, DDP at
// its offset.
struct TListenWindow {
    std::uint32_t first = 0;
    std::uint32_t count = 510;
    std::uint32_t channels_per_universe = 510;
};

struct TListenCounters {
    std::uint64_t packets = 0;       // every datagram read
    std::uint64_t malformed = 0;     // refused by the packet readers
    std::uint64_t ignored = 0;       // well formed but not levels (polls, discovery, other data)
    std::uint64_t stale = 0;         // out of sequence, or from a source below the highest priority
    std::uint64_t outside = 0;       // levels that fall outside the window
    std::uint64_t syncs = 0;         // E1.31 sync, ArtSync and DDP push
    std::uint64_t frames = 0;        // the most levels packets any one universe (or DDP push) had
    std::uint32_t sources = 0;       // E1.31 sources heard within the timeout
    std::uint32_t sources_seen = 0;  // E1.31 sources heard at all
    std::uint32_t universes = 0;     // E1.31 universes and Art-Net port-addresses that had levels
    std::string last_malformed;      // the reason of the last one refused
};

// Channels as the packets of several senders leave them, by the rules of the protocols: per
// E1.31 universe the source of the highest priority wins and a source is dropped when it ends
// its stream or is silent for 2.5 s; data that names a synchronisation address (E1.31), that
// follows an ArtSync, or that a DDP sender ends with a push waits for it, so the window never
// holds half of one frame and half of the next. Not thread-safe: the receiver guards it.
class TLiveChannels {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSourceTimeout{2500};
    // Art-Net and DDP senders that stop sending ArtSync or pushes are taken as unsynchronised
    // after this.
    static constexpr std::chrono::milliseconds kSyncTimeout{4000};
    // More senders than this on one universe are ignored (the standard's "sources exceeded"),
    // so that a flood of made-up sources cannot slow every packet down.
    static constexpr std::size_t kMaxSourcesPerUniverse = 16;

    explicit TLiveChannels(const TListenWindow& window);

    // One datagram as it came, read and applied at `now`.
    void Take(TLampProtocol protocol, std::span<const std::uint8_t> datagram,
              Clock::time_point now);
    // A packet already read.
    void Apply(const TLampPacket& packet, Clock::time_point now);
    // Drops silent sources and updates the counts of sources; call a few times a second.
    void Sweep(Clock::time_point now);

    const TListenWindow& window() const { return window_; }
    std::span<const std::uint8_t> Channels() const { return channels_; }
    const TListenCounters& counters() const { return counters_; }

  private:
    struct Source {
        std::array<std::uint8_t, 16> cid;
        std::uint8_t priority;
        std::uint8_t sequence;
        Clock::time_point heard;
    };
    struct Universe {
        std::vector<Source> sources;
        int winner = -1;  // index into sources
        std::uint64_t packets = 0;
        std::vector<std::uint8_t> pending;  // levels waiting for their sync
        std::int32_t pending_sync = 0;      // 0: nothing waits
    };

    void ApplyE131(const TLampPacket& p, Clock::time_point now);
    void ApplyE131Sync(std::int32_t address, Clock::time_point now);
    void ApplyArtNet(const TLampPacket& p, Clock::time_point now);
    void ApplyDdp(const TLampPacket& p, Clock::time_point now);
    // Drops sources of `u` silent since before `now` − timeout; re-elects the winner.
    void Expire(Universe& u, Clock::time_point now);
    static void Elect(Universe& u);
    // Copies levels at channel-space position `at` into the window; false when none fit.
    bool Put(std::uint64_t at, std::span<const std::uint8_t> levels);
    void CountFrame(std::uint64_t packets);
    void SeeUniverse(std::vector<bool>& seen, std::int32_t number);

    TListenWindow window_;
    std::vector<std::uint8_t> channels_;
    TListenCounters counters_;
    std::unordered_map<std::int32_t, Universe> e131_;
    std::unordered_map<std::int32_t, Clock::time_point> e131_sync_heard_;
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> waiting_for_sync_;
    std::vector<bool> e131_seen_, artnet_seen_;
    std::set<std::array<std::uint8_t, 16>> cids_seen_;

    struct ArtNetUniverse {
        std::uint64_t packets = 0;
        std::vector<std::uint8_t> pending;
        bool waiting = false;
    };
    std::unordered_map<std::int32_t, ArtNetUniverse> artnet_;
    Clock::time_point artsync_heard_{};
    bool artsync_ever_ = false;

    // DDP levels since the last push, as (channel, length) into ddp_bytes_.
    struct DdpPiece {
        std::uint32_t offset, length;
        std::size_t at;
    };
    std::vector<DdpPiece> ddp_pieces_;
    std::vector<std::uint8_t> ddp_bytes_;
    Clock::time_point ddp_push_heard_{};
    bool ddp_push_ever_ = false;
    std::uint64_t ddp_pushes_ = 0;
};

}  // namespace np
