/*
 * Decides whether the host a request names is this machine or one allowed at start. The text is
 * parsed strictly into either an address or a lower-case name. Names are looked up in a list fixed
 * by the constructor; addresses are checked against loopback, the allowed ones and the machine's
 * interfaces. Only the interface list changes later: a miss may read it again under its own lock.
 */
#include "server/host_policy.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>

namespace np {

namespace {

using Clock = std::chrono::steady_clock;

// Interfaces are read again on a miss at most this often, so a flood of requests naming
// unknown addresses costs one read of them a second.
constexpr auto kInterfacesReadAgain = std::chrono::seconds(1);

// A host taken apart: an address, or else a name; the port is dropped.
struct THostName {
    QHostAddress address;
    QString name;  // lower case, without a trailing dot
};

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsPort(std::string_view digits) {
    // Five digits at most keep the value below 100000, so the int cannot overflow; 65535 passes
    // and 65536 does not.
    if (digits.empty() || digits.size() > 5) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// An address's own form, without the zone of a link-local one: a Host header cannot carry it.
QHostAddress WithoutZone(QHostAddress address) {
    address.setScopeId({});
    return address;
}

bool Contains(const std::vector<QHostAddress>& list, const QHostAddress& address) {
    return std::any_of(list.begin(), list.end(), [&](const QHostAddress& a) {
        // Tolerant conversion lets an IPv4 address match its IPv4-mapped IPv6 form.
        return a.isEqual(address, QHostAddress::TolerantConversion);
    });
}

// host, IPv4 or [IPv6], then an optional ":port"; nothing else, so that no junk (spaces,
// userinfo, NUL, a second host) is ever compared.
std::optional<THostName> ParseHost(std::string_view host) {
    if (host.empty() || host.size() > 300) return std::nullopt;
    THostName out;
    std::string_view rest;
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view inside = host.substr(1, close - 1);
        // A zone after a percent sign is refused here, before setAddress(), which would take it.
        if (!std::all_of(inside.begin(), inside.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            }))
            return std::nullopt;
        if (!out.address.setAddress(Latin1(inside)) ||
            out.address.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        rest = host.substr(close + 1);
    } else {
        // Without a colon the whole text is the name and rest stays empty. A bare IPv6 address
        // such as ::1 leaves an empty name and is refused below; it needs its brackets.
        const std::size_t colon = host.find(':');
        std::string_view name = host.substr(0, colon);
        if (colon != std::string_view::npos) rest = host.substr(colon);
        if (!std::all_of(name.begin(), name.end(), IsNameChar)) return std::nullopt;
        // The dot that ends a fully qualified name is dropped, so "box.local." and "box.local"
        // compare equal; a lone "." becomes empty and is refused.
        if (!name.empty() && name.back() == '.') name.remove_suffix(1);
        if (name.empty() || name.front() == '.') return std::nullopt;
        const bool dotted = std::all_of(name.begin(), name.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
        if (!dotted || !out.address.setAddress(Latin1(name)) ||
            out.address.protocol() != QAbstractSocket::IPv4Protocol) {
            // Callers tell a name from an address by isNull(), so a failed parse must leave the
            // address null. Five dotted numbers, for instance, end up as a name.
            out.address.clear();
            out.name = Latin1(name).toLower();
        }
    }
    // What is left must be nothing or a colon and a port: ":8080" passes, while ":" alone or "x"
    // after a bracket fails.
    if (!rest.empty() && (rest.front() != ':' || !IsPort(rest.substr(1)))) return std::nullopt;
    return out;
}

// What --allow-host takes: what a Host header may name, without a port, or a bare IPv6 address.
std::optional<THostName> ParseAllowed(std::string_view text) {
    THostName out;
    // A bare IPv6 address is tried first because ParseHost() would cut it at its first colon.
    if (text.find(':') != std::string_view::npos && text.find('%') == std::string_view::npos &&
        out.address.setAddress(Latin1(text)))
        return out;
    std::optional<THostName> host = ParseHost(text);
    // ParseHost() lets a port through, so it is refused here: "box:80" has a colon and does not
    // end in a bracket, while "[::1]" does.
    if (!host || (text.back() != ']' && text.find(':') != std::string_view::npos))
        return std::nullopt;
    return host;
}

}  // namespace

// Held by pointer because a mutex cannot be moved, while the policy can; it also lets the const
// Allows() refresh the list.
struct THostPolicy::TInterfaces {
    std::mutex lock;
    std::vector<QHostAddress> addresses;
    Clock::time_point read_at;

    // Has() calls this with the lock held; the constructor needs none, as no other thread has the
    // object yet.
    void Read() {
        addresses.clear();
        for (const QHostAddress& a : QNetworkInterface::allAddresses())
            addresses.push_back(WithoutZone(a));
        read_at = Clock::now();
    }

    bool Has(const QHostAddress& address) {
        const std::lock_guard<std::mutex> hold(lock);
        if (Contains(addresses, address)) return true;
        // A miss within a second of the last read is final, so an address the machine has just
        // gained may be refused until that second is over.
        if (Clock::now() - read_at < kInterfacesReadAgain) return false;
        Read();
        return Contains(addresses, address);
    }
};

THostPolicy::THostPolicy(const std::vector<std::string>& allowed)
    : machine_(std::make_unique<TInterfaces>()) {
    machine_->Read();
    names_.push_back("localhost");
    const QString host = QHostInfo::localHostName().toLower();
    if (!host.isEmpty()) {
        // Lower case like ParseHost()'s names, since the comparison is exact. Host "box" in domain
        // "lan" gives box, box.local and box.lan.
        names_.push_back(host);
        names_.push_back(host + ".local");
        const QString domain = QHostInfo::localDomainName().toLower();
        if (!domain.isEmpty()) names_.push_back(host + '.' + domain);
    }
    for (const std::string& text : allowed) {
        const std::optional<THostName> name = ParseAllowed(text);
        // Text that does not parse is passed over in silence; IsAllowableName() applies the same
        // test for a caller that wants to know.
        if (!name) continue;
        if (name->address.isNull())
            names_.push_back(name->name);
        else
            addresses_.push_back(WithoutZone(name->address));
    }
}

// Defaulted here, where TInterfaces is complete, because the unique_ptr must be able to delete it.
THostPolicy::~THostPolicy() = default;
THostPolicy::THostPolicy(THostPolicy&&) noexcept = default;
THostPolicy& THostPolicy::operator=(THostPolicy&&) noexcept = default;

bool THostPolicy::Allows(const QByteArray& host) const {
    const std::optional<THostName> parsed =
        ParseHost(std::string_view(host.constData(), std::size_t(host.size())));
    if (!parsed) return false;
    if (parsed->address.isNull())
        return std::find(names_.begin(), names_.end(), parsed->name) != names_.end();
    // The interfaces come last, as only they take a lock and may be read again.
    return parsed->address.isLoopback() || Contains(addresses_, parsed->address) ||
           machine_->Has(parsed->address);
}

bool THostPolicy::IsAllowableName(std::string_view name) {
    return ParseAllowed(name).has_value();
}

}  // namespace np
