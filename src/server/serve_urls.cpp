/*
 * Picks the addresses at which the server can be opened, from the bound address and those of the
 * machine's interfaces, and writes an address as a URL.
 */
#include "server/serve_urls.h"

#include <QNetworkInterface>
#include <QUrl>
#include <algorithm>

namespace np {

bool ListensEverywhere(const QHostAddress& bind) {
    return bind == QHostAddress(QHostAddress::AnyIPv4) ||
           bind == QHostAddress(QHostAddress::AnyIPv6) || bind == QHostAddress(QHostAddress::Any);
}

QList<QHostAddress> MachineAddresses() {
    QList<QHostAddress> out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (!(i.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : i.addressEntries()) out.append(entry.ip());
    }
    return out;
}

std::vector<QHostAddress> ReachableAddresses(const QHostAddress& bind,
                                             const QList<QHostAddress>& machine) {
    if (!ListensEverywhere(bind)) return {bind};
    // A socket on :: takes IPv4 too (the system's default), one on 0.0.0.0 IPv4 only.
    const bool v6 = bind != QHostAddress(QHostAddress::AnyIPv4);
    std::vector<QHostAddress> outside, loopback;
    for (const auto family : {QAbstractSocket::IPv4Protocol, QAbstractSocket::IPv6Protocol}) {
        if (family == QAbstractSocket::IPv6Protocol && !v6) break;
        for (const QHostAddress& a : machine) {
            if (a.protocol() != family || a.isLinkLocal() || a.isMulticast() || a.isNull())
                continue;
            std::vector<QHostAddress>& list = a.isLoopback() ? loopback : outside;
            // An address listed twice, say by two interfaces, is kept once, and the system's order
            // within a family stays.
            if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
        }
    }
    if (!outside.empty()) return outside;
    if (!loopback.empty()) return loopback;
    return {QHostAddress(QHostAddress::LocalHost)};
}

std::string ServeUrl(const QHostAddress& host, std::uint16_t port, const std::string& token) {
    QHostAddress shown = host;
    shown.setScopeId({});  // a global address needs none; a browser cannot take one
    // An IPv6 address needs brackets, or its colons would run into the port: [2001:db8::1]:8080.
    const QString name = shown.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + shown.toString() + ']'
                             : shown.toString();
    std::string url = "http://" + name.toStdString() + ":" + std::to_string(port) + "/";
    // Percent-encoding keeps characters such as & or # in the token from ending the query value
    // early; "a&b" becomes "a%26b".
    if (!token.empty())
        url += "?token=" + QUrl::toPercentEncoding(QString::fromStdString(token)).toStdString();
    return url;
}

}  // namespace np
