// neonplay-cli listen run as a program: recording what our own play sends and what OLA's olad
// sends, usage, Ctrl+C and bad packets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>

#include "core/file_io.h"
#include "show/fseq_info.h"
#include "support/cli_run.h"
#include "support/grid_fixture.h"
#include "support/olad_namespace.h"
#include "support/udp_receiver.h"
#include "support/xvfb_session.h"

namespace np {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Replace(std::string text, const std::string& name, const std::string& value) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
        text.replace(at, name.size(), value);
    return text;
}

// The fixture show's channels of frame f, cells row by row, RGB.
Bytes ShowChannels(int frame, int rows, int cols) {
    Bytes out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const TColor color = test::FixtureCellColor(frame, r, c);
            out.insert(out.end(), {RedOf(color), GreenOf(color), BlueOf(color)});
        }
    return out;
}

struct Recording {
    TFseqInfo info;
    std::vector<Bytes> frames;
};

Recording ReadRecording(const std::string& path) {
    Recording r;
    Bytes data;
    r.info = ReadFseqInfo(ReadWholeFile(path), {.data = [&](std::span<const std::uint8_t> d) {
                              data.insert(data.end(), d.begin(), d.end());
                          }});
    for (std::size_t at = 0; at + r.info.channels <= data.size(); at += r.info.channels)
        r.frames.emplace_back(data.begin() + at, data.begin() + at + r.info.channels);
    return r;
}

// The frames as they changed, the channels [from, from + count) of each, all-black ones left
// out (before the sender starts and after its black frame).
std::vector<Bytes> Changes(const std::vector<Bytes>& frames, std::size_t from, std::size_t count) {
    std::vector<Bytes> out;
    for (const Bytes& f : frames) {
        Bytes part(f.begin() + from, f.begin() + from + count);
        if (std::all_of(part.begin(), part.end(), [](std::uint8_t b) { return b == 0; })) continue;
        if (out.empty() || out.back() != part) out.push_back(part);
    }
    return out;
}

// Whether `change` is the first frame with some of its universes still black: the frame as
// it builds up before the receiver knows that the sender synchronises.
bool BuildsUpFirstFrame(const Bytes& change, const Bytes& first) {
    for (std::size_t at = 0; at < change.size(); at += 510) {
        const std::size_t n = std::min<std::size_t>(510, change.size() - at);
        const auto piece = change.begin() + at;
        if (!std::equal(piece, piece + n, first.begin() + at) &&
            !std::all_of(piece, piece + n, [](std::uint8_t b) { return b == 0; }))
            return false;
    }
    return true;
}

// Every change is one of the show's frames, in order, none torn; at most `skipped` missing.
// An Art-Net receiver only learns from the first ArtSync that the sender uses them, so the
// first frame may arrive universe by universe; every later one must be whole.
void ExpectShowFrames(std::vector<Bytes> changes, const std::vector<Bytes>& show, int skipped,
                      const std::string& what, bool first_builds_up = false) {
    if (first_builds_up)
        while (changes.size() > 1 && changes[0] != show[0] &&
               BuildsUpFirstFrame(changes[0], show[0]))
            changes.erase(changes.begin());
    EXPECT_GE(changes.size() + std::size_t(skipped), show.size()) << what;
    auto next = show.begin();
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto at = std::find(next, show.end(), changes[i]);
        ASSERT_NE(at, show.end()) << what << ": change " << i << " is not a later show frame";
        next = at + 1;
    }
}

struct PlayCase {
    const char* name;
    const char* listen;   // the protocol flag
    const char* outputs;  // the outputs file, @PORT@ filled in
    const char* figures;  // of the summary
};

class ListenToPlay : public testing::TestWithParam<PlayCase> {};

// 30 × 24 lamps: five E1.31 universes or Art-Net port-addresses, five DDP packets.
TEST_P(ListenToPlay, RecordsTheShowsFramesInOrder) {
    test::StayOnOneCpu();
    const PlayCase c = GetParam();
    constexpr int kFrames = 8, kRows = 24, kCols = 30;
    test::TempDir dir;
    const std::string show = dir.Write("show.pxg", test::FixtureGridFile(kFrames, kRows, kCols));
    const std::uint16_t port = test::UnusedUdpPort();
    const std::string outputs_text = Replace(c.outputs, "@PORT@", std::to_string(port));
    const std::string outputs =
        dir.Write("outputs.json", Bytes(outputs_text.begin(), outputs_text.end()));
    const std::string record = (dir.path() / "rec.fseq").string();
    const std::string protocol = std::string(c.listen).substr(2);
    const std::string script = Replace(Replace(Replace(Replace(R"sh(
export XDG_CONFIG_HOME=@DIR@
@CLI@ listen @FLAG@ --@PROTO@-port @PORT@ --bind 127.0.0.1 --universes 5 \
    --record @REC@ --interval 10 --seconds 4 2> @DIR@/listen.txt &
listen=$!
sleep 0.5
@CLI@ play @SHOW@ --outputs @OUT@ --fps 20
wait $listen
echo "listen ended: $?"
)sh",
                                                               "@CLI@", NEONPLAY_CLI_PATH),
                                                       "@DIR@", dir.path().string()),
                                               "@FLAG@", c.listen),
                                       "@PROTO@", protocol);
    const std::string filled =
        Replace(Replace(Replace(Replace(script, "@PORT@", std::to_string(port)), "@REC@", record),
                        "@SHOW@", show),
                "@OUT@", outputs);
    const auto out = test::Shell("sh -c " + test::ShellQuote(filled) + " 2>&1");
    ASSERT_TRUE(out);
    std::ifstream listen_err(dir.path() / "listen.txt");
    std::stringstream listen_text;
    listen_text << listen_err.rdbuf();
    ASSERT_NE(out->find("listen ended: 0"), std::string::npos) << *out << listen_text.str();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*out, m, std::regex("8 frames due: [0-9]+ sent, ([0-9]+)")))
        << *out;
    const int skipped = std::stoi(m[1]);
    EXPECT_NE(listen_text.str().find(c.figures), std::string::npos) << listen_text.str();
    EXPECT_NE(listen_text.str().find(", 0 bad, 0 ignored, 0 stale, 0 outside; recorded 400 "
                                     "frames to " +
                                     record),
              std::string::npos)
        << listen_text.str();

    const Recording r = ReadRecording(record);
    EXPECT_EQ(r.info.frame_count, 400u);
    EXPECT_EQ(r.info.step_ms, 10);
    ASSERT_EQ(r.info.channels, 5u * 510);
    std::vector<Bytes> frames;
    for (int f = 0; f < kFrames; ++f) frames.push_back(ShowChannels(f, kRows, kCols));
    ExpectShowFrames(Changes(r.frames, 0, frames[0].size()), frames, skipped, c.name,
                     std::string(c.name) == "ArtNet");
    // The sender's black frame ends it.
    const Bytes& last = r.frames.back();
    EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](std::uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, ListenToPlay,
    testing::Values(
        PlayCase{"E131", "--e131",
                 R"({"outputs": [{"protocol": "e131", "host": "127.0.0.1", "port": @PORT@,
                    "sync_universe": 9}]})",
                 "1 sources, 5 universes"},
        PlayCase{"ArtNet", "--artnet",
                 R"({"outputs": [{"protocol": "artnet", "host": "127.0.0.1", "port": @PORT@,
                    "sync": true}]})",
                 "0 sources, 5 universes"},
        PlayCase{"Ddp", "--ddp",
                 R"({"outputs": [{"protocol": "ddp", "host": "127.0.0.1", "port": @PORT@}]})",
                 "0 sources, 0 universes"}),
    [](const auto& info) { return std::string(info.param.name); });

// The levels OLA's show file gives universe u in frame f.
Bytes OlaLevels(int frame, int universe, int count) {
    Bytes out;
    for (int k = 0; k < count; ++k) out.push_back(std::uint8_t((frame * 10 + universe + k) % 256));
    return out;
}

// olad in a network namespace of its own (support/olad_namespace.h) plays a show to E1.31
// multicast through the namespace's veth interface; listen joins the groups there and records.
TEST(ListenCommand, RecordsWhatOladSends) {
    if (const auto why = test::OladUnavailable()) GTEST_SKIP() << *why;
    test::StayOnOneCpu();
    test::TempDir dir;
    const std::string conf = (dir.path() / "ola").string();
    test::WriteOladConfig(conf, {{"e131", "enabled = true\nip = 198.51.100.1\n"}});
    auto write = [](const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
    };
    // OLA's show file: a line "UNIVERSE v,v,…" and the milliseconds to the next line.
    constexpr int kFrames = 6;
    std::string show = "OLA Show\n";
    for (int f = 0; f < kFrames; ++f)
        for (const auto [u, count, wait] : {std::tuple{1, 510, 0}, std::tuple{2, 90, 100}}) {
            show += std::to_string(u) + " ";
            for (std::uint8_t v : OlaLevels(f, u, count)) show += std::to_string(v) + ",";
            show.back() = '\n';
            show += std::to_string(wait) + "\n";
        }
    write((dir.path() / "show.txt").string(), show);
    const std::string record = (dir.path() / "rec.fseq").string();
    const std::string log = (dir.path() / "olad.log").string();
    const std::string script =
        Replace(Replace(Replace(test::OladScriptStart(dir.path().string(), conf, log, 1) + R"sh(
ola_patch --device 1 --port 0 --universe 1
ola_patch --device 1 --port 1 --universe 2
export XDG_CONFIG_HOME=@DIR@
@CLI@ listen --e131 --bind 198.51.100.1 --universes 2 --record @REC@ --seconds 3 &
listen=$!
sleep 0.7
ola_recorder --playback @DIR@/show.txt --iterations 1
wait $listen
echo "listen ended: $?"
)sh",
                                "@DIR@", dir.path().string()),
                        "@CLI@", NEONPLAY_CLI_PATH),
                "@REC@", record);
    write((dir.path() / "run.sh").string(), script);
    const auto out = test::Shell("timeout 60 unshare -n sh " + (dir.path() / "run.sh").string() +
                                 " 2>&1; echo \"script ended: $?\"");
    ASSERT_TRUE(out);
    ASSERT_NE(out->find("listen ended: 0"), std::string::npos)
        << *out << "\nolad said:\n"
        << test::Shell("cat " + log).value_or("");
    EXPECT_NE(out->find("1 sources, 2 universes, 0 bad"), std::string::npos) << *out;

    const Recording r = ReadRecording(record);
    ASSERT_EQ(r.info.channels, 1020u);
    // Without sync each universe changes on its own: each in order, every frame there.
    for (const auto [u, count] : {std::pair{1, 510}, std::pair{2, 90}}) {
        std::vector<Bytes> expected;
        for (int f = 0; f < kFrames; ++f) expected.push_back(OlaLevels(f, u, count));
        EXPECT_EQ(Changes(r.frames, std::size_t(u - 1) * 510, std::size_t(count)), expected)
            << "universe " << u << "\n"
            << *out;
    }
}

TEST(ListenCommand, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"listen", "file.fseq"},
        {"listen", "--universe", "0"},
        {"listen", "--artnet", "--universe", "32768"},
        {"listen", "--universe", "63999", "--universes", "2"},
        {"listen", "--grid", "10x"},
        {"listen", "--grid", "4x4", "--universes", "2"},
        {"listen", "--grid", "4x4", "--layout", "l.json"},
        {"listen", "--layout", "l.json", "--universe", "3"},
        {"listen", "--interval", "256"},
        {"listen", "--frames", "10", "--seconds", "1"},
        {"listen", "--ddp-port", "70000"},
    };
    for (const auto& args : cases) {
        const test::CliRun run = test::RunCli(args);
        EXPECT_EQ(run.status, 2) << args.back() << ": " << run.out;
        EXPECT_NE(run.out.find("Try 'neonplay-cli listen --help'."), std::string::npos) << run.out;
    }
}

// A layout names the channels kept: up to the last its matrices read, from channel 0.
TEST(ListenCommand, ALayoutSetsTheChannelsRecorded) {
    test::TempDir dir;
    const std::string layout_text =
        R"({"matrices": [{"first_channel": 600, "cols": 4, "rows": 2}]})";
    const std::string layout = dir.Write("l.json", Bytes(layout_text.begin(), layout_text.end()));
    const std::string record = (dir.path() / "rec.fseq").string();
    const test::CliRun run = test::RunCli(
        {"listen", "--ddp", "--ddp-port", std::to_string(test::UnusedUdpPort()), "--bind",
         "127.0.0.1", "--layout", layout, "--record", record, "--frames", "3"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ReadRecording(record).info.channels, 624u);
    EXPECT_EQ(ReadRecording(record).info.frame_count, 3u);

    const std::string broken = dir.Write("broken.json", {'{', '}'});
    const test::CliRun bad = test::RunCli({"listen", "--layout", broken});
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_NE(bad.out.find(broken), std::string::npos) << bad.out;
}

// Ctrl+C ends the recording and keeps it; bad packets are counted in the last line.
TEST(ListenCommand, InterruptKeepsTheRecordingAndBadPacketsAreCounted) {
    test::TempDir dir;
    const std::uint16_t port = test::UnusedUdpPort();
    const std::string record = (dir.path() / "rec.fseq").string();
    const std::string log = (dir.path() / "listen.txt").string();
    test::ChildProcess listen({NEONPLAY_CLI_PATH, "listen", "--ddp", "--ddp-port",
                               std::to_string(port), "--bind", "127.0.0.1", "--record", record},
                              {}, log);
    ASSERT_TRUE(listen.started());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    test::SendUdpTo(port, Bytes{0x41, 0, 0x0B, 1, 0, 0, 0, 0, 0, 3, 9, 9, 9});  // a good one
    test::SendUdpTo(port, Bytes{0x41, 0, 0x0B, 1, 0, 0, 0, 0, 0, 9, 9});  // its length is wrong
    test::SendUdpTo(port, Bytes{0x41, 0, 0x0B, 1, 1, 0, 0, 0, 0, 1, 9});  // past 16 M channels
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(listen.pid(), SIGINT);
    for (int i = 0; i < 500 && listen.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(listen.running()) << listen.Output();
    const std::string out = listen.Output();
    EXPECT_NE(out.find("last bad packet: offset past 16 M channels"), std::string::npos) << out;
    EXPECT_NE(out.find(": 3 packets, 1 frames, 0 sources, 0 universes, 2 bad"), std::string::npos)
        << out;
    const Recording r = ReadRecording(record);
    EXPECT_GE(r.info.frame_count, 10u);
    EXPECT_EQ(r.info.channels, 510u);
    EXPECT_EQ(r.frames.back()[0], 9);
}

}  // namespace
}  // namespace np
