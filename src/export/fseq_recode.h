#pragma once

// An FSEQ sequence written again as an FSEQ sequence: recompressed, cut to a range of its frames
// or at another step, its channels and sparse ranges as they are.
#include <cstdint>
#include <optional>
#include <string>

#include "export/fseq_export.h"

namespace np {

class TFseqSequence;
struct TFseqInfo;

struct TFseqRecodeRequest {
    std::string file_name;
    std::int32_t start = 1;  // frames of the sequence, 1 … FrameCount, both written
    std::int32_t end = 1;
    std::int32_t step_ms = 0;  // 0: the sequence's own; else 1 … 255
    TFseqCompression compression = TFseqCompression::Zstd;
    int level = 0;  // 0: the codec's default
    // The music's file name for the "mf" header in place of the sequence's own.
    std::optional<std::string> media;
};

struct TFseqRecodePlan {
    std::string file_name;
    std::int32_t first = 0;       // 0-based frame of the sequence
    std::int32_t count = 0;       // frames of the sequence the range holds
    std::uint32_t from_step = 0;  // the sequence's step, ms
    TFseqWriterSettings writer;   // frame_count and step_ms of the new file
};

// Frame k of the new file shows what the sequence shows at k × the new step: its frame
// first + ⌊k × new step / old step⌋. The new file lasts as long as the range, rounded up to a
// whole frame.
std::uint32_t RecodedFrameCount(const TFseqRecodePlan& plan);
std::int32_t RecodedSourceFrame(const TFseqRecodePlan& plan, std::uint32_t frame);

// Checks a request against the sequence (ExportWarning as PlanFseqExport). The variable
// headers are kept, our producer in place of any other, and the media file (unless the request
// names one) only while the range starts at the sequence's first frame (cut later, the music
// would not match).
TFseqRecodePlan PlanFseqRecode(const TFseqRecodeRequest& request, const TFseqInfo& info);

// Reads the frames as it writes them, a frame at a time: memory stays within the reader's and
// the writer's few blocks. Callbacks, cancel and failures as RunFseqExport.
void RunFseqRecode(const TFseqRecodePlan& plan, TFseqSequence& sequence,
                   const TExportCallbacks& callbacks = {});

}  // namespace np
