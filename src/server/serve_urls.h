#pragma once

#include <QHostAddress>
#include <QList>
#include <cstdint>
#include <string>
#include <vector>

namespace np {

// True for 0.0.0.0, :: and Qt's dual-stack Any.
bool ListensEverywhere(const QHostAddress& bind);

// The addresses of this machine that are up, as the system gives them.
QList<QHostAddress> MachineAddresses();

// The addresses a phone could open the server at: the bound one, or for a server on every
// address the machine's addresses of the families served, without link-local ones, and
// without loopback unless nothing else is there. IPv4 first: phones reach those most often.
std::vector<QHostAddress> ReachableAddresses(const QHostAddress& bind,
                                             const QList<QHostAddress>& machine);

// "http://HOST:PORT/", with "?token=…" when there is a token.
std::string ServeUrl(const QHostAddress& host, std::uint16_t port, const std::string& token);

}  // namespace np
