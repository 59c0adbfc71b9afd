/*
 * Turns a player's progress into MultiSync packets sent over UDP. ParseSyncDestinations makes the
 * address list a TSyncMaster is built with; Playing and Stopped then decide which messages are
 * due, and Send builds each packet and sends it to every destination. The state of the show and
 * the counters are shared under mutex_, so State can be asked from another thread.
 */
#include "sync/sync_master.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace np {

namespace {

sockaddr_in Address(std::uint32_t host_order, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(host_order);
    return a;
}

std::string Describe(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// A sync this many frames after the last one: closer together while a show begins, so that
// remotes that start late or slow find their step soon.
std::uint32_t SyncStep(std::uint32_t frame) {
    // The argument is the frame of the last sync, so from frame 0 the syncs fall on 4, 8 and so on
    // to 32, then 42, 52.
    return frame < 32 ? 4 : 10;
}

}  // namespace

std::optional<std::string> ParseSyncDestinations(const std::string& list, std::uint16_t port,
                                                 TSyncDestinations& out) {
    out = {};
    std::size_t from = 0;
    // The last item has no comma, so from ends at size + 1 and stops the loop. A trailing comma
    // leaves from at size, and the empty item after it is refused like any other bad address.
    while (from <= list.size() && !list.empty()) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        std::string item = list.substr(from, comma - from);
        from = comma + 1;
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        std::uint16_t item_port = port;
        std::string host = item;
        if (const std::size_t colon = item.rfind(':'); colon != std::string::npos) {
            host = item.substr(0, colon);
            const std::string digits = item.substr(colon + 1);
            char* end = nullptr;
            const long value = std::strtol(digits.c_str(), &end, 10);
            if (digits.empty() || *end || value < 1 || value > 65535) return item;
            item_port = std::uint16_t(value);
        }
        in_addr parsed{};
        if (host == "broadcast")
            parsed.s_addr = htonl(INADDR_BROADCAST);
        else if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1)
            return item;
        out.addresses.push_back(Address(ntohl(parsed.s_addr), item_port));
    }
    if (out.addresses.empty()) {
        in_addr group{};
        ::inet_pton(AF_INET, kSyncGroup, &group);
        out.addresses.push_back(Address(ntohl(group.s_addr), port));
    }
    for (const sockaddr_in& a : out.addresses)
        out.description += (out.description.empty() ? "" : ", ") + Describe(a);
    return std::nullopt;
}

std::string SyncFileName(const std::string& path) {
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole path is the
    // name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.pxg" becomes "a.b.fseq". A leading dot is part of the
    // name, so ".show" becomes ".show.fseq".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name + ".fseq";
}

TSyncMaster::TSyncMaster(TSyncDestinations destinations) : destinations_(std::move(destinations)) {
    // Non-blocking, because Playing runs on the player's thread: a full send buffer makes sendto
    // fail at once instead of holding up the show.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw Error(Msg::SyncCannotSend, {std::strerror(errno)});
    // Without this option the system refuses to send to a broadcast address.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

TSyncMaster::~TSyncMaster() {
    ::close(fd_);
}

void TSyncMaster::Playing(const std::string& path, int interval_ms, std::int32_t position) {
    std::lock_guard lock(mutex_);
    const std::uint32_t frame = std::uint32_t(std::max(position, 1) - 1);
    const std::string file = SyncFileName(path);
    interval_ms_ = interval_ms;
    // Sent before file_ changes, since Send puts file_ in the packet and remotes must be told to
    // stop the old show.
    if (started_ && file != file_) Send(TSyncType::Stop, last_frame_);
    if (!started_ || file != file_) {
        file_ = file;
        started_ = true;
        Send(TSyncType::Open, 0);
        Send(TSyncType::Start, frame);
        last_sync_ = last_frame_ = frame;
        return;
    }
    last_frame_ = frame;
    // A repeated frame sends nothing. After a sync at 32, frame 42 is due, a skip to 90 is sent at
    // once, and so is a move back to 10.
    if (frame < last_sync_ || frame >= last_sync_ + SyncStep(last_sync_)) {
        Send(TSyncType::Sync, frame);
        last_sync_ = frame;
    }
}

void TSyncMaster::Stopped() {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    Send(TSyncType::Stop, last_frame_);
    started_ = false;
}

// The caller holds mutex_. The seconds come from the frame: frame 40 at 50 ms apart is 2.0.
void TSyncMaster::Send(TSyncType type, std::uint32_t frame) {
    const std::vector<std::uint8_t> packet =
        BuildSyncPacket({type, TSyncFileType::Sequence, frame,
                         float(double(frame) * interval_ms_ / 1000.0), file_});
    for (const sockaddr_in& to : destinations_.addresses) {
        const ssize_t sent = ::sendto(fd_, packet.data(), packet.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent == ssize_t(packet.size())) {
            // Counted per destination: one message to two remotes adds 2. A failure at one address
            // does not keep the packet from the next.
            ++packets_;
            continue;
        }
        ++send_errors_;
        last_failure_ = Error(Msg::SyncCannotSend, {Describe(to) + ": " + std::strerror(errno)});
    }
}

TSyncState TSyncMaster::State() const {
    std::lock_guard lock(mutex_);
    TSyncState s;
    s.role = TSyncRole::Master;
    s.master = destinations_.description;
    s.packets = packets_;
    s.send_errors = send_errors_;
    s.last_send_failure = last_failure_;
    return s;
}

}  // namespace np
