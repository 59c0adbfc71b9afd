#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "output/output_settings.h"

// A UDP socket connected to `port` on 127.0.0.1, for the benchmarks' bare senders. `flags` go
// with SOCK_DGRAM (SOCK_NONBLOCK, SOCK_CLOEXEC).
inline int ConnectLoopbackUdp(std::uint16_t port, int flags) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | flags, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// An output of `protocol` to `port` on 127.0.0.1, the benchmarks' receivers' address.
inline np::TOutputSettings LoopbackOutput(np::TLampProtocol protocol, std::uint16_t port) {
    np::TOutputSettings s;
    s.protocol = protocol;
    s.host = "127.0.0.1";
    s.port = port;
    return s;
}
