// Receiving 1,000 E1.31 universes at 40 frames a second (40,000 packets a second) on loopback
// for about 20 s (argument 1: seconds): packets lost and the CPU the receiving costs, against a
// bare recvmmsg reader of the same stream in the same run; then the same with a recording at
// 25 ms, whose frame count tells whether its ticks drift. Run by hand, alone on the machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "export/lamp_recorder.h"
#include "loopback_socket.h"
#include "output/lamp_receiver.h"
#include "output/packet_frame.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kUniverses = 1000;
// 1,000 universes of 510 channels make 510,000 channels. The sender's frame, the receiver's window
// and the recording all take this size, so they change together.
constexpr std::uint32_t kChannels = kUniverses * 510;
constexpr int kFps = 40;

// Adds user and system time. RUSAGE_THREAD counts the calling thread alone, so such a reading must
// be made on the thread being measured; RUSAGE_SELF covers the whole process, ended threads
// included.
double CpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Sends `seconds` of frames to the port, frame k at t0 + k / 40 s; returns the packets sent
// and the CPU the sending thread used.
struct Sent {
    std::uint64_t packets = 0;
    double cpu = 0;
};
// Runs wholly on the calling thread and returns after the last frame is handed over. Only packets
// the kernel accepted are counted, so one dropped later at a full receive buffer still counts as
// sent and shows up as lost.
Sent SendFrames(std::uint16_t port, int seconds) {
    np::TOutputSettings s;
    s.protocol = np::TLampProtocol::E131;
    s.host = "127.0.0.1";
    s.port = port;
    auto frame = np::MakeE131ChannelFrame(s, kChannels, np::TCid{7});
    // Unlike a non-blocking sender, this one waits in sendmmsg when the send buffer is full,
    // rather than cutting the frame short.
    const int fd = ConnectLoopbackUdp(port, SOCK_CLOEXEC);
    const int buffer = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const auto slots = frame->Slots();
    std::vector<iovec> iov(slots.size());
    std::vector<mmsghdr> messages(slots.size());
    std::vector<std::uint8_t> channels(kChannels);
    // Read after the buffers are set up, so that only the frame loop is charged to the sender.
    const double cpu0 = CpuSeconds(RUSAGE_THREAD);
    Sent sent;
    const auto t0 = Clock::now();
    for (int k = 0; k < seconds * kFps; ++k) {
        // The due time is reckoned from t0 and not from the previous frame: at 25,000 µs a frame,
        // frame 3 is due at 75 ms even if frame 2 was late, so delays do not add up.
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(1'000'000 / kFps) * k);
        // The value wraps at 256, so frame 256 carries 0 again; neighbouring frames still differ.
        std::fill(channels.begin(), channels.end(), std::uint8_t(k));
        frame->FillChannels(channels);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const auto p = frame->Packet(i);
            iov[i] = {const_cast<std::uint8_t*>(p.data()), p.size()};
            messages[i] = {};
            // One iovec to a message makes each packet its own datagram. The vectors never grow
            // after their construction, so the pointer stays valid.
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // sendmmsg may take fewer messages than offered, so the loop goes on from the first one
        // not taken. An error gives up the rest of this frame, and the next frame starts afresh.
        for (std::size_t done = 0; done < messages.size();) {
            const int n =
                ::sendmmsg(fd, messages.data() + done, unsigned(messages.size() - done), 0);
            if (n <= 0) break;
            done += std::size_t(n);
            sent.packets += std::uint64_t(n);
        }
    }
    sent.cpu = CpuSeconds(RUSAGE_THREAD) - cpu0;
    ::close(fd);
    return sent;
}

struct Result {
    std::uint64_t sent = 0, received = 0;
    double cpu = 0;      // of the receiving threads, seconds
    double seconds = 0;  // of the run
};

// The subtraction is signed, so a run that received more than it sent would print a negative loss.
// 2 s of CPU in a 20 s run prints as 10.0% of a core.
void Print(const char* name, const Result& r) {
    std::printf(
        "%-28s %8llu sent %8llu received %6lld lost   cpu %.2f s in %.1f s = %.1f%% of a core\n",
        name, static_cast<unsigned long long>(r.sent), static_cast<unsigned long long>(r.received),
        static_cast<long long>(r.sent) - static_cast<long long>(r.received), r.cpu, r.seconds,
        100.0 * r.cpu / r.seconds);
}

// The baseline: recvmmsg in batches of 64 on one socket, counting, nothing read.
Result BareReader(int seconds) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int buffer = 32 << 20;
    // SO_RCVBUFFORCE may exceed the system's limit but needs a privilege; without it the plain
    // option is used, which the kernel caps at that limit.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The bind asked for port 0, so the kernel chose one; this writes it back into the address,
    // where the sender's port is taken from below.
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> received{0};
    // A plain double is enough: the reader writes it before it ends, and it is read only after the
    // join.
    double cpu = 0;
    std::thread reader([&] {
        const double cpu0 = CpuSeconds(RUSAGE_THREAD);
        // Slot i starts at byte i * 2048, far more room than an E1.31 packet of one universe
        // needs.
        std::vector<std::uint8_t> bytes(64 * 2048);
        std::vector<iovec> iov(64);
        std::vector<mmsghdr> messages(64);
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            // The timeout bounds how long the reader can miss the stop flag once the stream has
            // ended: about 100 ms.
            if (::poll(&p, 1, 100) <= 0) continue;
            for (std::size_t i = 0; i < 64; ++i) {
                iov[i] = {bytes.data() + i * 2048, 2048};
                messages[i] = {};
                messages[i].msg_hdr.msg_iov = &iov[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            // Takes what is queued, up to 64, without waiting for a full batch. A failure returns
            // -1, which must not reach the unsigned count.
            const int n = ::recvmmsg(fd, messages.data(), 64, MSG_DONTWAIT, nullptr);
            if (n > 0) received += std::uint64_t(n);
        }
        cpu = CpuSeconds(RUSAGE_THREAD) - cpu0;
    });
    const auto t0 = Clock::now();
    Result r;
    // The sender runs on this thread and the reader measures only its own, so the sending costs
    // nothing in the baseline's figure.
    r.sent = SendFrames(ntohs(a.sin_port), seconds).packets;
    // Leaves the reader time to empty the socket; packets still queued at the stop would count as
    // lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    reader.join();
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.received = received;
    r.cpu = cpu;
    ::close(fd);
    return r;
}

// The receiver (and the recorder when `record` names a file): the process's CPU but the
// sender's and the idle main thread's.
Result Receiver(int seconds, const std::string& record, std::uint32_t* frames = nullptr,
                double* drift_ms = nullptr) {
    np::TListenSettings s;
    s.artnet = s.ddp = false;
    s.bind = "127.0.0.1";
    s.e131_port = 0;
    s.window = {.first = 0, .count = kChannels};
    // Port 0 is the protocol's own; take a free one instead.
    {
        const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length);
        // Only the number is kept: the probe has to be closed before the receiver binds the same
        // port.
        s.e131_port = ntohs(a.sin_port);
        ::close(probe);
    }
    // Taken before the receiver exists, so that starting its threads is part of the cost.
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    Result r;
    double sender_cpu = 0;
    {
        np::TLampReceiver receiver(s);
        // Declared after the receiver and so destroyed before it, since the recorder's callback
        // reads from the receiver.
        std::unique_ptr<np::TLampRecorder> recorder;
        // The recorder's thread alone writes these; they are read after it has ended.
        Clock::time_point first_take{}, last_take{};
        if (!record.empty()) {
            recorder = std::make_unique<np::TLampRecorder>(
                np::TLampRecordSettings{.path = record,
                                        .interval_ms = 25,
                                        .frames = std::uint32_t(seconds * 40),
                                        .channels = kChannels},
                [&](std::span<std::uint8_t> out) {
                    last_take = Clock::now();
                    // A default time point means that no frame has been taken yet, so only the
                    // first call sets it.
                    if (first_take == Clock::time_point{}) first_take = last_take;
                    receiver.Snapshot(out);
                });
        }
        // A thread of its own lets the sender's CPU be read separately and taken off the process's
        // total below. Both results are read only after the join.
        std::thread sender([&] {
            const Sent sent = SendFrames(receiver.Port(np::TLampProtocol::E131), seconds);
            r.sent = sent.packets;
            sender_cpu = sent.cpu;
        });
        sender.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The recorder ends by its own frame count, which may be after the last packet; the
        // receiver must keep running until then.
        if (recorder) {
            while (!recorder->Done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            recorder->Finish();
            if (frames) *frames = recorder->Frames();
            // Frame k is due at t0 + k × 25 ms: how far the last one came after its time.
            if (drift_ms && recorder->Frames() > 0)
                *drift_ms =
                    std::chrono::duration<double, std::milli>(last_take - first_take).count() -
                    25.0 * (recorder->Frames() - 1);
        }
        receiver.Stop();
        const np::TListenCounters c = receiver.Counters();
        r.received = c.packets;
        if (c.malformed || c.stale)
            std::printf("  %llu bad, %llu stale\n", static_cast<unsigned long long>(c.malformed),
                        static_cast<unsigned long long>(c.stale));
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Read after the block above has closed, so stopping and destroying the receiver and recorder
    // count too. If the process used 3.0 s and the sender 1.2 s, 1.8 s remain.
    r.cpu = CpuSeconds(RUSAGE_SELF) - cpu0 - sender_cpu;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is no number reads as 0 and is raised to 1 second, which also keeps the divisions
    // by the run's length sound.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::printf("%u E1.31 universes at %d fps on loopback for %d s\n", kUniverses, kFps, seconds);
    const Result bare = BareReader(seconds);
    Print("bare recvmmsg", bare);
    const Result live = Receiver(seconds, "");
    Print("receiver", live);
    const std::string path =
        (std::filesystem::temp_directory_path() / "listen_bench.fseq").string();
    std::uint32_t frames = 0;
    double drift_ms = 0;
    const Result recording = Receiver(seconds, path, &frames, &drift_ms);
    Print("receiver and recorder", recording);
    std::filesystem::remove(path);
    // For 20 s, 800 frames are expected and the last is due 799 * 25 = 19,975 ms after the first;
    // taken at 19,976 ms, it prints 1.000.
    std::printf("recorded %u frames of %d; the last came %.3f ms after its tick\n", frames,
                seconds * 40, drift_ms);
    std::printf("ratio receiver cpu / bare recvmmsg cpu = %.2f\n", live.cpu / bare.cpu);
    std::printf("ratio receiver and recorder cpu / bare recvmmsg cpu = %.2f\n",
                recording.cpu / bare.cpu);
    // Only the run without the recorder is judged: a single lost packet misses the goal, and CPU
    // below elapsed time means less than one core. The exit status is 0 either way.
    std::printf("goal: 0 lost and below one core: %s\n",
                live.sent == live.received && live.cpu < live.seconds ? "met" : "MISSED");
    return 0;
}
