// MultiSync control packets over arbitrary bytes: each is read or refused with its fault, a
// message read builds back to one that reads the same, and a remote fed them only counts and
// follows, whatever they say.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "sync/sync_packet.h"
#include "sync/sync_remote.h"

namespace {

class Target : public np::TSyncTarget {
  public:
    Show Open(const std::string& base) override {
        if (base != "x") throw np::Error(np::Msg::SyncNoSuchShow, {base});
        return {"x.fseq", 1000, 25};
    }
    void Follow(std::shared_ptr<np::TFrameClock> clock) override {
        if (clock) clock->DueFrame(np::TFrameClock::Clock::now(), 25);
    }
    void Stop() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The last byte moves the clock; the packet comes before it.
    if (size < 1) return 0;
    const std::span<const std::uint8_t> packet(data, size - 1);
    const np::TSyncPacket p = np::ReadSyncPacket(packet);
    if ((p.kind == np::TSyncPacket::Kind::Malformed) != (p.fault != np::TSyncFault::None))
        __builtin_trap();
    if (p.kind == np::TSyncPacket::Kind::Sync) {
        const np::TSyncPacket again = np::ReadSyncPacket(np::BuildSyncPacket(p.message));
        if (again.kind != np::TSyncPacket::Kind::Sync || again.message.file != p.message.file ||
            again.message.frame != p.message.frame || again.message.type != p.message.type)
            __builtin_trap();
    }
    static Target target;
    static np::TSyncRemote remote({.port = 0, .lost_after = std::chrono::milliseconds(500)},
                                  target);
    static auto now = np::TSyncClock::Clock::now();
    now += std::chrono::milliseconds(data[size - 1] * 8);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.Take(packet, from, now);
    remote.Watch(now);
    return 0;
}
