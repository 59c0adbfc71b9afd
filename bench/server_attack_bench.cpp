// The show server under attack: a 64 × 128-cell show played at 40 frames a second with DDP output
// to a loopback receiver while, all at once, clients send bodies of a gigabyte, 2,000 sockets
// are held open from 16 other loopback addresses (half silent, half adding a header line now and
// then, each one opened again when the server drops it), a preview socket floods pings and
// never reads, and a client of a rebinding page asks everything. Meanwhile a second client asks the
// status every 25 ms. Prints per round and as medians its latency against the same client with no
// attack in the same round, the late frames and the server's memory, against the goals: p99 at most
// 50 ms, no late frame, under 200 MB. NEONPLAY_ATTACK_SECONDS (default 12) and
// NEONPLAY_ATTACK_ROUNDS (default 3) make it shorter or longer.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server_bench_clients.h"
#include "support/http_client.h"

namespace {

using np::bench::Clock;
using np::bench::ConnectLoopback;
using np::bench::Latencies;
using np::bench::StatusNumber;
using namespace std::chrono_literals;

constexpr int kHeldSockets = 2000;
// The held sockets come from this many loopback addresses other than the other clients' one,
// few enough a client for the server to keep them all.
constexpr std::uint32_t kHoldingClients = 16;
constexpr int kBodyFlooders = 4;
constexpr auto kPollEvery = 25ms;
constexpr auto kQuietTime = 3s;
constexpr auto kRampTime = 2s;  // for the held sockets to be opened before the measuring starts
constexpr auto kHeaderLineEvery = 5s;
constexpr double kGoalP99Ms = 50, kGoalRssMb = 200;
// A server whose memory runs away is ended there, so that the machine it shares is not swamped.
constexpr double kRssEndsServerMb = 1024;
// The soft limit of open files a service manager gives a program unless told otherwise: the
// server meets the attack with it (and may raise it itself).
constexpr rlim_t kServiceFileLimit = 1024;

int EnvNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

std::string Authority(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Writes what it can of `bytes` within 100 ms; false once the connection is gone.
bool SendSome(int fd, const std::string& bytes, std::uint64_t& sent) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 100) <= 0) return !(p.revents & (POLLERR | POLLHUP));
    if (p.revents & (POLLERR | POLLHUP)) return false;
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN;
    sent += std::uint64_t(n);
    return true;
}

// Runs `use` on one new connection after the other until `end`, counting them.
template <class Use>
void OnNewConnections(std::uint16_t port, Clock::time_point end,
                      std::atomic<std::uint64_t>& connections, Use use) {
    while (Clock::now() < end) {
        const int fd = ConnectLoopback(port);
        if (fd < 0) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        ++connections;
        use(fd);
        close(fd);
    }
}

struct FloodFigures {
    std::atomic<std::uint64_t> bytes{0}, connections{0};
};

// Announces a body of a gigabyte and sends it as fast as the server takes it, again on a new
// connection whenever the server ends one.
void FloodBodies(std::uint16_t port, Clock::time_point end, FloodFigures& figures) {
    const std::string head = "POST /api/seek HTTP/1.1\r\nHost: " + Authority(port) +
                             "\r\nContent-Type: application/json\r\n"
                             "Content-Length: 1073741824\r\n\r\n";
    const std::string chunk(64 * 1024, 'x');
    OnNewConnections(port, end, figures.connections, [&](int fd) {
        std::uint64_t sent = 0;
        if (SendSome(fd, head, sent))
            while (Clock::now() < end && SendSome(fd, chunk, sent)) {
            }
        figures.bytes += sent;
    });
}

struct HeldFigures {
    std::atomic<int> open_at_end{0};
    std::atomic<std::uint64_t> reopened{0};
};

// Holds kHeldSockets connections from kHoldingClients addresses: the even ones silent, the odd ones
// in a request head that never ends. One the server closes is opened again at the next look, every
// 500 ms.
void HoldSockets(std::uint16_t port, Clock::time_point end, HeldFigures& figures) {
    struct Held {
        int fd = -1;
        bool slow = false;
        bool begun = false;  // the request line is sent
        std::uint32_t from = 0;
        Clock::time_point next_line;
    };
    const std::string request_line =
        "GET /api/status HTTP/1.1\r\nHost: " + Authority(port) + "\r\n";
    const std::string header_line = "X-Wait: 1\r\n";
    std::vector<Held> held(kHeldSockets);
    const auto open = [&](Held& h) {
        h.fd = ConnectLoopback(port, true, h.from);
        h.begun = false;
        h.next_line = Clock::now();
    };
    for (std::size_t i = 0; i < held.size(); ++i) {
        held[i].slow = i % 2 == 1;
        held[i].from = (127u << 24 | 1u << 8) + 1 + std::uint32_t(i) % kHoldingClients;
        open(held[i]);
    }
    std::vector<pollfd> polled(held.size());
    char sink[4096];
    while (Clock::now() < end) {
        for (std::size_t i = 0; i < held.size(); ++i)
            polled[i] = {held[i].fd, short(POLLIN | (held[i].slow ? POLLOUT : 0)), 0};
        poll(polled.data(), polled.size(), 0);
        for (std::size_t i = 0; i < held.size(); ++i) {
            Held& h = held[i];
            const short events = polled[i].revents;
            bool gone = h.fd < 0 || (events & (POLLERR | POLLHUP));
            if (!gone && (events & POLLIN)) gone = recv(h.fd, sink, sizeof sink, 0) <= 0;
            if (!gone && h.slow && (events & POLLOUT) && Clock::now() >= h.next_line) {
                const std::string& line = h.begun ? header_line : request_line;
                gone = send(h.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                       errno != EAGAIN;
                h.begun = true;
                h.next_line = Clock::now() + kHeaderLineEvery;
            }
            if (gone) {
                if (h.fd >= 0) close(h.fd);
                open(h);
                ++figures.reopened;
            }
        }
        std::this_thread::sleep_for(500ms);
    }
    for (Held& h : held) {
        if (h.fd < 0) continue;
        // Still held: nothing to read, or bytes but no end.
        pollfd p{h.fd, POLLIN, 0};
        const bool quiet = poll(&p, 1, 0) == 0;
        if (quiet || (!(p.revents & (POLLERR | POLLHUP)) && recv(h.fd, sink, 1, MSG_PEEK) > 0))
            ++figures.open_at_end;
        close(h.fd);
    }
}

struct PingFigures {
    std::atomic<std::uint64_t> pings{0}, connections{0};
};

// A preview socket that sends pings as fast as it can and never reads a byte: the pongs and the
// frames must not pile up in the server.
void FloodPings(std::uint16_t port, Clock::time_point end, PingFigures& figures) {
    // Client frames are masked; 64 KiB of pings of 125 bytes each.
    std::string pings;
    while (pings.size() < 64 * 1024) {
        pings += char(0x89);
        pings += char(0x80 | 125);
        pings += std::string(4, char(0x5A));
        pings += std::string(125, char('p' ^ 0x5A));
    }
    const std::uint64_t frame_size = 2 + 4 + 125;
    const std::string upgrade = np::test::RawUpgrade("/api/preview", Authority(port));
    OnNewConnections(port, end, figures.connections, [&](int fd) {
        std::uint64_t sent = 0;
        if (!SendSome(fd, upgrade, sent)) return;
        sent = 0;
        while (Clock::now() < end && SendSome(fd, pings, sent)) {
        }
        figures.pings += sent / frame_size;
    });
}

struct RebindFigures {
    std::atomic<std::uint64_t> refused{0}, unanswered{0}, breaches{0};
};

// A page of evil.example, its name resolving to this machine, asking the API and the preview.
void Rebind(std::uint16_t port, Clock::time_point end, RebindFigures& figures) {
    const std::string host = "evil.example:" + std::to_string(port);
    const np::test::Headers origin = {{"Origin", "http://" + host}};
    const std::vector<std::string> requests = {
        np::test::RawRequest("GET", "/api/status", host, origin),
        np::test::RawRequest("POST", "/api/open", host, origin, R"({"name": "attack.pxg"})"),
        np::test::RawRequest("POST", "/api/stop", host, origin, ""),
        np::test::RawRequest("POST", "/api/play", host, origin, ""),
        np::test::RawUpgrade("/api/preview", host, origin),
    };
    while (Clock::now() < end)
        for (const std::string& request : requests) {
            const int status = np::test::SendRaw(port, request, 2000).status;
            ++(status == 421 ? figures.refused
               : status == 0 ? figures.unanswered
                             : figures.breaches);
        }
}

// The server's resident memory now and at its highest, in MB, from /proc.
std::pair<double, double> ServerMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    double rss = 0, hwm = 0;
    for (std::string line; std::getline(status, line);) {
        std::istringstream words(line);
        std::string name;
        double kb = 0;
        words >> name >> kb;
        if (name == "VmRSS:") rss = kb / 1024;
        if (name == "VmHWM:") hwm = kb / 1024;
    }
    return {rss, hwm};
}

std::string ServerFileLimit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream words(line.substr(14));
            std::string soft;
            words >> soft;
            return soft;
        }
    return "?";
}

struct Round {
    double quiet_p50, quiet_p99, attacked_p50, attacked_p99, rss_peak;
    int failed;
    bool server_ended;
    // The status's counts over the attack are -1 when the server did not answer.
    long long late_frames, late_ticks, frames_sent, frames_skipped, requests, flood_mb,
        flood_connections, held, reopened, pings, ping_connections, refused, unanswered, breaches;
};

long long Growth(const std::string& before, const std::string& after, const char* name) {
    const std::uint64_t from = StatusNumber(before, name), to = StatusNumber(after, name);
    return from == ~std::uint64_t(0) || to == ~std::uint64_t(0) ? -1 : (long long)(to - from);
}

Round Attack(const np::test::ShowServerProcess& server, std::chrono::seconds attack_time) {
    const std::uint16_t port = server.port();
    Round r{};
    std::atomic<int> quiet_failures{0}, failures{0};
    Latencies quiet, attacked;
    np::bench::PollStatus(port, Clock::now() + kQuietTime, kPollEvery, quiet.ms, quiet_failures);

    const std::string before = np::test::Get(port, "/api/status").body;
    const Clock::time_point end = Clock::now() + kRampTime + attack_time;
    FloodFigures flood;
    HeldFigures held;
    PingFigures pings;
    RebindFigures rebind;
    std::atomic<bool> watching{true};
    std::vector<std::thread> attackers;
    for (int i = 0; i < kBodyFlooders; ++i)
        attackers.emplace_back([&] { FloodBodies(port, end, flood); });
    attackers.emplace_back([&] { HoldSockets(port, end, held); });
    attackers.emplace_back([&] { FloodPings(port, end, pings); });
    attackers.emplace_back([&] { Rebind(port, end, rebind); });
    std::thread memory([&] {
        while (watching) {
            r.rss_peak = std::max(r.rss_peak, ServerMemory(server.pid()).first);
            if (r.rss_peak > kRssEndsServerMb && !r.server_ended) {
                std::printf("the server passed %.0f MB: ended\n", kRssEndsServerMb);
                kill(server.pid(), SIGKILL);
                r.server_ended = true;
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(kRampTime);
    np::bench::PollStatus(port, end, kPollEvery, attacked.ms, failures);
    for (std::thread& t : attackers) t.join();
    watching = false;
    memory.join();
    const std::string after = np::test::Get(port, "/api/status").body;

    r.quiet_p50 = quiet.Quantile(0.5);
    r.quiet_p99 = quiet.Quantile(0.99);
    r.attacked_p50 = attacked.Quantile(0.5);
    r.attacked_p99 = attacked.Quantile(0.99);
    r.rss_peak = std::max(r.rss_peak, ServerMemory(server.pid()).second);
    r.failed = failures;
    r.requests = (long long)attacked.ms.size();
    r.late_frames = Growth(before, after, "lateFrames");
    r.late_ticks = Growth(before, after, "lateTicks");
    r.frames_sent = Growth(before, after, "framesSent");
    r.frames_skipped = Growth(before, after, "framesSkipped");
    r.flood_mb = (long long)(flood.bytes / (1 << 20));
    r.flood_connections = (long long)flood.connections;
    r.held = held.open_at_end;
    r.reopened = (long long)held.reopened;
    r.pings = (long long)pings.pings;
    r.ping_connections = (long long)pings.connections;
    r.refused = (long long)rebind.refused;
    r.unanswered = (long long)rebind.unanswered;
    r.breaches = (long long)rebind.breaches;
    return r;
}

template <class Field>
double Median(const std::vector<Round>& rounds, Field field) {
    std::vector<double> v;
    for (const Round& r : rounds) v.push_back(double(field(r)));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void SetFileLimit(rlim_t soft) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min(soft, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main() {
    const std::chrono::seconds attack_time(EnvNumber("NEONPLAY_ATTACK_SECONDS", 12));
    const int round_count = EnvNumber("NEONPLAY_ATTACK_ROUNDS", 3);

    SetFileLimit(kServiceFileLimit);
    np::bench::PlayingServer playing;
    // The attackers' own sockets need more than the server is given.
    SetFileLimit(RLIM_INFINITY);
    const np::test::ShowServerProcess& server = playing.server();
    if (!server.up()) {
        std::fprintf(stderr, "server did not start:\n%s\n", server.Output().c_str());
        return 1;
    }

    std::printf(
        "attack: %d body flooders, %d held sockets from %u addresses, 1 ping flood, 1 rebinding "
        "client; "
        "a status request every %lld ms; %lld s a round (after %lld s to open the "
        "sockets), %d rounds; the server's open file limit %s\n",
        kBodyFlooders, kHeldSockets, kHoldingClients, (long long)kPollEvery.count(),
        (long long)attack_time.count(), (long long)kRampTime.count(), round_count,
        ServerFileLimit(server.pid()).c_str());
    std::vector<Round> rounds;
    for (int i = 0; i < round_count && server.running(); ++i) {
        const Round r = Attack(server, attack_time);
        rounds.push_back(r);
        std::printf(
            "round %d: status p50/p99 %.2f/%.2f ms quiet, %.2f/%.2f ms attacked, %d of "
            "%lld not answered; lamps: %lld late frames, %lld late ticks, %lld frames "
            "sent, %lld skipped; server RSS at most %.1f MB\n",
            i + 1, r.quiet_p50, r.quiet_p99, r.attacked_p50, r.attacked_p99, r.failed, r.requests,
            r.late_frames, r.late_ticks, r.frames_sent, r.frames_skipped, r.rss_peak);
        std::printf(
            "  attackers: bodies %lld MB over %lld connections; %lld sockets held at the "
            "end, %lld opened again; %lld pings over %lld connections; rebinding "
            "requests %lld refused (421), %lld unanswered, %lld let in\n",
            r.flood_mb, r.flood_connections, r.held, r.reopened, r.pings, r.ping_connections,
            r.refused, r.unanswered, r.breaches);
        std::fflush(stdout);
        std::this_thread::sleep_for(1s);  // the server lets the last round's sockets go
    }
    playing.Stop();
    if (rounds.empty()) {
        std::printf("the server ended\n");
        return 1;
    }

    const double p99 = Median(rounds, [](const Round& r) { return r.attacked_p99; });
    const double quiet_p99 = Median(rounds, [](const Round& r) { return r.quiet_p99; });
    // A round where the server could not say counts as late.
    constexpr double kUnknown = 1e18;
    const double late = Median(rounds, [](const Round& r) {
        return r.late_frames < 0 ? kUnknown : double(r.late_frames);
    });
    const double rss = Median(rounds, [](const Round& r) { return r.rss_peak; });
    double rss_max = 0, breaches = 0, failed = 0;
    for (const Round& r : rounds) {
        rss_max = std::max(rss_max, r.rss_peak);
        breaches += double(r.breaches);
        failed += r.failed;
    }
    // A latency counts only when every request was answered.
    const bool fast = p99 <= kGoalP99Ms && failed == 0;
    const bool alive = server.running();
    const auto verdict = [](bool ok) { return ok ? "met" : "MISSED"; };
    std::printf("medians of %zu rounds:\n", rounds.size());
    std::printf("status p50 under attack     %.2f ms (quiet %.2f ms)\n",
                Median(rounds, [](const Round& r) { return r.attacked_p50; }),
                Median(rounds, [](const Round& r) { return r.quiet_p50; }));
    std::printf(
        "status p99 under attack     %.2f ms (quiet %.2f ms, ratio %.1f), %.0f not "
        "answered: goal <= %.0f ms, all answered %s\n",
        p99, quiet_p99, quiet_p99 > 0 ? p99 / quiet_p99 : 0.0, failed, kGoalP99Ms, verdict(fast));
    if (late >= kUnknown)
        std::printf(
            "late frames at the lamps    not known, the server did not answer: goal 0 "
            "MISSED\n");
    else
        std::printf("late frames at the lamps    %.0f: goal 0 %s\n", late, verdict(late == 0));
    std::printf("server RSS at its highest   %.1f MB (of all rounds %.1f MB): goal < %.0f MB %s\n",
                rss, rss_max, kGoalRssMb, verdict(rss_max < kGoalRssMb));
    std::printf("rebinding requests let in   %.0f: goal 0 %s\n", breaches, verdict(breaches == 0));
    std::printf("server still running        %s\n", alive ? "yes" : "NO");
    return fast && late == 0 && rss_max < kGoalRssMb && breaches == 0 && alive ? 0 : 1;
}
