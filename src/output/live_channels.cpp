/*
 * Turns lamp-protocol datagrams into the current levels of one window of the channel space. Take
 * reads a datagram and hands it to Apply, which counts it and passes levels to the handler of its
 * protocol; the handler writes them through Put or holds them for a later packet to release. Among
 * the protocols E1.31 alone elects one source per universe, with Expire and Elect keeping the
 * choice current. Time comes in as `now` from the caller, so the timeouts need calls whose times
 * do not run backwards.
 */
#include "output/live_channels.h"

#include <algorithm>
#include <cstring>

namespace np {

// The seen vectors are indexed by the universe number itself, hence one entry more than the
// highest number: 64000 for E1.31 and 32768 for Art-Net.
TLiveChannels::TLiveChannels(const TListenWindow& window)
    : window_(window),
      channels_(window.count, 0),
      e131_seen_(std::size_t(kE131MaxUniverse) + 1),
      artnet_seen_(std::size_t(kArtNetMaxPortAddress) + 1) {}

void TLiveChannels::Take(TLampProtocol protocol, std::span<const std::uint8_t> datagram,
                         Clock::time_point now) {
    Apply(ReadLampPacket(protocol, datagram), now);
}

void TLiveChannels::Apply(const TLampPacket& p, Clock::time_point now) {
    ++counters_.packets;
    switch (p.kind) {
        case TLampPacket::Kind::Malformed:
            ++counters_.malformed;
            counters_.last_malformed = p.why;
            return;
        case TLampPacket::Kind::Ignored:
            ++counters_.ignored;
            return;
        case TLampPacket::Kind::Sync:
            ++counters_.syncs;
            if (p.protocol == TLampProtocol::E131) {
                ApplyE131Sync(p.universe, now);
            } else {
                artsync_heard_ = now;
                artsync_ever_ = true;
                // One ArtSync releases every port-address that waits. Put's result is dropped
                // because ApplyArtNet counted levels outside the window when they came.
                for (auto& [number, u] : artnet_) {
                    if (!u.waiting) continue;
                    Put(std::uint64_t(number) * window_.channels_per_universe, u.pending);
                    u.waiting = false;
                }
            }
            return;
        case TLampPacket::Kind::Data:
            break;
    }
    if (p.protocol == TLampProtocol::E131)
        ApplyE131(p, now);
    else if (p.protocol == TLampProtocol::ArtNet)
        ApplyArtNet(p, now);
    else
        ApplyDdp(p, now);
}

void TLiveChannels::ApplyE131(const TLampPacket& p, Clock::time_point now) {
    Universe& u = e131_[p.universe];
    // Silent sources go before the search: erasing them later would invalidate `it`, and a source
    // back after the timeout must enter as new, with its old sequence number forgotten.
    Expire(u, now);
    auto it = std::find_if(u.sources.begin(), u.sources.end(),
                           [&](const Source& s) { return s.cid == p.cid; });
    if (it == u.sources.end()) {
        // A source ends its stream with a few such packets; after the first it is gone.
        if (p.terminated) return;
        if (u.sources.size() >= kMaxSourcesPerUniverse) {
            ++counters_.stale;
            return;
        }
        // Counted up to a bound: the set must not grow without end either.
        if (cids_seen_.size() < 4096 && cids_seen_.insert(p.cid).second) ++counters_.sources_seen;
        u.sources.push_back({p.cid, p.priority, p.sequence, now});
        it = u.sources.end() - 1;
    } else {
        // Packets up to 19 behind the last are late or repeated; further back is a restart.
        const auto behind = std::int8_t(std::uint8_t(p.sequence - it->sequence));
        // The signed 8-bit difference copes with the wrap at 256: after 250, a 3 gives 9 and is
        // accepted. After 100, a 95 gives -5 and is stale, while a 60 gives -40 and is taken as a
        // restart.
        if (behind <= 0 && behind > -20) {
            ++counters_.stale;
            return;
        }
        // Noted before the election, so a source that loses it still counts as heard, and a
        // changed priority takes effect with this very packet.
        it->sequence = p.sequence;
        it->heard = now;
        it->priority = p.priority;
    }
    if (p.terminated) {
        // Erasing moves the later sources one index down, so the stored winner may point at
        // another source; it is reset before the new election.
        u.sources.erase(it);
        u.winner = -1;
        Elect(u);
        return;
    }
    const int self = int(it - u.sources.begin());
    Elect(u);
    if (u.winner != self) {
        ++counters_.stale;
        return;
    }
    CountFrame(++u.packets);
    SeeUniverse(e131_seen_, p.universe);
    // Universes lie side by side in the channel space, so surplus levels are cut: with 510 per
    // universe, the last two of a 512-channel packet would land on the next universe's first lamp.
    const auto levels =
        p.channels.first(std::min<std::size_t>(p.channels.size(), window_.channels_per_universe));
    const std::uint64_t at = std::uint64_t(p.universe - 1) * window_.channels_per_universe;
    const auto sync_heard = e131_sync_heard_.find(p.sync_universe);
    // Levels are held only while sync packets for their address keep coming; once these stop for
    // 2.5 s the data is shown directly instead of freezing the window.
    const bool synced = p.sync_universe != 0 && sync_heard != e131_sync_heard_.end() &&
                        now - sync_heard->second < kSourceTimeout;
    if (!synced) {
        // Withdraws levels still held, so that a late sync cannot put them over the newer ones
        // written here.
        u.pending_sync = 0;
        if (!Put(at, levels)) ++counters_.outside;
        return;
    }
    // Held until the synchronisation packet for its address comes.
    if (u.pending_sync != p.sync_universe) waiting_for_sync_[p.sync_universe].push_back(p.universe);
    u.pending.assign(levels.begin(), levels.end());
    u.pending_sync = p.sync_universe;
}

void TLiveChannels::ApplyE131Sync(std::int32_t address, Clock::time_point now) {
    // Recorded even when nothing waits: this is what makes ApplyE131 hold the data that follows.
    e131_sync_heard_[address] = now;
    const auto waiting = waiting_for_sync_.find(address);
    if (waiting == waiting_for_sync_.end()) return;
    for (const std::int32_t number : waiting->second) {
        Universe& u = e131_[number];
        // A listed universe may since have been written directly or moved to another sync address.
        // A number listed twice is also skipped the second time, as the first visit sets
        // pending_sync to 0.
        if (u.pending_sync != address) continue;
        if (!Put(std::uint64_t(number - 1) * window_.channels_per_universe, u.pending))
            ++counters_.outside;
        u.pending_sync = 0;
    }
    waiting->second.clear();
}

void TLiveChannels::ApplyArtNet(const TLampPacket& p, Clock::time_point now) {
    ArtNetUniverse& u = artnet_[p.universe];
    CountFrame(++u.packets);
    SeeUniverse(artnet_seen_, p.universe);
    const auto levels =
        p.channels.first(std::min<std::size_t>(p.channels.size(), window_.channels_per_universe));
    const std::uint64_t at = std::uint64_t(p.universe) * window_.channels_per_universe;
    // A default time_point is the clock's epoch, which could lie within 4 s of `now`, so a flag
    // tells whether an ArtSync ever came.
    const bool synced = artsync_ever_ && now - artsync_heard_ < kSyncTimeout;
    if (!synced) {
        u.waiting = false;
        if (!Put(at, levels)) ++counters_.outside;
        return;
    }
    const std::uint64_t end = at + levels.size();
    if (end <= window_.first || at >= std::uint64_t(window_.first) + window_.count) {
        ++counters_.outside;
        return;
    }
    u.pending.assign(levels.begin(), levels.end());
    u.waiting = true;
}

void TLiveChannels::ApplyDdp(const TLampPacket& p, Clock::time_point now) {
    if (p.push) {
        ddp_push_heard_ = now;
        ddp_push_ever_ = true;
        ++counters_.syncs;
        CountFrame(++ddp_pushes_);
    }
    const bool held = ddp_push_ever_ && now - ddp_push_heard_ < kSyncTimeout;
    const std::uint64_t end = std::uint64_t(p.offset) + p.channels.size();
    const bool inside =
        end > window_.first && p.offset < std::uint64_t(window_.first) + window_.count;
    if (!inside && !p.channels.empty()) ++counters_.outside;
    if (inside && held && !p.push) {
        // A sender that pushes shows its frame at the push; a frame larger than the window
        // would only repeat itself, so the pieces never grow past it.
        if (ddp_bytes_.size() + p.channels.size() > 2 * std::size_t(window_.count)) {
            for (const DdpPiece& piece : ddp_pieces_)
                Put(piece.offset, std::span(ddp_bytes_).subspan(piece.at, piece.length));
            ddp_pieces_.clear();
            ddp_bytes_.clear();
        }
        // The start is kept as an index, not a pointer, since the insert below may reallocate
        // ddp_bytes_. It must be read before that insert.
        ddp_pieces_.push_back({p.offset, std::uint32_t(p.channels.size()), ddp_bytes_.size()});
        ddp_bytes_.insert(ddp_bytes_.end(), p.channels.begin(), p.channels.end());
        return;
    }
    // Pieces are written in the order they came and this packet's own levels last, so the later
    // levels win where two overlap.
    for (const DdpPiece& piece : ddp_pieces_)
        Put(piece.offset, std::span(ddp_bytes_).subspan(piece.at, piece.length));
    ddp_pieces_.clear();
    ddp_bytes_.clear();
    if (inside) Put(p.offset, p.channels);
}

// With nobody silent the winner is left alone, which keeps Elect's preference for it. Only sources
// are dropped here; the levels they last wrote stay in the window.
void TLiveChannels::Expire(Universe& u, Clock::time_point now) {
    const auto silent = [&](const Source& s) { return now - s.heard >= kSourceTimeout; };
    if (std::none_of(u.sources.begin(), u.sources.end(), silent)) return;
    std::erase_if(u.sources, silent);
    u.winner = -1;
    Elect(u);
}

// The highest priority wins; among equals the one winning already stays, so two senders at
// one priority do not take turns.
void TLiveChannels::Elect(Universe& u) {
    // Without a valid winner the search starts from nobody and takes the first source of the
    // highest priority; with no sources the result stays -1.
    int best = u.winner >= 0 && u.winner < int(u.sources.size()) ? u.winner : -1;
    for (int i = 0; i < int(u.sources.size()); ++i)
        if (best < 0 || u.sources[i].priority > u.sources[best].priority) best = i;
    u.winner = best;
}

// Reaches universes that no longer get packets, which ApplyE131 would not expire. The set counts a
// sender once however many universes it feeds.
void TLiveChannels::Sweep(Clock::time_point now) {
    std::set<std::array<std::uint8_t, 16>> live;
    for (auto& [number, u] : e131_) {
        Expire(u, now);
        for (const Source& s : u.sources) live.insert(s.cid);
    }
    counters_.sources = std::uint32_t(live.size());
}

// Copies the overlap of levels and window. With a window of channels 100 to 149, 30 levels at 90
// give `from` 100 and `to` 120: 20 bytes, from levels[10] to channels_[0].
bool TLiveChannels::Put(std::uint64_t at, std::span<const std::uint8_t> levels) {
    const std::uint64_t first = window_.first, end = first + window_.count;
    const std::uint64_t from = std::max(at, first), to = std::min(at + levels.size(), end);
    if (from >= to) return false;
    std::memcpy(channels_.data() + (from - first), levels.data() + (from - at), to - from);
    return true;
}

void TLiveChannels::CountFrame(std::uint64_t packets) {
    counters_.frames = std::max(counters_.frames, packets);
}

// The number indexes the vector unchecked, so callers must pass one from 0 to the protocol's
// maximum.
void TLiveChannels::SeeUniverse(std::vector<bool>& seen, std::int32_t number) {
    if (seen[std::size_t(number)]) return;
    seen[std::size_t(number)] = true;
    ++counters_.universes;
}

}  // namespace np
