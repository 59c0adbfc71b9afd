// neonplay-cli listen: lamp data from the network, counted, and recorded as an FSEQ sequence.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "cli/cli_support.h"
#include "cli/interrupt.h"
#include "export/lamp_recorder.h"
#include "output/lamp_receiver.h"
#include "show/channel_layout.h"

namespace np::cli {
namespace {

// The sources heard now while listening; in the summary, all that were heard.
std::string Figures(const TListenCounters& c, bool summary = false) {
    return std::to_string(c.packets) + " packets, " + std::to_string(c.frames) + " frames, " +
           std::to_string(summary ? c.sources_seen : c.sources) + " sources, " +
           std::to_string(c.universes) + " universes, " + std::to_string(c.malformed) + " bad";
}

// "\r1200 packets, 40 frames, 1 sources, 30 universes, 0 bad  recorded 38" a few times a
// second on a terminal.
class ListenLine {
  public:
    ListenLine() : on_terminal_(::isatty(STDERR_FILENO) == 1) {}
    void Show(const TListenCounters& c, const TLampRecorder* recorder) {
        if (!on_terminal_) return;
        std::string line = Figures(c);
        if (recorder) line += "  recorded " + std::to_string(recorder->Frames());
        std::fprintf(stderr, "\r%s   ", line.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void End() {
        if (on_terminal_ && shown_) std::fputc('\n', stderr);
    }

  private:
    bool on_terminal_;
    bool shown_ = false;
};

std::optional<std::pair<int, int>> ParseGrid(const std::string& text) {
    int cols = 0, rows = 0;
    char x = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &cols, &x, &rows, &rest) != 3 || x != 'x')
        return std::nullopt;
    if (cols < 1 || rows < 1 || std::int64_t(cols) * rows > 5'000'000) return std::nullopt;
    return std::pair{cols, rows};
}

}  // namespace

int RunListenCommand(const Args& args) {
    OptionParser options(
        args,
        {"--bind", "--universe", "--universes", "--grid", "--layout", "--record", "--interval",
         "--frames", "--seconds", "--e131-port", "--artnet-port", "--ddp-port"},
        {"--e131", "--artnet", "--ddp"});
    const std::optional<int> universe = options.IntValue("--universe");
    const std::optional<int> universes = options.IntValue("--universes");
    const std::optional<int> interval = options.IntValue("--interval");
    const std::optional<int> frames = options.IntValue("--frames");
    const std::optional<int> seconds = options.IntValue("--seconds");
    const std::optional<int> ports[3] = {options.IntValue("--ddp-port"),
                                         options.IntValue("--e131-port"),
                                         options.IntValue("--artnet-port")};
    if (!options.ok()) return Usage(options.error());
    if (!options.positional().empty())
        return Usage("listen takes no file; --record OUT.fseq names the recording");

    TListenSettings s;
    const bool any = options.Flag("--e131") || options.Flag("--artnet") || options.Flag("--ddp");
    s.e131 = !any || options.Flag("--e131");
    s.artnet = !any || options.Flag("--artnet");
    s.ddp = !any || options.Flag("--ddp");
    for (const auto& port : ports)
        if (port && (*port < 1 || *port > 65535)) return Usage("a port is 1 to 65535");
    s.ddp_port = std::uint16_t(ports[0].value_or(0));
    s.e131_port = std::uint16_t(ports[1].value_or(0));
    s.artnet_port = std::uint16_t(ports[2].value_or(0));
    s.bind = options.Value("--bind").value_or("");

    // Universe numbers are E1.31's; Art-Net alone counts port-addresses from 0.
    const bool artnet_alone = s.artnet && !s.e131;
    const int first_universe = universe.value_or(artnet_alone ? 0 : 1);
    const int lowest = artnet_alone ? 0 : 1;
    const int highest = artnet_alone ? kArtNetMaxPortAddress : kE131MaxUniverse;
    if (first_universe < lowest || first_universe > highest)
        return Usage(artnet_alone ? "--universe is an Art-Net port-address, 0 to 32767"
                                  : "--universe is an E1.31 universe, 1 to 63999");
    if (universes && (*universes < 1 || first_universe + *universes - 1 > highest))
        return Usage("--universes reaches past universe " + std::to_string(highest));
    const int shapes = (options.Value("--grid") ? 1 : 0) + (options.Value("--layout") ? 1 : 0) +
                       (universes ? 1 : 0);
    if (shapes > 1) return Usage("listen takes one of --universes, --grid and --layout");
    if (options.Value("--layout") && universe)
        return Usage("a layout names its own channels; --universe goes with --universes or --grid");
    std::uint32_t channels = std::uint32_t(universes.value_or(1)) * 510;
    if (const auto grid = options.Value("--grid")) {
        const auto size = ParseGrid(*grid);
        if (!size) return Usage("--grid is COLSxROWS, such as 64x32");
        channels = std::uint32_t(size->first) * std::uint32_t(size->second) * 3;
    }
    s.window.first = std::uint32_t(first_universe - lowest) * 510;
    if (const auto layout_file = options.Value("--layout")) {
        try {
            const TChannelLayout layout = TChannelLayout::FromFile(*layout_file);
            if (layout.ChannelsUsed() == 0 || layout.ChannelsUsed() > kDdpChannelSpace)
                return Usage("the layout's channels must lie within the first 16 M");
            s.window.first = 0;
            channels = std::uint32_t(layout.ChannelsUsed());
        } catch (const Error& e) {
            return Fail(e);
        }
    }
    s.window.count = channels;
    s.join_first = first_universe;
    s.join_count = s.e131 && !artnet_alone ? int((channels + 509) / 510) : 0;

    if (interval && (*interval < 1 || *interval > 255)) return Usage("--interval is 1 to 255 (ms)");
    if (frames && seconds) return Usage("listen takes --frames or --seconds, not both");
    if ((frames && *frames < 1) || (seconds && *seconds < 1))
        return Usage("--frames and --seconds count from 1");
    const std::uint32_t step = std::uint32_t(interval.value_or(25));
    std::optional<std::uint32_t> frame_limit;
    if (frames) frame_limit = std::uint32_t(*frames);
    if (seconds)
        frame_limit = std::uint32_t(std::llround(double(*seconds) * 1000.0 / double(step)));
    const std::optional<std::string> record = options.Value("--record");
    if (record && s.window.first > kFseqMaxRangeValue)
        return Usage("a recording starts within the first 16,777,215 channels");

    std::unique_ptr<TLampReceiver> receiver;
    std::unique_ptr<TLampRecorder> recorder;
    try {
        receiver = std::make_unique<TLampReceiver>(s);
        for (const std::string& note : receiver->Notes())
            std::cerr << "neonplay-cli: " << note << "\n";
        if (record) {
            TLampRecordSettings r;
            r.path = *record;
            r.interval_ms = step;
            r.frames = frame_limit;
            r.first_channel = s.window.first;
            r.channels = s.window.count;
            TLampReceiver* from = receiver.get();
            recorder = std::make_unique<TLampRecorder>(
                r, [from](std::span<std::uint8_t> out) { from->Snapshot(out); });
        }
    } catch (const Error& e) {
        return Fail(e);
    }

    CatchInterrupts();
    ListenLine line;
    const auto start = std::chrono::steady_clock::now();
    const auto until =
        frame_limit && !recorder
            ? std::optional(start + std::chrono::milliseconds(std::uint64_t(*frame_limit) * step))
            : std::nullopt;
    auto shown = start - std::chrono::seconds(1);
    while (!Interrupted()) {
        if (recorder && recorder->Done()) break;
        const auto now = std::chrono::steady_clock::now();
        if (until && now >= *until) break;
        if (now - shown >= std::chrono::milliseconds(250)) {
            line.Show(receiver->Counters(), recorder.get());
            shown = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = Interrupted() ? InterruptExitStatus() : kExitOk;
    std::string recorded;
    if (recorder) {
        try {
            recorder->Finish();
            recorded = "; recorded " + std::to_string(recorder->Frames()) + " frames to " + *record;
            if (recorder->Full())
                std::cerr << "neonplay-cli: "
                          << Format(Msg::ListenRecordingFull, Language::English,
                                    {std::to_string(recorder->Frames())})
                          << "\n";
        } catch (const Error& e) {
            status = Fail(e);
        }
    }
    receiver->Stop();
    line.End();
    const TListenCounters c = receiver->Counters();
    if (c.malformed > 0) std::cerr << "neonplay-cli: last bad packet: " << c.last_malformed << "\n";
    if (c.outside > 0)
        std::cerr << "neonplay-cli: " << c.outside
                  << " packets fell outside the channels listened to (--universe, --universes, "
                     "--grid)\n";
    char time_text[32];
    std::snprintf(time_text, sizeof time_text, "%.1f", took);
    std::cerr << "listened " << time_text << " s: " << Figures(c, true) << ", " << c.ignored
              << " ignored, " << c.stale << " stale, " << c.outside << " outside" << recorded
              << "\n";
    return status;
}

}  // namespace np::cli
