// neonplay-cli export … --out OUT.fseq and info OUT.fseq: sequences for controllers that play
// on their own.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "cli/cli_support.h"
#include "cli/export_options.h"
#include "cli/interrupt.h"
#include "cli/json_writer.h"
#include "core/file_io.h"
#include "export/fseq_export.h"
#include "export/fseq_recode.h"
#include "output/outputs_config.h"
#include "show/fseq_info.h"
#include "show/fseq_sequence.h"

namespace np::cli {
namespace {

// Takes milliseconds, so a step of 25 reads "25 ms" in usage errors, export summaries and info
// alike.
std::string StepText(std::int32_t step_ms) {
    return std::to_string(step_ms) + " ms";
}

// What the field's well-known variable headers hold.
std::string HeaderName(const std::string& code) {
    // The texts start with a space because info prints them straight after the header's own text;
    // any other code adds nothing.
    if (code == "mf") return " (media file)";
    if (code == "sp") return " (producer)";
    return "";
}

// The step --fps or --interval ask for into `step` (0 when neither is given); the usage
// status when they are wrong.
std::optional<int> ReadStep(const ExportOptions& o, std::int32_t& step) {
    // Zeroed first, so a caller never sees an old value. ExportFseq reads 0 as "keep the request's
    // own step"; RecodeFseq leaves the 0 in its request for the planner.
    step = 0;
    if (o.fps && o.interval) return Usage("give --fps or --interval, not both");
    // Checked here because an interval is taken as the step unchanged; a rate is judged further
    // down, after its conversion.
    if (o.interval && (*o.interval < 1 || *o.interval > 255))
        return Usage("--interval is 1 to 255 ms, not " + std::to_string(*o.interval));
    if (o.fps) {
        // The limit is put on the step and not on the rate, since the step is what the file
        // stores. At 3 frames a second a frame lasts about 333 ms, over 255, while 4 gives 250 ms
        // and passes.
        step = StepOfFramesPerSecond(*o.fps);
        if (step < 1 || step > 255)
            return Usage("--fps " + std::to_string(*o.fps) + " gives a step of " + StepText(step) +
                         "; FSEQ steps are 1 to 255 ms (--fps 4 to 1000)");
    }
    // Cannot overwrite a step from --fps, as giving both was refused above.
    if (o.interval) step = *o.interval;
    return std::nullopt;
}

// --compression and --level into the request's fields; the usage status when wrong.
std::optional<int> ReadCompression(const ExportOptions& o, TFseqCompression& compression,
                                   int& level) {
    // Without --compression the caller's value stays, and the level below is then judged against
    // that default.
    if (o.compression) {
        const std::optional<TFseqCompression> parsed = ParseFseqCompression(*o.compression);
        if (!parsed)
            return Usage("--compression is zstd, zlib or none, not '" + *o.compression + "'");
        compression = *parsed;
    }
    if (o.level) {
        // The highest level depends on the compression, so this has to follow the parsing above.
        // With --level 12, zstd accepts it (1 to 19) and zlib refuses it (1 to 9); 0 marks a
        // compression that has no levels.
        const int top = compression == TFseqCompression::Zstd   ? 19
                        : compression == TFseqCompression::Zlib ? 9
                                                                : 0;
        // Kept apart from the range check, whose message would otherwise offer levels "1 to 0".
        if (top == 0) return Usage("--level needs --compression zstd or zlib");
        if (*o.level < 1 || *o.level > top)
            return Usage("--level for " + std::string(FseqCompressionName(compression)) +
                         " is 1 to " + std::to_string(top));
        level = *o.level;
    }
    return std::nullopt;
}

// Ends an FSEQ export the way every one ends: the interrupted line, one sentence for a
// failure, or the file's summary.
int ReportFseqExport(const std::function<void(const TExportCallbacks&)>& run,
                     const std::string& out, const std::function<void()>& summary,
                     const std::function<bool()>& show_failed = {}) {
    // Lives outside the try block because the handlers and the success path all end it before they
    // print. The callbacks hold it by reference, so they may be used only while run() is working.
    ProgressLine progress;
    TExportCallbacks callbacks;
    callbacks.gauge = [&](std::int32_t percent) { progress.ShowPercent(percent); };
    callbacks.cancel_requested = [] { return Interrupted(); };
    try {
        run(callbacks);
    } catch (const ExportCancelled& cancelled) {
        // Ends the progress line first, so that the report starts on a line of its own and not
        // behind "exporting  42%". The frames already kept travel in the exception.
        progress.End();
        return ReportInterrupted(out, cancelled.frames_kept());
    } catch (const Error& error) {
        progress.End();
        // A damaged show reads as it does when it is loaded whole.
        if (show_failed && show_failed()) return Fail(error);
        std::cerr << "neonplay-cli: " << English(Msg::FseqExportFailed)
                  << error.Text(Language::English) << "\n";
        return kExitFailed;
    }
    // Reached only when run() returned normally, so the summary never describes a failed or
    // cancelled export.
    progress.End();
    summary();
    return kExitOk;
}

// A sequence written again: its channels as they are, recompressed, cut or at another step.
int RecodeFseq(const ExportOptions& o) {
    // Refused before the sequence is opened, like the other options that can be judged without its
    // frame count.
    if (o.order || o.outputs)
        return Usage("--order and --outputs place a show's cells; a sequence keeps its channels");
    TFseqRecodeRequest request;
    request.file_name = o.out;
    if (std::optional<int> wrong = ReadStep(o, request.step_ms)) return *wrong;
    if (std::optional<int> wrong = ReadCompression(o, request.compression, request.level))
        return *wrong;
    // --media is stored as typed and wins over --audio, of which only the file name is kept:
    // music/song.mp3 becomes song.mp3. With neither, request.media keeps its initial value for the
    // planner.
    if (o.media)
        request.media = *o.media;
    else if (o.audio)
        request.media = std::filesystem::path(*o.audio).filename().string();

    const std::unique_ptr<TFseqSequence> sequence = TFseqSequence::Open(o.show);
    // The count is unsigned in the sequence but signed in the request. Clamping before the cast
    // keeps a count above INT32_MAX from turning negative and upsetting the range check.
    const std::int32_t frame_count =
        std::int32_t(std::min<std::uint32_t>(sequence->FrameCount(), INT32_MAX));
    // The request counts frames from 1 with both ends included, so the defaults cover the whole
    // sequence.
    request.start = o.start.value_or(1);
    request.end = o.end.value_or(frame_count);
    if (std::optional<int> wrong = CheckRange(request.start, request.end, frame_count))
        return *wrong;
    TFseqRecodePlan plan;
    try {
        // Planned before any progress is shown; a request the planner turns down with
        // ExportWarning ends here, without the export-failed sentence.
        plan = PlanFseqRecode(request, sequence->Info());
    } catch (const ExportWarning& warning) {
        return Fail(warning);
    }
    // The lambdas borrow plan and sequence by reference. That holds because ReportFseqExport calls
    // them before it returns.
    return ReportFseqExport(
        [&](const TExportCallbacks& callbacks) { RunFseqRecode(plan, *sequence, callbacks); },
        o.out,
        [&] {
            // plan.first counts from 0: a first of 9 and a count of 20 read as frames 10 to 29 of
            // the source. The number written comes from the writer's settings, because another
            // step can change it.
            const TFseqWriterSettings& w = plan.writer;
            std::cout << "wrote " << plan.file_name << " (" << w.frame_count << " frames from "
                      << plan.first + 1 << " to " << plan.first + plan.count << ", " << w.channels
                      << " channels, " << StepText(w.step_ms) << " a frame, "
                      << FseqCompressionName(w.compression) << ")\n";
            if (!w.media.empty()) std::cout << "music: " << w.media << "\n";
        });
}

}  // namespace

// Works from the options towards the data: refuse foreign options, hand sequences to RecodeFseq,
// fill the request, load the show, plan, then write. Wrong options therefore end the command
// before the show is loaded; only the range has to wait for its frame count.
int ExportFseq(const ExportOptions& o) {
    // Stands before the branch for sequences, so both kinds of input refuse these options.
    if (o.quality || o.split || o.size || o.crf || o.preset || o.no_band)
        return Usage(
            "--quality, --split, --size, --crf, --preset and --no-band are not for "
            "FSEQ files");
    if (IsSequenceFile(o.show)) return RecodeFseq(o);
    TFseqExportRequest request;
    request.file_name = o.out;
    std::int32_t step = 0;
    if (std::optional<int> wrong = ReadStep(o, step)) return *wrong;
    // Only a step that was asked for replaces the one the request starts with.
    if (step) request.step_ms = step;
    // Players look for the music by the name in the "mf" header, beside the sequence.
    if (o.media)
        request.media = *o.media;
    else if (const std::optional<std::string> music = ExportMusic(o))
        request.media = std::filesystem::path(*music).filename().string();
    if (o.outputs && o.order)
        return Usage("--order goes without --outputs; the outputs file sets it per output");
    // Each part comes from the outputs file, and an empty list is refused because there would be
    // no channels to place.
    if (o.outputs) {
        // The file says where the channels go; nothing is sent, so no host is looked up.
        request.parts = FseqPartsOfOutputs(ReadOutputsConfig(*o.outputs, {.resolve_hosts = false}));
        if (request.parts.empty()) return Usage(*o.outputs + " has no enabled output");
    }
    if (o.order) {
        // One colour order for the whole show; an unknown name is refused here and never falls
        // back to a default.
        const std::optional<TColorOrder> parsed = ParseColorOrder(*o.order);
        if (!parsed)
            return Usage("--order is one of RGB RBG GRB GBR BRG BGR, not '" + *o.order + "'");
        request.map.order = *parsed;
    }
    if (std::optional<int> wrong = ReadCompression(o, request.compression, request.level))
        return *wrong;

    // Must outlive the export: the callbacks below fetch cells from it frame by frame while the
    // file is being written.
    TShowDocument doc;
    LoadShowOnce(doc, o.show);
    // The default end is the show's last frame, which is known only once the show is loaded.
    request.start = o.start.value_or(1);
    request.end = o.end.value_or(doc.FrameCount);
    request.one_frame_range = true;
    if (std::optional<int> wrong = CheckRange(request.start, request.end, doc.FrameCount))
        return *wrong;
    TFseqExportPlan plan;
    try {
        plan = PlanFseqExport(request, doc.FrameCount, doc.RowCount * doc.ColCount);
    } catch (const ExportWarning& warning) {
        return Fail(warning);
    }

    // Starts as the planned compression and is replaced by what RunFseqExport returns. The summary
    // runs after that, compares the two, and adds a remark when they differ.
    TFseqCompression written = plan.writer.compression;
    return ReportFseqExport(
        [&](const TExportCallbacks& callbacks) {
            // The two hooks tie the export to the document: finish completes its reading, and
            // failed tells whether reading the show was what went wrong. ReportFseqExport gets the
            // same question to choose its error text.
            written = RunFseqExport(
                plan, doc.FrameCount, std::size_t(doc.RowCount) * std::size_t(doc.ColCount),
                [&](std::int32_t frame) { return doc.FrameCells(frame); }, callbacks,
                {.finish = [&] { doc.FinishReading(); },
                 .failed = [&] { return doc.ReadFailed(); }});
        },
        o.out,
        [&] {
            // Here the range is printed from the plan, turned back to counting from 1: first 0 and
            // count 100 give "frames 1 to 100".
            const TFseqWriterSettings& w = plan.writer;
            std::cout << "wrote " << plan.file_name << " (" << plan.count << " frames, frames "
                      << plan.first + 1 << " to " << plan.first + plan.count << ", " << w.channels
                      << " channels, " << StepText(w.step_ms) << " a frame, "
                      << FseqCompressionName(written)
                      << (written != w.compression ? ": the frames do not compress" : "") << ")\n";
            if (!w.media.empty()) std::cout << "music: " << w.media << "\n";
        },
        [&] { return doc.ReadFailed(); });
}

// Describes a sequence as text or as one JSON object. With json set, `more` may add members to
// that object; the text form does not call it, so a caller prints its extra lines after this
// returns.
int RunFseqInfoCommand(const std::string& file, bool json,
                       const std::function<void(JsonObject&)>& more) {
    const std::unique_ptr<TFseqSequence> sequence = TFseqSequence::Open(file);
    // Runs before anything is printed. Its result is not looked at, so "framesCheck" and the
    // closing "check:" line rest on it not returning normally for a bad block.
    sequence->CheckAllBlocks();
    const TFseqInfo& info = sequence->Info();
    // Null when the sequence has no such header; the producer is then an empty string, and its
    // JSON key is still written.
    const TFseqVariableHeader* sp = info.VariableHeader("sp");
    const std::string producer = sp ? sp->Text() : std::string();

    if (json) {
        // JSON gets parallel arrays: entry i of both block lists belongs to the same block, and
        // likewise for the ranges. These starts count from 0, while the text form below adds 1.
        std::vector<std::int64_t> block_frames, block_lengths, range_starts, range_counts;
        for (const TFseqBlock& b : info.blocks) {
            block_frames.push_back(b.first_frame);
            block_lengths.push_back(b.length);
        }
        for (const TFseqRange& r : info.ranges) {
            range_starts.push_back(r.start);
            range_counts.push_back(r.count);
        }
        std::vector<JsonObject> headers;
        for (const TFseqVariableHeader& v : info.variable_headers) {
            JsonObject header;
            header.Add("code", v.code).Add("text", v.Text());
            headers.push_back(std::move(header));
        }
        JsonObject out;
        // The std::string wrappers matter: a bare char pointer converts to bool before it converts
        // to std::string, so "kind" would come out as true. The unique id goes out as text because
        // many JSON readers hold numbers as doubles, which are exact only up to 2^53.
        out.Add("kind", std::string("fseq"))
            .Add("version",
                 std::to_string(info.major_version) + "." + std::to_string(info.minor_version))
            .Add("frameCount", std::int64_t(info.frame_count))
            .Add("channelCount", std::int64_t(info.channels))
            .Add("stepMs", std::int64_t(info.step_ms))
            .Add("compression", std::string(FseqCompressionName(info.compression)))
            .Add("blockCount", std::int64_t(info.blocks.size()))
            .Add("blockFirstFrames", block_frames)
            .Add("blockLengths", block_lengths)
            .Add("rangeStarts", range_starts)
            .Add("rangeCounts", range_counts)
            .Add("dataOffset", std::int64_t(info.data_offset))
            .Add("channelSpace", std::int64_t(info.ChannelSpace()))
            .Add("producer", producer)
            .Add("mediaFile", sequence->MediaName())
            .Add("variableHeaders", headers)
            .Add("uniqueId", std::to_string(info.unique_id))
            .Add("framesCheck", true);
        // Called last, so the caller's members follow these within the same object; an empty
        // function is skipped.
        if (more) more(out);
        std::cout << out.ToString() << "\n";
        return kExitOk;
    }

    std::cout << "file:        " << file << "\n"
              << "kind:        FSEQ " << int(info.major_version) << "." << int(info.minor_version)
              << " sequence\n"
              << "frames:      " << info.frame_count << ", " << StepText(info.step_ms)
              << " a frame\n"
              << "channels:    " << info.channels << " a frame\n"
              << "compression: " << FseqCompressionName(info.compression);
    if (info.compression != TFseqCompression::None)
        std::cout << ", " << info.blocks.size() << " blocks";
    std::cout << "\n";
    for (std::size_t i = 0; i < info.blocks.size(); ++i) {
        // The number shown comes from the block's index entry, not from its place in this list. A
        // block with first_frame 100 and frame_count 50 reads "frames 101 to 150".
        const TFseqBlock& b = info.blocks[i];
        std::cout << "  block " << b.index_entry + 1 << ": frames " << b.first_frame + 1 << " to "
                  << b.first_frame + b.frame_count << ", " << b.length << " bytes at offset "
                  << b.offset << "\n";
    }
    // A sequence without ranges covers its channels from the first one on, so the text says so
    // instead of printing nothing.
    if (info.ranges.empty())
        std::cout << "ranges:      none (channels 1 to " << info.channels << ")\n";
    // Widened before adding, so the sum is made in 64 bits. Start 150 with count 150 reads
    // "channels 151 to 300".
    for (const TFseqRange& r : info.ranges)
        std::cout << "range:       channels " << std::uint64_t(r.start) + 1 << " to "
                  << std::uint64_t(r.start) + r.count << "\n";
    for (const TFseqVariableHeader& v : info.variable_headers)
        std::cout << "header " << v.code << ":   " << v.Text() << HeaderName(v.code) << "\n";
    std::cout << "unique id:   " << info.unique_id << "\n"
              << "check:       every block decodes to whole frames\n";
    return kExitOk;
}

}  // namespace np::cli
