#include "output/udp_output.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/errors.h"

namespace np {

std::uint32_t E131MulticastGroup(std::int32_t universe) {
    return (239u << 24) | (255u << 16) | (std::uint32_t(universe >> 8) & 0xFF) << 8 |
           (std::uint32_t(universe) & 0xFF);
}

void TOutputStats::AddPackets(std::uint64_t packets, std::uint64_t bytes) {
    packets_.fetch_add(packets, std::memory_order_relaxed);
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
}

Error SendFailure(const std::string& description, int error) {
    const auto reason = [error]() -> Error {
        switch (error) {
            case ECONNREFUSED:
                return Error(Msg::SendConnectionRefused);
            case EHOSTUNREACH:
                return Error(Msg::SendHostUnreachable);
            case ENETUNREACH:
                return Error(Msg::SendNetworkUnreachable);
            case EMSGSIZE:
                return Error(Msg::SendPacketTooLarge);
            default:
                return Error(Msg::SendFailedBecause, {std::strerror(error)});
        }
    };
    return Error(Msg::LampOutputSendError, {description}, reason());
}

void TOutputStats::AddError(const Error& failure) {
    errors_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(text_mutex_);
    last_failure_ = failure;
}

void TOutputStats::SetLookup(const TLookup& lookup) {
    std::lock_guard lock(text_mutex_);
    lookup_ = lookup.state;
    lookup_failure_ = lookup.state == TLookupState::Resolved ? std::nullopt : lookup.failure;
}

TOutputCounters TOutputStats::Snapshot() const {
    TOutputCounters c;
    c.frames = frames_.load(std::memory_order_relaxed);
    c.skipped_frames = skipped_.load(std::memory_order_relaxed);
    c.packets = packets_.load(std::memory_order_relaxed);
    c.bytes = bytes_.load(std::memory_order_relaxed);
    c.late_frames = late_.load(std::memory_order_relaxed);
    c.send_errors = errors_.load(std::memory_order_relaxed);
    std::lock_guard lock(text_mutex_);
    c.last_failure = last_failure_;
    c.lookup = lookup_;
    c.lookup_failure = lookup_failure_;
    return c;
}

TUdpOutput::TUdpOutput(const TOutputSettings& settings, std::int32_t frame_cells, const TCid& cid)
    : settings_(settings), description_(DescribeOutput(settings)) {
    Prepare(MakePacketFrame(settings, frame_cells, cid));
}

TUdpOutput::TUdpOutput(const TOutputSettings& settings, const TChannelRun& run, const TCid& cid)
    : settings_(settings), description_(DescribeOutput(settings)), run_(run) {
    Prepare(MakeChannelPacketFrame(settings, run.count, cid));
}

void TUdpOutput::Prepare(std::unique_ptr<TPacketFrame> frame) {
    const TOutputSettings& settings = settings_;
    const bool multicast = settings.protocol == TLampProtocol::E131 && settings.multicast;
    frame_ = std::move(frame);
    if (multicast)
        OpenSocket(AF_INET);
    else
        stats_.SetLookup({TLookupState::Pending, {}, {}});

    const std::span<const TPacketSlot> slots = frame_->Slots();
    const std::uint8_t* base = frame_->Bytes().data();
    iov_.resize(slots.size());
    messages_.resize(slots.size());
    if (multicast) groups_.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        iov_[i] = {const_cast<std::uint8_t*>(base + slots[i].offset), slots[i].length};
        msghdr& m = messages_[i].msg_hdr;
        m = {};
        m.msg_iov = &iov_[i];
        m.msg_iovlen = 1;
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

void TUdpOutput::OpenSocket(int family) {
    fd_ = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw Error(Msg::NoLampSocket, {description_, std::strerror(errno)});
    if (settings_.broadcast) {
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
}

void TUdpOutput::Connect(const TSocketAddress& target) {
    if (fd_ >= 0) return;
    OpenSocket(target.family());
    // A connected socket hears back when nobody listens at the far end: the next send reports
    // it, and the output shows it.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&target.storage), target.length) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        throw Error(Msg::LampCannotConnect, {description_, reason});
    }
    stats_.SetLookup({TLookupState::Resolved, target, {}});
}

TUdpOutput::~TUdpOutput() {
    if (fd_ >= 0) ::close(fd_);
}

bool TUdpOutput::SendFrame(std::span<const TColor> cells) {
    if (fd_ < 0) {
        stats_.AddSkipped();
        return false;
    }
    frame_->Fill(cells);
    return CountFrame(Send(messages_.size()));
}

bool TUdpOutput::SendChannels(std::span<const std::uint8_t> space) {
    if (fd_ < 0) {
        stats_.AddSkipped();
        return false;
    }
    const std::uint64_t start = std::min<std::uint64_t>(run_.start, space.size());
    frame_->FillChannels(
        space.subspan(start, std::min<std::uint64_t>(run_.count, space.size() - start)));
    return CountFrame(Send(messages_.size()));
}

void TUdpOutput::SendBlack() {
    if (fd_ < 0) return;
    frame_->FillBlack();
    CountFrame(Send(messages_.size()));
}

void TUdpOutput::SendTermination() {
    if (fd_ < 0) return;
    for (int i = 0; i < 3; ++i)
        if (frame_->FillTerminated()) Send(frame_->DataPacketCount());
}

// A frame is sent when every packet went; one cut short by a full buffer counts as skipped, one
// with a packet that failed otherwise as neither (its error is counted).
bool TUdpOutput::CountFrame(TSent sent) {
    if (sent == TSent::Whole) stats_.AddFrame();
    if (sent == TSent::CutShort) stats_.AddSkipped();
    return sent == TSent::Whole;
}

TUdpOutput::TSent TUdpOutput::Send(std::size_t count) {
    bool full = false, failed = false;
    std::size_t done = 0, bytes = 0, sent = 0;
    while (done < count) {
        const int n = ::sendmmsg(fd_, messages_.data() + done, unsigned(count - done), 0);
        if (n > 0) {
            for (int i = 0; i < n; ++i) bytes += messages_[done + i].msg_len;
            done += std::size_t(n);
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int error = n < 0 ? errno : EIO;
        stats_.AddError(SendFailure(description_, error));
        // A full buffer drops the rest of this frame; any other failure belongs to one packet,
        // and the rest still go.
        if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS) {
            full = true;
            break;
        }
        failed = true;
        ++done;
    }
    stats_.AddPackets(sent, bytes);
    return full ? TSent::CutShort : failed ? TSent::Failed : TSent::Whole;
}

}  // namespace np
