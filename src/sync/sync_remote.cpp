/*
 * Receives a master's UDP control packets on one worker thread and turns them into calls on a show
 * target and a clock. Run() reads datagrams into Take(), which filters and parses them; what is
 * left goes to Follow(), which has Ensure() open the show before the clock is started or steered.
 * Between reads Run() calls Watch() to notice a silent master. Take() and Watch() hold take_mutex_
 * while they work on state_, then copy it to published_ under state_mutex_ for State(). The
 * constructor starts the thread last, and the destructor joins it before closing the descriptors
 * it polls.
 */
#include "sync/sync_remote.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace np {

namespace {

Error FaultError(TSyncFault fault) {
    switch (fault) {
        case TSyncFault::WrongMagic:
            return Error(Msg::SyncPacketWrongMagic);
        case TSyncFault::LengthMismatch:
            return Error(Msg::SyncPacketLength);
        case TSyncFault::NoNul:
            return Error(Msg::SyncPacketNoNul);
        case TSyncFault::UnknownType:
            return Error(Msg::SyncPacketType);
        case TSyncFault::Short:
        case TSyncFault::None:
            break;
    }
    return Error(Msg::SyncPacketShort);
}

// The base name of a file name from the network: never a path, never hidden.
std::optional<std::string> BaseName(const std::string& file) {
    if (file.empty() || file.front() == '.' || file.find_first_of("/\\") != std::string::npos)
        return std::nullopt;
    for (unsigned char c : file)
        if (c < ' ') return std::nullopt;
    // Cuts at the last dot, so "a.b.fseq" gives "a.b". The leading-dot test above keeps the result
    // from being empty.
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

}  // namespace

TSyncRemote::TSyncRemote(const TSyncRemoteSettings& settings, TSyncTarget& target)
    : settings_(settings), target_(target) {
    const std::string where = std::to_string(settings.port);
    // Checked before the socket exists, so this throw has nothing to close: the destructor does
    // not run for a half-built object.
    if (!settings.from.empty() && ::inet_pton(AF_INET, settings.from.c_str(), &from_) != 1)
        throw Error(Msg::ListenNotAnAddress, {settings.from});
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw Error(Msg::SyncCannotReceive, {where, std::strerror(errno)});
    const int on = 1;
    // Another player on this machine may hold the port too.
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(settings.port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        const int error = errno;
        ::close(fd_);
        throw Error(Msg::SyncCannotReceive, {where, std::strerror(error)});
    }
    // With port 0 the kernel picks the port at bind(), so the number for Port() has to be read
    // back.
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    JoinGroup();
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Both copies, because State() may be called before a first packet publishes state_.
    state_.role = published_.role = TSyncRole::Remote;
    thread_ = std::thread([this] { Run(); });
}

// On every interface that takes multicast: a show network often has no default route, and
// the kernel's choice for "any" follows that route.
void TSyncRemote::JoinGroup() {
    ip_mreq m{};
    ::inet_pton(AF_INET, kSyncGroup, &m.imr_multiaddr);
    int joined = 0;
    std::string reason = "no interface takes multicast";
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
                !(i->ifa_flags & IFF_MULTICAST))
                continue;
            // Joins by the interface's address. A second address on an interface already joined
            // gives EADDRINUSE, which is no failure and so is not kept as the reason.
            m.imr_interface = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
            if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0)
                ++joined;
            else if (errno != EADDRINUSE)
                reason = std::strerror(errno);
        }
        ::freeifaddrs(list);
    }
    if (joined > 0) return;
    m.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0) return;
    // Written before the thread starts, so Notes() can hand out a reference without a lock.
    notes_.push_back(std::string("could not join the sync group ") + kSyncGroup + " (" + reason +
                     "); unicast and broadcast still arrive");
}

TSyncRemote::~TSyncRemote() {
    Stop();
    ::close(fd_);
    ::close(wake_fd_);
}

void TSyncRemote::Stop() {
    if (!thread_.joinable()) return;
    // Set before the wake-up, so the loop finds it when poll() returns. If the write fails,
    // poll()'s 100 ms limit still brings the thread back to the test.
    quit_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
}

TSyncState TSyncRemote::State() const {
    std::lock_guard lock(state_mutex_);
    return published_;
}

void TSyncRemote::Run() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    std::uint8_t buffer[1500];
    while (!quit_) {
        const int ready = ::poll(fds, 2, 100);
        if (ready < 0 && errno != EINTR) break;
        // Drains what is queued, but at most 64 datagrams before Watch() and quit_ get their turn,
        // so a flood cannot hold either off.
        for (int round = 0; round < 64; ++round) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            // MSG_TRUNC returns the datagram's full length, even 2000 for this 1500-byte buffer,
            // so the span below is capped at the buffer's size.
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) break;
            // A datagram larger than any control packet is cut: it reads as too long.
            Take(std::span(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer)), from,
                 TSyncClock::Clock::now());
        }
        Watch(TSyncClock::Clock::now());
    }
}

void TSyncRemote::Take(std::span<const std::uint8_t> packet, const sockaddr_in& from,
                       TSyncClock::Clock::time_point now) {
    std::lock_guard take(take_mutex_);
    ++state_.packets;
    // Other senders are turned away before parsing, so their malformed packets count as ignored,
    // not bad.
    if (!settings_.from.empty() && from.sin_addr.s_addr != from_.s_addr) {
        ++state_.ignored_packets;
    } else {
        const TSyncPacket p = ReadSyncPacket(packet);
        if (p.kind == TSyncPacket::Kind::Malformed) {
            Bad(FaultError(p.fault));
        } else if (p.kind == TSyncPacket::Kind::Ignored ||
                   p.message.file_type == TSyncFileType::Media) {
            ++state_.ignored_packets;
        } else {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            Follow(p.message, text, now);
        }
    }
    // Held just for the copy, so State() does not wait while the target opens a show.
    std::lock_guard lock(state_mutex_);
    published_ = state_;
}

void TSyncRemote::Follow(const TSyncMessage& m, const std::string& master,
                         TSyncClock::Clock::time_point now) {
    state_.master = master;
    state_.lost = false;
    // Refreshed before the checks below: a master whose show cannot be opened, or whose frame is
    // past the end, still counts as heard.
    last_heard_ = now;
    if (m.type == TSyncType::Stop) {
        if (following_) target_.Stop();
        following_ = false;
        clock_->Stop();
        return;
    }
    if (!Ensure(m.file) || m.type == TSyncType::Open) return;
    // Frames count from 0: a show of 100 takes frame 99 and refuses 100, which the message calls
    // 101.
    if (std::int64_t(m.frame) >= show_.frame_count) {
        Bad(Error(Msg::SyncFramePastShow,
                  {std::to_string(m.frame + 1), show_.name, std::to_string(show_.frame_count)}));
        return;
    }
    // The frame, not the seconds, places the show: our copy of it has its own step.
    const double master_seconds = double(m.frame) * show_.interval_ms / 1000.0;
    // A sync also starts the show when none is being followed, which lets a remote join midway or
    // pick up after a loss. Frame 200 at 50 ms starts the clock at 10 s.
    if (m.type == TSyncType::Start || !following_) {
        clock_->Start(master_seconds, now);
        target_.Follow(clock_);
        following_ = true;
        state_.offset_frames = 0;
        return;
    }
    state_.offset_frames = clock_->Steer(master_seconds, now) * 1000.0 / show_.interval_ms;
}

bool TSyncRemote::Ensure(const std::string& file) {
    const std::optional<std::string> base = BaseName(file);
    if (!base) {
        Bad(Error(Msg::SyncPacketName, {file}));
        return false;
    }
    if (have_show_ && *base == base_) return true;
    try {
        // Open() comes first: if it throws, base_, show_ and a clock already running stay as they
        // were.
        TSyncTarget::Show show = target_.Open(*base);
        if (following_) clock_->Stop();
        following_ = false;
        have_show_ = true;
        base_ = *base;
        show_ = std::move(show);
        return true;
    } catch (const Error& e) {
        Bad(e);
        return false;
    }
}

void TSyncRemote::Bad(Error why) {
    ++state_.bad_packets;
    state_.last_bad = std::move(why);
}

void TSyncRemote::Watch(TSyncClock::Clock::time_point now) {
    std::lock_guard take(take_mutex_);
    // A silence of exactly lost_after counts as lost. Clearing following_ makes this happen once
    // per loss, until a packet starts the show again.
    if (!following_ || now - last_heard_ < settings_.lost_after) return;
    following_ = false;
    state_.lost = true;
    if (settings_.lost == TSyncLost::Hold) {
        clock_->Hold(now);
    } else {
        clock_->Stop();
        target_.Stop();
    }
    std::lock_guard lock(state_mutex_);
    published_ = state_;
}

}  // namespace np
