// neonplay-cli play: a show's frames to lamp controllers at a steady rate.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

#include "audio/audio_player.h"
#include "audio/frame_clock.h"
#include "audio/show_music.h"
#include "cli/cli_support.h"
#include "cli/command_outputs.h"
#include "cli/interrupt.h"
#include "output/installation_cid.h"
#include "output/outputs_config.h"
#include "output/sequence_feed.h"
#include "output/show_player.h"
#include "show/fseq_sequence.h"

namespace np::cli {
namespace {

// "\rframe 12/100  20.0 fps  0 late" on a terminal, at most a few times a second.
class StatusLine {
  public:
    // Asked once, so output sent to a file or pipe gets no status line at all.
    StatusLine() : on_terminal_(::isatty(STDERR_FILENO) == 1) {}
    void Show(std::int32_t position, std::int32_t last, double fps, std::uint64_t late) {
        if (!on_terminal_) return;
        const auto now = std::chrono::steady_clock::now();
        // The first call draws at once; later ones within 250 ms of the last drawing are dropped.
        // At 20 frames a second about every fifth frame is shown.
        if (shown_ && now - last_shown_ < std::chrono::milliseconds(250)) return;
        last_shown_ = now;
        shown_ = true;
        // The trailing spaces cover what a slightly longer earlier text left behind, since the
        // line is rewritten without being erased.
        std::fprintf(stderr, "\rframe %d/%d  %.1f fps  %llu late   ", int(position), int(last), fps,
                     static_cast<unsigned long long>(late));
        std::fflush(stderr);
    }
    void End() {
        if (on_terminal_ && shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

  private:
    bool on_terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_shown_;
};

// "5 sent, 2 skipped, 1 late": frames sent whole (the black frame among them), frames that did
// not go out, and sent frames that went after the next was due.
std::string FrameFigures(const TOutputCounters& c) {
    return std::to_string(c.frames) + " sent, " + std::to_string(c.skipped_frames) + " skipped, " +
           std::to_string(c.late_frames) + " late";
}

// The show's music on the sound device, or nullptr to play on the timer (said in one line).
// Raises Error only for a named device that is missing.
std::unique_ptr<TAudioPlayer> OpenShowMusic(const OptionParser& options, const std::string& show,
                                            const std::string& media_name) {
    const std::string device = options.Value("--audio-device").value_or("");
    if (device == kNoSoundDevice) return nullptr;
    const std::optional<std::string> file =
        options.Value("--audio") ? options.Value("--audio") : FindShowMusic(show, media_name);
    if (!file && device.empty()) return nullptr;
    auto music = std::make_unique<TAudioPlayer>(device);
    if (!music->Available()) {
        std::cerr << "neonplay-cli: "
                  << Format(Msg::NoSoundServer, Language::English, {music->LastError()}) << "\n";
        return nullptr;
    }
    if (!file) return nullptr;
    try {
        music->Load(TAudioDecoder::Open(*file));
    } catch (const Error& e) {
        std::cerr << "neonplay-cli: "
                  << Format(Msg::MusicPlaysInSilence, Language::English,
                            {e.Text(Language::English)})
                  << "\n";
        return nullptr;
    }
    std::cerr << "music: " << music->MusicDescription() << "\n";
    return music;
}

}  // namespace

int RunPlayCommand(const Args& args) {
    OptionParser options(args, OptionsOf("play"));
    const std::optional<int> brightness = options.IntValue("--brightness");
    const std::optional<int> fps = options.IntValue("--fps");
    const std::optional<int> interval = options.IntValue("--interval");
    const std::optional<int> start = options.IntValue("--start");
    const std::optional<int> end = options.IntValue("--end");
    const std::optional<int> audio_offset = options.IntValue("--audio-offset");
    if (!options.ok()) return Usage(options.error());
    if (options.positional().size() != 1) return Usage("play needs one SHOW");

    if (fps && interval) return Usage("play takes --fps or --interval, not both");
    if (fps && (*fps < 1 || *fps > 50)) return Usage("--fps is 1 to 50");
    if (interval && (*interval < kMinFrameIntervalMs || *interval > kMaxFrameIntervalMs))
        return Usage("--interval is 20 to 1000 (ms)");
    if (audio_offset && (*audio_offset < kMinAudioOffsetMs || *audio_offset > kMaxAudioOffsetMs))
        return Usage("--audio-offset is -1000 to 1000 (ms)");
    const std::optional<std::string> order_text = options.Value("--order");
    const std::optional<TColorOrder> order =
        order_text ? ParseColorOrder(*order_text) : std::optional<TColorOrder>(TColorOrder::RGB);
    const std::string& show = options.positional()[0];
    const bool sequence_file = IsSequenceFile(show);
    // A sequence holds its channels as the export made them, through each output's order and
    // brightness: the file's are not applied again, the command line's are when given.
    if (const auto wrong = CheckOutputOptions(options, "play", sequence_file)) return Usage(*wrong);

    TCommandOutputs read;
    try {
        read = ReadCommandOutputs(options);
    } catch (const OutputsConfigError& e) {
        return Fail(e);
    }
    std::vector<TOutputSettings>& outputs = read.outputs;
    const std::shared_ptr<THostResolver>& resolver = read.resolver;
    const std::vector<std::string>& unanswered = read.unanswered;

    if (sequence_file)
        for (TOutputSettings& o : outputs)
            o.map = {.order = *order,
                     .cell_count = o.map.cell_count,
                     .brightness = brightness.value_or(100)};

    TShowDocument doc;
    std::unique_ptr<TFseqSequence> sequence;
    std::optional<TSequenceFeed> feed;
    std::int32_t frame_count = 0;
    if (sequence_file) {
        sequence = TFseqSequence::Open(show);
        feed.emplace(*sequence);
        frame_count = feed->FrameCount();
    } else {
        LoadShow(doc, show);
        frame_count = doc.FrameCount;
    }
    if (frame_count == 0) return Fail(Error(Msg::ShowHasNoFrames));
    const std::int32_t first = start.value_or(1), last = end.value_or(frame_count);
    if (first < 1 || last > frame_count || first > last)
        return Usage("frames " + std::to_string(first) + " to " + std::to_string(last) +
                     " are not within 1 to " + std::to_string(frame_count));

    for (const std::string& host : unanswered)
        std::cerr << "neonplay-cli: " << host << "; its frames are skipped until it answers\n";
    TLampSender sender(resolver);
    try {
        if (feed)
            sender.OpenChannels(outputs, feed->Space(), feed->Ranges(),
                                InstallationCidFor(outputs));
        else
            sender.Open(outputs, doc.RowCount * doc.ColCount, InstallationCidFor(outputs));
    } catch (const Error& e) {
        return Fail(e);
    }

    if (const std::string note = TakeInstallationCidNote(); !note.empty())
        std::cerr << "neonplay-cli: " << note << "\n";

    // Before the player, which stops the music as it goes.
    std::unique_ptr<TAudioPlayer> music;
    try {
        music = OpenShowMusic(options, show, sequence ? sequence->MediaName() : std::string());
    } catch (const Error& e) {
        return Fail(e);
    }

    TShowPlayer player(sender);
    if (feed)
        player.SetFeed(&*feed);
    else
        player.SetShow(&doc);
    player.SetRange(first, last);
    // The music follows the show at its own step: a sequence's, else the one asked for.
    const std::optional<int> asked = interval ? interval
                                     : fps    ? std::optional<int>(int(std::lround(1000.0 / *fps)))
                                              : std::nullopt;
    player.SetShowStep(sequence ? int(sequence->StepMs()) : asked.value_or(50));
    if (sequence && asked) player.SetInterval(*asked);
    player.SetMusic(music.get(), audio_offset.value_or(0));
    player.SetBlackout(!options.Flag("--no-blackout"));
    StatusLine status;
    player.OnFrame = [&](std::int32_t position) {
        status.Show(position, last, 1000.0 / player.IntervalMs(), player.LateTicks());
    };

    CatchInterrupts();
    try {
        player.Play(options.Flag("--loop"));
        player.Run([] { return Interrupted(); });
    } catch (const Error& e) {
        // A block of the sequence that turns out damaged while playing: the lamps go dark.
        status.End();
        sender.Close(!options.Flag("--no-blackout"));
        return Fail(e);
    }
    sender.Close(false);  // the player has sent the black frame unless told not to
    status.End();

    // Each output's own figures when there are several; the last line sums them up.
    const std::vector<TOutputStatus> status_of = sender.Status();
    TOutputCounters all;
    for (const TOutputStatus& o : status_of) {
        const TOutputCounters& c = o.counters;
        if (status_of.size() > 1)
            std::cerr << o.description << ": " << FrameFigures(c) << ", " << c.send_errors
                      << " send errors\n";
        all.frames += c.frames;
        all.skipped_frames += c.skipped_frames;
        all.late_frames += c.late_frames;
        all.packets += c.packets;
        all.bytes += c.bytes;
        all.send_errors += c.send_errors;
    }
    ReportOutputFailures(status_of);
    // The frames the show reached, apart from what went out: a sender that cannot keep up
    // skips some, and "played" would claim them.
    std::cerr << player.FramesShown() << " frames due"
              << (status_of.size() > 1
                      ? " on each of " + std::to_string(status_of.size()) + " outputs"
                      : std::string())
              << ": " << FrameFigures(all) << ", " << all.packets << " packets, " << all.bytes
              << " bytes, " << all.send_errors << " send errors\n";
    return Interrupted() ? InterruptExitStatus() : kExitOk;
}

}  // namespace np::cli
