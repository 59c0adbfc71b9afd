// neonplay-cli listen: lamp data from the network, counted, and recorded as an FSEQ sequence.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "cli/cli_support.h"
#include "cli/interrupt.h"
#include "cli/listen_options.h"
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
        // Nothing is drawn when stderr goes to a file or pipe, which would otherwise collect every
        // redraw.
        if (!on_terminal_) return;
        std::string line = Figures(c);
        if (recorder) line += "  recorded " + std::to_string(recorder->Frames());
        // The line is rewritten from its start without being erased; the three trailing spaces
        // cover what a slightly longer line left behind.
        std::fprintf(stderr, "\r%s   ", line.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void End() {
        // Only a line that was drawn needs its newline before the summary.
        if (on_terminal_ && shown_) std::fputc('\n', stderr);
    }

  private:
    bool on_terminal_;
    bool shown_ = false;
};

}  // namespace

// Checks the options, starts the receiver and, with --record, a recorder that reads from it, then
// waits for a limit or a signal. Afterwards the recording is finished, the receiver stopped and
// the totals printed, in that order.
int RunListenCommand(const Args& args) {
    OptionParser options(args, OptionsOf("listen"));
    const std::optional<int> interval = options.IntValue("--interval");
    const std::optional<int> frames = options.IntValue("--frames");
    const std::optional<int> seconds = options.IntValue("--seconds");
    if (!options.ok()) return Usage(options.error());
    if (!options.positional().empty())
        return Usage("listen takes no file; --record OUT.fseq names the recording");
    TListenChoice choice;
    try {
        if (const auto wrong = ReadListenOptions(options, "--bind", choice)) return Usage(*wrong);
    } catch (const Error& e) {
        return Fail(e);
    }
    const TListenSettings& s = choice.settings;

    if (interval && (*interval < 1 || *interval > 255)) return Usage("--interval is 1 to 255 (ms)");
    if (frames && seconds) return Usage("listen takes --frames or --seconds, not both");
    if ((frames && *frames < 1) || (seconds && *seconds < 1))
        return Usage("--frames and --seconds count from 1");
    const std::uint32_t step = std::uint32_t(interval.value_or(25));
    std::optional<std::uint32_t> frame_limit;
    if (frames) frame_limit = std::uint32_t(*frames);
    // Seconds become a whole number of frames, rounded: 10 s at 25 ms are 400 frames, and 1 s at
    // 30 ms is 33 frames, or 990 ms.
    if (seconds)
        frame_limit = std::uint32_t(std::llround(double(*seconds) * 1000.0 / double(step)));
    const std::optional<std::string> record = options.Value("--record");
    // Applies to recordings only, because the file has to store the first channel; plain listening
    // has no such limit here.
    if (record && s.window.first > kFseqMaxRangeValue)
        return Usage("a recording starts within the first 16,777,215 channels");

    // Declared before the recorder so that it is destroyed after it: the recorder's callback holds
    // a bare pointer to the receiver.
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
    // A recorder counts its own frames and reports Done, so a deadline is needed only without one:
    // 400 frames of 25 ms end after 10 s. The product is made in 64 bits so that it cannot wrap.
    const auto until =
        frame_limit && !recorder
            ? std::optional(start + std::chrono::milliseconds(std::uint64_t(*frame_limit) * step))
            : std::nullopt;
    // Set one second back, so the first pass draws the line at once; later redraws are at least
    // 250 ms apart.
    auto shown = start - std::chrono::seconds(1);
    while (!Interrupted()) {
        if (recorder && recorder->Done()) break;
        const auto now = std::chrono::steady_clock::now();
        if (until && now >= *until) break;
        if (now - shown >= std::chrono::milliseconds(250)) {
            line.Show(receiver->Counters(), recorder.get());
            shown = now;
        }
        // Bounds how long a signal, a finished recording or the deadline can go unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Measured before the recording is finished, so the time for that is not counted as listening.
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An interrupted run still finishes its recording below; should that fail, the failure's
    // status replaces this one.
    int status = Interrupted() ? InterruptExitStatus() : kExitOk;
    std::string recorded;
    if (recorder) {
        try {
            // Comes before the receiver stops, because the recorder takes its data from it.
            recorder->Finish();
            // Set only after Finish succeeded; otherwise it stays empty and the summary does not
            // mention a recording.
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
    // Read after the stop, so that the warnings and the summary work from one final set of
    // figures.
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
