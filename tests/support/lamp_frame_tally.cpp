#include "lamp_frame_tally.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace np::test {

namespace {

constexpr std::size_t kE131Data = 126, kDdpData = 10;
constexpr int kBatch = 64, kPacketRoom = 1600;

int OpenSocket(std::uint16_t port, int& buffer_bytes) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    // Past net.core.rmem_max only with CAP_NET_ADMIN; without it the kernel caps the plain ask.
    const int want = 64 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
    socklen_t length = sizeof buffer_bytes;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_bytes, &length);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    return fd;
}

// Steers each sending socket's slice of a frame to a reader of its own: the sender cuts the
// packets that may go in any order into `readers` contiguous slices of `step` places (the last
// takes the rest), so a packet's place says which slice, and which reader, it is. Left to the
// kernel's hash of the addresses, two senders would often share a reader, and the sender
// would pay for the reader it waits on. The program sees the UDP payload; a packet too short
// for it (a sync packet) goes to the first reader.
void SteerSlices(int fd, TLampProtocol protocol, std::uint32_t first_universe,
                 std::uint32_t ddp_channels, std::uint32_t step, std::uint32_t readers) {
    std::vector<sock_filter> code;
    if (protocol == TLampProtocol::Ddp) {
        code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 4));  // the data offset
        code.push_back(BPF_STMT(BPF_ALU | BPF_DIV | BPF_K, ddp_channels * step));
    } else {
        code.push_back(BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 113));  // the universe
        code.push_back(BPF_STMT(BPF_ALU | BPF_SUB | BPF_K, first_universe));
        code.push_back(BPF_STMT(BPF_ALU | BPF_DIV | BPF_K, step));
    }
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, readers, 1, 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_A, 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, readers - 1));
    sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) != 0)
        throw std::runtime_error("SO_ATTACH_REUSEPORT_CBPF");
}

}  // namespace

LampFrameTally::LampFrameTally(TLampProtocol protocol, std::size_t packets, int threads,
                               std::int32_t first_universe, std::uint32_t ddp_channels,
                               bool by_sequence)
    : protocol_(protocol),
      packets_(packets),
      first_universe_(first_universe),
      ddp_channels_(ddp_channels),
      by_sequence_(by_sequence) {
    for (int i = 0; i < threads; ++i) {
        fds_.push_back(OpenSocket(port_, buffer_bytes_));
        if (i == 0) {
            sockaddr_in a{};
            socklen_t length = sizeof a;
            ::getsockname(fds_[0], reinterpret_cast<sockaddr*>(&a), &length);
            port_ = ntohs(a.sin_port);
        }
    }
    // As the sender slices: all but DDP's last packet, which carries the push, go in slices.
    const std::size_t sliced =
        protocol == TLampProtocol::Ddp && packets > 0 ? packets - 1 : packets;
    if (threads > 1 && sliced >= std::size_t(threads))
        SteerSlices(fds_[0], protocol, std::uint32_t(first_universe), ddp_channels,
                    std::uint32_t(sliced / std::size_t(threads)), std::uint32_t(threads));
    seen_.assign(fds_.size(), std::vector<std::uint8_t>(256 * packets_, 0));
    stray_.assign(fds_.size(), 0);
    taken_.assign(fds_.size(), 0);
    for (std::size_t i = 0; i < fds_.size(); ++i)
        threads_.emplace_back([this, i] { Read(fds_[i], seen_[i]); });
}

LampFrameTally::~LampFrameTally() {
    stop_ = true;
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    for (int fd : fds_) ::close(fd);
}

void LampFrameTally::Finish(int quiet_ms) {
    std::uint64_t last = received_.load();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
        const std::uint64_t now = received_.load();
        if (now == last) break;
        last = now;
    }
    stop_ = true;
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

void LampFrameTally::Read(int fd, std::vector<std::uint8_t>& seen) {
    std::vector<std::uint8_t> room(std::size_t(kBatch) * kPacketRoom);
    iovec iov[kBatch];
    mmsghdr messages[kBatch];
    const std::size_t reader = std::size_t(&seen - seen_.data());
    while (!stop_) {
        for (int i = 0; i < kBatch; ++i) {
            iov[i] = {room.data() + std::size_t(i) * kPacketRoom, kPacketRoom};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int n = ::recvmmsg(fd, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) continue;
        received_.fetch_add(std::uint64_t(n), std::memory_order_relaxed);
        taken_[reader] += std::uint64_t(n);
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* b = room.data() + std::size_t(i) * kPacketRoom;
            const std::size_t length = messages[i].msg_len;
            std::size_t place = packets_, tag = 0;
            if (protocol_ == TLampProtocol::Ddp) {
                if (length > kDdpData && !(b[0] & 0x10)) {
                    const std::uint32_t offset = std::uint32_t(b[4]) << 24 |
                                                 std::uint32_t(b[5]) << 16 |
                                                 std::uint32_t(b[6]) << 8 | b[7];
                    if (offset % ddp_channels_ == 0) place = offset / ddp_channels_;
                    tag = b[kDdpData];
                }
            } else if (length > kE131Data) {
                if (b[112] & 0x40) continue;  // a stream's end repeats the last frame
                const std::int32_t universe = b[113] << 8 | b[114];
                if (universe >= first_universe_) place = std::size_t(universe - first_universe_);
                tag = by_sequence_ ? b[111] : b[kE131Data];
            }
            if (place >= packets_) {
                ++stray_[reader];
                continue;
            }
            std::uint8_t& count = seen[tag * packets_ + place];
            if (count < 255) ++count;
        }
    }
}

LampFrameTally::Tally LampFrameTally::Count(int tags) const {
    Tally t;
    for (std::uint64_t s : stray_) t.stray += s;
    t.by_reader = taken_;
    for (int tag = 0; tag < tags && tag < 256; ++tag) {
        std::size_t places = 0;
        for (std::size_t place = 0; place < packets_; ++place) {
            unsigned count = 0;
            for (const auto& seen : seen_) count += seen[std::size_t(tag) * packets_ + place];
            if (count) ++places;
            if (count > 1) t.duplicate += count - 1;
        }
        t.packets_of.push_back(places);
        if (places == packets_)
            ++t.whole;
        else if (places)
            ++t.partial;
    }
    return t;
}

}  // namespace np::test
