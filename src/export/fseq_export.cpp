/*
 * Turns an export request into a checked plan and writes the planned frames to an FSEQ file.
 * PlanFseqExport settles ranges, step and channel layout up front, so that a request it refuses
 * throws before a writer is created. RunFseqExport then checks the plan against the show at hand
 * and supplies a function that maps one frame's cells to channel bytes. WriteFseqFrames owns the
 * writer and the loop: for each frame it takes the writer's room, fills it and adds it, and at the
 * end it finishes the file. The order of plan.maps must match that of plan.writer.ranges, since
 * the bytes of a frame are laid down map by map.
 */
#include "export/fseq_export.h"

#include <algorithm>

#include "core/errors.h"
#include "export/export_plan.h"
#include "output/channel_space.h"
#include "show/color_frames.h"

namespace np {

// The division drops the remainder: 30 frames per second give 33 ms. Rates above 1000 give 0, as
// do rates of 0 or less, and PlanFseqExport refuses a step of 0. It also refuses the 333 ms of 3
// frames per second, being over 255.
std::int32_t StepOfFramesPerSecond(std::int32_t frames_per_second) {
    return frames_per_second > 0 ? 1000 / frames_per_second : 0;
}

std::vector<TFseqChannelPart> FseqPartsOfOutputs(const std::vector<TOutputSettings>& outputs) {
    std::vector<TFseqChannelPart> parts;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::uint64_t start = OutputFirstChannel(outputs[i]);
        // Tested on the 64-bit value, before the cast below narrows it to 32 bits.
        if (start > kFseqMaxRangeValue) {
            const Error name(Msg::OutputNumbered, {std::to_string(i + 1)});
            Error error(Msg::OutputStartsPastFseqRange,
                        {name.text(), OutputFirstChannelField(outputs[i]), std::to_string(start),
                         std::to_string(kFseqMaxRangeValue)});
            error.WordDetail(0, name);
            throw error;
        }
        parts.push_back({outputs[i].map, std::uint32_t(start)});
    }
    return parts;
}

TFseqExportPlan PlanFseqExport(const TFseqExportRequest& request, std::int32_t frame_count,
                               std::int32_t cells_per_frame) {
    if (request.file_name.empty()) throw ExportWarning(Msg::NoAviFileChosen);
    if (auto warning =
            CheckRequestRange(request.start, request.end, frame_count, request.one_frame_range))
        throw ExportWarning(*warning);
    // The step is narrowed to one byte further down, so it has to be in range by then.
    if (request.step_ms < 1 || request.step_ms > 255) throw ExportWarning(Msg::FseqStepOutOfRange);
    if (request.media.size() > kFseqMaxTextHeader || request.media.find('\0') != std::string::npos)
        throw ExportWarning(Msg::FseqMediaNameWrong, {request.media});

    TFseqExportPlan plan;
    plan.file_name = request.file_name;
    // The request counts frames from 1 and includes both ends: start 3 and end 5 give first 2,
    // count 3 and last_index 4.
    plan.first = request.start - 1;
    plan.count = request.end - request.start + 1;
    plan.last_index = request.end - 1;
    TFseqWriterSettings& w = plan.writer;
    w.frame_count = std::uint32_t(plan.count);
    w.step_ms = std::uint8_t(request.step_ms);
    w.compression = request.compression;
    w.level = request.level;
    w.media = request.media;

    std::uint64_t channels = 0;
    if (request.parts.empty()) {
        plan.maps.emplace_back(request.map);
        channels = plan.maps.back().ChannelCount(cells_per_frame);
    } else {
        if (request.parts.size() > kFseqMaxRanges)
            throw ExportWarning(Msg::FseqTooManyOutputs, {std::to_string(request.parts.size())});
        for (std::size_t i = 0; i < request.parts.size(); ++i) {
            const TFseqChannelPart& part = request.parts[i];
            plan.maps.emplace_back(part.map);
            const std::uint64_t count = plan.maps.back().ChannelCount(cells_per_frame);
            const auto warn = [name = Error(Msg::OutputNumbered, {std::to_string(i + 1)})](Msg id) {
                ExportWarning warning(id, {name.text()});
                warning.WordDetail(0, name);
                return warning;
            };
            if (count == 0) throw warn(Msg::FseqOutputTakesNoCells);
            // The sum is one past the part's last channel, so it may equal the limit plus one: a
            // part starting at the limit passes with one channel and fails with two. Adding in 64
            // bits keeps the sum from wrapping.
            if (std::uint64_t(part.start_channel) + count > std::uint64_t(kFseqMaxRangeValue) + 1)
                throw warn(Msg::FseqOutputPastEnd);
            w.ranges.push_back({part.start_channel, std::uint32_t(count)});
            channels += count;
        }
        // Sorting a copy leaves the writer's ranges in the order of the maps. Once sorted,
        // comparing neighbours is enough to find an overlap. Parts that only touch are fine:
        // channels 0 to 2 followed by a start at 3.
        std::vector<TFseqRange> sorted = w.ranges;
        std::sort(sorted.begin(), sorted.end(),
                  [](const TFseqRange& a, const TFseqRange& b) { return a.start < b.start; });
        for (std::size_t i = 1; i < sorted.size(); ++i)
            if (sorted[i].start < sorted[i - 1].start + sorted[i - 1].count)
                throw ExportWarning(Msg::FseqOutputsOverlap, {std::to_string(sorted[i].start + 1)});
    }
    if (channels == 0) throw ExportWarning(Msg::NothingToExport);
    if (channels > UINT32_MAX) throw RangeError();
    w.channels = std::uint32_t(channels);
    return plan;
}

TFseqCompression RunFseqExport(const TFseqExportPlan& plan, const ColorFrameStore& frames,
                               const TExportCallbacks& callbacks) {
    // The store holds its frames one after another, so frame 2 of a 100-cell show begins at cell
    // 200.
    const std::size_t cells = std::size_t(frames.row_count()) * std::size_t(frames.col_count());
    return RunFseqExport(
        plan, frames.frame_count(), cells,
        [&](std::int32_t frame) {
            return frames.cells().subspan(std::size_t(frame) * cells, cells);
        },
        callbacks);
}

TFseqCompression RunFseqExport(
    const TFseqExportPlan& plan, std::int32_t frame_count, std::size_t cells,
    const std::function<std::span<const TColor>(std::int32_t)>& frame_cells,
    const TExportCallbacks& callbacks, const TShowReading& reading) {
    // Subtracting from frame_count, rather than adding first and count, avoids overflow with large
    // values.
    if (plan.first < 0 || plan.count < 1 || plan.count > frame_count - plan.first)
        throw RangeError();
    // The maps write through a bare pointer below, so their total for this cell count must equal
    // the channels the writer was set up with.
    std::size_t used = 0;
    for (const TChannelMap& map : plan.maps) used += map.ChannelCount(std::int32_t(cells));
    if (used != plan.writer.channels) throw RangeError();  // planned for another show

    return WriteFseqFrames(
        plan.file_name, plan.writer, plan.count,
        [&](std::int32_t i, std::span<std::uint8_t> room) {
            const std::span<const TColor> frame = frame_cells(plan.first + i);
            if (frame.size() != cells) throw RangeError();
            // Each map writes straight after the one before: with maps of 6 and 3 channels, the
            // second starts at byte 6.
            std::uint8_t* out = room.data();
            for (const TChannelMap& map : plan.maps) {
                map.Map(frame, out);
                out += map.ChannelCount(std::int32_t(cells));
            }
            // Runs before the last frame is added and the file finished, so an exception from it
            // still reaches the failure handling in WriteFseqFrames.
            if (i == plan.count - 1 && reading.finish) reading.finish();
        },
        [&](std::int32_t i) { return GaugeAfterFrame(plan.last_index, plan.first + i); }, callbacks,
        reading.failed);
}

TFseqCompression WriteFseqFrames(
    const std::string& file_name, const TFseqWriterSettings& settings, std::int32_t count,
    const std::function<void(std::int32_t, std::span<std::uint8_t>)>& fill,
    const std::function<std::int32_t(std::int32_t)>& gauge_after, const TExportCallbacks& callbacks,
    const std::function<bool()>& keep_nothing) {
    TFseqWriter writer(file_name, settings);
    std::int64_t kept = 0;
    try {
        for (std::int32_t i = 0; i < count; ++i) {
            // The first frame is written without asking, so a cancelled export has at least one
            // frame to keep.
            if (i > 0 && callbacks.cancel_requested && callbacks.cancel_requested())
                throw ExportCancelled(kept);
            fill(i, writer.FrameRoom());
            writer.AddFilledFrame();
            ++kept;
            if (callbacks.frames) callbacks.frames(kept, count);
            // The first frame moves no gauge; an export of one frame reports only the final 100.
            if (callbacks.gauge && i > 0) callbacks.gauge(gauge_after(i));
        }
    } catch (...) {
        // What was written stays a playable sequence; the first failure is the one reported.
        // Without a frame, or when the show could not be read, the target is left as it was
        // (the writer abandons the file).
        try {
            if (writer.frames_written() > 0 && !(keep_nothing && keep_nothing())) writer.Finish();
        } catch (const Error&) {
        }
        // The inner handler has ended here, so this rethrows the exception that stopped the loop,
        // not one from Finish.
        throw;
    }
    // Outside the try block, so that an error here is not followed by a second Finish. The file is
    // reported done only after this succeeds.
    writer.Finish();
    if (callbacks.file_done) callbacks.file_done(file_name);
    if (callbacks.gauge) callbacks.gauge(100);
    return writer.compression();
}

}  // namespace np
