// What we send, read back by decoders that are not ours: tshark's ACN and Art-Net dissectors
// on a loopback capture, and OLA's olad as a real E1.31 and Art-Net receiver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "output/lamp_sender.h"
#include "output/show_player.h"
#include "show/show_document.h"
#include "support/grid_fixture.h"
#include "support/olad_namespace.h"
#include "support/udp_receiver.h"
#include "support/xvfb_session.h"

namespace np {
namespace {

using namespace std::chrono_literals;

// The E1.31 capture test expects these same bytes written out as a UUID string, so the two must
// change together.
constexpr TCid kCid = {0xDC, 0xFB, 0x66, 0xD0, 0xBF, 0x65, 0x4F, 0xF3,
                       0xAC, 0x37, 0x52, 0x15, 0xC0, 0x1F, 0x68, 0x11};

// Empty parts in the middle are kept, so field indices hold. A separator at the very end adds no
// empty part: output ending in a newline gives exactly its lines, and empty text gives none.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

// Channels of frame `frame` (0-based; −1 black) of the fixture grid, RGB order.
std::vector<int> Channels(std::int32_t frame, std::int32_t rows, std::int32_t cols,
                          std::int32_t first_cell, std::int32_t cells) {
    std::vector<int> out;
    // Stops at the end of the grid even when `cells` reaches further, so the result may hold fewer
    // than 3 * cells values.
    for (std::int32_t i = first_cell; i < first_cell + cells && i < rows * cols; ++i) {
        // Cells run row by row: with 20 columns, cell 170 is row 8, column 10. A negative frame
        // takes colour 0, three zero channels a cell.
        const TColor c = frame < 0 ? 0 : test::FixtureCellColor(frame, i / cols, i % cols);
        out.insert(out.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
    }
    return out;
}

// Plays `frames` frames of a rows × cols fixture show to one output and closes it.
void Play(TOutputSettings s, std::int32_t frames, std::int32_t rows, std::int32_t cols) {
    TShowDocument doc;
    doc.ReadGridBytes(test::FixtureGridFile(frames, rows, cols));
    TLampSender sender;
    // The sender is declared before the player that refers to it, so it is destroyed after it.
    sender.Open({s}, rows * cols, kCid);
    TShowPlayer player(sender);
    player.SetShow(&doc);
    player.SetInterval(20);
    // Each frame out before the next tick: a busy machine must not thin out what is compared.
    player.OnFrame = [&](std::int32_t) { sender.Flush(); };
    player.Play();
    player.Run([] { return false; });
    // Closing comes before the counters are read, so they cover what closing sends too. The
    // callers' packet counts include the black frame, and for E1.31 the terminations, that follow
    // the show.
    sender.Close(false);
    // A failed ASSERT leaves this helper, not the test that called it; the caller goes on to its
    // own checks.
    ASSERT_EQ(sender.Status()[0].counters.send_errors, 0u)
        << sender.Status()[0].counters.LastError(Language::English);
    ASSERT_EQ(player.FramesShown(), std::uint64_t(frames));
}

// A dumpcap capture of one UDP port on the loopback interface.
class LoopbackCapture {
  public:
    // Starts dumpcap and polls its log for at most 100 × 50 ms, five seconds. It reports no
    // failure itself: the caller must ask running() before playing, and skips the test if the
    // capture did not start.
    LoopbackCapture(const std::string& file, std::uint16_t port) : file_(file) {
        process_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"dumpcap", "-i", "lo", "-f",
                                     "udp dst port " + std::to_string(port), "-w", file},
            std::vector<std::string>{}, file + ".log");
        // dumpcap names its file once the capture runs.
        for (int i = 0; i < 100 && Log().find("File:") == std::string::npos; ++i)
            std::this_thread::sleep_for(50ms);
        // A packet sent before the capture listens would be missing from the file, and the tests
        // compare exact packet counts.
        std::this_thread::sleep_for(200ms);
    }
    // Both halves matter: the log keeps its "File:" line after dumpcap has exited. After Finish()
    // the log reads as empty, so the null process is never dereferenced.
    bool running() const { return Log().find("File:") != std::string::npos && process_->running(); }
    std::string Log() const { return process_ ? process_->Output() : ""; }
    void Finish() {
        // Gives dumpcap time to pick up the last packets before it is stopped. Finish() must run
        // before tshark reads the file.
        std::this_thread::sleep_for(300ms);
        process_.reset();  // SIGTERM: dumpcap closes the file properly
    }

  private:
    std::string file_;
    std::unique_ptr<test::ChildProcess> process_;
};

bool CanCapture(std::string& why) {
    // Looks for the programs alone. Missing capture rights show up later, when running() is false
    // after the start.
    if (!test::OnPath("tshark") || !test::OnPath("dumpcap")) {
        why = "tshark or dumpcap is not installed";
        return false;
    }
    return true;
}

TEST(TsharkDecodes, E131UniversesHeadersAndChannels) {
    std::string why;
    if (!CanCapture(why)) GTEST_SKIP() << why;
    test::TempDir dir;
    test::UdpReceiver receiver;  // so nothing is refused
    const std::string file = (dir.path() / "e131.pcapng").string();
    // Listening has to begin before Play, on the port the receiver was given.
    LoopbackCapture capture(file, receiver.port());
    if (!capture.running()) GTEST_SKIP() << "cannot capture on lo: " << capture.Log();
    TOutputSettings s;
    s.protocol = TLampProtocol::E131;
    s.host = "127.0.0.1";
    s.port = receiver.port();
    s.universe = 300;
    s.priority = 150;
    s.sync_universe = 7;
    Play(s, 3, 10, 20);  // 200 lamps: universes 300 and 301
    capture.Finish();

    // The receiver's port is not the E1.31 one, so the heuristic is needed for tshark to recognise
    // the packets. The zero options make dark channels print as digits, which the token loop below
    // needs to keep its count.
    const std::string prefs =
        " --enable-heuristic acn -o acn.dmx_enable:TRUE"
        " -o acn.dmx_display_zeros:TRUE"
        " -o acn.dmx_display_leading_zeros:TRUE";
    // The fields are split by '#' because the channel dump itself contains '|', commas and spaces.
    // Filtering on the universe field leaves out the sync packets that sync_universe causes.
    const auto fields = test::Shell(
        "tshark -r " + file + prefs +
        " -Y acn.dmx.universe -T fields -E separator='#' -e acn.dmx.universe -e acn.dmx.seq_number"
        " -e acn.dmx.option_s -e acn.dmx.source_name -e acn.dmx.priority -e acn.cid"
        " -e acn.dmx.count -e acn.dmx.start_code2 -e acn.dmx.data 2>/dev/null");
    ASSERT_TRUE(fields);
    const auto lines = Split(*fields, '\n');
    // 3 frames and black, two universes each, then 3 terminations of each universe.
    ASSERT_EQ(lines.size(), 4u * 2 + 3 * 2) << *fields;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto f = Split(lines[i], '#');
        ASSERT_EQ(f.size(), 9u) << lines[i];
        const int universe = 300 + int(i % 2);
        const int frame = int(i / 2);
        EXPECT_EQ(f[0], std::to_string(universe));
        // Each universe has its own sequence, starting at 1 and running on through black and the
        // terminations, up to 7.
        EXPECT_EQ(f[1], std::to_string(frame + 1)) << "sequence";
        EXPECT_EQ(f[2], frame >= 4 ? "1" : "0") << "stream terminated";
        EXPECT_EQ(f[3], "neonplay");
        EXPECT_EQ(f[4], "150");
        EXPECT_EQ(f[5], "dcfb66d0-bf65-4ff3-ac37-5215c01f6811");
        // A universe holds 170 whole lamps (510 channels), so 200 lamps split into 170 and 30.
        // With the start code, the counts are 511 and 91.
        const int lamps = universe == 300 ? 170 : 30;
        EXPECT_EQ(f[6], std::to_string(1 + 3 * lamps)) << "start code and channels";
        EXPECT_EQ(f[7], "0");
        // "    1  2 … 20 ,001-020: 20 00 … | … ,020-040: …": the header row, then 20 a row.
        std::vector<int> values;
        const auto rows = Split(f[8], ',');
        // Begins at 1 to pass over the header row. In the others the text up to the colon is the
        // channel range; the rest is hexadecimal, with a '|' in mid-row that is not a value.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            std::stringstream row(rows[r].substr(rows[r].find(':') + 1));
            for (std::string token; row >> token;)
                if (token != "|") values.push_back(std::stoi(token, nullptr, 16));
        }
        // The terminations are checked by their header fields above; their channel data is not
        // compared.
        if (frame < 4) {
            EXPECT_EQ(values,
                      Channels(frame < 3 ? frame : -1, 10, 20, (universe - 300) * 170, lamps))
                << "frame " << frame << " universe " << universe;
        }
    }
}

TEST(TsharkDecodes, ArtDmxAndArtSync) {
    std::string why;
    if (!CanCapture(why)) GTEST_SKIP() << why;
    test::TempDir dir;
    test::UdpReceiver receiver;
    const std::string file = (dir.path() / "artnet.pcapng").string();
    LoopbackCapture capture(file, receiver.port());
    if (!capture.running()) GTEST_SKIP() << "cannot capture on lo: " << capture.Log();
    TOutputSettings s;
    s.protocol = TLampProtocol::ArtNet;
    s.host = "127.0.0.1";
    s.port = receiver.port();
    s.universe = 0x0123;
    s.artnet_sync = true;
    Play(s, 2, 10, 20);
    capture.Finish();

    // The port is an arbitrary one, so "-d" tells tshark to decode it as Art-Net. A '|' can
    // separate the fields here because the channel data comes as plain hex digits.
    const auto fields = test::Shell(
        "tshark -r " + file + " -d udp.port==" + std::to_string(receiver.port()) +
        ",artnet -T fields -E separator='|' -e artnet.header.opcode -e artnet.header.protver"
        " -e artnet.output.sequence -e artnet.output.universe -e artnet.output.length"
        " -e dmx_chan.data_filter 2>/dev/null");
    ASSERT_TRUE(fields);
    const auto lines = Split(*fields, '\n');
    ASSERT_EQ(lines.size(), 3u * 3) << *fields;  // 2 frames and black: 2 ArtDmx and an ArtSync
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto f = Split(lines[i], '|');
        const int frame = int(i / 3);
        // Must come before the six-field check, as an ArtSync packet carries no universe, length
        // or channels.
        if (i % 3 == 2) {
            EXPECT_EQ(f[0], "0x5200") << "ArtSync closes the frame";
            continue;
        }
        ASSERT_EQ(f.size(), 6u) << lines[i];
        EXPECT_EQ(f[0], "0x5000");
        EXPECT_EQ(f[1], "14");
        // Both universes of a frame carry the same number, and the ArtSync between frames does not
        // advance it.
        EXPECT_EQ(f[2], std::to_string(frame + 1));
        // tshark prints the universe in decimal: 291 for the first 170 lamps and 292 for the other
        // 30.
        EXPECT_EQ(f[3], std::to_string(0x0123 + i % 3));
        const int lamps = i % 3 == 0 ? 170 : 30;
        EXPECT_EQ(f[4], std::to_string(3 * lamps));
        std::vector<int> values;
        // Two hex digits make one channel, with nothing between them. Testing k + 1 keeps the loop
        // from reading half a pair.
        for (std::size_t k = 0; k + 1 < f[5].size(); k += 2)
            values.push_back(std::stoi(f[5].substr(k, 2), nullptr, 16));
        EXPECT_EQ(values, Channels(frame < 2 ? frame : -1, 10, 20, int(i % 3) * 170, lamps))
            << "frame " << frame;
    }
}

// olad in a network namespace of its own (support/olad_namespace.h); our frames go to
// 127.0.0.1.
TEST(OladReceives, E131AndArtNetChannelsEqualTheCells) {
    if (const auto why = test::OladUnavailable()) GTEST_SKIP() << *why;
    test::StayOnOneCpu();  // olad, the recorder and the player inherit it

    test::TempDir dir;
    const std::string conf = (dir.path() / "ola").string();
    // Every plugin off but the two receivers.
    test::WriteOladConfig(conf,
                          {{"e131", "enabled = true\nip = 198.51.100.1\n"},
                           {"artnet", "enabled = true\nip = 127.0.0.1\nuse_loopback = true\n"}});
    // The temporary stream closes at the end of its statement, so the script is complete on disk
    // before the shell runs it.
    auto write = [](const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
    };
    const std::string show = dir.Write("show.pxg", test::FixtureGridFile(10, 10, 20));
    const std::string record = (dir.path() / "record.txt").string();
    const std::string log = (dir.path() / "olad.log").string();
    const std::string cli = NEONPLAY_CLI_PATH;
    // E1.31 goes to universes 1 and 2, Art-Net to 10 and 11, so one recording keeps the two runs
    // apart. The recorder starts before the first frame, and the script waits for it to end after
    // the interrupt, so the record is finished when the test reads it. The E1.31 run comes first;
    // the order of the skip counts below relies on that.
    const std::string script = test::OladScriptStart(dir.path().string(), conf, log, 2) + R"sh(
ola_dev_info | grep '^Device'
ola_patch --device 2 --port 0 --universe 1 --input
ola_patch --device 2 --port 1 --universe 2 --input
# An Art-Net input port listens to the port-address of its universe's low four bits.
ola_patch --device 1 --port 0 --universe 10 --input
ola_patch --device 1 --port 1 --universe 11 --input
ola_recorder --record @RECORD@ --universes 1,2,10,11 &
recorder=$!
sleep 0.5
export XDG_CONFIG_HOME=@DIR@
@CLI@ play @SHOW@ --e131 127.0.0.1 --fps 20
@CLI@ play @SHOW@ --artnet 127.0.0.1 --universe 10 --fps 20
sleep 0.3
kill -INT $recorder
wait $recorder
)sh";
    // Replaces every occurrence, searching from the start each time. A value that contains its own
    // marker would make the loop endless.
    auto fill = [](std::string text, const std::string& name, const std::string& value) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), value);
        return text;
    };
    std::string filled = fill(script, "@DIR@", dir.path().string());
    filled = fill(filled, "@CONF@", conf);
    filled = fill(filled, "@LOG@", log);
    filled = fill(filled, "@RECORD@", record);
    filled = fill(filled, "@CLI@", cli);
    filled = fill(filled, "@SHOW@", show);
    write((dir.path() / "run.sh").string(), filled);
    // "unshare -n" gives the script a network of its own, and "timeout" ends it after 60 seconds.
    // The outer shell prints the exit status into the output, where the check below finds it; a
    // timeout therefore fails there too.
    const auto out = test::Shell("timeout 60 unshare -n sh " + (dir.path() / "run.sh").string() +
                                 " 2>&1; echo \"script ended: $?\"");
    ASSERT_TRUE(out);
    ASSERT_NE(out->find("script ended: 0"), std::string::npos)
        << *out << "\nolad said:\n"
        << test::Shell("cat " + log).value_or("");
    // The patch commands address devices by number, so these lines confirm that 1 is Art-Net and 2
    // is E1.31.
    EXPECT_NE(out->find("Device 1: ArtNet [127.0.0.1]"), std::string::npos) << *out;
    EXPECT_NE(out->find("Device 2: E1.31 (DMX over ACN) [198.51.100.1]"), std::string::npos)
        << *out;

    // "OLA Show", then for every frame received a line "UNIVERSE v,v,v,…" and a delay line.
    std::ifstream in(record);
    std::map<int, std::vector<std::vector<int>>> received;
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        // The title has a space but no leading digit, and a delay line has no space; both are
        // passed over. The space test comes first, so line[0] is not read from an empty line.
        if (space == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[0])))
            continue;
        std::vector<int> values;
        for (const std::string& v : Split(line.substr(space + 1), ','))
            values.push_back(std::stoi(v));
        received[std::stoi(line.substr(0, space))].push_back(values);
    }
    // The cells behind each recorded universe: both protocols split the 200 lamps at cell 170.
    const struct {
        int universe, first_cell, lamps;
    } universes[] = {{1, 0, 170}, {2, 170, 30}, {10, 0, 170}, {11, 170, 30}};
    // The skipped frames each run reports: on a busy machine the mailbox may replace a frame by
    // the next one, and the summary says so.
    std::vector<int> late;
    // The pattern also demands "0 send errors": a run with failed sends does not match, and the
    // count of two summaries below then fails.
    const std::regex summary("10 frames due: [0-9]+ sent, ([0-9]+) skipped, .*0 send errors");
    for (std::sregex_iterator m(out->begin(), out->end(), summary), end; m != end; ++m)
        late.push_back(std::stoi((*m)[1]));
    ASSERT_EQ(late.size(), 2u) << *out;
    for (const auto& u : universes) {
        std::vector<std::vector<int>> expected;
        for (int f = 0; f < 10; ++f) expected.push_back(Channels(f, 10, 20, u.first_cell, u.lamps));
        // Ten frames of the show and one black make eleven for each universe.
        expected.push_back(Channels(-1, 10, 20, u.first_cell, u.lamps));
        const std::vector<std::vector<int>>& got = received[u.universe];
        // Summaries appear in the order of the runs: the first belongs to E1.31 (universes 1 and
        // 2), the second to Art-Net.
        const int dropped = late[u.universe < 10 ? 0 : 1];
        if (dropped == 0) {
            EXPECT_EQ(got, expected) << "universe " << u.universe << "\n" << *out;
            continue;
        }
        // Every frame that came is the show's, in order, ending black; only late ones may be
        // missing (a late tick may still have sent its frame).
        EXPECT_GE(got.size() + dropped, expected.size()) << "universe " << u.universe;
        auto next = expected.begin();
        for (const auto& frame : got) {
            // The search starts just past the previous match, so gaps are allowed but going back
            // is not. If frames 0, 2 and 3 came, 2 is looked for from 1 onwards and 3 from 3
            // onwards.
            const auto at = std::find(next, expected.end(), frame);
            ASSERT_NE(at, expected.end()) << "universe " << u.universe << ": out of order";
            next = at + 1;
        }
        EXPECT_EQ(got.back(), expected.back());
    }
}

}  // namespace
}  // namespace np
