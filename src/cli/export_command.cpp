// neonplay-cli export: the export of the output dialog (AVI, with the same checks and files),
// FSEQ sequences of the cells, and MP4, WebM, GIF and PNG sequences through the video encoder.
// The output name picks the writer.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>

#include "audio/show_music.h"
#include "cli/cli_support.h"
#include "cli/export_options.h"
#include "cli/interrupt.h"
#include "core/app_icon.h"
#include "core/replacing_file.h"
#include "export/avi_writer.h"
#include "export/export_kind.h"
#include "export/export_loop.h"
#include "export/export_plan.h"
#include "export/export_speed.h"
#include "export/video_export.h"
#include "export/video_music.h"

namespace np::cli {

// Frames count from 1 and `end` is included, so start equal to end is a range of one frame. The
// two mistakes end differently: a start after the end returns the usage status, an end past the
// show throws Error to the caller. With 100 frames, --start 120 alone meets the default end of 100
// and is wrong usage, while --start 5 --end 120 throws.
std::optional<int> CheckRange(std::int32_t start, std::int32_t end, std::int32_t frame_count) {
    if (start > end)
        return Usage("--start " + std::to_string(start) + " is after the last frame (" +
                     std::to_string(end) + ")");
    if (end > frame_count)
        throw Error(Msg::EndBeyondLastFrame, {std::to_string(end), std::to_string(frame_count)});
    return std::nullopt;
}

// Picks the music by precedence: --no-audio means none, a file named by --audio comes next, and
// without either the music is looked for from the show's name.
std::optional<std::string> ExportMusic(const ExportOptions& o) {
    if (o.no_audio) return std::nullopt;
    if (o.audio) return o.audio;
    return FindShowMusic(o.show);
}

// The message goes to standard error, and the status is the one of an interrupt, which keeps it
// apart from the failure status RunReported returns for an Error.
int ReportInterrupted(const std::string& out, std::int64_t frames_kept) {
    std::cerr << "neonplay-cli: interrupted; " << out << " keeps the " << frames_kept
              << " frames written before\n";
    return InterruptExitStatus();
}

namespace {

// Runs an export and says how it ended: an interrupt keeps what was written, a failure is one
// line on standard error.
int RunReported(ProgressLine& progress, const std::string& out, const std::function<void()>& run,
                const std::function<std::string(const Error&)>& failure_text) {
    // Each branch ends the progress line before anything else is printed, so that the message does
    // not land on it. `failure_text` lets the caller word the error, since the AVI and video
    // exports describe theirs differently.
    try {
        run();
    } catch (const ExportCancelled& cancelled) {
        progress.End();
        return ReportInterrupted(out, cancelled.frames_kept());
    } catch (const Error& error) {
        progress.End();
        std::cerr << "neonplay-cli: " << failure_text(error) << "\n";
        return kExitFailed;
    }
    progress.End();
    return kExitOk;
}

// The planner checks the values of --size, --fps, --crf and --preset: a wrong one is wrong
// usage, not a failure of the show.
bool IsWrongVideoOption(const ExportWarning& warning, const ExportOptions& o) {
    // A warning without an id is given NothingToExport as a stand-by, which matches no case and so
    // counts as a failure, not as wrong usage.
    switch (warning.id().value_or(Msg::NothingToExport)) {
        case Msg::VideoFrameRate:
        case Msg::VideoCrfPresetLossyOnly:
        case Msg::VideoCrfRange:
        case Msg::VideoUnknownPreset:
        case Msg::VideoSizeWord:
        case Msg::VideoSizeTooSmall:
        case Msg::VideoSizeOdd:
            return true;
        case Msg::VideoSizeTooLarge:
            // A size that is too large is the user's mistake only if --size was typed; otherwise
            // it comes from the show, and the export fails with status 1 instead of 2.
            return o.size.has_value();
        default:
            return false;
    }
}

int ExportAvi(const ExportOptions& o) {
    // Options of the other writers are refused before the show is loaded, so wrong usage is
    // answered without reading a file.
    if (o.size || o.crf || o.preset || o.no_band)
        return Usage("--size, --crf, --preset and --no-band are for MP4, WebM, GIF and PNG");
    if (o.HasFseqOptions()) return Usage(kFseqOnlyOptions);
    if (o.audio || o.media) return Usage(kAudioOptions);
    if (o.quality && *o.quality != 8 && *o.quality != 24) return Usage("--quality is 8 or 24");
    if (o.fps && (*o.fps < 1 || *o.fps > 50)) return Usage("--fps is 1 to 50");

    TShowDocument doc;
    // Frames may be read only as they are drawn, so damage can first show up during the export;
    // that is why the run below can call FinishReading and asks ReadFailed.
    LoadShowOnce(doc, o.show, o.look);
    std::unique_ptr<TExportFrameSource> source = MakeExportSource(doc);

    TExportRequest request;
    request.file_name = o.out;
    // Without --start and --end the range is the whole show, 1 to FrameCount.
    request.start = o.start.value_or(1);
    request.end = o.end.value_or(doc.FrameCount);
    request.quality =
        o.quality.value_or(8) == 24 ? TExportQuality::TrueColor : TExportQuality::Colors256;
    request.split = o.split;
    request.frames_per_second = o.fps.value_or(20);
    request.one_frame_range = true;
    if (std::optional<int> wrong = CheckRange(request.start, request.end, doc.FrameCount))
        return *wrong;

    TExportPlan plan;
    try {
        plan = PlanExport(request, source->FrameSize(), source->FrameCount());
    } catch (const ExportWarning& warning) {
        return Fail(warning);
    }

    ProgressLine progress;
    std::size_t file_index = 0;
    TExportCallbacks callbacks;
    callbacks.gauge = [&](std::int32_t percent) { progress.ShowPercent(percent); };
    callbacks.cancel_requested = [] { return Interrupted(); };
    callbacks.file_done = [&](const std::string& name) {
        // The name comes from the export but the numbers from the plan, so this counts on one call
        // per planned file, in plan order. `first` counts from 0: a file with first 20 and count
        // 50 is reported as frames 21 to 70.
        const TExportFile& f = plan.files[file_index++];
        progress.Clear();
        std::cout << "wrote " << name << " (" << f.count << " frames, frames " << f.first + 1
                  << " to " << f.first + f.count << ", " << plan.bitmap_size.width() << " x "
                  << plan.bitmap_size.height() << ", " << plan.bits << " bits)" << std::endl;
    };
    const int status = RunReported(
        progress, o.out,
        [&] {
            // Files written before a damage found later would stay: check the show first.
            if (plan.files.size() > 1) doc.FinishReading();
            RunExport(plan, *source, IconPicture(), callbacks);
        },
        [&](const Error& error) {
            // A damaged show reads as it does when it is loaded whole.
            if (doc.ReadFailed()) return ErrorText(error, Language::English);
            return ExportErrorText(error, Language::English);
        });
    // Files are announced one by one as they are done; this closing line is printed only when the
    // whole run succeeded.
    if (status == kExitOk) std::cout << English(Msg::AviFileDone) << "\n";
    return status;
}

int ExportVideo(const ExportOptions& o, TExportKind kind) {
    if (o.quality || o.split) return Usage("--quality and --split are for AVI files");
    if (o.HasFseqOptions()) return Usage(kFseqOnlyOptions);
    // Only MP4 and WebM carry sound here, so --audio is refused for GIF and PNG, and --media for
    // all four.
    const bool with_sound = kind == TExportKind::Mp4 || kind == TExportKind::WebM;
    if (o.media || (o.audio && !with_sound)) return Usage(kAudioOptions);

    TShowDocument doc;
    LoadShowOnce(doc, o.show, o.look);
    std::unique_ptr<TExportFrameSource> source = MakeExportSource(doc);

    TVideoRequest request;
    request.file_name = o.out;
    request.start = o.start.value_or(1);
    request.end = o.end.value_or(doc.FrameCount);
    request.size = o.size.value_or("");
    request.frames_per_second = o.fps.value_or(20);
    request.crf = o.crf;
    request.preset = o.preset;
    request.band = !o.no_band;
    request.one_frame_range = true;
    // For GIF and PNG the music is not even looked for, and the path stays unset.
    if (with_sound) request.audio_path = ExportMusic(o);
    if (std::optional<int> wrong = CheckRange(request.start, request.end, doc.FrameCount))
        return *wrong;
    TVideoPlan plan;
    try {
        plan = PlanVideoExport(request, source->FrameSize(), source->FrameCount());
    } catch (const ExportWarning& warning) {
        // The planner raises the same type for wrong option values and for shows it cannot export;
        // this splits them into status 2 and Fail's status.
        if (IsWrongVideoOption(warning, o)) return Usage(warning.Text(Language::English));
        return Fail(warning);
    }

    ProgressLine progress;
    TExportSpeed speed;
    TVideoCallbacks callbacks;
    // Off a terminal the callback stays empty, so redirected output gets no progress lines. On
    // one, `speed` decides which calls are due a new line.
    if (progress.on_terminal())
        callbacks.frames = [&](std::int64_t done, std::int64_t total) {
            if (const auto line = speed.Due(done, total, Language::English)) progress.Show(*line);
        };
    callbacks.cancel_requested = [] { return Interrupted(); };
    std::string sound;
    // The description is kept until the end, so that it is printed after the "wrote" line and only
    // for a finished export.
    callbacks.sound = [&](const std::string& described) { sound = described; };
    auto warn = [&](const std::string& text) {
        progress.Clear();
        std::cerr << "neonplay-cli: " << text << "\n";
    };
    // Trouble with the music is a warning, not a failure: these two callbacks print and return
    // without throwing, and the status depends on how the run itself ends.
    callbacks.without_sound = [&](const Error& cause) {
        warn(WithoutSoundText(cause, Language::English));
    };
    callbacks.music_cut_short = [&](const Error& failure) {
        warn(failure.Text(Language::English));
    };
    const int status = RunReported(
        progress, o.out, [&] { RunVideoExport(plan, *source, IconPicture(), callbacks); },
        [](const Error& error) { return error.Text(Language::English); });
    if (status != kExitOk) return status;
    const TVideoSettings& s = plan.settings;
    // `first` counts from 0 while people count from 1: first 0 and count 20 reads "frames 1 to
    // 20".
    std::cout << "wrote " << o.out << " (" << plan.count << " frames, frames " << plan.first + 1
              << " to " << plan.first + plan.count << ", " << s.size.width() << " x "
              << s.size.height() << ", " << s.frames_per_second << " fps)" << std::endl;
    if (!sound.empty()) std::cout << "sound: " << sound << "\n";
    return kExitOk;
}

}  // namespace

// Checks the command line from the cheapest test to the dearest, fills one ExportOptions and hands
// it to the writer for the output name. What depends on the number of frames waits for the writer,
// which loads the show.
int RunExportCommand(const Args& args) {
    OptionParser options(args, OptionsOf("export"));
    ExportOptions o;
    // The number options are all read before ok() is asked, because a malformed value shows itself
    // only through the parser's error.
    o.start = options.IntValue("--start");
    o.end = options.IntValue("--end");
    o.fps = options.IntValue("--fps");
    o.quality = options.IntValue("--quality");
    o.crf = options.IntValue("--crf");
    o.interval = options.IntValue("--interval");
    o.level = options.IntValue("--level");
    if (!options.ok()) return Usage(options.error());
    const std::optional<std::string> out = options.Value("--out");
    if (options.positional().size() != 1 || !out)
        return Usage("export needs FILE and --out OUT.avi|.fseq|.mp4|.webm|.gif|DIR/%05d.png");
    o.show = options.positional()[0];
    o.out = *out;
    o.size = options.Value("--size");
    o.preset = options.Value("--preset");
    o.order = options.Value("--order");
    o.compression = options.Value("--compression");
    o.outputs = options.Value("--outputs");
    o.split = options.Flag("--split");
    o.no_band = options.Flag("--no-band");
    o.audio = options.Value("--audio");
    o.media = options.Value("--media");
    o.no_audio = options.Flag("--no-audio");
    if (o.no_audio && (o.audio || o.media))
        return Usage("--no-audio goes without --audio and --media");

    // An AVI file is finished by seeking back to its headers, and a video file likewise.
    if (IsStandardStream(o.out)) return Usage("export writes files; --out - is not possible");
    if (o.start && *o.start < 1) return Usage("--start counts from 1");
    // Caught here when both are typed; a --start alone can be compared only after the show is
    // loaded, in CheckRange.
    if (o.start && o.end && *o.start > *o.end) return Usage("--start is after --end");

    // The output name picks the writer.
    const std::optional<TExportKind> kind = ExportKindOfName(o.out);
    if (!kind)
        return Usage(
            "--out must end in .avi, .mp4, .webm, .gif or .fseq, or be a numbered PNG pattern "
            "such as frames/%05d.png");
    // The finished file is renamed over its name: onto the show itself, the show would be gone.
    if (IsSameFile(o.show, o.out)) {
        return Fail(Error(Msg::ExportOntoShowNamed, {o.out, o.show}));
    }
    // The content decides, not the name. A sequence drawn as pictures needs to know how, so
    // --grid, --layout and --cell are read into o.look, which LoadShowOnce receives later. For a
    // grid or scene, and for a sequence written to .fseq again, they have no use and are refused:
    // show.fseq to out.mp4 takes --grid, show.fseq to out.fseq does not.
    o.channel_input = IsSequenceFile(o.show);
    if (o.channel_input && *kind != TExportKind::Fseq) {
        if (const std::optional<std::string> wrong = ReadChannelLook(options, o.look))
            return Usage(*wrong);
    } else if (AsksForChannelLook(options)) {
        return Usage("--grid, --layout and --cell draw FSEQ sequences as pictures");
    }
    // Set up after the checks and before a writer starts, since the writers' callbacks poll
    // Interrupted() to stop and keep the frames written so far.
    CatchInterrupts();
    switch (*kind) {
        case TExportKind::Avi:
            return ExportAvi(o);
        case TExportKind::Fseq:
            return ExportFseq(o);
        case TExportKind::Mp4:
        case TExportKind::WebM:
        case TExportKind::Gif:
        case TExportKind::PngSequence:
            return ExportVideo(o, *kind);
    }
    // Each kind named above returns from the switch; this is for a value outside them.
    return kExitFailed;
}

}  // namespace np::cli
