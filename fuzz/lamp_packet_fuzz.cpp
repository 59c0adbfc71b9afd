// The three lamp packet readers over arbitrary bytes, and the channels they leave: a packet is
// read or refused, never read past; whatever is applied stays within the window.
#include <cstddef>
#include <cstdint>
#include <span>

#include "output/live_channels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the protocol, the last moves the clock; the packet lies between.
    if (size < 2) return 0;
    static np::TLiveChannels live({.first = 510, .count = 2040});
    const auto protocol = np::TLampProtocol(data[0] % 3);
    const std::span<const std::uint8_t> packet(data + 1, size - 2);
    const np::TLampPacket p = np::ReadLampPacket(protocol, packet);
    if (p.kind == np::TLampPacket::Kind::Malformed && *p.why == 0) __builtin_trap();
    if (!p.channels.empty() &&
        (p.channels.data() < packet.data() ||
         p.channels.data() + p.channels.size() > packet.data() + packet.size()))
        __builtin_trap();
    // The clock moves on with the data so that sources time out and syncs lapse too.
    static auto now = np::TLiveChannels::Clock::now();
    now += std::chrono::milliseconds(data[size - 1] * 16);
    live.Apply(p, now);
    if (data[size - 1] == 0xFF) live.Sweep(now);
    return 0;
}
