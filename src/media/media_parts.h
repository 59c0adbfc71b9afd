#pragma once

// The media module's own parts, each behind the program's interface of its kind.
#include <memory>
#include <string>

#include "audio/audio_decoder.h"
#include "audio/audio_player.h"
#include "audio/media_module.h"
#include "export/video_encoder.h"

namespace np {

std::unique_ptr<TAudioDecoder> OpenFfmpegAudio(const std::string& path, TAudioFormat out);
std::unique_ptr<TAudioPlayerEngine> OpenPulseAudioPlayer(const std::string& device);
std::unique_ptr<TVideoEncoderEngine> OpenFfmpegVideoEncoder(const TVideoSettings& settings);

}  // namespace np
