// The show server under load: a 64 × 128-cell show played at 40 frames a second with DDP output
// to a loopback receiver, while 20 clients poll the status and 5 hold preview sockets (one
// never reads, one drops its connection again and again). Prints the late frames (the goal is
// none) and the status latency under load against the same server with one quiet poller.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "server_bench_clients.h"
#include "support/http_client.h"

namespace {

using np::bench::Clock;
using np::bench::Latencies;
using np::bench::StatusNumber;
using namespace std::chrono_literals;

// With 20 pollers at one request every 25 ms, the load phase asks for about 800 status answers a
// second, roughly 12000 in 15 s.
constexpr int kPollers = 20;
// Slots 0 to 2 are plain readers, slot 3 belongs to the client that never reads and stays 0, slot
// 4 is the dropping client. The report names the three reader slots one by one, so a change here
// must be carried there.
constexpr int kPreviews = 5;
constexpr auto kPollEvery = 25ms;
constexpr auto kLoadTime = 15s;
constexpr auto kQuietTime = 4s;

// Opens a preview socket; returns the descriptor after the handshake's request is sent.
int OpenPreview(std::uint16_t port) {
    const int fd = np::bench::ConnectLoopback(port);
    if (fd < 0) return fd;
    const std::string hello =
        np::test::RawUpgrade("/api/preview", "127.0.0.1:" + std::to_string(port));
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; a SIGPIPE would
    // end the whole benchmark. The answer is left unread for ReadPreview.
    send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    return fd;
}

// Reads a preview socket until `end` and counts whole WebSocket messages in it.
std::uint64_t ReadPreview(int fd, Clock::time_point end) {
    // Holds bytes received but not yet parsed, since a recv may end anywhere in the handshake or a
    // frame.
    std::string data;
    std::uint64_t messages = 0;
    bool upgraded = false;
    char buffer[65536];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms timeout lets the loop notice `end` on a silent socket. A descriptor of -1 is
        // ignored by poll, so a failed connection just waits until `end` and counts 0.
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, std::size_t(n));
        if (!upgraded) {
            const std::size_t head = data.find("\r\n\r\n");
            if (head == std::string::npos) continue;
            if (data.compare(0, 12, "HTTP/1.1 101") != 0) break;
            // Bytes behind the blank line already belong to the first frames, so only the head is
            // cut off.
            data.erase(0, head + 4);
            upgraded = true;
        }
        // Server frames are unmasked: 2 bytes, then a 16- or 64-bit length where asked.
        for (;;) {
            // One recv can bring several frames; each break in here keeps an incomplete one in
            // `data` until more arrives.
            if (data.size() < 2) break;
            std::uint64_t length = std::uint8_t(data[1]) & 0x7F;
            std::size_t at = 2;
            if (length == 126) {
                if (data.size() < 4) break;
                // Big-endian: the bytes 0x20 0x05 give 8197, and with the 4 header bytes the frame
                // takes 8201.
                length = (std::uint8_t(data[2]) << 8) | std::uint8_t(data[3]);
                at = 4;
            } else if (length == 127) {
                if (data.size() < 10) break;
                length = 0;
                for (int i = 0; i < 8; ++i) length = (length << 8) | std::uint8_t(data[2 + i]);
                at = 10;
            }
            if (data.size() < at + length) break;
            // Opcode 2 is a binary message. Other frames are removed uncounted, and so are
            // continuation frames, so a fragmented message counts once.
            if ((data[0] & 0x0F) == 0x2) ++messages;
            data.erase(0, at + length);
        }
    }
    return messages;
}

void Poll(std::uint16_t port, Clock::time_point end, std::vector<double>& out,
          std::atomic<int>& failures) {
    np::bench::PollStatus(port, end, kPollEvery, out, failures);
}

}  // namespace

int main() {
    np::bench::PlayingServer playing;
    const np::test::ShowServerProcess& server = playing.server();
    if (!server.up()) {
        std::fprintf(stderr, "server did not start:\n%s\n", server.Output().c_str());
        return 1;
    }
    const std::uint16_t port = server.port();

    std::atomic<int> failures{0};
    Latencies quiet;
    Poll(port, Clock::now() + kQuietTime, quiet.ms, failures);
    // The counters run from the server's start; subtracting this snapshot leaves out startup and
    // the quiet phase.
    const std::string before = np::test::Get(port, "/api/status").body;

    const Clock::time_point end = Clock::now() + kLoadTime;
    // Sized before the threads start, so each poller appends to its own vector without a lock;
    // they are read only after the joins.
    std::vector<std::vector<double>> polled(kPollers);
    std::vector<std::thread> clients;
    for (int i = 0; i < kPollers; ++i)
        clients.emplace_back([&, i] { Poll(port, end, polled[i], failures); });
    std::vector<std::uint64_t> previews(kPreviews);
    std::uint64_t reconnects = 0;
    for (int i = 0; i < kPreviews - 2; ++i)
        clients.emplace_back([&, i] {
            const int fd = OpenPreview(port);
            previews[i] = ReadPreview(fd, end);
            close(fd);
        });
    // One that never reads: the server must drop its frames, not queue them.
    const int stalled = OpenPreview(port);
    // One that leaves in the middle of a message, again and again.
    clients.emplace_back([&] {
        while (Clock::now() < end) {
            const int fd = OpenPreview(port);
            // Adds up over the connections; if each lasts its full 300 ms, 15 s hold at most about
            // 50.
            previews[kPreviews - 1] += ReadPreview(fd, std::min(end, Clock::now() + 300ms));
            char some[1000];
            // Takes up to 1000 more bytes without parsing them, so the close can fall inside a
            // message.
            recv(fd, some, sizeof some, 0);
            close(fd);
            ++reconnects;
        }
    });
    for (std::thread& t : clients) t.join();
    close(stalled);

    // Taken while the show still plays, so that stopping it cannot touch the counters compared
    // below.
    const std::string after = np::test::Get(port, "/api/status").body;
    // Joins the receiver thread, which makes packets() final for the report.
    playing.Stop();

    Latencies load;
    // Pools the samples of all pollers, so the quantiles are over single requests, not averages
    // per client.
    for (const auto& p : polled) load.ms.insert(load.ms.end(), p.begin(), p.end());
    // Quantile sorts and picks index q * n: of 160 quiet samples, p99 is index 158, the second
    // slowest.
    const double quiet_p99 = quiet.Quantile(0.99), load_p99 = load.Quantile(0.99);
    const std::uint64_t late_ticks =
        StatusNumber(after, "lateTicks") - StatusNumber(before, "lateTicks");
    const std::uint64_t late_frames =
        StatusNumber(after, "lateFrames") - StatusNumber(before, "lateFrames");
    const std::uint64_t sent =
        StatusNumber(after, "framesSent") - StatusNumber(before, "framesSent");
    const double seconds = std::chrono::duration<double>(kLoadTime).count();

    std::printf("load: %d status pollers every %lld ms, %d preview sockets, 40 fps, %.0f s\n",
                kPollers, (long long)kPollEvery.count(), kPreviews, seconds);
    // The frames cover the load phase only, while the packets count from the start of the show,
    // quiet phase included.
    std::printf("frames sent to the lamps    %llu (%.1f a second), %llu packets received\n",
                (unsigned long long)sent, double(sent) / seconds,
                (unsigned long long)playing.packets());
    std::printf("late ticks                  %llu (goal 0)\n", (unsigned long long)late_ticks);
    std::printf("late frames at the output   %llu (goal 0)\n", (unsigned long long)late_frames);
    // A total since the server started, not a difference, and not part of the exit code.
    std::printf("send errors                 %s\n",
                np::test::JsonField(after, "sendErrors").c_str());
    // The failures include those of the quiet phase; the request count does not.
    std::printf("status requests             %zu, %d failed\n", load.ms.size(), failures.load());
    std::printf("status latency p50          %.2f ms under load, %.2f ms quiet\n",
                load.Quantile(0.5), quiet.Quantile(0.5));
    std::printf("status latency p99          %.2f ms under load, %.2f ms quiet: ratio %.2f\n",
                load_p99, quiet_p99, quiet_p99 > 0 ? load_p99 / quiet_p99 : 0.0);
    std::printf("preview messages            %llu %llu %llu (readers, ~%.0f each at 25 a second)\n",
                (unsigned long long)previews[0], (unsigned long long)previews[1],
                (unsigned long long)previews[2], 25 * seconds);
    std::printf("dropping client             %llu messages over %llu connections\n",
                (unsigned long long)previews[kPreviews - 1], (unsigned long long)reconnects);
    std::printf("server still running        %s\n", server.running() ? "yes" : "NO");
    // Latency, send errors and preview counts are only printed; they do not decide the result.
    return late_ticks == 0 && late_frames == 0 && failures == 0 && server.running() ? 0 : 1;
}
