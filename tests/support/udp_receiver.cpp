/*
 * Collects UDP packets sent to a loopback port so that tests can examine their content, arrival
 * time and sender port. A background thread moves datagrams from the socket into a queue, and the
 * Receive methods take them out in arrival order, waiting on a condition variable when it is
 * empty. One mutex guards the queue and the quit flag.
 */
#include "support/udp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace np::test {

UdpReceiver::UdpReceiver(bool ipv6) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("no socket");
    // 8 MiB asked for, so that a burst can wait in the kernel while the draining thread is not
    // running; the system may grant less.
    const int buffer = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // The port stays 0, so the kernel picks a free one, which getsockname reads back after the
    // bind.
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
    // The destructor does not run when a constructor throws, so the socket has to be closed here.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot bind a loopback port");
    }
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    thread_ = std::thread([this] { Drain(); });
}

UdpReceiver::~UdpReceiver() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    thread_.join();
    ::close(fd_);
}

void UdpReceiver::Drain() {
    // Larger than the biggest UDP payload, so no datagram is cut short.
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (quit_) return;
        }
        // A short poll so the destructor is never kept waiting long.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        // Readiness can prove false, for instance on a bad checksum; without MSG_DONTWAIT the
        // thread could block here and miss quit_.
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_length);
        const auto now = std::chrono::steady_clock::now();
        // An empty datagram gives 0 and is still queued.
        if (n < 0) continue;
        // Both families keep the port at the same place.
        const std::uint16_t from_port = ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port);
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({Packet(buffer.begin(), buffer.begin() + n), now, from_port});
        }
        arrived_.notify_all();
    }
}

std::vector<UdpReceiver::Packet> UdpReceiver::Receive(std::size_t count,
                                                      std::chrono::milliseconds quiet) {
    std::vector<Packet> packets;
    for (Arrival& a : ReceiveTimed(count, quiet)) packets.push_back(std::move(a.packet));
    return packets;
}

// The quiet limit applies to each wait, not to the whole call: 3 packets with 100 ms may take
// almost 300 ms. Packets already queued are taken at once, and silence gives a shorter result.
std::vector<UdpReceiver::Arrival> UdpReceiver::ReceiveTimed(std::size_t count,
                                                            std::chrono::milliseconds quiet) {
    std::vector<Arrival> arrivals;
    std::unique_lock lock(mutex_);
    while (arrivals.size() < count) {
        if (queue_.empty() && !arrived_.wait_for(lock, quiet, [this] { return !queue_.empty(); }))
            break;
        arrivals.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return arrivals;
}

// Here the deadline covers all the waiting together. The packet that satisfies last is included
// and later ones stay queued. last runs with the mutex held, so it must not call this receiver's
// Receive methods.
std::vector<UdpReceiver::Packet> UdpReceiver::ReceiveThrough(
    const std::function<bool(const Packet&)>& last, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<Packet> packets;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty() &&
            !arrived_.wait_until(lock, deadline, [this] { return !queue_.empty(); }))
            break;
        packets.push_back(std::move(queue_.front().packet));
        queue_.pop_front();
        if (last(packets.back())) break;
    }
    return packets;
}

// Pins the calling thread to the CPU it is on; threads it starts afterwards inherit this, while
// those already running do not.
void StayOnOneCpu() {
    const int cpu = ::sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

// The probe closes its socket on return, which leaves the port free but not reserved.
std::uint16_t UnusedUdpPort() {
    UdpReceiver probe;
    return probe.port();
}

int SendUdpTo(std::uint16_t port, const std::vector<std::uint8_t>& packet) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto n = ::sendto(fd, packet.data(), packet.size(), 0,
                            reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::close(fd);
    // Bytes sent, or -1 when sending failed, as for a missing socket.
    return int(n);
}

}  // namespace np::test
