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
    // The music under the frames, for MP4 and WebM (other formats have no sound); none: silent.
    std::optional<std::string> audio_path;
};

struct TVideoPlan {
    TVideoSettings settings;
    QSize frame_size;     // the show's frame
    QSize composed_size;  // the frame with its band, before scaling
    bool band = true;
    std::int32_t first = 0;  // 0-based index of the first frame
    std::int32_t count = 0;
    std::optional<std::string> audio_path;  // only for a format with sound
};

// Checks a request against the show as it is now; raises ExportWarning with one sentence for
// the first problem (the range checks keep the dialogs' own texts).
TVideoPlan PlanVideoExport(const TVideoRequest& request, QSize frame_size,
                           std::int32_t frame_count);

struct TVideoCallbacks : TExportCallbacks {
    // The music being written under the frames ("song.mp3 (mp3, 44100 Hz, stereo)").
    std::function<void(const std::string& described)> sound;
    // The music could not go into the video, which is written without sound: why.
    std::function<void(const Error& cause)> without_sound;
    // The music could not be read to the end of the video: the rest is silent.
    std::function<void(const Error& failure)> music_cut_short;
};

// The sample frame at which frame `index` (0-based in the show) begins, at `rate` samples and
// `fps` frames per second: frame S begins (S − 1) / fps seconds into the music.
std::int64_t SoundSampleOfFrame(std::int64_t index, int rate, int fps);

// Renders, scales and encodes the frames of `plan`, and the planned music under them, cut or
// padded with silence to the video's length; music that cannot be read is said through the
// callbacks and the video goes without it. A cancel request closes the file with the
// frames written so far and raises ExportCancelled; on a failure the file is closed into one
// that plays or removed, and the error propagates.
void RunVideoExport(const TVideoPlan& plan, TExportFrameSource& source, const QImage& icon_picture,
                    const TVideoCallbacks& callbacks = {});

}  // namespace np
