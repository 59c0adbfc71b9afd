// neonplay-cli play, run as a program against receivers on loopback ports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "support/fseq_fixture.h"
#include "support/grid_fixture.h"
#include "support/test_dns.h"
#include "support/udp_receiver.h"

// Runs the built command-line program as a child process, lets it send to UDP sockets on loopback,
// and checks its exit status, its standard error and the packets that arrived. RunCli does the
// spawning and waiting for the commands under test. PlayCommand gives each test a folder of its
// own and a small show, and TestCommand builds on it for the lamp test patterns. A busy machine
// may skip frames, so several tests compare the packets with the counts in the program's own
// summary instead of a fixed number. RunCli copies the environment from this variable, which POSIX
// leaves to the program to declare.
extern char** environ;

namespace np {
namespace {

using namespace std::chrono_literals;

// An exit status is 0 to 255, so -1 cannot be mistaken for one.
struct CliRun {
    int status = -1;
    std::string err;
};

// Starts the CLI's `command` with standard error into a file; `while_running` may signal it.
CliRun RunCli(const test::TempDir& dir, std::vector<std::string> args,
              const std::function<void(pid_t)>& while_running = {},
              const std::string& command = "play") {
    // The program's path becomes argv[0] and the command follows it. No shell is involved, so
    // arguments need no quoting.
    args.insert(args.begin(), {NEONPLAY_CLI_PATH, command});
    // These pointers go into the strings of `args`, so they are taken after the insertion, which
    // may move the strings. `args` must not change again before the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string err_path = (dir.path() / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 of the child is opened on a file, so the child cannot block on a full pipe that
    // nobody reads while it runs. O_TRUNC starts the file afresh for every run in the same folder.
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The E1.31 CID file goes to the test's own folder.
    const std::string config = "XDG_CONFIG_HOME=" + (dir.path() / "config").string();
    std::vector<char*> env;
    // Leaves out an inherited XDG_CONFIG_HOME. With two entries of one name it would depend on the
    // lookup which of them counts. rfind from position 0 tests for the prefix alone.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(*e);
    // Only the pointer is stored, so `config` has to live until the spawn. posix_spawn asks for
    // char* but does not write to the strings.
    env.push_back(const_cast<char*>(config.c_str()));
    env.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so 0 means success. An ASSERT cannot stand
    // here, because it works only in functions that return void.
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Runs before the first waitpid, so the child has not been reaped and its pid cannot have
    // passed to another process when the callback signals it. The minute's limit starts only after
    // the callback returns.
    if (while_running) while_running(pid);
    CliRun run;
    int raw = 0;
    // A program that hangs fails the test instead of holding it up.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    // With WNOHANG, 0 means the child is still running; its pid, or -1 for an error, ends the
    // loop.
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "play did not end within a minute";
            kill(pid, SIGKILL);
            // Waits without WNOHANG to collect the killed child, so that no zombie stays behind.
            waitpid(pid, &raw, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // WEXITSTATUS has a meaning only after a normal exit. This also makes the Ctrl-C tests strict:
    // status 130 must come from the program's own exit, since death by SIGINT fails here.
    EXPECT_TRUE(WIFEXITED(raw)) << "ended by a signal";
    run.status = WEXITSTATUS(raw);
    // Read only after the child has ended, when its output is complete.
    std::ifstream in(err_path);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

// GoogleTest builds a new fixture object for each test, so files and settings left by one test do
// not reach the next.
class PlayCommand : public testing::Test {
  protected:
    void SetUp() override {
        test::StayOnOneCpu();  // the program started inherits it
        // Eight frames of 3 rows by 5 columns: 15 cells, or 45 channels, which is one packet a
        // frame at the usual universe size. The numbers in the tests below rest on this.
        show_ = dir_.Write("show.pxg", test::FixtureGridFile(8, 3, 5));
    }
    test::TempDir dir_;
    std::string show_;
};

// Status 2 marks a command line that cannot be right and comes with a pointer to the help; the
// next test has 1 for files, hosts and ports that fail. The range 5 to 9 belongs here too,
// although it is wrong only because the show has 8 frames.
TEST_F(PlayCommand, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {show_},
        {show_, "--ddp", "127.0.0.1", "--e131", "127.0.0.1"},
        {show_, "--ddp", "127.0.0.1", "--fps", "0"},
        {show_, "--ddp", "127.0.0.1", "--fps", "20", "--interval", "50"},
        {show_, "--ddp", "127.0.0.1", "--order", "RGBX"},
        {show_, "--ddp", "127.0.0.1", "--brightness", "101"},
        {show_, "--ddp", "127.0.0.1", "--start", "5", "--end", "9"},
        {"--ddp", "127.0.0.1"},
    };
    for (const auto& args : cases) {
        const CliRun run = RunCli(dir_, args);
        EXPECT_EQ(run.status, 2) << args.size() << ": " << run.err;
        EXPECT_NE(run.err.find("Try 'neonplay-cli play --help'."), std::string::npos);
    }
    // Runs the first case once more to check its reason, which the loop does not look at.
    EXPECT_NE(RunCli(dir_, {show_}).err.find("play needs an output"), std::string::npos);
}

TEST_F(PlayCommand, BadOutputsAreOneClearSentence) {
    // The second line is "outputs" in quotes, a space and a bracket. The quoted word takes columns
    // 1 to 9 and the space column 10, so the parser stops at the bracket in column 11, where it
    // wanted a colon.
    const std::string broken = dir_.Write("broken.json", {'{', '\n', '"', 'o', 'u', 't', 'p', 'u',
                                                          't', 's', '"', ' ', '[', ']', '}'});
    const std::string zero = dir_.Write("zero.json", [] {
        const std::string t =
            R"({"outputs": [{"protocol": "e131", "host": "127.0.0.1", "universe": 0}]})";
        return std::vector<std::uint8_t>(t.begin(), t.end());
    }());
    // A DNS label may have at most 63 bytes, so the name with 64 letters cannot resolve on any
    // network.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{show_, "--outputs", broken},
         "neonplay-cli: " + broken + ": line 2, column 11: missing name separator\n"},
        {{show_, "--outputs", zero},
         "neonplay-cli: " + zero +
             ": output 1: \"universe\" 0 is not an E1.31 universe (1 to 63999)\n"},
        {{show_, "--e131", std::string(64, 'a') + ".lamp"},
         "neonplay-cli: e131 output: host '" + std::string(64, 'a') +
             ".lamp' does not resolve (Name or service not known)\n"},
        {{show_, "--artnet", "127.0.0.1:99999"},
         "neonplay-cli: port '99999' of '127.0.0.1:99999' is not 1 to 65535\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(dir_, c.args);
        EXPECT_EQ(run.status, 1);
        // Compares the whole of standard error, so an extra line would fail as well.
        EXPECT_EQ(run.err, c.message);
    }
}

TEST_F(PlayCommand, PlaysTheRangeThenBlackAtASteadyRate) {
    test::UdpReceiver receiver;
    // Taken before the child starts, so the time includes its startup. That is harmless for a
    // lower bound, the only one checked.
    const auto started = std::chrono::steady_clock::now();
    const CliRun run =
        RunCli(dir_, {show_, "--ddp", "127.0.0.1:" + std::to_string(receiver.port()), "--start",
                      "3", "--end", "6", "--fps", "25", "--order", "BGR"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.status, 0) << run.err;
    std::smatch summary;
    // regex_match must cover the whole text, so the summary has to be the only output. The number
    // of late frames depends on the machine and is not captured.
    ASSERT_TRUE(std::regex_match(
        run.err, summary,
        std::regex("4 frames due: ([0-9]+) sent, ([0-9]+) skipped, [0-9]+ late, ([0-9]+) "
                   "packets, ([0-9]+) bytes, 0 send errors\n")))
        << run.err;
    const std::size_t sent = std::stoul(summary[1]), skipped = std::stoul(summary[2]);
    EXPECT_EQ(std::stoul(summary[3]), sent) << "one packet a frame";
    // 55 bytes are the 10-byte DDP header and 45 channels.
    EXPECT_EQ(std::stoul(summary[4]), sent * 55);
    // Five sends have four gaps between them, and 25 frames a second make each gap 40 ms, so 160
    // ms is the least it can take.
    EXPECT_GE(took, 4 * 40ms) << "frames 3 … 6 and black, 40 ms apart";
    // Asks for more than the five packets due, so that a surplus would show in the count.
    const auto packets = receiver.Receive(10, 1s);
    ASSERT_EQ(packets.size(), sent) << "every packet the summary counts arrived";
    // Frames 3 … 6 and black, in order. A machine too busy to send a frame before the next is
    // due replaces it by the next one; the summary counts it as skipped.
    EXPECT_EQ(sent + skipped, 5u) << run.err;
    std::vector<std::vector<std::uint8_t>> expected;
    for (int f = 0; f < 5; ++f) {
        std::vector<std::uint8_t> channels;
        for (int cell = 0; cell < 15; ++cell) {
            // --start 3 counts from 1 and the fixture from 0, so f = 0 is fixture frame 2 and f =
            // 3 is frame 5. The fifth entry is black. With five columns, cell 7 is row 1, column
            // 2.
            const TColor c = f < 4 ? test::FixtureCellColor(2 + f, cell / 5, cell % 5) : 0;
            // Blue first, to match --order BGR.
            channels.insert(channels.end(), {BlueOf(c), GreenOf(c), RedOf(c)});
        }
        expected.push_back(channels);
    }
    // Each search starts just behind the last match, so frames may be missing but cannot repeat or
    // come in the wrong order. If frames 3, 5 and black arrive, they are found at places 0, 2 and
    // 4.
    auto next = expected.begin();
    for (const auto& p : packets) {
        ASSERT_EQ(p.size(), 10u + 45u);
        const std::vector<std::uint8_t> channels(p.begin() + 10, p.end());
        const auto at = std::find(next, expected.end(), channels);
        // Must stop the test here, because `at + 1` is not valid for the end iterator.
        ASSERT_NE(at, expected.end()) << "a frame out of order or not of the show";
        next = at + 1;
    }
    // Guards the call to back() below, since a run without packets would pass the loop unchecked.
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(std::vector<std::uint8_t>(packets.back().begin() + 10, packets.back().end()),
              expected.back())
        << "black comes last";
    if (skipped == 0) {
        EXPECT_EQ(packets.size(), 5u);
    }
}

TEST_F(PlayCommand, CtrlCEndsWithBlackAndTerminationAndExit130) {
    test::UdpReceiver receiver;
    // With --loop the show does not end by itself, so the run can only finish through the signal.
    const CliRun run =
        RunCli(dir_, {show_, "--e131", "127.0.0.1:" + std::to_string(receiver.port()), "--loop"},
               [&](pid_t pid) {
                   // Waiting for packets makes sure the signal arrives while the show is playing
                   // and not during startup.
                   EXPECT_EQ(receiver.Receive(5, 20s).size(), 5u) << "it plays";
                   kill(pid, SIGINT);
               });
    // 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("0 send errors\n"), std::string::npos) << run.err;
    const auto rest = receiver.Receive(10000, 1s);
    // The end of the stream is one black frame and three termination packets. The indexes below
    // count back from the end and need all four.
    ASSERT_GE(rest.size(), 4u);
    const auto& black = rest[rest.size() - 4];
    // Byte 112 of an E1.31 packet holds the options, where 0x40 says that the stream has ended.
    // The black frame must not have it, or a receiver could drop the source before showing black.
    EXPECT_EQ(black[112], 0) << "black is a normal frame";
    // Byte 125 is the start code, so the channels begin at 126; all 45 must be zero.
    EXPECT_EQ(std::count(black.begin() + 126, black.end(), 0), 45);
    for (std::size_t i = rest.size() - 3; i < rest.size(); ++i)
        EXPECT_EQ(rest[i][112], 0x40) << "stream terminated";
}

// The CID file is read only for E1.31, and only when it is a small regular file: a FIFO there
// (or a link to a device that never ends) must not hang the program.
TEST_F(PlayCommand, ACidFileThatIsNoRegularFileGetsANewCidAndOneWord) {
    // RunCli points XDG_CONFIG_HOME at this config folder, so this is the path where the program
    // looks for its CID.
    const std::filesystem::path cid = dir_.path() / "config" / "neonplay" / "e131-cid";
    // mkfifo and create_symlink do not create parent folders.
    std::filesystem::create_directories(cid.parent_path());
    const struct {
        const char* name;
        std::function<void()> make;
    } kinds[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(cid.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", cid); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Removes the link itself and not what it points to. In the first round there is nothing
        // to remove, which is no error.
        std::filesystem::remove(cid);
        kind.make();
        // DDP and Art-Net packets carry no CID, so with these two the odd file must go
        // unmentioned.
        for (const char* protocol : {"--ddp", "--artnet", "--e131"}) {
            SCOPED_TRACE(protocol);
            test::UdpReceiver receiver;
            const CliRun run =
                RunCli(dir_, {show_, protocol, "127.0.0.1:" + std::to_string(receiver.port()),
                              "--end", "2", "--fps", "50"});
            EXPECT_EQ(run.status, 0) << run.err;
            const std::string note = "neonplay-cli: the E1.31 CID file " + cid.string() +
                                     " is not a regular file; a new CID serves this run\n";
            const bool e131 = std::string(protocol) == "--e131";
            // For E1.31 the note must be the first thing written, hence position 0.
            EXPECT_EQ(run.err.find(note), e131 ? 0 : std::string::npos) << run.err;
            EXPECT_NE(run.err.find("2 frames due"), std::string::npos) << run.err;
            // Two frames and black, so at least three packets. With E1.31 the termination packets
            // come on top.
            EXPECT_GE(receiver.Receive(3, 1s).size(), 3u);
        }
        // is_regular_file follows links, and /dev/zero is a device, so the answer is true only if
        // the program put a file of its own there.
        EXPECT_FALSE(std::filesystem::is_regular_file(cid)) << "what was there is left alone";
    }
}

// Under a name server that answers the lamp's name and nothing else, play waits for the other
// name no longer than the timeout, says so, and plays to the lamp it has.
TEST_F(PlayCommand, AHostTheNameServerDoesNotAnswerIsNamedAndTheOtherLampPlays) {
    if (!test::InDnsNamespace()) return;
    // Knows lamp.test and nothing else, so a question about dark.test stays open until the
    // program's timeout.
    test::TestDnsServer dns(std::map<std::string, std::string>{{"lamp.test", "127.0.0.1"}});
    test::UdpReceiver lamp;
    const std::string outputs = dir_.Write("lamps.json", [&] {
        const std::string t = R"({"outputs": [{"protocol": "ddp", "host": "lamp.test", "port": )" +
                              std::to_string(lamp.port()) +
                              R"(}, {"protocol": "ddp", "host": "dark.test"}]})";
        return std::vector<std::uint8_t>(t.begin(), t.end());
    }());
    const auto started = std::chrono::steady_clock::now();
    const CliRun run = RunCli(dir_, {show_, "--outputs", outputs, "--fps", "50"});
    // Three seconds of timeout and eight frames of 20 ms come to about 3.2 s. The rest leaves room
    // for startup, but not for a second full timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s) << "the timeout, then 8 frames";
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string unanswered = "host 'dark.test': the name server has not answered within 3 s";
    // Position 0: the warning is the first thing on standard error.
    EXPECT_EQ(run.err.find("neonplay-cli: " + outputs + ": output 2: " + unanswered +
                           "; its frames are skipped until it answers\n"),
              0u)
        << run.err;
    // An output that never had an address counts the eight frames as skipped but not the black
    // one, so its total is 8 where the other lamp's is 9.
    EXPECT_NE(run.err.find("\nDDP dark.test: 0 sent, 8 skipped, 0 late, 0 send errors\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("neonplay-cli: DDP dark.test sent nothing: " + unanswered + "\n"),
              std::string::npos)
        << run.err;
    std::smatch lamp_line;
    ASSERT_TRUE(std::regex_search(
        run.err, lamp_line,
        std::regex("\nDDP lamp.test:[0-9]+: ([0-9]+) sent, ([0-9]+) skipped, [0-9]+ late, 0 send "
                   "errors\n")))
        << run.err;
    // The sum holds even when a busy machine skips a frame; the next check compares the packets
    // with the sent ones alone.
    EXPECT_EQ(std::stoul(lamp_line[1]) + std::stoul(lamp_line[2]), 9u) << "8 frames and black";
    EXPECT_EQ(lamp.Receive(20, 1s).size(), std::stoul(lamp_line[1]));
}

// A show larger than the sender can send at its rate: the summary counts what went out, and
// that is what arrives. Each frame is some 6000 E1.31 universes; the receiver counts the frames
// that came whole.
TEST_F(PlayCommand, ASenderThatCannotKeepUpCountsTheFramesItSentAndSkipped) {
    constexpr int kRows = 1000, kCols = 1000, kFrames = 12;
    // Rounds up: a million cells at 170 to a universe need 5882.4, so 5883 universes.
    constexpr int kUniverses = (kRows * kCols + 169) / 170;
    const std::string big =
        dir_.Write("big.pxg", test::FixtureGridFile(kFrames, kRows, kCols, 1, 1));
    // A receiver of its own that keeps counts, not packets, with a buffer that holds a burst.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int buffer = 256 << 20;
    // SO_RCVBUFFORCE may go past the system's limit for receive buffers, which plain SO_RCVBUF may
    // not, but it needs the CAP_NET_ADMIN capability.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `at` is 0, so the kernel picks a free one; getsockname then puts it into `at`,
    // where the command line takes it from.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t size = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    // This timeout is how the receiving thread ends: after a second without packets recvmmsg
    // returns -1.
    const timeval quiet{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    // Plain variables are enough: only the thread writes them while it runs, and they are read
    // after join, which makes its writes visible.
    std::size_t whole = 0, packets = 0;
    std::thread receiving([&] {
        constexpr int kBatch = 256;
        // 700 bytes a slot is more than the largest E1.31 data packet, which has 126 bytes before
        // its 512 channels, 638 in all.
        std::vector<std::uint8_t> bytes(kBatch * 700);
        std::vector<iovec> iov(kBatch);
        std::vector<mmsghdr> batch(kBatch);
        for (int i = 0; i < kBatch; ++i) {
            // Each message has its own slot, so message i is found at i * 700 in the loop below.
            iov[i] = {bytes.data() + i * 700, 700};
            batch[i].msg_hdr = {};
            batch[i].msg_hdr.msg_iov = &iov[i];
            batch[i].msg_hdr.msg_iovlen = 1;
        }
        // A frame's universes by its sequence number: a big frame goes out on several sockets
        // at once, so its universes come interleaved.
        std::vector<int> in_frame(256, 0);
        // The sequence number is one byte, so 256 counters cover its range. The run has only 13
        // frames, too few for the number to wrap round and mix two frames in one counter.
        for (;;) {
            // MSG_WAITFORONE blocks for the first packet only and then takes what is already
            // there, so a batch may be returned partly filled.
            const int n = recvmmsg(fd, batch.data(), kBatch, MSG_WAITFORONE, nullptr);
            if (n <= 0) break;  // a second of quiet: the show is over
            for (int i = 0; i < n; ++i) {
                const std::uint8_t* p = bytes.data() + i * 700;
                ++packets;
                // Counted in `packets` but kept out of the frames: the summary's packet count
                // includes terminations, while one of them in a frame's counter would spoil the
                // exact count.
                if (p[112] & 0x40) continue;  // stream terminated
                ++in_frame[p[111]];
            }
        }
        // A frame counts only with exactly 5883 packets under its sequence number. One lost
        // packet, or one too many, leaves it out.
        for (int count : in_frame) whole += count == kUniverses;
    });
    // At 50 frames a second this show would need some 294,000 packets a second.
    const CliRun run = RunCli(
        dir_, {big, "--e131", "127.0.0.1:" + std::to_string(ntohs(at.sin_port)), "--fps", "50"});
    // The thread must be finished before its socket is closed and its counts are read.
    receiving.join();
    close(fd);
    EXPECT_EQ(run.status, 0) << run.err;
    std::smatch summary;
    // A search tied to the end with $, so other lines may stand before the summary.
    ASSERT_TRUE(std::regex_search(
        run.err, summary,
        std::regex("12 frames due: ([0-9]+) sent, ([0-9]+) skipped, ([0-9]+) late, ([0-9]+) "
                   "packets, [0-9]+ bytes, 0 send errors\n$")))
        << run.err;
    const std::size_t sent = std::stoul(summary[1]), skipped = std::stoul(summary[2]);
    // 12 frames and black make 13.
    EXPECT_EQ(sent + skipped, std::size_t(kFrames + 1)) << "every frame and black";
    EXPECT_EQ(whole, sent) << run.err;
    EXPECT_EQ(packets, std::stoul(summary[4]));
    std::cout << run.err;
}

TEST_F(PlayCommand, AReceiverThatIsNotThereDoesNotStopTheShow) {
    // On loopback a packet to a port without a listener comes back as an ICMP error, which a later
    // call on the connected socket reports as "Connection refused".
    const std::string port = std::to_string(test::UnusedUdpPort());
    const CliRun run = RunCli(dir_, {show_, "--artnet", "127.0.0.1:" + port, "--fps", "50"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("8 frames due"), std::string::npos) << run.err;
    // The leading space matters: without it "10 send errors" would match as well. Here the phrase
    // must be missing, since errors are expected.
    EXPECT_EQ(run.err.find(" 0 send errors"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("last error: Art-Net 127.0.0.1:" + port +
                           " universe 0: Connection refused (nothing listens there)"),
              std::string::npos)
        << run.err;
}

// --- sequences -------------------------------------------------------------------------------

std::vector<std::uint8_t> Text(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The show's frames exported through an outputs file and played from the sequence reach the
// lamps exactly as the show played through the same file: every packet, byte for byte. Each
// output lies elsewhere in the channel space (E1.31 universes 1 … 2, Art-Net port-addresses
// 10 … 11, DDP from its first_channel), and the maps that change the cells (order, brightness,
// gamma, a cell range) are applied once, by the export. Both runs share the E1.31 CID and start
// their sequence numbers afresh, so nothing may differ.
TEST_F(PlayCommand, AnExportedSequencePlaysPacketForPacketAsItsShow) {
    test::UdpReceiver e131, artnet, ddp;
    // The ports are known only once the receivers exist, so the file is put together around them.
    const std::string outputs = dir_.Write(
        "outputs.json",
        Text(R"({"outputs": [
        {"protocol": "e131", "host": "127.0.0.1", "port": )" +
             std::to_string(e131.port()) +
             R"(, "universe": 1, "channels_per_universe": 30, "order": "GRB", "brightness": 60,
         "sync_universe": 40},
        {"protocol": "artnet", "host": "127.0.0.1", "port": )" +
             std::to_string(artnet.port()) +
             R"(, "universe": 10, "channels_per_universe": 12, "first_cell": 3, "cell_count": 7,
         "gamma": 2.2},
        {"protocol": "ddp", "host": "127.0.0.1", "port": )" +
             std::to_string(ddp.port()) + R"(, "first_channel": 300, "first_cell": 10}]})"));
    const std::string sequence = (dir_.path() / "show.fseq").string();
    // The interval of 60 ms goes into the sequence here. Playing the show below has to ask for it
    // again, while playing the sequence takes it from the file.
    const CliRun exported = RunCli(
        dir_, {show_, "--outputs", outputs, "--out", sequence, "--interval", "60"}, {}, "export");
    ASSERT_EQ(exported.status, 0) << exported.err;

    // Collects what arrived before it returns, so packets of the first run do not turn up in the
    // second. The result is in the order E1.31, Art-Net, DDP, the same as in `expected`.
    auto play = [&](const std::vector<std::string>& args) {
        const CliRun run = RunCli(dir_, args);
        EXPECT_EQ(run.status, 0) << run.err;
        // Three outputs with five frames each make 15. No frame may be skipped, or the two runs
        // could not be compared packet by packet.
        EXPECT_NE(run.err.find("4 frames due on each of 3 outputs: 15 sent, 0 skipped"), std::string::npos)
            << "four frames and black on each output: " << run.err;
        std::vector<std::vector<test::UdpReceiver::Packet>> got;
        for (test::UdpReceiver* r : {&e131, &artnet, &ddp}) got.push_back(r->Receive(1000, 200ms));
        return got;
    };
    const auto from_show =
        play({show_, "--outputs", outputs, "--start", "2", "--end", "5", "--interval", "60"});
    const auto from_sequence = play({sequence, "--outputs", outputs, "--start", "2", "--end", "5"});
    // At 30 channels a universe, 45 channels take two E1.31 packets and a sync packet, so 15 for
    // five frames, and three terminations for each of two universes add 6. Art-Net sends 7 cells,
    // 21 channels, in two packets of up to 12. DDP fits in one.
    const struct {
        const char* output;
        std::size_t packets;  // a frame's, and for E1.31 its termination
    } expected[] = {{"E1.31", 5 * 3 + 2 * 3}, {"Art-Net", 5 * 2}, {"DDP", 5}};
    for (std::size_t o = 0; o < 3; ++o) {
        EXPECT_EQ(from_show[o].size(), expected[o].packets) << expected[o].output;
        // Compares whole packets, so sequence numbers, addresses and the CID must agree as well as
        // the channels.
        EXPECT_TRUE(from_sequence[o] == from_show[o]) << expected[o].output;
    }
    // The frame played is the one asked for: frame 2's red channel is its number, 1 (0-based).
    ASSERT_FALSE(from_sequence[2].empty());
    // The DDP output starts at cell 10 of 15, which leaves 5 cells or 15 channels behind the
    // 10-byte header.
    EXPECT_EQ(from_sequence[2][0].size(), 10u + 15u);
    EXPECT_EQ(from_sequence[2][0][10], 1);
}

// A sequence made elsewhere, with sparse ranges: each output sends its channels as they are,
// from the place its protocol or first_channel gives, at the file's own step.
TEST_F(PlayCommand, ASequenceSendsItsChannelsFromEachOutputsPlace) {
    test::RawFseq layout;
    layout.compression = 1;
    // Only the channels inside the ranges are stored, 600 of them, although the channel space
    // reaches to 1000 + 510 = 1510.
    layout.channels = 90 + 510;
    layout.frames = 4;
    layout.step_ms = 30;
    layout.ranges = {{0, 90}, {1000, 510}};
    layout.block_starts = test::EveryNFrames(layout.frames, 2);
    const std::string file = dir_.Write("made-elsewhere.seq", test::WriteRawFseq(layout));
    test::UdpReceiver e131, ddp;
    const std::string outputs = dir_.Write(
        "outputs.json", Text(R"({"outputs": [{"protocol": "e131", "host": "127.0.0.1", "port": )" +
                             std::to_string(e131.port()) + R"(, "order": "BGR", "brightness": 10},
             {"protocol": "ddp", "host": "127.0.0.1", "port": )" +
                             std::to_string(ddp.port()) + R"(, "first_channel": 1000}]})"));
    const auto started = std::chrono::steady_clock::now();
    // Without the closing black frame each output sends just the file's four frames; only E1.31
    // adds its terminations after them.
    const CliRun run = RunCli(dir_, {file, "--outputs", outputs, "--no-blackout"});
    // Four frames have three gaps of 30 ms, so at least 90 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 3 * 30ms) << "the file's step";
    EXPECT_EQ(run.status, 0) << run.err;
    const auto universes = e131.Receive(4, 2s), pushes = ddp.Receive(4, 2s);
    ASSERT_EQ(universes.size(), 4u);
    ASSERT_EQ(pushes.size(), 4u);
    for (std::uint32_t f = 0; f < 4; ++f) {
        // The frame laid out over the whole channel space, so an output's channels can be read at
        // their own address.
        const std::vector<std::uint8_t> space = test::RawFseqSpreadFrame(layout, f);
        // Universe 1 covers channels 0 to 509, but the first range ends at 90, so the packet
        // carries only 90 channels.
        EXPECT_EQ(std::vector<std::uint8_t>(universes[f].begin() + 126, universes[f].end()),
                  std::vector<std::uint8_t>(space.begin(), space.begin() + 90))
            << "frame " << f << ": the outputs file's order and brightness are not applied";
        // The second range starts just where this output does and runs to the end of the space, so
        // all 510 channels are sent.
        EXPECT_EQ(std::vector<std::uint8_t>(pushes[f].begin() + 10, pushes[f].end()),
                  std::vector<std::uint8_t>(space.begin() + 1000, space.end()))
            << "frame " << f;
    }

    // Asked on the command line, order and brightness apply; an output that lies between the
    // ranges is named.
    test::UdpReceiver fresh;
    const CliRun dimmed =
        RunCli(dir_, {file, "--e131", "127.0.0.1:" + std::to_string(fresh.port()), "--order", "BGR",
                      "--brightness", "50", "--end", "1", "--no-blackout"});
    EXPECT_EQ(dimmed.status, 0) << dimmed.err;
    const auto one = fresh.Receive(1, 2s);
    ASSERT_EQ(one.size(), 1u);
    const std::vector<std::uint8_t> space = test::RawFseqSpreadFrame(layout, 0);
    // BGR swaps the first and third channel of a lamp, so the first byte sent comes from channel 2
    // and the third from channel 0. Halves round up: a value of 5 at 50 percent becomes 3.
    EXPECT_EQ(one[0][126], std::uint8_t(std::lround(space[2] * 0.5)));
    EXPECT_EQ(one[0][128], std::uint8_t(std::lround(space[0] * 0.5)));
    const CliRun between =
        RunCli(dir_, {file, "--ddp", "127.0.0.1:" + std::to_string(ddp.port()), "--universe", "1"});
    EXPECT_EQ(between.status, 0) << "DDP lies at 0, in the first range: " << between.err;
    // Universe 2 begins at (2 - 1) * 510 = 510, counted from 0. That is in the gap between 90 and
    // 1000, so the output has nothing to send and the program ends with 1.
    const CliRun nowhere = RunCli(
        dir_, {file, "--e131", "127.0.0.1:" + std::to_string(e131.port()), "--universe", "2"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "neonplay-cli: E1.31 127.0.0.1:" + std::to_string(e131.port()) +
                               " universe 2 takes none of the sequence's channels: its first "
                               "channel 510 lies past its 1510 channels or between its ranges\n");
}

}  // namespace
}  // namespace np

namespace np {
namespace {

using Channels = std::vector<std::uint8_t>;

// The channels of one frame from its one packet (E1.31 or DDP), or nothing for an E1.31
// stream termination.
std::optional<Channels> PacketChannels(bool e131, const std::vector<std::uint8_t>& p) {
    // The two bytes at 123 hold the number of values, high byte first, and the start code at 125
    // is one of them. For 120 lamps it is 361, so the channels run from 126 up to 125 + 361 = 486,
    // which is 360 bytes. at() throws on a packet that is too short, and the test then fails.
    if (e131) {
        if (p.at(112) & 0x40) return std::nullopt;
        return Channels(p.begin() + 126, p.begin() + 125 + (p.at(123) << 8 | p.at(124)));
    }
    // DDP gives the data length in bytes 8 and 9, high byte first, and the data follows the
    // 10-byte header. For 360 channels the bytes are 1 and 104.
    return Channels(p.begin() + 10, p.begin() + 10 + (p.at(8) << 8 | p.at(9)));
}

// The frames that arrived, a frame sent again (to keep receivers awake) counted once.
std::vector<Channels> DistinctFrames(bool e131, const std::vector<std::vector<std::uint8_t>>& in) {
    // Compares a frame only with the last one kept, so a picture that returns later is listed
    // again. Two equal frames in a row become one even when the program meant them as different
    // steps, and the expected lists take this into account.
    std::vector<Channels> frames;
    for (const auto& p : in)
        if (auto c = PacketChannels(e131, p); c && (frames.empty() || frames.back() != *c))
            frames.push_back(*c);
    return frames;
}

// `lamps` lamps, each given as {r, g, b}.
Channels Lamps(std::size_t lamps,
               const std::function<std::array<std::uint8_t, 3>(std::size_t)>& at) {
    Channels out;
    for (std::size_t i = 0; i < lamps; ++i) {
        const auto c = at(i);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// Inherits the temporary folder and the single-CPU setup. The show file is written too, but the
// test command takes no file.
class TestCommand : public PlayCommand {
  protected:
    CliRun Test(std::vector<std::string> args,
                const std::function<void(pid_t)>& while_running = {}) {
        return RunCli(dir_, std::move(args), while_running, "test");
    }
};

TEST_F(TestCommand, EachPatternsFirstFramesArriveChannelByChannelThenBlack) {
    // 120 lamps are 360 channels, which fit in one packet with either protocol. PacketChannels
    // relies on that.
    constexpr std::size_t kLamps = 120;
    using Rgb = std::array<std::uint8_t, 3>;
    const Channels black(kLamps * 3, 0);
    const auto same = [&](Rgb c) { return Lamps(kLamps, [c](std::size_t) { return c; }); };
    // One white lamp at `lit`, counted from 0, and the others dark.
    const auto chase = [&](std::size_t lit) {
        return Lamps(kLamps, [lit](std::size_t i) {
            return i == lit ? Rgb{255, 255, 255} : Rgb{};
        });
    };
    // Levels scale 255 and round to the nearest: 33 percent is 84.15 and gives 84, 50 percent is
    // 127.5 and gives 128. The steps must fit in the 0.7 s of the run: four colours at 150 ms
    // begin by 450 ms.
    const struct {
        const char* protocol;
        std::vector<std::string> options;
        std::vector<Channels> first;  // the frames that must come first, in order
    } cases[] = {
        {"--e131", {"--pattern", "all", "--level", "33"}, {same({84, 84, 84})}},
        {"--ddp", {"--pattern", "all"}, {same({255, 255, 255})}},
        {"--e131",
         {"--pattern", "rgb", "--level", "50", "--interval", "150"},
         {same({128, 0, 0}), same({0, 128, 0}), same({0, 0, 128}), same({128, 128, 128})}},
        {"--ddp", {"--pattern", "chase", "--interval", "100"}, {chase(0), chase(1), chase(2)}},
        {"--e131",
         {"--pattern", "count", "--order", "GRB"},
         {Lamps(kLamps,
                [](std::size_t i) {
                    // The values are in the order sent, green before red. Lamps 0, 50 and 100 are
                    // multiples of ten as well, so they must be tested before the general rule for
                    // tens.
                    if (i == 0) return Rgb{255, 255, 255};
                    if (i == 100) return Rgb{0, 0, 255};
                    if (i == 50) return Rgb{255, 0, 0};  // green, sent first
                    if (i % 10 == 0) return Rgb{0, 255, 0};
                    return Rgb{32, 32, 32};
                })}},
        {"--ddp", {"--pattern", "off"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.options[1]);
        test::UdpReceiver receiver;
        std::vector<std::string> args = {
            c.protocol,  "127.0.0.1:" + std::to_string(receiver.port()),
            "--lamps",   std::to_string(kLamps),
            "--seconds", "0.7"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun run = Test(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(" on 120 lamps: "), std::string::npos) << run.err;
        const bool e131 = std::string(c.protocol) == "--e131";
        const auto packets = receiver.Receive(1000, 500ms);
        if (e131) {
            // The last three packets are looked at by index, and a frame must stand before them.
            ASSERT_GE(packets.size(), 4u);
            for (std::size_t i = packets.size() - 3; i < packets.size(); ++i)
                EXPECT_EQ(packets[i][112], 0x40) << "stream terminated";
        }
        const std::vector<Channels> frames = DistinctFrames(e131, packets);
        // A still pattern is one frame however often it is sent.
        ASSERT_GE(frames.size(), c.first.size() + 1);
        // For a still pattern the number is exact. "off" lists no frames: its dark picture and the
        // closing black are equal, so one frame remains.
        if (c.first.size() <= 1) EXPECT_EQ(frames.size(), c.first.size() + 1);
        for (std::size_t f = 0; f < c.first.size(); ++f)
            EXPECT_TRUE(frames[f] == c.first[f]) << "frame " << f;
        // The run may stop in the middle of a moving pattern, so black is looked for at the end
        // and not at a fixed place.
        EXPECT_TRUE(frames.back() == black) << "black comes last";
    }
}

// An outputs file gives the lamps: a chase runs through the first output's four, then the
// second's three, each at its own controller.
TEST_F(TestCommand, AChaseRunsAcrossTheOutputsOfAFileInTheirCellOrder) {
    test::UdpReceiver first, second;
    const std::string outputs = dir_.Write("lamps.json", [&] {
        const std::string t =
            R"({"outputs": [{"protocol": "e131", "host": "127.0.0.1", "port": )" +
            std::to_string(first.port()) +
            R"(, "cell_count": 4}, {"protocol": "ddp", "host": "127.0.0.1", "port": )" +
            std::to_string(second.port()) + R"(, "first_cell": 4, "cell_count": 3}]})";
        return std::vector<std::uint8_t>(t.begin(), t.end());
    }());
    // Steps 0 … 6 at 0 … 900 ms, ended before the chase comes round again.
    const CliRun run = Test({"--outputs", outputs, "--pattern", "chase", "--interval", "150",
                             "--seconds", "1", "--level", "100"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("test chase on 7 lamps: "), std::string::npos) << run.err;
    // With `at` of -1 the lamps stay dark, which serves for black and for an output the chase is
    // not on.
    const auto lit = [](std::size_t lamps, int at) {
        Channels c(lamps * 3, 0);
        if (at >= 0 && at < int(lamps)) std::fill_n(c.begin() + at * 3, 3, 255);
        return c;
    };
    // The flag must match the receiver's protocol, because the channels lie at different places in
    // the two kinds of packet.
    const std::vector<Channels> a = DistinctFrames(true, first.Receive(1000, 500ms));
    const std::vector<Channels> b = DistinctFrames(false, second.Receive(1000, 500ms));
    // Lamps 0 … 3 on the first, then dark while lamps 4 … 6 go round the second; black ends both.
    const std::vector<Channels> a_expected = {lit(4, 0), lit(4, 1), lit(4, 2), lit(4, 3),
                                              lit(4, -1)};
    // The second output starts dark while the chase is on the first one's lamps. On the first, the
    // dark time after lamp 3 and the closing black are equal neighbours, so DistinctFrames makes
    // them the single dark entry at the end.
    const std::vector<Channels> b_expected = {lit(3, -1), lit(3, 0), lit(3, 1), lit(3, 2),
                                              lit(3, -1)};
    EXPECT_TRUE(a == a_expected) << a.size();
    EXPECT_TRUE(b == b_expected) << b.size();
}

TEST_F(TestCommand, CtrlCEndsWithBlackAndExit130) {
    test::UdpReceiver receiver;
    const CliRun run = Test({"--e131", "127.0.0.1:" + std::to_string(receiver.port()), "--lamps",
                             "10", "--pattern", "chase", "--interval", "20"},
                            [&](pid_t pid) {
                                // Packets prove that the pattern is running before the signal is
                                // sent.
                                EXPECT_EQ(receiver.Receive(5, 20s).size(), 5u) << "it runs";
                                kill(pid, SIGINT);
                            });
    EXPECT_EQ(run.status, 130) << run.err;
    const auto rest = receiver.Receive(10000, 1s);
    ASSERT_GE(rest.size(), 4u);
    // Fourth from the end, just before the three terminations: ten lamps of three channels, all
    // zero.
    EXPECT_TRUE(PacketChannels(true, rest[rest.size() - 4]) == Channels(30, 0));
    EXPECT_EQ(rest.back()[112], 0x40);
}

TEST_F(TestCommand, WrongValuesExitTwoWithTheReason) {
    const std::string to = "127.0.0.1:" + std::to_string(test::UnusedUdpPort());
    // A reason is only the start of the message. "--lamps is 1 to" stops before the upper limit,
    // so the test does not depend on that number.
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--ddp", to}, "test needs --pattern"},
        {{"--ddp", to, "--pattern", "stripes"}, "--pattern is all, rgb, chase, count or off"},
        {{"--pattern", "all"}, "test needs an output"},
        {{"--ddp", to, "--e131", to, "--pattern", "all"}, "test takes one of"},
        {{"--ddp", to, "--pattern", "all", "--level", "101"}, "--level is 0 to 100"},
        {{"--ddp", to, "--pattern", "all", "--level", "x"}, "option --level needs a whole number"},
        {{"--ddp", to, "--pattern", "rgb", "--interval", "5"}, "--interval is 20 to 10000"},
        {{"--ddp", to, "--pattern", "all", "--lamps", "0"}, "--lamps is 1 to"},
        {{"--ddp", to, "--pattern", "all", "--seconds", "-1"}, "--seconds is above 0"},
        {{"--ddp", to, "--pattern", "all", "--seconds", "1s"}, "--seconds is above 0"},
        {{"--ddp", to, "--pattern", "all", "--order", "RGBW"}, "--order is"},
        {{"--ddp", to, "--pattern", "all", "show.pxg"}, "test takes no file"},
    };
    for (const auto& c : cases) {
        const CliRun run = Test(c.args);
        EXPECT_EQ(run.status, 2) << c.reason << ": " << run.err;
        // Position 0 demands that the message opens standard error, with the program's name in
        // front of the reason.
        EXPECT_EQ(run.err.find(std::string("neonplay-cli: ") + c.reason), 0u) << run.err;
    }
}

}  // namespace
}  // namespace np
