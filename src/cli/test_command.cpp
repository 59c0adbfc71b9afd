// neonplay-cli test: patterns that show an installer how the lamps are wired.
#include <charconv>
#include <chrono>
#include <iostream>
#include <thread>

#include "cli/cli_support.h"
#include "cli/command_outputs.h"
#include "cli/interrupt.h"
#include "cli/option_table.h"
#include "output/installation_cid.h"
#include "output/lamp_sender.h"
#include "output/outputs_config.h"
#include "output/test_pattern.h"

namespace np::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// 4194304 lamps, which bounds the frame that --lamps can ask for.
constexpr std::int32_t kMaxLamps = 1 << 22;
// A still pattern is sent again this often, as receivers let go of a source that falls silent.
constexpr milliseconds kRefresh{1000};

// "2", "0.5": a positive number of seconds, at most a day.
std::optional<double> ParseSeconds(const std::string& text) {
    // from_chars ignores the locale, so the decimal sign is a point everywhere. It stops at the
    // first character that does not fit, so `end` must be the end of the text: "5s" and an empty
    // text are refused.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Written as a negated range because from_chars also reads "nan", for which every comparison
    // is false; this form refuses it, and "inf" fails the upper limit.
    if (!(value > 0 && value <= 86400)) return std::nullopt;
    return value;
}

}  // namespace

// Checks the options, opens the outputs, then repeats the pattern until the time is up or Ctrl+C.
// Both ways out of the loop pass through Close, so the lamps end dark.
int RunTestCommand(const Args& args) {
    OptionParser options(args, OptionsOf("test"));
    const std::optional<int> lamps = options.IntValue("--lamps");
    const std::optional<int> level = options.IntValue("--level");
    const std::optional<int> interval = options.IntValue("--interval");
    if (!options.ok()) return Usage(options.error());
    if (!options.positional().empty())
        return Usage("test takes no file: '" + options.positional()[0] + "'");
    const std::optional<std::string> pattern_name = options.Value("--pattern");
    if (!pattern_name) return Usage("test needs --pattern all, rgb, chase, count or off");
    const std::optional<TTestPatternKind> kind = ParseTestPattern(*pattern_name);
    if (!kind) return Usage("--pattern is all, rgb, chase, count or off");
    if (lamps && (*lamps < 1 || *lamps > kMaxLamps))
        return Usage("--lamps is 1 to " + std::to_string(kMaxLamps));
    if (level && (*level < 0 || *level > 100)) return Usage("--level is 0 to 100");
    if (interval && (*interval < kMinTestIntervalMs || *interval > kMaxTestIntervalMs))
        return Usage("--interval is " + std::to_string(kMinTestIntervalMs) + " to " +
                     std::to_string(kMaxTestIntervalMs) + " (ms)");
    std::optional<double> seconds;
    // The assignment inside the condition is meant: it stores the seconds and tests whether the
    // text could be read.
    if (const auto text = options.Value("--seconds"))
        if (!(seconds = ParseSeconds(*text))) return Usage("--seconds is above 0, at most 86400");
    if (const auto wrong = CheckOutputOptions(options, "test")) return Usage(*wrong);

    TCommandOutputs read;
    try {
        read = ReadCommandOutputs(options);
    } catch (const OutputsConfigError& e) {
        return Fail(e);
    }
    const TTestPatternSettings settings{.kind = *kind,
                                        .level = level.value_or(kDefaultTestLevel),
                                        .interval_ms = interval.value_or(kDefaultTestIntervalMs)};
    const std::int32_t open_cells = lamps.value_or(kDefaultTestLamps);
    std::optional<TTestPattern> pattern;
    try {
        pattern.emplace(PatternForOutputs(settings, read.outputs, open_cells));
    } catch (const Error& e) {
        return Fail(e);
    }
    if (pattern->FrameCells() == 0) return Usage("the outputs take no lamp");

    for (const std::string& host : read.unanswered)
        std::cerr << "neonplay-cli: " << host << "; its frames are skipped until it answers\n";
    TLampSender sender(read.resolver);
    try {
        // The sender is opened for the same number of cells as `frame` is given below, and the two
        // have to stay equal.
        sender.Open(read.outputs, pattern->FrameCells(), InstallationCidFor(read.outputs));
    } catch (const Error& e) {
        return Fail(e);
    }
    if (const std::string note = TakeInstallationCidNote(); !note.empty())
        std::cerr << "neonplay-cli: " << note << "\n";

    // Set up before the first frame goes out, so that an early Ctrl+C ends the loop and still
    // reaches the blackout.
    CatchInterrupts();
    std::vector<TColor> frame(std::size_t(pattern->FrameCells()));
    const Clock::time_point start = Clock::now();
    // Without --seconds the end is the latest time the clock can express, which `now` does not
    // reach, so the same comparisons serve both cases.
    const Clock::time_point end = seconds ? start + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(*seconds))
                                          : Clock::time_point::max();
    const milliseconds step_length(settings.interval_ms);
    // Matches no step counted from the start, so the first pass sends at once, whatever `sent`
    // holds.
    std::int64_t shown = -1;
    Clock::time_point sent;
    // "off" is one black frame: the blackout below.
    while (*kind != TTestPatternKind::Off && !Interrupted()) {
        const Clock::time_point now = Clock::now();
        if (now >= end) break;
        // Taken from the time elapsed and not counted up, so a late wake-up skips steps and the
        // pattern does not drift.
        const std::int64_t step =
            pattern->StepAt(std::chrono::duration_cast<milliseconds>(now - start).count());
        // Sends on a new step, or when the last frame is kRefresh old. With an interval of 5000 ms
        // the same step goes out about five times.
        if (step != shown || now - sent >= kRefresh) {
            pattern->Frame(step, frame);
            sender.Post(frame);
            shown = step;
            sent = now;
        }
        // Short naps: Ctrl+C is answered at once whatever the interval.
        const Clock::time_point next =
            std::min({start + step_length * (step + 1), sent + kRefresh, end});
        // Most naps end with nothing to send. At 1200 ms into step 2 of a 500 ms interval the next
        // change is due at 1500 ms, which takes about six naps of 50 ms.
        std::this_thread::sleep_until(std::min(next, Clock::now() + milliseconds(50)));
    }
    sender.Close();  // black, and the E1.31 termination

    TOutputCounters all;
    const std::vector<TOutputStatus> status = sender.Status();
    for (const TOutputStatus& o : status) {
        // Summed over the outputs: two outputs that were sent 10 frames each count as 20.
        all.frames += o.counters.frames;
        all.send_errors += o.counters.send_errors;
    }
    ReportOutputFailures(status);
    std::cerr << "test " << TestPatternName(*kind) << " on " << pattern->FrameCells()
              << " lamps: " << all.frames << " frames sent with the black one, " << all.send_errors
              << " send errors\n";
    // Running out of --seconds is a normal end; only Ctrl+C gives the interrupt status. Send
    // errors are reported above and do not change the exit status.
    return Interrupted() ? InterruptExitStatus() : kExitOk;
}

}  // namespace np::cli
