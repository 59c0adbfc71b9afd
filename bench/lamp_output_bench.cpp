// Lamp output: building and sending one frame of 65,536 lamps (386 E1.31 universes, 137 DDP
// packets) against sendmmsg of the same packets built beforehand; then a steady 40 fps run on
// loopback with its late frames, its send jitter and the allocations a frame costs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "bench_ratio.h"
#include "loopback_socket.h"
#include "output/show_player.h"
#include "output/udp_output.h"
#include "show/show_document.h"

// Every operator new of the program is counted: a frame must not cost one.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
}
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int32_t kRows = 256, kCols = 256, kCells = kRows * kCols;
constexpr np::TCid kCid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A UDP socket on a free loopback port; with `drain` a thread empties it, otherwise the
// kernel drops what does not fit, which costs the sender nothing.
class Receiver {
  public:
    Receiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int buffer = 16 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~Receiver() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // Keeps the arrival time of every DDP packet with the push flag (a frame complete) and its
    // first channel, which names the frame.
    void Drain(std::vector<std::pair<Clock::time_point, int>>& frames) {
        frames.reserve(4096);
        thread_ = std::thread([this, &frames] {
            std::vector<std::uint8_t> buffer(2048);
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
                if (n >= 11 && (buffer[0] & 0x01) && frames.size() < frames.capacity())
                    frames.emplace_back(Clock::now(), buffer[10]);
            }
        });
    }

  private:
    int fd_;
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::vector<np::TColor> Cells(int frame) {
    std::vector<np::TColor> cells(kCells);
    for (std::int32_t i = 0; i < kCells; ++i)
        cells[i] =
            np::MakeColor(std::uint8_t(i + frame), std::uint8_t(i >> 8), std::uint8_t(frame));
    return cells;
}

// The baseline: the frame's packets made once, handed to sendmmsg as they are.
void SendPrebuilt(benchmark::State& state, np::TLampProtocol protocol) {
    Receiver receiver;
    auto frame = np::MakePacketFrame(LoopbackOutput(protocol, receiver.port()), kCells, kCid);
    const auto cells = Cells(0);
    frame->Fill(cells);
    const int fd = ConnectLoopbackUdp(receiver.port(), SOCK_NONBLOCK | SOCK_CLOEXEC);
    std::vector<iovec> iov;
    std::vector<mmsghdr> messages(frame->Slots().size());
    for (std::size_t i = 0; i < frame->Slots().size(); ++i)
        iov.push_back(
            {const_cast<std::uint8_t*>(frame->Packet(i).data()), frame->Packet(i).size()});
    for (std::size_t i = 0; i < messages.size(); ++i) {
        messages[i].msg_hdr = {};
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    for (auto _ : state) {
        for (std::size_t done = 0; done < messages.size();) {
            const int n =
                ::sendmmsg(fd, messages.data() + done, unsigned(messages.size() - done), 0);
            if (n <= 0) break;
            done += std::size_t(n);
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * std::int64_t(messages.size()));
}

// The frame built from the cells (channel map into every payload, sequence numbers) and sent.
void BuildAndSend(benchmark::State& state, np::TLampProtocol protocol) {
    Receiver receiver;
    np::TUdpOutput output(LoopbackOutput(protocol, receiver.port()), kCells, kCid);
    // Without an address the output would skip every frame and time nothing.
    output.Connect(np::ResolveLampHost("127.0.0.1", receiver.port(), false));
    const auto cells = Cells(0);
    for (auto _ : state) output.SendFrame(cells);
    state.SetItemsProcessed(state.iterations() * std::int64_t(output.packets().Slots().size()));
    const auto c = output.stats().Snapshot();
    if (c.send_errors) state.SkipWithError("send errors");
    if (c.frames != std::uint64_t(state.iterations())) state.SkipWithError("frames skipped");
}

// For reference: the build alone, no socket.
void BM_DdpFillOnly(benchmark::State& state) {
    auto frame = np::MakeDdpFrame(LoopbackOutput(np::TLampProtocol::Ddp, 4048), kCells);
    const auto cells = Cells(0);
    for (auto _ : state) {
        frame->Fill(cells);
        benchmark::DoNotOptimize(frame->Bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kCells) * 3);
}

void BM_E131SendPrebuilt(benchmark::State& s) {
    SendPrebuilt(s, np::TLampProtocol::E131);
}
void BM_E131BuildAndSend(benchmark::State& s) {
    BuildAndSend(s, np::TLampProtocol::E131);
}
void BM_DdpSendPrebuilt(benchmark::State& s) {
    SendPrebuilt(s, np::TLampProtocol::Ddp);
}
void BM_DdpBuildAndSend(benchmark::State& s) {
    BuildAndSend(s, np::TLampProtocol::Ddp);
}

BENCHMARK(BM_DdpFillOnly)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_E131SendPrebuilt)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_E131BuildAndSend)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DdpSendPrebuilt)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DdpBuildAndSend)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// 40 fps for `seconds` through the player and the sender thread, as `play` runs, to a
// receiver on loopback: late frames, how far each frame's arrival lies from t0 + k · 25 ms,
// and the allocations of the frames after the first.
void SteadyRun(int seconds) {
    np::TShowDocument doc;
    constexpr std::int32_t kFrames = 40;
    doc.ColorFrames = np::ColorFrameStore(kFrames, kRows, kCols);
    doc.FrameCount = kFrames;
    doc.RowCount = kRows;
    doc.ColCount = kCols;
    for (int f = 0; f < kFrames; ++f) {
        const auto cells = Cells(f);
        std::copy(cells.begin(), cells.end(),
                  doc.ColorFrames.cells().begin() + std::size_t(f) * kCells);
    }
    Receiver receiver;
    std::vector<std::pair<Clock::time_point, int>> arrivals;
    receiver.Drain(arrivals);
    np::TLampSender sender;
    sender.Open({LoopbackOutput(np::TLampProtocol::Ddp, receiver.port())}, kCells, kCid);
    np::TShowPlayer player(sender);
    player.SetShow(&doc);
    player.SetInterval(25);
    std::uint64_t allocations_at_frame_2 = 0, frames = 0;
    player.OnFrame = [&](std::int32_t) {
        if (++frames == 2) allocations_at_frame_2 = g_allocations.load();
    };
    const std::int64_t ticks = std::int64_t(seconds) * 40;
    const Clock::time_point t0 = Clock::now();
    player.Play(true, t0);
    // The last frame goes out before the stop's black frame could take its place in the mailbox.
    player.Run([&] {
        if (Clock::now() < t0 + std::chrono::milliseconds(25 * ticks - 5)) return false;
        sender.Flush();
        return true;
    });
    sender.Flush();
    const std::uint64_t allocations = g_allocations.load() - allocations_at_frame_2;
    const std::uint64_t measured_frames = frames - 2;
    sender.Close(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Tick k shows frame k mod 40, whose last packet starts with the channel k mod 40 (lamp
    // 65,280 has red 0 + frame): the arrival belongs to the tick of that frame nearest to it,
    // so a frame the mailbox replaced does not shift the others.
    std::vector<double> jitter_ms;
    // The last arrival is the black frame of the stop.
    for (std::size_t i = 0; i + 1 < arrivals.size(); ++i) {
        const auto& [when, frame] = arrivals[i];
        const double since = std::chrono::duration<double, std::milli>(when - t0).count();
        const double cycles = std::round((since / 25.0 - frame) / kFrames);
        const double k = frame + cycles * kFrames;
        if (k < 0 || k >= double(ticks)) continue;
        jitter_ms.push_back(since - k * 25.0);
    }
    std::vector<double> sorted = jitter_ms;
    std::sort(sorted.begin(), sorted.end());
    auto at = [](const std::vector<double>& v, double q) {
        return v.empty() ? 0.0 : v[std::size_t(q * double(v.size() - 1))];
    };
    // Jitter: how far each arrival strays from the run's usual delay (building and sending a
    // frame takes a steady fraction of a millisecond, which is latency, not jitter).
    const double usual = at(sorted, 0.5);
    std::vector<double> jitter;
    for (double v : jitter_ms) jitter.push_back(std::abs(v - usual));
    std::sort(jitter.begin(), jitter.end());
    const auto c = sender.Status()[0].counters;
    std::printf("steady run: %d s at 40 fps, %lld frames of %d lamps (137 DDP packets each)\n",
                seconds, static_cast<long long>(ticks), kCells);
    std::printf(
        "  frames sent %llu, arrived whole %zu, late ticks %llu, late frames %llu, send "
        "errors %llu\n",
        static_cast<unsigned long long>(c.frames), arrivals.size(),
        static_cast<unsigned long long>(player.LateTicks()),
        static_cast<unsigned long long>(c.late_frames),
        static_cast<unsigned long long>(c.send_errors));
    std::printf("  arrival after t0 + k * 25 ms: median %.3f ms, max %.3f ms\n", usual,
                at(sorted, 1.0));
    std::printf("  send jitter: median %.3f ms, p99 %.3f ms (goal p99 <= 2 ms: %s)\n",
                at(jitter, 0.5), at(jitter, 0.99), at(jitter, 0.99) <= 2.0 ? "met" : "MISSED");
    std::printf("  allocations over %llu frames: %llu (goal 0: %s)\n\n",
                static_cast<unsigned long long>(measured_frames),
                static_cast<unsigned long long>(allocations), allocations == 0 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    if (const char* s = std::getenv("NEONPLAY_STEADY_SECONDS")) seconds = std::max(1, std::atoi(s));
    SteadyRun(seconds);
    return np::bench::RunWithRatios(argc, argv,
                                    {{"BM_E131BuildAndSend", "BM_E131SendPrebuilt", 1.2},
                                     {"BM_DdpBuildAndSend", "BM_DdpSendPrebuilt", 1.2},
                                     {"BM_DdpFillOnly", "BM_DdpSendPrebuilt", 0}});
}
