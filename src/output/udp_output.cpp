/*
 * Sends a frame's packets to one controller over UDP and counts the results. The constructor
 * resolves the target, lays out the packets, opens the socket and points one message header at
 * each packet's bytes. After that a send only refills those bytes in place and passes the same
 * headers to the kernel. The headers hold raw pointers into the packet buffer and the address and
 * iovec vectors, so none of these may be resized once construction is done.
 */
#include "output/udp_output.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"

namespace np {

TSocketAddress ResolveLampHost(const std::string& host, std::uint16_t port, bool allow_broadcast) {
    if (host.empty()) throw Error("no host given");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || !found)
        throw Error("host '" + host + "' does not resolve (" + ::gai_strerror(rc) + ")");
    TSocketAddress address;
    // Only the first address found is used; it is copied out because the list is freed next.
    std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
    address.length = found->ai_addrlen;
    ::freeaddrinfo(found);
    if (address.family() == AF_INET && !allow_broadcast) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address.storage);
        const std::uint32_t ip = ntohl(in->sin_addr.s_addr);
        if (ip == 0xFFFFFFFFu || (ip & 0xFF) == 0xFF)
            throw Error("host '" + host +
                        "' is a broadcast address; set \"broadcast\": true to send to every "
                        "receiver of the network");
    }
    return address;
}

std::uint32_t E131MulticastGroup(std::int32_t universe) {
    // Universe 258 is 0x0102 and gives 239.255.1.2. The result is in host byte order; the caller
    // converts it with htonl.
    return (239u << 24) | (255u << 16) | (std::uint32_t(universe >> 8) & 0xFF) << 8 |
           (std::uint32_t(universe) & 0xFF);
}

void TOutputStats::AddPackets(bool whole_frame, std::uint64_t packets, std::uint64_t bytes) {
    // Relaxed order is enough for plain totals: nothing else is published through them.
    if (whole_frame) frames_.fetch_add(1, std::memory_order_relaxed);
    packets_.fetch_add(packets, std::memory_order_relaxed);
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
}

void TOutputStats::AddError(const std::string& text) {
    errors_.fetch_add(1, std::memory_order_relaxed);
    // A string cannot be updated atomically, so the text has a mutex while the counters do not.
    std::lock_guard lock(text_mutex_);
    last_error_ = text;
}

TOutputCounters TOutputStats::Snapshot() const {
    // The counters are loaded one by one, so a snapshot taken during a send may hold the new
    // packet count with the old byte count.
    TOutputCounters c;
    c.frames = frames_.load(std::memory_order_relaxed);
    c.packets = packets_.load(std::memory_order_relaxed);
    c.bytes = bytes_.load(std::memory_order_relaxed);
    c.late_frames = late_.load(std::memory_order_relaxed);
    c.send_errors = errors_.load(std::memory_order_relaxed);
    std::lock_guard lock(text_mutex_);
    c.last_error = last_error_;
    return c;
}

TUdpOutput::TUdpOutput(const TOutputSettings& settings, std::int32_t frame_cells, const TCid& cid)
    : settings_(settings), description_(DescribeOutput(settings)) {
    const bool multicast = settings.protocol == TLampProtocol::E131 && settings.multicast;
    TSocketAddress target;
    if (!multicast) target = ResolveLampHost(settings.host, PortOf(settings), settings.broadcast);
    // Built before the socket is opened, so settings that raise an error here leave no descriptor
    // behind.
    frame_ = MakePacketFrame(settings, frame_cells, cid);

    fd_ = ::socket(multicast ? AF_INET : target.family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                   0);
    if (fd_ < 0) throw Error(description_ + ": no socket (" + std::strerror(errno) + ")");
    // Must come before connect, which Linux refuses for a broadcast address without this option.
    if (settings.broadcast) {
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    // A connected socket hears back when nobody listens at the far end: the next send reports
    // it, and the output shows it.
    if (!multicast &&
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&target.storage), target.length) != 0) {
        // The text is taken before close, which may change errno. The close is done by hand
        // because a constructor that throws never reaches its destructor.
        const std::string reason = std::strerror(errno);
        ::close(fd_);
        throw Error(description_ + ": " + reason);
    }

    const std::span<const TPacketSlot> slots = frame_->Slots();
    const std::uint8_t* base = frame_->Bytes().data();
    // Sized in full before the loop stores addresses of elements; growing the vectors afterwards
    // would leave those pointers dangling.
    iov_.resize(slots.size());
    messages_.resize(slots.size());
    if (multicast) groups_.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // iovec has no const form, hence the cast; sending only reads the bytes.
        iov_[i] = {const_cast<std::uint8_t*>(base + slots[i].offset), slots[i].length};
        msghdr& m = messages_[i].msg_hdr;
        m = {};
        m.msg_iov = &iov_[i];
        m.msg_iovlen = 1;
        // Without multicast the name stays null and the connected socket supplies the target.
        if (multicast) {
            sockaddr_in& g = groups_[i];
            g.sin_family = AF_INET;
            g.sin_port = htons(PortOf(settings));
            g.sin_addr.s_addr = htonl(E131MulticastGroup(slots[i].universe));
            m.msg_name = &g;
            m.msg_namelen = sizeof g;
        }
    }
}

TUdpOutput::~TUdpOutput() {
    if (fd_ >= 0) ::close(fd_);
}

void TUdpOutput::SendFrame(std::span<const TColor> cells) {
    frame_->Fill(cells);
    Send(messages_.size());
}

void TUdpOutput::SendBlack() {
    frame_->FillBlack();
    Send(messages_.size());
}

void TUdpOutput::SendTermination() {
    // Repeated because UDP may lose a packet. DataPacketCount leaves out a trailing sync packet,
    // and false keeps these sends out of the frame count.
    for (int i = 0; i < 3; ++i)
        if (frame_->FillTerminated()) Send(frame_->DataPacketCount(), false);
}

void TUdpOutput::Send(std::size_t count, bool whole_frame) {
    std::size_t done = 0, bytes = 0, sent = 0;
    while (done < count) {
        // sendmmsg may take only part of the batch, and it returns an error only when the first
        // message offered fails. So with 10 packets, 4 taken and then an error, the failed one is
        // the packet at index 4, and sending resumes at index 5.
        const int n = ::sendmmsg(fd_, messages_.data() + done, unsigned(count - done), 0);
        if (n > 0) {
            for (int i = 0; i < n; ++i) bytes += messages_[done + i].msg_len;
            done += std::size_t(n);
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 leaves errno unset, so it is reported as EIO and treated as a failure,
        // which keeps the loop moving.
        const int error = n < 0 ? errno : EIO;
        std::string text = description_ + ": " + std::strerror(error);
        if (error == ECONNREFUSED) text += " (nothing listens there)";
        stats_.AddError(text);
        // A full buffer drops the rest of this frame; any other failure belongs to one packet,
        // and the rest still go.
        if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS) break;
        ++done;
    }
    // The frame is counted even if packets failed; sent and bytes cover only what the kernel
    // accepted.
    stats_.AddPackets(whole_frame, sent, bytes);
}

}  // namespace np
