#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/color.h"
#include "export/export_loop.h"
#include "export/fseq_writer.h"
#include "output/channel_map.h"
#include "output/output_settings.h"

namespace np {

class ColorFrameStore;

inline constexpr const char* kFseqFileDone = Chinese(Msg::FseqFileDone);
inline constexpr const char* kFseqExportFailed = Chinese(Msg::FseqExportFailed);
inline constexpr const char* kFseqStepOutOfRange = Chinese(Msg::FseqStepOutOfRange);

// One part of the controllers' channel space: the cells a channel map takes, placed from
// `start_channel` on. Several parts make a sequence of sparse ranges.
struct TFseqChannelPart {
    TChannelMapSettings map;
    std::uint32_t start_channel = 0;
};

// The parts of lamp outputs in the controllers' channel space, each at its OutputFirstChannel.
// Raises Error naming the output and its field when that lies past where a range can start.
std::vector<TFseqChannelPart> FseqPartsOfOutputs(const std::vector<TOutputSettings>& outputs);

struct TFseqExportRequest {
    std::string file_name;
    std::int32_t start = 1;  // frame numbers 1 … FrameCount, both written
    std::int32_t end = 1;
    std::int32_t step_ms = 50;  // 1 … 255
    TFseqCompression compression = TFseqCompression::Zstd;
    int level = 0;  // 0: the codec's default
    // No parts: every cell from the first, three channels each, in this map's order.
    TChannelMapSettings map;
    std::vector<TFseqChannelPart> parts;
    bool one_frame_range = false;  // start == end is one frame (CheckRequestRange)
    std::string media;             // the music's file name for the "mf" header; empty: none
};

struct TFseqExportPlan {
    std::string file_name;
    std::int32_t first = 0;  // 0-based frame index
    std::int32_t count = 0;
    std::int32_t last_index = 0;    // the gauge reaches 100 there
    std::vector<TChannelMap> maps;  // one per part, or the single map
    TFseqWriterSettings writer;     // channels, frame count, step, compression, ranges
};

// The step of a rate in frames per second, as the AVI export rounds it: 1000 div fps.
std::int32_t StepOfFramesPerSecond(std::int32_t frames_per_second);

// Checks a request against the show and lays out the channels. Raises ExportWarning with the
// first text that applies: no file name, the range checks, the step time, no channels to
// write, parts the format cannot hold or that overlap.
TFseqExportPlan PlanFseqExport(const TFseqExportRequest& request, std::int32_t frame_count,
                               std::int32_t cells_per_frame);

// Writes the planned frames of `frames` (cells row-major) through the channel maps. Gauge,
// cancel and file_done as RunExport has them; a cancel keeps the frames written as a valid
// file and raises ExportCancelled; on a failure the frames so far are kept as well. Returns
// the compression written, none when the frames did not compress.
TFseqCompression RunFseqExport(const TFseqExportPlan& plan, const ColorFrameStore& frames,
                               const TExportCallbacks& callbacks = {});
// The same from frames that are fetched one at a time: `frame_cells(i)` gives the cells of
// frame i (0-based) of a show of `frame_count` frames of `cells` cells each. For a show read
// as it is written, `reading.finish` checks the rest of it once the last frame is taken,
// before the file is completed, and after a failure `reading.failed` says whether the show
// could not be read: then no file is kept, as the whole read would have refused the show.
struct TShowReading {
    std::function<void()> finish;
    std::function<bool()> failed;
};
TFseqCompression RunFseqExport(
    const TFseqExportPlan& plan, std::int32_t frame_count, std::size_t cells,
    const std::function<std::span<const TColor>(std::int32_t)>& frame_cells,
    const TExportCallbacks& callbacks = {}, const TShowReading& reading = {});

// The loop of every FSEQ export: `count` frames, frame i filled in place by `fill(i, room)`,
// the gauge at `gauge_after(i)` after each; cancel, failure, file_done and what it returns as
// RunFseqExport; after a failure for which `keep_nothing()` is true the target is left as it
// was.
TFseqCompression WriteFseqFrames(
    const std::string& file_name, const TFseqWriterSettings& settings, std::int32_t count,
    const std::function<void(std::int32_t, std::span<std::uint8_t>)>& fill,
    const std::function<std::int32_t(std::int32_t)>& gauge_after, const TExportCallbacks& callbacks,
    const std::function<bool()>& keep_nothing = {});

}  // namespace np
