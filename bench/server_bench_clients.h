#pragma once

// The show server of the benchmarks, playing to lamps on loopback, and its clients: loopback
// sockets, a status poller with its latency quantiles, and the numbers of a status answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/grid_fixture.h"
#include "support/http_client.h"
#include "support/udp_receiver.h"

namespace np::bench {

using Clock = std::chrono::steady_clock;

// A TCP connection to 127.0.0.1:port, -1 when it cannot be made. A non-blocking one may still be
// under way when returned. `from`, another loopback address (127.x.y.z in host order), makes
// it come from a client of its own.
inline int ConnectLoopback(std::uint16_t port, bool nonblocking = false,
                           std::uint32_t from = INADDR_LOOPBACK) {
    const int fd = socket(AF_INET, SOCK_STREAM | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    if (from != INADDR_LOOPBACK &&
        bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        !(nonblocking && errno == EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Latencies {
    std::vector<double> ms;
    double Quantile(double q) {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))];
    }
};

// Asks the status on a new connection every `every` until `end`; each latency in ms, answered
// or not (an unanswered request counts with the time it waited).
inline void PollStatus(std::uint16_t port, Clock::time_point end, Clock::duration every,
                       std::vector<double>& out, std::atomic<int>& failures) {
    Clock::time_point next = Clock::now();
    while (Clock::now() < end) {
        const Clock::time_point start = Clock::now();
        const test::HttpReply reply = test::Get(port, "/api/status");
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (reply.status != 200) ++failures;
        next += every;
        std::this_thread::sleep_until(next);
    }
}

// A number of a status answer; all ones when it is not there.
inline std::uint64_t StatusNumber(const std::string& status, const std::string& name) {
    const std::string v = test::JsonField(status, name);
    return v.empty() ? ~std::uint64_t(0) : std::stoull(v);
}

// `neonplay-cli serve` playing a 64 × 128-cell show of 400 frames in a loop at 40 frames a
// second to a DDP receiver on loopback, whose packets a thread counts.
class PlayingServer {
  public:
    PlayingServer() {
        shows_.Write("show.pxg", test::FixtureGridFile(400, 64, 128, 2, 2));
        const std::string outputs = (shows_.path() / "lamps.json").string();
        std::ofstream(outputs) << "{\"outputs\": [{\"protocol\": \"ddp\", \"host\": "
                                  "\"127.0.0.1\", \"port\": "
                               << lamps_.port() << "}]}";
        server_.emplace(
            NEONPLAY_CLI_PATH,
            std::vector<std::string>{"--shows", shows_.path().string(), "--outputs", outputs});
        if (!server_->up()) return;
        test::Post(port(), "/api/loop", R"({"on": true})");
        test::Post(port(), "/api/speed", R"({"interval": 25})");
        test::Post(port(), "/api/open", R"({"name": "show.pxg"})");
        receiver_ = std::thread([this] {
            while (receiving_)
                packets_ += lamps_.Receive(1 << 20, std::chrono::milliseconds(200)).size();
        });
    }
    ~PlayingServer() { Stop(); }
    PlayingServer(const PlayingServer&) = delete;
    PlayingServer& operator=(const PlayingServer&) = delete;

    const test::ShowServerProcess& server() const { return *server_; }
    std::uint16_t port() const { return server_->port(); }
    // Packets the lamps received; all of them once stopped.
    std::uint64_t packets() const { return packets_; }

    // Stops the show; the receiver returns once the lamps go quiet.
    void Stop() {
        if (!receiver_.joinable()) return;
        test::Post(port(), "/api/stop", "");
        receiving_ = false;
        receiver_.join();
    }

  private:
    test::TempDir shows_;
    test::UdpReceiver lamps_;
    std::optional<test::ShowServerProcess> server_;
    std::atomic<bool> receiving_{true};
    std::atomic<std::uint64_t> packets_{0};
    std::thread receiver_;
};

}  // namespace np::bench
