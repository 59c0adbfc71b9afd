/*
 * Tracks a listener's connections by weak reference, so being listed keeps none of them alive, and
 * drops the cheapest to lose when a newcomer needs a place. MakeRoom() has to come before Add(),
 * which checks no cap itself. Entries whose connection has ended are swept out before anything is
 * counted.
 */
#include "server/connection_table.h"

#include <algorithm>
#include <tuple>

namespace np {

namespace {

// Smaller is dropped first.
int DropRank(TConnectionState state) {
    switch (state) {
        case TConnectionState::kIdle:
            return 0;
        case TConnectionState::kReading:
            return 1;
        case TConnectionState::kPreview:
            return 2;
        case TConnectionState::kBusy:
            break;
    }
    // Negative tells DropOne() to pass the connection over.
    return -1;
}

}  // namespace

// A cap of 0 is raised to 1; with 0 an empty table would count as full and refuse every newcomer.
TConnectionTable::TConnectionTable(std::size_t max_total, std::size_t max_per_address)
    : max_total_(std::max<std::size_t>(1, max_total)),
      max_per_address_(std::max<std::size_t>(1, max_per_address)) {}

void TConnectionTable::ForgetEnded() {
    std::erase_if(entries_, [](const Entry& e) { return e.connection.expired(); });
}

std::size_t TConnectionTable::Count() {
    ForgetEnded();
    return entries_.size();
}

bool TConnectionTable::MakeRoom(const std::string& address) {
    ForgetEnded();
    const auto from_address = [&] {
        return std::size_t(std::count_if(entries_.begin(), entries_.end(),
                                         [&](const Entry& e) { return e.address == address; }));
    };
    // The address's own cap goes first: a place freed there also counts toward the total and may
    // spare another client's connection.
    while (from_address() >= max_per_address_)
        if (!DropOne(address)) return false;
    while (entries_.size() >= max_total_)
        if (!DropOne({})) return false;
    return true;
}

void TConnectionTable::Add(const std::string& address, std::weak_ptr<TConnection> connection) {
    entries_.push_back({address, std::move(connection)});
}

bool TConnectionTable::DropOne(const std::string& address) {
    auto victim = entries_.end();
    std::tuple<int, std::chrono::steady_clock::time_point> best;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!address.empty() && it->address != address) continue;
        const std::shared_ptr<TConnection> c = it->connection.lock();
        if (!c) continue;
        const int rank = DropRank(c->State());
        if (rank < 0) continue;
        // Rank decides before time: a connection idle for 2 s goes before a half request 60 s old.
        const std::tuple<int, std::chrono::steady_clock::time_point> key{rank, c->Since()};
        if (victim == entries_.end() || key < best) {
            victim = it;
            best = key;
        }
    }
    if (victim == entries_.end()) return false;
    // Held here so that it outlives the erase. Erasing before Drop() makes the place free at once
    // for MakeRoom()'s loops, even if the connection takes longer to end.
    const std::shared_ptr<TConnection> c = victim->connection.lock();
    entries_.erase(victim);
    c->Drop();
    return true;
}

}  // namespace np
