#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace np {

// Which hosts a request may name in its Host header: the addresses of this machine's interfaces
// (any loopback address too), localhost, the machine's own name, and what the user allowed.
// A page of another site whose name is made to resolve to this machine (DNS rebinding) still
// names its own site there, and is refused by it.
class THostPolicy {
  public:
    // The machine as it is, and `allowed`: names or addresses given with --allow-host. An
    // address that is not yet the machine's when it starts (DHCP) is taken once it is.
    explicit THostPolicy(const std::vector<std::string>& allowed = {});
    ~THostPolicy();
    THostPolicy(THostPolicy&&) noexcept;
    THostPolicy& operator=(THostPolicy&&) noexcept;

    // `host` as sent: a name, an IPv4 address or an [IPv6] address, then maybe ":port" (the
    // port is not judged). Case does not matter; anything else than those forms is refused.
    bool Allows(const QByteArray& host) const;

    // What --allow-host takes: a host name (letters, digits, '-', '_', dots) or an IP address.
    static bool IsAllowableName(std::string_view name);

  private:
    struct TInterfaces;

    std::vector<QString> names_;            // lower case, without a trailing dot
    std::vector<QHostAddress> addresses_;   // given with --allow-host
    std::unique_ptr<TInterfaces> machine_;  // the interfaces' addresses, read again on a miss
};

}  // namespace np
