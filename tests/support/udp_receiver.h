#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace np::test {

// A UDP socket on a free loopback port that keeps what arrives. A thread of its own drains the
// socket as packets come, so a burst larger than the kernel's receive buffer is not dropped
// while the test is busy elsewhere.
class UdpReceiver {
  public:
    using Packet = std::vector<std::uint8_t>;
    struct Arrival {
        Packet packet;
        std::chrono::steady_clock::time_point at;  // as the receiving thread took it
        std::uint16_t from_port = 0;               // the sending socket's
    };

    explicit UdpReceiver(bool ipv6 = false);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    std::uint16_t port() const { return port_; }
    // Packets until `count` have come or nothing arrives for `quiet`.
    std::vector<Packet> Receive(std::size_t count, std::chrono::milliseconds quiet);
    // Packets up to and including the first one `last` accepts; all that came when it does not
    // come within `timeout`.
    std::vector<Packet> ReceiveThrough(const std::function<bool(const Packet&)>& last,
                                       std::chrono::milliseconds timeout);

    // Receive, with each packet's time of arrival.
    std::vector<Arrival> ReceiveTimed(std::size_t count, std::chrono::milliseconds quiet);

  private:
    void Drain();

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Arrival> queue_;
    bool quit_ = false;
    std::thread thread_;
};

// Keeps the calling thread, and the threads and programs it starts afterwards, on the CPU it
// runs on now. Loopback queues packets per CPU: a sender that moves between CPUs on a busy
// machine can see its packets overtake each other, which says nothing about the sender.
void StayOnOneCpu();

// A loopback port nobody listens on (bound, then closed again).
std::uint16_t UnusedUdpPort();

// Sends one datagram to a loopback port; the bytes sent, or −1.
int SendUdpTo(std::uint16_t port, const std::vector<std::uint8_t>& packet);

}  // namespace np::test
