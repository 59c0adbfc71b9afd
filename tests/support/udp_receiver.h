#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace np::test {

// A UDP socket on a free loopback port that keeps what arrives.
class UdpReceiver {
  public:
    explicit UdpReceiver(bool ipv6 = false);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    std::uint16_t port() const { return port_; }
    // Packets until `count` have come or nothing arrives for `quiet`.
    std::vector<std::vector<std::uint8_t>> Receive(std::size_t count,
                                                   std::chrono::milliseconds quiet);

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port nobody listens on (bound, then closed again).
std::uint16_t UnusedUdpPort();

}  // namespace np::test
