/*
 * Opens UDP sockets for the chosen lamp protocols and feeds what arrives to TLiveChannels from one
 * background thread. The constructor opens the sockets, joins the multicast groups and only then
 * starts Run(), so the socket list no longer changes while the thread reads it. Run() polls the
 * sockets and calls Drain() on those with data, which hands packets to live_ in batches. mutex_
 * guards live_ between that thread and callers of Snapshot() and Counters(). Stop() ends the
 * thread; the descriptors stay open until the destructor.
 */
#include "output/lamp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "output/udp_output.h"

namespace np {
namespace {

constexpr std::size_t kBatch = 64;
// Larger than any packet of the three protocols, so a longer one shows as truncated.
constexpr std::size_t kSlotBytes = 2048;
// A second of 1,000 universes at 40 frames a second waits here while the thread is busy.
constexpr int kReceiveBuffer = 32 << 20;

// The enumerator values index ports_, which has three entries, so they must stay within 0 to 2.
std::size_t IndexOf(TLampProtocol protocol) {
    return std::size_t(protocol);
}

}  // namespace

TLampReceiver::TLampReceiver(const TListenSettings& settings)
    : settings_(settings), live_(settings.window) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw Error(Msg::ListenCannotReceive, {"eventfd", std::strerror(errno)});
    // A constructor that throws gets no destructor call, so the catch block has to close what was
    // opened so far.
    try {
        if (settings.e131) {
            const std::uint16_t port = settings.e131_port ? settings.e131_port : kE131Port;
            const bool any = settings.bind.empty();
            ports_[IndexOf(TLampProtocol::E131)] =
                std::uint16_t(OpenSocket(TLampProtocol::E131, port, any));
            // Multicast datagrams only reach a socket bound to every address.
            if (!any && settings.join_count > 0)
                OpenSocket(TLampProtocol::E131, ports_[IndexOf(TLampProtocol::E131)], true);
            // With groups to join, the socket opened last is the one bound to every address,
            // whether or not a bind address was given.
            group_socket_ = sockets_.size() - 1;
        }
        if (settings.artnet)
            ports_[IndexOf(TLampProtocol::ArtNet)] = std::uint16_t(OpenSocket(
                TLampProtocol::ArtNet, settings.artnet_port ? settings.artnet_port : kArtNetPort,
                settings.bind.empty()));
        if (settings.ddp)
            ports_[IndexOf(TLampProtocol::Ddp)] = std::uint16_t(
                OpenSocket(TLampProtocol::Ddp, settings.ddp_port ? settings.ddp_port : kDdpPort,
                           settings.bind.empty()));
        if (settings.e131 && settings.join_count > 0) JoinGroups();
    } catch (...) {
        for (const Socket& s : sockets_) ::close(s.fd);
        ::close(wake_fd_);
        throw;
    }
    thread_ = std::thread([this] { Run(); });
}

TLampReceiver::~TLampReceiver() {
    Stop();
    for (const Socket& s : sockets_) ::close(s.fd);
    ::close(wake_fd_);
}

void TLampReceiver::Stop() {
    // Makes a second call harmless, such as the destructor's after an explicit Stop().
    if (!thread_.joinable()) return;
    quit_ = true;
    const std::uint64_t one = 1;
    // Ends a poll() in progress at once. Run() never reads the eventfd, so it stays readable and
    // no wake-up can be lost.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
}

std::uint16_t TLampReceiver::Port(TLampProtocol protocol) const {
    return ports_[IndexOf(protocol)];
}

// Returns the port bound (the one asked, or the one given for 0).
int TLampReceiver::OpenSocket(TLampProtocol protocol, std::uint16_t port, bool any_address) {
    const std::string where = std::string(ProtocolName(protocol)) + " port " + std::to_string(port);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw Error(Msg::ListenCannotReceive, {where, std::strerror(errno)});
    // Listed before anything below can throw, so that the constructor's catch block closes it too.
    sockets_.push_back({fd, protocol});
    const int on = 1, off = 0;
    // Several sockets of ours share the E1.31 port (unicast and multicast, groups in batches),
    // and a sender on this machine may hold it too.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Each socket gets the groups it joined, not every group of the machine.
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    // The forced variant may exceed the system's limit but needs a privilege; without it, the
    // plain option gets as much as the limit allows.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!any_address && ::inet_pton(AF_INET, settings_.bind.c_str(), &a.sin_addr) != 1)
        throw Error(Msg::ListenNotAnAddress, {settings_.bind});
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        throw Error(Msg::ListenCannotReceive, {where, std::strerror(errno)});
    // Asks for the bound address because port 0 lets the system choose, and the caller needs the
    // real number.
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// A socket holds a limited number of groups (20 by default); further sockets on the same port
// take the rest.
void TLampReceiver::JoinGroups() {
    in_addr interface {};
    interface.s_addr = htonl(INADDR_ANY);
    if (!settings_.bind.empty() && ::inet_pton(AF_INET, settings_.bind.c_str(), &interface) != 1)
        throw Error(Msg::ListenNotAnAddress, {settings_.bind});
    const std::uint16_t port = ports_[IndexOf(TLampProtocol::E131)];
    // The descriptor is copied, not a reference to the list entry, since OpenSocket() appends to
    // sockets_ and may move its entries.
    int fd = sockets_[group_socket_].fd;
    int failed = 0;
    std::string reason;
    // Clamped to the last valid universe: starting at 63990 with a count of 20, the loop stops at
    // 63999 and joins ten groups.
    const std::int32_t last =
        std::min(settings_.join_first + settings_.join_count - 1, kE131MaxUniverse);
    for (std::int32_t u = settings_.join_first; u <= last; ++u) {
        ip_mreq m{};
        m.imr_multiaddr.s_addr = htonl(E131MulticastGroup(u));
        m.imr_interface = interface;
        if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0) continue;
        // ENOBUFS means that this socket's group limit is reached. The same group is tried again
        // on a new socket, which then takes the following ones: with a limit of 20, 45 universes
        // end up on three sockets as 20, 20 and 5.
        if (errno == ENOBUFS) {
            OpenSocket(TLampProtocol::E131, port, true);
            fd = sockets_.back().fd;
            if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0) continue;
        }
        ++failed;
        // Each failure overwrites the reason, so the note gives the full count but only the latest
        // cause.
        reason = std::strerror(errno);
    }
    if (failed > 0)
        notes_.push_back("could not join the multicast groups of " + std::to_string(failed) +
                         " universes (" + reason + "); unicast still arrives");
}

void TLampReceiver::Run() {
    std::vector<pollfd> fds;
    // Entry i belongs to sockets_[i], which the loop below relies on; the wake descriptor comes
    // after them.
    for (const Socket& s : sockets_) fds.push_back({s.fd, POLLIN, 0});
    fds.push_back({wake_fd_, POLLIN, 0});
    auto last_sweep = TLiveChannels::Clock::now();
    while (!quit_) {
        // The 100 ms limit lets the sweep below run when nothing arrives. On silent sockets the
        // 250 ms are then first seen as over at about 300 ms.
        const int ready = ::poll(fds.data(), fds.size(), 100);
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < sockets_.size(); ++i)
            if (fds[i].revents & POLLIN) Drain(sockets_[i]);
        const auto now = TLiveChannels::Clock::now();
        if (now - last_sweep >= std::chrono::milliseconds(250)) {
            std::lock_guard lock(mutex_);
            live_.Sweep(now);
            last_sweep = now;
        }
    }
}

// Reads what the socket has now, a batch at a time; a few batches, then the others' turn.
void TLampReceiver::Drain(const Socket& socket) {
    static thread_local std::vector<std::uint8_t> buffer(kBatch * kSlotBytes);
    static thread_local std::vector<iovec> iov(kBatch);
    static thread_local std::vector<mmsghdr> messages(kBatch);
    // At most 16 × 64 = 1,024 packets a turn, so that one busy socket cannot starve the others or
    // hold up the sweep.
    for (int round = 0; round < 16; ++round) {
        for (std::size_t i = 0; i < kBatch; ++i) {
            iov[i] = {buffer.data() + i * kSlotBytes, kSlotBytes};
            // recvmmsg() writes lengths and flags into these headers, so they are reset before
            // each batch.
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::recvmmsg(socket.fd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) return;
        const auto now = TLiveChannels::Clock::now();
        // Taken after the receive and released after each batch, so Snapshot() can get in between
        // batches.
        std::lock_guard lock(mutex_);
        for (int i = 0; i < n; ++i) {
            const bool cut = messages[i].msg_hdr.msg_flags & MSG_TRUNC;
            // A packet cut at 2,048 bytes is passed on as an empty one, so its remains are not
            // parsed as if they were whole.
            const std::size_t length = cut ? 0 : messages[i].msg_len;
            live_.Take(socket.protocol, std::span(buffer.data() + i * kSlotBytes, length), now);
        }
        // A batch that is not full means the socket was empty, which saves another system call.
        if (std::size_t(n) < kBatch) return;
    }
}

TListenCounters TLampReceiver::Snapshot(std::span<std::uint8_t> out) const {
    // One lock covers the copy and the counts, so they belong to the same moment. Only the shorter
    // of the two lengths is copied; a longer `out` keeps its old bytes after that.
    std::lock_guard lock(mutex_);
    const auto channels = live_.Channels();
    std::memcpy(out.data(), channels.data(), std::min(out.size(), channels.size()));
    return live_.counters();
}

TListenCounters TLampReceiver::Counters() const {
    std::lock_guard lock(mutex_);
    return live_.counters();
}

}  // namespace np
