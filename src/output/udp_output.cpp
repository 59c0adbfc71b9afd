/*
 * Sends lamp frames as UDP packets, reusing one set of message headers that point into the packet
 * bytes of frame_. Prepare builds those headers once; each send then refills the bytes and passes
 * the headers to the kernel. Multicast sockets open in Prepare, while other outputs have none
 * until Connect gets a resolved address, and frames before that count as skipped. Large frames are
 * split among workers, one socket each, and their batches are added up into a single result.
 * TOutputStats collects the counters and the last failure for readers on other threads.
 */
#include "output/udp_output.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/errors.h"

namespace np {

std::uint32_t E131MulticastGroup(std::int32_t universe) {
    // The universe's high and low bytes form the last two parts of the group: universe 300 gives 1
    // and 44. The value is in host order; Prepare converts it.
    return (239u << 24) | (255u << 16) | (std::uint32_t(universe >> 8) & 0xFF) << 8 |
           (std::uint32_t(universe) & 0xFF);
}

void TOutputStats::AddPackets(std::uint64_t packets, std::uint64_t bytes) {
    // Relaxed order is enough, as each counter stands alone and no other data is published through
    // it.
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
    // The failure holds text and cannot be atomic, so it needs the lock; several workers may
    // report at once.
    std::lock_guard lock(text_mutex_);
    last_failure_ = failure;
}

void TOutputStats::SetLookup(const TLookup& lookup) {
    std::lock_guard lock(text_mutex_);
    lookup_ = lookup.state;
    // A resolved address clears the failure of an earlier lookup.
    lookup_failure_ = lookup.state == TLookupState::Resolved ? std::nullopt : lookup.failure;
}

TOutputCounters TOutputStats::Snapshot() const {
    TOutputCounters c;
    // The counters are read one by one while sending may go on, so a snapshot can mix values from
    // just before and just after a frame.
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

std::size_t SendSocketsFor(std::size_t packets) {
    constexpr std::size_t kPacketsASocket = 1024, kMostSockets = 8;
    std::size_t cpus = 1;
    cpu_set_t set;
    // Counts the CPUs this process may run on, not all in the machine. 5000 packets ask for 4
    // sockets, but with 2 CPUs get 2; fewer than 2048 packets stay on one. If the call fails, one
    // CPU is assumed.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = std::size_t(CPU_COUNT(&set));
    return std::clamp<std::size_t>(packets / kPacketsASocket, 1, std::min(cpus, kMostSockets));
}

TUdpOutput::TUdpOutput(const TOutputSettings& settings, std::int32_t frame_cells, const TCid& cid,
                       std::size_t sockets)
    : settings_(settings), description_(DescribeOutput(settings)) {
    Prepare(MakePacketFrame(settings, frame_cells, cid), sockets);
}

TUdpOutput::TUdpOutput(const TOutputSettings& settings, const TChannelRun& run, const TCid& cid,
                       std::size_t sockets)
    : settings_(settings), description_(DescribeOutput(settings)), run_(run) {
    Prepare(MakeChannelPacketFrame(settings, run.count, cid), sockets);
}

void TUdpOutput::Prepare(std::unique_ptr<TPacketFrame> frame, std::size_t sockets) {
    const TOutputSettings& settings = settings_;
    const bool multicast = settings.protocol == TLampProtocol::E131 && settings.multicast;
    frame_ = std::move(frame);
    sockets_ = sockets ? sockets : SendSocketsFor(frame_->UnorderedPackets());
    if (sockets_ > 1) {
        workers_ = std::make_unique<TPieceWorkers>(sockets_);
        slices_.resize(sockets_);
    }
    if (multicast) {
        try {
            for (std::size_t i = 0; i < sockets_; ++i) fds_.push_back(OpenSocket(AF_INET));
        } catch (...) {
            // A constructor that throws runs no destructor, so the sockets already opened are
            // closed here.
            CloseSockets();
            throw;
        }
    } else {
        stats_.SetLookup({TLookupState::Pending, {}, {}});
    }

    const std::span<const TPacketSlot> slots = frame_->Slots();
    const std::uint8_t* base = frame_->Bytes().data();
    // All vectors get their full size before the loop, because the headers keep pointers to their
    // elements; growing one later would leave those pointers dangling.
    iov_.resize(slots.size());
    messages_.resize(slots.size());
    if (multicast) groups_.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // iovec takes a pointer to non-const bytes even for sending, which only reads them.
        iov_[i] = {const_cast<std::uint8_t*>(base + slots[i].offset), slots[i].length};
        msghdr& m = messages_[i].msg_hdr;
        m = {};
        m.msg_iov = &iov_[i];
        m.msg_iovlen = 1;
        if (multicast) {
            // Each multicast packet carries the group of its own universe. On other outputs the
            // name stays null, and the packet goes to the address the socket is connected to.
            sockaddr_in& g = groups_[i];
            g.sin_family = AF_INET;
            g.sin_port = htons(PortOf(settings));
            g.sin_addr.s_addr = htonl(E131MulticastGroup(slots[i].universe));
            m.msg_name = &g;
            m.msg_namelen = sizeof g;
        }
    }
}

int TUdpOutput::OpenSocket(int family) {
    // Non-blocking, so a full send buffer comes back as an error that SendRange can act on instead
    // of holding up the frame.
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Error(Msg::NoLampSocket, {description_, std::strerror(errno)});
    if (settings_.broadcast) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    return fd;
}

void TUdpOutput::CloseSockets() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
}

void TUdpOutput::Connect(const TSocketAddress& target) {
    // Sockets already open are kept, which makes this a no-op for multicast and for a second call.
    // After a failed connect the list is empty again, so another attempt can be made.
    if (!fds_.empty()) return;
    try {
        for (std::size_t i = 0; i < sockets_; ++i) {
            fds_.push_back(OpenSocket(target.family()));
            // A connected socket hears back when nobody listens at the far end: the next send
            // reports it, and the output shows it.
            if (::connect(fds_.back(), reinterpret_cast<const sockaddr*>(&target.storage),
                          target.length) != 0)
                throw Error(Msg::LampCannotConnect, {description_, std::strerror(errno)});
        }
    } catch (...) {
        CloseSockets();
        throw;
    }
    stats_.SetLookup({TLookupState::Resolved, target, {}});
}

TUdpOutput::~TUdpOutput() {
    // The workers send on these sockets, so they go before the sockets are closed.
    workers_.reset();
    CloseSockets();
}

bool TUdpOutput::SendFrame(std::span<const TColor> cells) {
    if (fds_.empty()) {
        stats_.AddSkipped();
        return false;
    }
    const TFrameContent content{TFrameContent::TKind::Cells, cells, {}};
    return CountFrame(Send(messages_.size(), &content));
}

bool TUdpOutput::SendChannels(std::span<const std::uint8_t> space) {
    if (fds_.empty()) {
        stats_.AddSkipped();
        return false;
    }
    // The start is clipped first, since a subspan may not begin past the end. In a space of 550
    // channels, a run of 100 from 500 sends 50, and one from 600 sends none.
    const std::uint64_t start = std::min<std::uint64_t>(run_.start, space.size());
    const TFrameContent content{
        TFrameContent::TKind::Channels,
        {},
        space.subspan(start, std::min<std::uint64_t>(run_.count, space.size() - start))};
    return CountFrame(Send(messages_.size(), &content));
}

void TUdpOutput::SendBlack() {
    // Unlike a frame, a black one that finds no socket is not counted as skipped.
    if (fds_.empty()) return;
    const TFrameContent black;
    CountFrame(Send(messages_.size(), &black));
}

void TUdpOutput::SendTermination() {
    if (fds_.empty()) return;
    // UDP may lose packets, so the end of the stream is announced three times. Only the data
    // packets go, without new content, and the frame counters are left alone.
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

void TUdpOutput::TBatch::Add(const TBatch& other) {
    full = full || other.full;
    failed = failed || other.failed;
    sent += other.sent;
    bytes += other.bytes;
}

TUdpOutput::TSent TUdpOutput::Send(std::size_t count, const TFrameContent* content) {
    // Only packets that may go in any order are shared out. With fewer of them than sockets, the
    // whole frame goes out on the first socket, in order.
    const std::size_t spread = std::min(count, frame_->UnorderedPackets());
    TBatch all;
    if (!workers_ || spread < sockets_) {
        if (content) frame_->Fill(*content);
        all = SendRange(fds_[0], 0, count);
    } else {
        // Slice i of the packets filled and sent by worker i on socket i, while the slice is
        // in that core's cache. The captures stay small enough not to allocate.
        if (content) frame_->Start();
        // Points to the caller's content and is read by the workers during this Run only; a null
        // one sends the packets as they stand.
        content_ = content;
        workers_->Run([this, spread](std::size_t i) {
            // The last slice takes the remainder: 10 packets on 4 sockets split into 2, 2, 2 and
            // 4.
            const std::size_t step = spread / sockets_;
            const std::size_t from = i * step, to = i + 1 == sockets_ ? spread : (i + 1) * step;
            if (content_) frame_->FillPackets(*content_, from, to);
            slices_[i] = SendRange(fds_[i], from, to);
        });
        for (const TBatch& slice : slices_) all.Add(slice);
        // What follows every other packet goes once they are all out, and not after a frame
        // that was cut short, as on one socket.
        if (!all.full && spread < count) {
            if (content) frame_->FillPackets(*content, spread, messages_.size());
            all.Add(SendRange(fds_[0], spread, count));
        }
    }
    stats_.AddPackets(all.sent, all.bytes);
    // A full buffer outranks a failed packet, so a frame that met both counts as skipped.
    return all.full ? TSent::CutShort : all.failed ? TSent::Failed : TSent::Whole;
}

TUdpOutput::TBatch TUdpOutput::SendRange(int fd, std::size_t from, std::size_t to) {
    TBatch batch;
    std::size_t done = from;
    while (done < to) {
        // The kernel may take fewer messages than offered, so the loop goes on from the first one
        // not taken. An error comes back only when the very first message fails, which means it
        // belongs to messages_[done].
        const int n = ::sendmmsg(fd, messages_.data() + done, unsigned(to - done), 0);
        if (n > 0) {
            for (int i = 0; i < n; ++i) batch.bytes += messages_[done + i].msg_len;
            done += std::size_t(n);
            batch.sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is treated as an I/O error; the loop then still moves
        // forward.
        const int error = n < 0 ? errno : EIO;
        stats_.AddError(SendFailure(description_, error));
        // A full buffer drops the rest of this frame; any other failure belongs to one packet,
        // and the rest still go.
        if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS) {
            batch.full = true;
            break;
        }
        batch.failed = true;
        // Steps over the packet that failed, without which the loop would try it again for ever.
        ++done;
    }
    return batch;
}

}  // namespace np
