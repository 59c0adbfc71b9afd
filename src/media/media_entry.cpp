// The media module's one exported symbol: the table of what it offers.
extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "media/media_parts.h"

namespace {

static_assert(np::kFfmpegLogFatal == AV_LOG_FATAL);

// A file's header may claim a piece of gigabytes (a WAV file's LIST chunk, say), which FFmpeg's
// demuxers allocate before they find the file shorter. No picture or piece of sound we decode
// or encode comes near this (an 8K picture is 133 MB), so a larger block is refused.
constexpr std::size_t kLargestFfmpegBlock = std::size_t(256) << 20;

int SwapFfmpegLogLevel(int level) {
    const int before = av_log_get_level();
    av_log_set_level(level);
    return before;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const np::TMediaModule* neonplay_media_module() {
    static const np::TMediaModule module = [] {
        av_max_alloc(kLargestFfmpegBlock);
        np::TMediaModule m;
        m.open_audio_decoder = np::OpenFfmpegAudio;
        m.open_audio_player = np::OpenPulseAudioPlayer;
        m.open_video_encoder = np::OpenFfmpegVideoEncoder;
        m.swap_ffmpeg_log_level = SwapFfmpegLogLevel;
        return m;
    }();
    return &module;
}
