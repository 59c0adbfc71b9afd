#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "output/output_settings.h"

namespace np {

// A host and port as the socket layer takes them.
struct TSocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
};

// Looks the host up (a name or an IPv4/IPv6 address), waiting for the name server as long as
// the system does. Raises Error with a sentence naming the host when it does not resolve, or
// when it is a broadcast address and `allow_broadcast` is off.
TSocketAddress ResolveLampHost(const std::string& host, std::uint16_t port, bool allow_broadcast);

// How long a caller that must have an answer waits for one; the lookup itself may go on.
inline constexpr std::chrono::milliseconds kLookupTimeout{3000};
// A name that failed is asked for again after this long, when it is still wanted.
inline constexpr std::chrono::seconds kLookupRetry{30};

// What is looked up for one output: the name, the port the address carries, and whether a
// broadcast address may be the answer.
struct THostKey {
    std::string host;
    std::uint16_t port = 0;
    bool allow_broadcast = false;
    auto operator<=>(const THostKey&) const = default;
};
THostKey HostKeyOf(const TOutputSettings& settings);

enum class TLookupState {
    Pending,     // asked, no answer yet, within the timeout
    Resolved,    // `address` is the answer
    Failed,      // the name does not resolve; `failure` says why
    Unanswered,  // still asked, but no answer within the timeout; `failure` says so
};

struct TLookup {
    TLookupState state = TLookupState::Pending;
    TSocketAddress address;
    std::optional<Error> failure;
    // Why there is no address, in one language; empty while there is one or the question is out.
    std::string Why(Language language) const { return failure ? failure->Text(language) : ""; }
};

// Looks lamp hosts up on threads of its own, so that nobody waits for a name server: a player
// asks for what is known and sends to the addresses it has. Addresses written as figures are
// answered at once. Each name is looked up once while it is wanted (a failed one again after
// kLookupRetry); a lookup that hangs holds up only its own thread, which outlives the resolver
// if it must.
class THostResolver {
  public:
    explicit THostResolver(std::chrono::milliseconds timeout = kLookupTimeout,
                           std::chrono::milliseconds retry = kLookupRetry);
    ~THostResolver();
    THostResolver(const THostResolver&) = delete;
    THostResolver& operator=(const THostResolver&) = delete;

    // Starts a lookup of each host not known yet.
    void Want(const std::vector<THostKey>& hosts);
    // As Want, and forgets the answers for every other host: the outputs have changed.
    void Keep(const std::vector<THostKey>& hosts);
    // The answer so far; never waits. A host not known yet is looked up from now.
    TLookup Find(const THostKey& key);
    // Waits until the host has an answer or has gone unanswered for the timeout.
    TLookup Await(const THostKey& key);
    std::chrono::milliseconds Timeout() const { return timeout_; }

  private:
    struct TShared;
    const std::chrono::milliseconds timeout_;
    std::shared_ptr<TShared> shared_;
};

}  // namespace np
