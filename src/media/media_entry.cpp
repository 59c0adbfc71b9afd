// The media module's one exported symbol: the table of what it offers.
extern "C" {
#include <libavutil/log.h>
}

#include "media/media_parts.h"

namespace {

static_assert(np::kFfmpegLogFatal == AV_LOG_FATAL);

int SwapFfmpegLogLevel(int level) {
    const int before = av_log_get_level();
    av_log_set_level(level);
    return before;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const np::TMediaModule* neonplay_media_module() {
    static const np::TMediaModule module = [] {
        np::TMediaModule m;
        m.open_audio_decoder = np::OpenFfmpegAudio;
        m.open_audio_player = np::OpenPulseAudioPlayer;
        m.open_video_encoder = np::OpenFfmpegVideoEncoder;
        m.swap_ffmpeg_log_level = SwapFfmpegLogLevel;
        return m;
    }();
    return &module;
}
