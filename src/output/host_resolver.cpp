/*
 * Turns host names into socket addresses, either directly in the caller's thread or through a
 * table of answers filled by detached threads. Want, Keep, Find and Await take the table's lock
 * and reach it through Entry, which starts a lookup for a key it has not seen. A lookup thread
 * asks the name server without the lock, takes it only to store the answer, then wakes the
 * waiters. Find and Await pass the entry through Answer, which also decides on retries and
 * timeouts.
 */
#include "output/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "core/errors.h"

namespace np {
namespace {

using Clock = std::chrono::steady_clock;

// getaddrinfo's answer with the broadcast rule; `numeric_only` never asks a name server.
TLookup LookUp(const THostKey& key, bool numeric_only) {
    TLookup result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    if (numeric_only) hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(key.port);
    const int rc = ::getaddrinfo(key.host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        result.state = TLookupState::Failed;
        result.failure = Error(Msg::HostDoesNotResolve, {key.host, ::gai_strerror(rc)});
        return result;
    }
    // Only the first address of the list is used, and it is copied because freeaddrinfo releases
    // the list.
    std::memcpy(&result.address.storage, found->ai_addr, found->ai_addrlen);
    result.address.length = found->ai_addrlen;
    ::freeaddrinfo(found);
    result.state = TLookupState::Resolved;
    if (result.address.family() == AF_INET && !key.allow_broadcast) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&result.address.storage);
        const std::uint32_t ip = ntohl(in->sin_addr.s_addr);
        if (ip == 0xFFFFFFFFu || (ip & 0xFF) == 0xFF) {
            result.state = TLookupState::Failed;
            result.failure = Error(Msg::HostIsBroadcast, {key.host});
        }
    }
    return result;
}

bool IsNumeric(const std::string& host) {
    // Sixteen bytes, room for the result of either family; only the return value matters.
    in6_addr any{};
    return ::inet_pton(AF_INET, host.c_str(), &any) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &any) == 1;
}

}  // namespace

TSocketAddress ResolveLampHost(const std::string& host, std::uint16_t port, bool allow_broadcast) {
    if (host.empty()) throw Error(Msg::NoHostGiven);
    const TLookup found = LookUp({host, port, allow_broadcast}, false);
    // LookUp returns either Resolved or Failed, and sets `failure` with the latter, so there is
    // always an error to throw.
    if (found.state != TLookupState::Resolved) throw *found.failure;
    return found.address;
}

THostKey HostKeyOf(const TOutputSettings& settings) {
    return {settings.host, PortOf(settings), settings.broadcast};
}

// State shared by the resolver and its lookup threads; each thread holds a shared_ptr to it, so
// the mutex and the table outlast a resolver destroyed during a lookup.
struct THostResolver::TShared {
    struct TEntry {
        TLookup answer;
        bool in_flight = false;
        std::uint64_t serial = 0;  // of the lookup in flight
        // `asked` starts the timeout, `answered` the wait before a retry.
        Clock::time_point asked, answered;
    };

    TShared(std::chrono::milliseconds t, std::chrono::milliseconds r) : timeout(t), retry(r) {}

    // Under the lock.
    TEntry& Entry(const std::shared_ptr<TShared>& self, const THostKey& key) {
        auto [it, added] = entries.try_emplace(key);
        if (added) Start(self, key, it->second);
        return it->second;
    }

    // Called under the lock. Empty and numeric hosts are settled here, as they need no name
    // server; other names go to a thread, since waiting here would block every user of the table.
    void Start(const std::shared_ptr<TShared>& self, const THostKey& key, TEntry& entry) {
        entry.asked = Clock::now();
        if (key.host.empty() || IsNumeric(key.host)) {
            entry.answer = key.host.empty()
                               ? TLookup{TLookupState::Failed, {}, Error(Msg::NoHostGiven)}
                               : LookUp(key, true);
            entry.answered = entry.asked;
            return;
        }
        entry.in_flight = true;
        entry.serial = ++serials;
        std::thread([self, key, serial = entry.serial] {
            TLookup answer = LookUp(key, false);
            std::lock_guard lock(self->mutex);
            const auto it = self->entries.find(key);
            // Only the lookup this entry waits for may write to it; a result whose entry is gone
            // or has another serial is dropped.
            if (it != self->entries.end() && it->second.serial == serial) {
                it->second.answer = std::move(answer);
                it->second.in_flight = false;
                it->second.answered = Clock::now();
            }
            self->changed.notify_all();
        }).detach();
    }

    // What the entry says now, a lookup past its time told as such; under the lock.
    TLookup Answer(const std::shared_ptr<TShared>& self, const THostKey& key, TEntry& entry) {
        const Clock::time_point now = Clock::now();
        // Retries have no timer: they begin when someone asks. With a retry of 30 s, a failure
        // stored at second 100 is returned unchanged at 129 and looked up again at 130.
        if (!entry.in_flight && entry.answer.state == TLookupState::Failed &&
            now - entry.answered >= retry)
            Start(self, key, entry);  // the old failure stands until the new answer
        // Unanswered is made up for the caller and not stored, so a late answer still replaces
        // Pending. During a retry the state is Failed, so this branch is passed over.
        if (entry.in_flight && entry.answer.state == TLookupState::Pending &&
            now - entry.asked >= timeout) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
            return {TLookupState::Unanswered,
                    {},
                    Error(Msg::HostUnanswered, {key.host, std::to_string(seconds)})};
        }
        return entry.answer;
    }

    const std::chrono::milliseconds timeout, retry;
    std::mutex mutex;
    std::condition_variable changed;
    // References to map entries survive the insertion of others, so a TEntry& stays good while the
    // lock is held.
    std::map<THostKey, TEntry> entries;
    std::uint64_t serials = 0;
};

THostResolver::THostResolver(std::chrono::milliseconds timeout, std::chrono::milliseconds retry)
    : timeout_(timeout), shared_(std::make_shared<TShared>(timeout, retry)) {}

// Lookups still in flight keep the shared part alive and end on their own.
THostResolver::~THostResolver() = default;

void THostResolver::Want(const std::vector<THostKey>& hosts) {
    std::lock_guard lock(shared_->mutex);
    for (const THostKey& key : hosts) shared_->Entry(shared_, key);
}

// An unwanted lookup in flight leaves its answer in the table until a later Keep removes it.
void THostResolver::Keep(const std::vector<THostKey>& hosts) {
    std::lock_guard lock(shared_->mutex);
    for (auto it = shared_->entries.begin(); it != shared_->entries.end();) {
        const bool wanted = std::find(hosts.begin(), hosts.end(), it->first) != hosts.end();
        // A lookup in flight is kept, so a name asked for again does not start a second one.
        if (!wanted && !it->second.in_flight)
            it = shared_->entries.erase(it);
        else
            ++it;
    }
    for (const THostKey& key : hosts) shared_->Entry(shared_, key);
}

TLookup THostResolver::Find(const THostKey& key) {
    std::lock_guard lock(shared_->mutex);
    return shared_->Answer(shared_, key, shared_->Entry(shared_, key));
}

TLookup THostResolver::Await(const THostKey& key) {
    std::unique_lock lock(shared_->mutex);
    // The limit counts from the question, not from this call: asked 2 s ago with a timeout of 3 s,
    // the host gets 1 s more.
    const Clock::time_point until = shared_->Entry(shared_, key).asked + timeout_;
    shared_->changed.wait_until(lock, until, [&] {
        // The wait releases the lock, and Keep may erase an answered entry meanwhile, so the key
        // is searched for afresh instead of holding a reference.
        const auto it = shared_->entries.find(key);
        return it == shared_->entries.end() || !it->second.in_flight;
    });
    return shared_->Answer(shared_, key, shared_->Entry(shared_, key));
}

}  // namespace np
