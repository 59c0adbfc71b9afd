/*
 * Ties a player to its sync role for the life of the link. Master gives the player a watcher that
 * sends out what it plays; Remote makes a TSyncRemote that drives the player through Target, which
 * turns a base name into an opened library show. Both leave callbacks with raw pointers in the
 * player, so the destructor takes them back before the members they point to go. The player is
 * held by reference and has to outlive the link.
 */
#include "server/sync_link.h"

#include "server/player_thread.h"
#include "server/show_library.h"

namespace np {

// The player as a remote sees it: shows by base name from the library.
class TSyncLink::Target : public TSyncTarget {
  public:
    Target(TPlayerThread& player, TShowLibrary& library) : player_(player), library_(library) {}

    Show Open(const std::string& base) override {
        // The order is the preference: with both a .fseq and a .pxg under one base name, the .fseq
        // wins.
        for (const char* extension : {".fseq", ".pxg", ".pxa"}) {
            const std::string name = base + extension;
            const std::optional<std::string> path = library_.Resolve(name);
            if (!path) continue;
            TPlaybackState state = player_.State();
            // A show already open under this name is neither reopened nor stopped.
            if (state.show != name) {
                try {
                    player_.Follow(nullptr);
                    player_.Open(*path, name);
                    player_.Stop();
                } catch (const Error& e) {
                    throw Error(Msg::SyncShowUnreadable, {name}, e);
                }
                // Read again, since the earlier frame count and interval belong to the previous
                // show.
                state = player_.State();
            }
            return {name, state.frame_count, state.interval_ms};
        }
        throw Error(Msg::SyncNoSuchShow, {base});
    }

    void Follow(std::shared_ptr<TFrameClock> clock) override { player_.Follow(std::move(clock)); }

    void Stop() override {
        player_.Follow(nullptr);
        try {
            player_.Stop();
        } catch (const Error&) {
            // No show open: nothing plays.
        }
    }

  private:
    TPlayerThread& player_;
    TShowLibrary& library_;
};

TSyncLink::TSyncLink(TPlayerThread& player) : player_(player) {}

std::unique_ptr<TSyncLink> TSyncLink::Master(TPlayerThread& player,
                                             TSyncDestinations destinations) {
    std::unique_ptr<TSyncLink> link(new TSyncLink(player));
    link->master_ = std::make_unique<TSyncMaster>(std::move(destinations));
    TSyncMaster* master = link->master_.get();
    player.SetWatcher(master);
    player.SetSyncState([master] { return master->State(); });
    return link;
}

std::unique_ptr<TSyncLink> TSyncLink::Remote(TPlayerThread& player, TShowLibrary& library,
                                             const TSyncRemoteSettings& settings) {
    std::unique_ptr<TSyncLink> link(new TSyncLink(player));
    link->target_ = std::make_unique<Target>(player, library);
    link->remote_ = std::make_unique<TSyncRemote>(settings, *link->target_);
    TSyncRemote* remote = link->remote_.get();
    player.SetSyncState([remote] { return remote->State(); });
    return link;
}

TSyncLink::~TSyncLink() {
    player_.SetSyncState(nullptr);
    if (master_) {
        player_.SetWatcher(nullptr);
        master_->Stopped();  // a box shut down stops its remotes, not leaves them to time out
    }
    if (remote_) {
        // Stopped before the clock is dropped: a remote still at work could hand the player
        // another one through Target.
        remote_->Stop();
        player_.Follow(nullptr);
    }
}

std::vector<std::string> TSyncLink::Notes() const {
    return remote_ ? remote_->Notes() : std::vector<std::string>{};
}

std::uint16_t TSyncLink::Port() const {
    return remote_ ? remote_->Port() : 0;
}

}  // namespace np
