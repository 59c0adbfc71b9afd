#include "support/udp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace np::test {

UdpReceiver::UdpReceiver(bool ipv6) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("no socket");
    const int buffer = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *a;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

UdpReceiver::~UdpReceiver() {
    ::close(fd_);
}

std::vector<std::vector<std::uint8_t>> UdpReceiver::Receive(std::size_t count,
                                                            std::chrono::milliseconds quiet) {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::uint8_t> buffer(65536);
    while (packets.size() < count) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(quiet.count())) <= 0) break;
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0) break;
        packets.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    return packets;
}

std::uint16_t UnusedUdpPort() {
    UdpReceiver probe;
    return probe.port();
}

}  // namespace np::test
