/*
 * Turns a request to rewrite a sequence into a checked plan, then copies frames from the open
 * sequence into a new file. Planning takes the channels, ranges and step from the sequence's info
 * and works out the new frame count. Running walks the new file's frames and asks the same plan
 * which stored frame each one shows, so nothing is blended: frames are repeated or skipped.
 */
#include "export/fseq_recode.h"

#include <algorithm>

#include "core/errors.h"
#include "export/export_plan.h"
#include "show/fseq_sequence.h"

namespace np {

std::uint32_t RecodedFrameCount(const TFseqRecodePlan& plan) {
    // Widened to 64 bits before multiplying. 10 frames at 25 ms last 250 ms; at 40 ms that rounds
    // up to 7 frames.
    const std::uint64_t length = std::uint64_t(plan.count) * plan.from_step;
    const std::uint64_t step = plan.writer.step_ms;
    return std::uint32_t((length + step - 1) / step);
}

std::int32_t RecodedSourceFrame(const TFseqRecodePlan& plan, std::uint32_t frame) {
    const std::uint64_t at = std::uint64_t(frame) * plan.writer.step_ms / plan.from_step;
    // With those numbers frame 6 starts at 240 ms and shows offset 9, the last. The clamp holds
    // larger frame numbers there; count must be at least 1.
    return plan.first + std::int32_t(std::min<std::uint64_t>(at, std::uint64_t(plan.count - 1)));
}

TFseqRecodePlan PlanFseqRecode(const TFseqRecodeRequest& request, const TFseqInfo& info) {
    if (request.file_name.empty()) throw ExportWarning(Msg::NoAviFileChosen);
    const std::int32_t frame_count =
        std::int32_t(std::min<std::uint32_t>(info.frame_count, INT32_MAX));
    if (auto warning = CheckRequestRange(request.start, request.end, frame_count, true))
        throw ExportWarning(*warning);
    if (request.step_ms != 0 && (request.step_ms < 1 || request.step_ms > 255))
        throw ExportWarning(Msg::FseqStepOutOfRange);

    TFseqRecodePlan plan;
    plan.file_name = request.file_name;
    plan.first = request.start - 1;
    plan.count = request.end - request.start + 1;
    plan.from_step = info.step_ms;
    TFseqWriterSettings& w = plan.writer;
    w.channels = info.channels;
    w.ranges = info.ranges;
    w.step_ms = std::uint8_t(request.step_ms ? request.step_ms : info.step_ms);
    w.compression = request.compression;
    w.level = request.level;
    // A long sequence keeps blocks of a sensible size: the 12-bit block count when it needs it.
    w.max_blocks = kFseqMaxBlocks;
    for (const TFseqVariableHeader& v : info.variable_headers) {
        // The first "mf" header wins.
        if (v.code == "mf" && plan.first == 0 && w.media.empty()) w.media = v.Text();
        if (v.code != "sp" && v.code != "mf") w.variable_headers.push_back({v.code, v.data});
    }
    // Set after the loop to override the kept name; an empty name leaves the new file without an
    // "mf" header.
    if (request.media) w.media = *request.media;
    // Needs count, from_step and step_ms already filled in.
    w.frame_count = RecodedFrameCount(plan);
    return plan;
}

void RunFseqRecode(const TFseqRecodePlan& plan, TFseqSequence& sequence,
                   const TExportCallbacks& callbacks) {
    // The sign test comes first, so the casts below cannot wrap.
    if (plan.first < 0 || plan.count < 1 ||
        std::uint64_t(plan.first) + std::uint64_t(plan.count) > sequence.FrameCount() ||
        plan.writer.channels != sequence.Info().channels)
        throw RangeError();  // planned for another sequence
    const std::int32_t count = std::int32_t(plan.writer.frame_count);
    const std::int32_t last_index = std::max(count - 1, 1);
    WriteFseqFrames(
        plan.file_name, plan.writer, count,
        [&](std::int32_t i, std::span<std::uint8_t> room) {
            sequence.ReadStoredFrame(std::uint32_t(RecodedSourceFrame(plan, std::uint32_t(i))),
                                     room);
        },
        [&](std::int32_t i) { return GaugeAfterFrame(last_index, i); }, callbacks);
}

}  // namespace np
