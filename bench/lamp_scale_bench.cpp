// Lamp output at scale: 500 k, 1 M and 2 M lamps over E1.31 and DDP on loopback. First the
// time of building and sending a frame against sendmmsg of the same packets built beforehand,
// on as many sockets and threads as the output uses, to the same receiver, in turn; then 40 fps
// through the sender thread, as `play` runs, with the frames that did not arrive whole. The
// receiver reads on as many threads as the sender writes sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/piece_workers.h"
#include "loopback_socket.h"
#include "output/lamp_sender.h"
#include "output/udp_output.h"
#include "support/lamp_frame_tally.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr np::TCid kCid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Frame k: every lamp's red is k mod 256, so every packet names its frame.
void Paint(std::vector<np::TColor>& cells, int frame) {
    std::fill(cells.begin(), cells.end(), np::MakeColor(std::uint8_t(frame), 7, 9));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// "1000/1000/1001": what each reader of the receiver took.
std::string Shares(const std::vector<std::uint64_t>& taken) {
    std::string text;
    for (std::uint64_t n : taken) text += (text.empty() ? "" : "/") + std::to_string(n);
    return text;
}

const char* Name(np::TLampProtocol p) {
    return p == np::TLampProtocol::Ddp ? "DDP" : "E1.31";
}

// Building and sending a frame against sendmmsg of the prebuilt packets, in turn, `rounds`
// times each; milliseconds a frame and the ratio of each pair, medians.
void BuildAgainstBare(np::TLampProtocol protocol, std::int32_t lamps, int rounds) {
    auto probe = np::MakePacketFrame(LoopbackOutput(protocol, 1), lamps, kCid);
    const std::size_t packets = probe->DataPacketCount();
    const std::size_t sockets = np::SendSocketsFor(probe->UnorderedPackets());
    np::test::LampFrameTally tally(protocol, packets, int(sockets));
    np::TUdpOutput output(LoopbackOutput(protocol, tally.port()), lamps, kCid);
    // Without an address the output would skip every frame.
    output.Connect(np::ResolveLampHost("127.0.0.1", tally.port(), false));
    std::vector<np::TColor> cells(static_cast<std::size_t>(lamps));
    Paint(cells, 1);

    // The bare sender: the same packets in the same slices, each on a socket and thread of its
    // own, the last packet after them all.
    auto bare = np::MakePacketFrame(LoopbackOutput(protocol, tally.port()), lamps, kCid);
    bare->Fill(cells);
    std::vector<int> fds;
    for (std::size_t i = 0; i < sockets; ++i)
        fds.push_back(ConnectLoopbackUdp(tally.port(), SOCK_NONBLOCK | SOCK_CLOEXEC));
    std::vector<iovec> iov(bare->Slots().size());
    std::vector<mmsghdr> messages(iov.size());
    for (std::size_t i = 0; i < iov.size(); ++i) {
        iov[i] = {const_cast<std::uint8_t*>(bare->Packet(i).data()), bare->Packet(i).size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    auto send_range = [&](int fd, std::size_t from, std::size_t to) {
        for (std::size_t done = from; done < to;) {
            const int n = ::sendmmsg(fd, messages.data() + done, unsigned(to - done), 0);
            if (n <= 0) break;
            done += std::size_t(n);
        }
    };
    const std::size_t spread = sockets > 1 ? bare->UnorderedPackets() : messages.size();
    np::TPieceWorkers workers(sockets);
    auto send_bare = [&] {
        workers.Run([&](std::size_t i) {
            const std::size_t step = spread / sockets;
            send_range(fds[i], i * step, i + 1 == sockets ? spread : (i + 1) * step);
        });
        send_range(fds[0], spread, messages.size());
    };
    auto ms = [](auto&& f) {
        const auto t = Clock::now();
        f();
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    std::vector<double> built, baseline, fill, ratios;
    for (int r = 0; r < rounds + 2; ++r) {
        // A pause between frames lets the readers empty the sockets, as 40 fps would. The
        // two go first by turns, and each round's pair gives a ratio: a machine whose load
        // changes from round to round weighs on both sides of it alike.
        double b = 0, s = 0;
        for (int side = 0; side < 2; ++side) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if ((side + r) % 2 == 0)
                b = ms([&] { output.SendFrame(cells); });
            else
                s = ms(send_bare);
        }
        const double f = ms([&] { bare->Fill(cells); });
        if (r >= 2)  // warm-up
            built.push_back(b), baseline.push_back(s), fill.push_back(f), ratios.push_back(b / s);
    }
    for (int fd : fds) ::close(fd);
    tally.Finish(100);
    const auto taken = tally.Count(0).by_reader;
    if (output.stats().Snapshot().frames != std::uint64_t(rounds + 2))
        std::printf("(the output skipped frames: its figure is not a send)\n");
    const double ratio = Median(ratios);
    std::printf(
        "%-5s %8d lamps %6zu packets on %zu sockets: build+send %7.3f ms, bare sendmmsg "
        "%7.3f ms (build alone %6.3f ms), ratio %.3f (goal <= 1.05: %s); readers took %s\n",
        Name(protocol), lamps, packets, sockets, Median(built), Median(baseline), Median(fill),
        ratio, ratio <= 1.05 ? "met" : "MISSED", Shares(taken).c_str());
}

// `frames` frames at 40 fps through the sender's mailbox; what arrived whole.
void Steady(np::TLampProtocol protocol, std::int32_t lamps, int frames) {
    auto probe = np::MakePacketFrame(LoopbackOutput(protocol, 1), lamps, kCid);
    const std::size_t packets = probe->DataPacketCount();
    const std::size_t sockets = np::SendSocketsFor(probe->UnorderedPackets());
    np::test::LampFrameTally tally(protocol, packets, int(sockets));
    np::TLampSender sender;
    sender.Open({LoopbackOutput(protocol, tally.port())}, lamps, kCid);
    std::vector<np::TColor> cells(static_cast<std::size_t>(lamps));
    const Clock::time_point t0 = Clock::now();
    for (int k = 0; k < frames; ++k) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(25 * k));
        Paint(cells, k);
        sender.Post(cells, t0 + std::chrono::milliseconds(25 * (k + 1)));
    }
    sender.Flush();
    sender.Close(false);
    tally.Finish();
    const auto c = sender.Status()[0].counters;
    const auto t = tally.Count(frames);
    std::printf(
        "%-5s %8d lamps at 40 fps, %d frames (%.0f k packets/s) on %zu sockets: sent %llu, "
        "skipped %llu, late %llu; arrived whole %llu, partly %llu; frames lost %llu (goal 0: "
        "%s); receive buffer %d KiB\n",
        Name(protocol), lamps, frames, double(packets) * 40 / 1000, sockets,
        static_cast<unsigned long long>(c.frames),
        static_cast<unsigned long long>(c.skipped_frames),
        static_cast<unsigned long long>(c.late_frames), static_cast<unsigned long long>(t.whole),
        static_cast<unsigned long long>(t.partial),
        static_cast<unsigned long long>(frames - t.whole),
        t.whole == std::uint64_t(frames) ? "met" : "MISSED", tally.buffer_bytes() >> 10);
}

}  // namespace

int main() {
    int rounds = 31, frames = 200;
    if (const char* s = std::getenv("NEONPLAY_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(s));
    if (const char* s = std::getenv("NEONPLAY_STEADY_FRAMES"))
        frames = std::clamp(std::atoi(s), 1, 256);
    // NEONPLAY_LAMPS=500000,1000000 times those sizes alone.
    std::vector<std::int32_t> sizes = {500'000, 1'000'000, 2'000'000};
    if (const char* s = std::getenv("NEONPLAY_LAMPS")) {
        sizes.clear();
        for (const char* p = s; *p;) {
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            if (end == p) break;
            if (n > 0 && n <= 4'000'000) sizes.push_back(std::int32_t(n));
            p = *end == ',' ? end + 1 : end;
        }
    }
    std::printf("the receiver reads on as many threads as the sender writes sockets\n\n");
    for (auto protocol : {np::TLampProtocol::E131, np::TLampProtocol::Ddp})
        for (std::int32_t lamps : sizes) BuildAgainstBare(protocol, lamps, rounds);
    std::printf("\n");
    for (auto protocol : {np::TLampProtocol::E131, np::TLampProtocol::Ddp})
        for (std::int32_t lamps : sizes) Steady(protocol, lamps, frames);
    return 0;
}
