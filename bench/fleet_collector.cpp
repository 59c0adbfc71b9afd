// The collector of the fleet benchmark (bench/fleet_bench runs it in a namespace of its own).
//
//   fleet_collector show OUT.pxg FRAMES
//     writes a grid show whose lamps code each frame's number (see fleet_timeline.h).
//   fleet_collector measure --boxes master=IP,NAME=IP,... [--port 4048] [--interval-ms 25]
//                   [--frames N] [--settle S] [--steady S] [--partition S] [--after S]
//                   [--fault-cmd CMD] [--samples OUT.csv]
//     hears the boxes' DDP packets, waits `settle` seconds, compares every remote with the
//     master for `steady` seconds, then runs "CMD on", waits `partition` seconds, runs
//     "CMD off" and watches the remotes come back for `after` seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/color.h"
#include "fleet_timeline.h"
#include "output/lamp_packet_reader.h"
#include "show/grid_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using np::fleet::Sample;

struct Box {
    std::string name, address;
};

struct Options {
    // Order matters: index 0 is taken as the master whatever its name, and the later ones are the
    // remotes. The same index marks the box in each sample.
    std::vector<Box> boxes;
    int port = 4048;
    double interval_ms = 25;
    std::int32_t frames = 0;
    // All in seconds; the phases follow one another in this order.
    double settle = 5, steady = 60, partition = 5, after = 10;
    std::string fault_cmd;
    std::string samples_file;  // every packet heard, for a closer look
};

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "fleet_collector: %s\n", why.c_str());
    std::exit(2);
}

int WriteShow(const char* out, std::int32_t frames) {
    // The position written is f + 1, so the last one equals FRAMES and must fit in 24 bits. Text
    // that is no number comes out of atoi as 0 and is refused here too.
    if (frames < 1 || frames >= (1 << 24)) Fail("FRAMES must be 1 to 16777215");
    np::GridShow show;
    // One row of two lamps gives six channels, exactly what EncodeFrame fills for one position.
    show.frames = np::ColorFrameStore(frames, 1, 2);
    show.cell_width = show.cell_height = 16;
    for (std::int32_t f = 0; f < frames; ++f) {
        std::uint8_t c[6];
        np::fleet::EncodeFrame(f + 1, std::span<std::uint8_t, 6>(c));  // the 1-based position
        show.frames.At(f, 0, 0) = np::MakeColor(c[0], c[1], c[2]);
        show.frames.At(f, 0, 1) = np::MakeColor(c[3], c[4], c[5]);
    }
    const std::vector<std::uint8_t> bytes = np::WriteGridFile(show);
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open or write leaves the stream in a failed state, and flush pushes out what is
    // still buffered, so this one test covers all three steps.
    if (!file.flush()) Fail(std::string("cannot write ") + out);
    return 0;
}

Options ReadOptions(int argc, char** argv) {
    Options o;
    // Options come in pairs after the word "measure"; the value is taken before the name is looked
    // at, so a last word standing alone is reported as lacking its value.
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) Fail(name + " needs a value");
        const std::string value = argv[++i];
        if (name == "--boxes") {
            std::size_t at = 0;
            while (at <= value.size()) {
                // Without a further comma, find gives npos and min turns it into the end of the
                // text. For "a=X,b=Y" the items are cut at 3 and 7, and at = 8 then ends the loop.
                // A trailing comma leaves an empty item, which is refused for having no "=".
                const std::size_t comma = std::min(value.find(',', at), value.size());
                const std::string item = value.substr(at, comma - at);
                const std::size_t eq = item.find('=');
                if (eq == std::string::npos) Fail("--boxes takes NAME=IP,...");
                o.boxes.push_back({item.substr(0, eq), item.substr(eq + 1)});
                at = comma + 1;
            }
        } else if (name == "--port") {
            o.port = std::atoi(value.c_str());
        } else if (name == "--interval-ms") {
            o.interval_ms = std::atof(value.c_str());
        } else if (name == "--frames") {
            o.frames = std::atoi(value.c_str());
        } else if (name == "--settle") {
            o.settle = std::atof(value.c_str());
        } else if (name == "--steady") {
            o.steady = std::atof(value.c_str());
        } else if (name == "--partition") {
            o.partition = std::atof(value.c_str());
        } else if (name == "--after") {
            o.after = std::atof(value.c_str());
        } else if (name == "--fault-cmd") {
            o.fault_cmd = value;
        } else if (name == "--samples") {
            o.samples_file = value;
        } else {
            Fail("unknown option " + name);
        }
    }
    if (o.boxes.size() < 2) Fail("--boxes needs the master and at least one remote");
    // Measure divides by the interval, so zero must not get through; atof also gives 0 for text
    // that is no number.
    if (o.interval_ms <= 0) Fail("--interval-ms must be positive");
    return o;
}

// Hears DDP packets until told to stop, each stamped on arrival.
class Receiver {
  public:
    // Shares t0 with Measure, so packet times and phase limits are seconds on the same clock. The
    // address map and the socket are complete before the thread starts; the map is not changed
    // afterwards, which is why Run reads it without the lock.
    Receiver(const Options& options, Clock::time_point t0) : t0_(t0) {
        for (std::size_t i = 0; i < options.boxes.size(); ++i) {
            in_addr a{};
            if (inet_pton(AF_INET, options.boxes[i].address.c_str(), &a) != 1)
                Fail("not an IPv4 address: " + options.boxes[i].address);
            // The key stays in network byte order, as recvfrom delivers it. If two boxes are given
            // the same address, the later one takes all its packets.
            box_of_[a.s_addr] = int(i);
        }
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd_ < 0) Fail("no socket");
        // Asks for 4 MiB so that bursts from many boxes can wait in the kernel while the thread is
        // busy; the system may grant less.
        const int size = 1 << 22;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(std::uint16_t(options.port));
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            Fail("cannot bind port " + std::to_string(options.port) + ": " + std::strerror(errno));
        thread_ = std::thread([this] { Run(); });
    }
    // The thread must be joined before the socket is closed, since it polls and reads that
    // descriptor.
    ~Receiver() {
        Stop();
        ::close(fd_);
    }
    // May be called again: Measure stops the receiver before evaluating, and the destructor then
    // finds nothing left to join. It can wait for the poll in progress, up to about 100 ms.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double Now() const { return std::chrono::duration<double>(Clock::now() - t0_).count(); }
    // Returns a copy made under the lock, so the caller can work on it whether or not packets are
    // still arriving.
    std::vector<Sample> Samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::uint64_t Strangers() const { return strangers_; }
    std::uint64_t NotDdp() const { return not_ddp_; }

  private:
    void Run() {
        // Larger than the biggest UDP payload, so no datagram is cut short.
        std::vector<std::uint8_t> buffer(65536);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout bounds how long a silent network can keep Stop waiting; a timeout or an
            // error simply leads back to the stop_ test.
            if (poll(&p, 1, 100) <= 0) continue;
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &from_size);
            if (n <= 0) continue;
            // Stamped before the lookup, the parsing and the lock, so that their cost does not
            // count as lateness of the box.
            const double t = Now();
            const auto box = box_of_.find(from.sin_addr.s_addr);
            if (box == box_of_.end()) {
                ++strangers_;
                continue;
            }
            const np::TLampPacket packet =
                np::ReadDdpPacket(std::span<const std::uint8_t>(buffer.data(), std::size_t(n)));
            // The frame's code sits in the first six channels, so a packet that starts at a later
            // offset cannot be decoded. Such packets are counted in not_ddp_ as well, although
            // they are DDP.
            if (packet.kind != np::TLampPacket::Kind::Data || packet.offset != 0) {
                ++not_ddp_;
                continue;
            }
            std::lock_guard lock(mutex_);
            samples_.push_back(
                {t, box->second, np::fleet::DecodeFrame(packet.channels), packet.sequence});
        }
    }

    Clock::time_point t0_;
    std::map<in_addr_t, int> box_of_;
    int fd_ = -1;
    // Written by one thread and read by the other without the mutex, as are the two counters
    // below.
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> strangers_{0}, not_ddp_{0};
    std::mutex mutex_;
    std::vector<Sample> samples_;
    std::thread thread_;
};

// Waits for a point on the receiver's clock rather than for a span, so time already used up by
// other steps is not added; a point in the past returns at once.
void SleepUntil(const Receiver& receiver, double t) {
    const double left = t - receiver.Now();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

void RunFault(const Options& o, const char* how) {
    if (o.fault_cmd.empty()) return;
    const std::string command = o.fault_cmd + " " + how;
    // system waits for the command to end, so the caller's next time stamp lies after the change
    // to the network. A non-zero status ends the whole run.
    if (std::system(command.c_str()) != 0) Fail("failed: " + command);
}

void PrintStats(const char* what, const np::fleet::OffsetStats& s) {
    std::printf(
        "%-34s p50 %6.3f  p99 %6.3f  max %8.3f frames  (%zu moments, %zu dark, %zu "
        "without a master reference)\n",
        what, s.p50, s.p99, s.max, s.samples, s.dark, s.unreferenced);
}

int Measure(const Options& o) {
    const Clock::time_point t0 = Clock::now();
    Receiver receiver(o, t0);
    // With the defaults the compared time runs from 5 s to 65 s after t0; packets heard earlier
    // are still kept as samples.
    const double steady_from = o.settle, steady_to = o.settle + o.steady;
    SleepUntil(receiver, steady_to);
    double cut = 0, heal = 0, end = steady_to;
    if (!o.fault_cmd.empty()) {
        RunFault(o, "on");
        // Taken once the command has returned: if "on" takes 0.5 s after the 65 s mark, the cut is
        // at 65.5 and "off" is started at 70.5. The heal is stamped in the same way.
        cut = receiver.Now();
        SleepUntil(receiver, cut + o.partition);
        RunFault(o, "off");
        heal = receiver.Now();
        end = heal + o.after;
        SleepUntil(receiver, end);
    }
    // Nothing is added after this, so every figure below rests on the same set of packets.
    receiver.Stop();
    const std::vector<Sample> samples = receiver.Samples();

    if (!o.samples_file.empty()) {
        std::ofstream out(o.samples_file);
        out << "# cut " << cut << " heal " << heal << "\nt,box,frame,sequence\n";
        for (const Sample& s : samples)
            out << s.t << ',' << s.box << ',' << s.frame << ',' << s.sequence << '\n';
    }
    // The clock gets the master's packets from the whole run, not just the compared time, because
    // the partition and the recovery are measured against it too.
    std::vector<Sample> master;
    std::vector<std::size_t> heard(o.boxes.size(), 0);
    for (const Sample& s : samples) {
        if (s.box == 0) master.push_back(s);
        // The window is half open: a packet at exactly steady_to is not counted.
        if (s.t >= steady_from && s.t < steady_to) ++heard[std::size_t(s.box)];
    }
    const double interval = o.interval_ms / 1000.0;
    const np::fleet::MasterClock clock(master, interval, o.frames);

    // One packet per frame is the measure: 60 s at 25 ms expects 2400, so 2376 heard prints as
    // 99.0 %.
    const double expected = o.steady / interval;
    std::printf(
        "fleet: %zu remotes, %.0f s compared at %.1f fps, packets heard %zu "
        "(from others %llu, not DDP data %llu)\n",
        o.boxes.size() - 1, o.steady, 1.0 / interval, samples.size(),
        (unsigned long long)receiver.Strangers(), (unsigned long long)receiver.NotDdp());
    std::size_t remote_jumps = 0;
    for (std::size_t b = 0; b < o.boxes.size(); ++b) {
        const np::fleet::Steps steps =
            np::fleet::CountSteps(samples, int(b), steady_from, steady_to, o.frames);
        // The master's own jumps are printed in its line but kept out of the remotes' total.
        if (b > 0) remote_jumps += steps.jumps;
        std::printf(
            "  %-8s %-15s %6zu packets (%.1f %% of one a frame), %zu lost on the way; "
            "%zu jumps: %zu frames skipped, %zu shown again\n",
            o.boxes[b].name.c_str(), o.boxes[b].address.c_str(), heard[b],
            100.0 * double(heard[b]) / expected, steps.lost, steps.jumps, steps.skipped,
            steps.repeated);
    }

    // Comparing the master with the clock built from its own packets shows how much offset the
    // method itself brings in; the remotes' figures are to be read against it.
    const np::fleet::OffsetStats floor =
        np::fleet::CompareWithMaster(clock, samples, 0, steady_from, steady_to);
    PrintStats("floor (master against itself)", floor);
    for (std::size_t b = 1; b < o.boxes.size(); ++b)
        PrintStats(("  " + o.boxes[b].name).c_str(),
                   np::fleet::CompareWithMaster(clock, samples, int(b), steady_from, steady_to));
    // -1 in place of a box index takes all remotes together; this result decides the p99 goal
    // below.
    const np::fleet::OffsetStats all =
        np::fleet::CompareWithMaster(clock, samples, -1, steady_from, steady_to);
    PrintStats("|remote - master| (all remotes)", all);
    std::printf("remotes' visible jumps in the compared time: %zu\n", remote_jumps);

    double worst = 0;
    bool all_back = true;
    if (!o.fault_cmd.empty()) {
        PrintStats("during the partition",
                   np::fleet::CompareWithMaster(clock, samples, -1, cut, heal));
        for (std::size_t b = 1; b < o.boxes.size(); ++b) {
            // Recovery is looked for from the heal on, while the search for the first moment out
            // of step begins at the cut, as a remote may stray during the partition. The printed
            // *out - heal is then negative: out at 67.5 with the heal at 70.5 gives -3.000 s.
            const std::optional<double> back =
                np::fleet::RecoveryTime(clock, samples, int(b), heal, end);
            const std::optional<double> out =
                np::fleet::FirstOutOfStep(clock, samples, int(b), cut, end);
            const np::fleet::Steps steps =
                np::fleet::CountSteps(samples, int(b), cut, end, o.frames);
            char jumps[96];
            std::snprintf(jumps, sizeof jumps,
                          "; %zu jumps from the cut on (%zu skipped, %zu again)", steps.jumps,
                          steps.skipped, steps.repeated);
            if (back && out)
                std::printf(
                    "  %-8s back within one frame %.3f s after the heal (out of step "
                    "from %+.3f s)%s\n",
                    o.boxes[b].name.c_str(), *back, *out - heal, jumps);
            else if (back)
                std::printf("  %-8s back within one frame %.3f s after the heal%s\n",
                            o.boxes[b].name.c_str(), *back, jumps);
            else
                std::printf(
                    "  %-8s NOT back within one frame for 1 s in the %.1f s after the heal%s\n",
                    o.boxes[b].name.c_str(), o.after, jumps);
            // The slowest remote sets the recovery time. A single one that did not come back
            // clears all_back, and worst is then left out of the summary, where the ratio is
            // printed as inf.
            if (back)
                worst = std::max(worst, *back);
            else
                all_back = false;
        }
        PrintStats("after the heal (all remotes)",
                   np::fleet::CompareWithMaster(clock, samples, -1, heal, end));
        if (all_back)
            std::printf(
                "recovery after a %.0f s partition: every remote within one frame "
                "after %.3f s\n",
                o.partition, worst);
        else
            std::printf(
                "recovery after a %.0f s partition: not every remote came back within "
                "%.0f s\n",
                o.partition, o.after);
    }

    std::printf("\n");
    // Without any compared moment the goal counts as missed, whatever p99 holds.
    std::printf("ratio p99 |remote - master| / 1 frame = %.3f (goal <= 1.00: %s)\n", all.p99,
                all.samples > 0 && all.p99 <= 1.0 ? "met" : "MISSED");
    if (!o.fault_cmd.empty()) {
        if (all_back)
            std::printf("ratio recovery / 1 s = %.3f (goal <= 1.00: %s)\n", worst,
                        worst <= 1.0 ? "met" : "MISSED");
        else
            std::printf("ratio recovery / 1 s = inf (goal <= 1.00: MISSED)\n");
    }
    std::printf("ratio p99 floor / 1 frame = %.3f (for reference)\n", floor.p99);
    // Missed goals show in the printed lines alone; the exit status tells only that the
    // measurement ran through, and Fail ends with 2.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // With fewer than two arguments after "show", control falls through to the usage text.
    if (argc >= 4 && std::strcmp(argv[1], "show") == 0)
        return WriteShow(argv[2], std::atoi(argv[3]));
    if (argc >= 2 && std::strcmp(argv[1], "measure") == 0) return Measure(ReadOptions(argc, argv));
    std::fprintf(stderr,
                 "usage: fleet_collector show OUT.pxg FRAMES\n"
                 "       fleet_collector measure --boxes master=IP,NAME=IP,... [--port P]\n"
                 "         [--interval-ms MS] [--frames N] [--settle S] [--steady S]\n"
                 "         [--partition S] [--after S] [--fault-cmd CMD] [--samples OUT.csv]\n");
    return 2;
}
