#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string>

#include "export/export_loop.h"
#include "export/video_encoder.h"

namespace np {

inline constexpr int kMaxVideoFramesPerSecond = 60;
inline constexpr int kMaxVideoSide = 8192;

struct TVideoRequest {
    std::string file_name;   // the extension picks the format
    std::int32_t start = 1;  // frame numbers 1 … FrameCount, both written
    std::int32_t end = 1;
    std::string size;  // "", "720p", "1080p", "1440p", "2160p" or "WxH"; "" keeps the frame's
    int frames_per_second = 20;
    std::optional<int> crf;             // MP4 and WebM; 18 when not given
    std::optional<std::string> preset;  // MP4 and WebM; "medium" when not given
    bool band = true;                   // the black band with the icon picture below the frame
    bool one_frame_range = false;       // start == end is one frame (CheckRequestRange)
};

struct TVideoPlan {
    TVideoSettings settings;
    QSize frame_size;     // the show's frame
    QSize composed_size;  // the frame with its band, before scaling
    bool band = true;
    std::int32_t first = 0;  // 0-based index of the first frame
    std::int32_t count = 0;
};

// Checks a request against the show as it is now; raises ExportWarning with one sentence for
// the first problem (the range checks keep the dialogs' own texts).
TVideoPlan PlanVideoExport(const TVideoRequest& request, QSize frame_size,
                           std::int32_t frame_count);

struct TVideoCallbacks : TExportCallbacks {
    // After each frame: frames done of all to do (a GIF takes each frame twice).
    std::function<void(std::int64_t done, std::int64_t total)> frames;
};

// Renders, scales and encodes the frames of `plan`. A cancel request closes the file with the
// frames written so far and raises ExportCancelled; on a failure the file is closed into one
// that plays or removed, and the error propagates.
void RunVideoExport(const TVideoPlan& plan, TExportFrameSource& source, const QImage& icon_picture,
                    const TVideoCallbacks& callbacks = {});

}  // namespace np
