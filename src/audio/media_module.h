#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace np {

class TAudioDecoder;
struct TAudioFormat;
class TAudioPlayerEngine;
class TVideoEncoderEngine;
struct TVideoSettings;

// FFmpeg's level for fatal messages only (AV_LOG_FATAL): what is left while music is read.
inline constexpr int kFfmpegLogFatal = 8;

// The parts of the program that need FFmpeg or the sound server, in a module of their own
// (libneonplay-media.so) that only the commands and windows that decode, encode or play sound
// load: the libraries behind it would double the start of every other command.
struct TMediaModule {
    // Must match the program's; raised when an interface below changes.
    static constexpr int kInterface = 1;
    int interface = kInterface;
    std::size_t size = sizeof(TMediaModule);
    std::unique_ptr<TAudioDecoder> (*open_audio_decoder)(const std::string& path,
                                                         TAudioFormat out) = nullptr;
    std::unique_ptr<TAudioPlayerEngine> (*open_audio_player)(const std::string& device) = nullptr;
    std::unique_ptr<TVideoEncoderEngine> (*open_video_encoder)(const TVideoSettings& settings) =
        nullptr;
    // Sets FFmpeg's log level, returning the one before.
    int (*swap_ffmpeg_log_level)(int level) = nullptr;
};

// The module: linked into the program (the tests) or else loaded on first use from
// MediaModulePath(). Raises Error (MediaModuleMissing) when it cannot be loaded. Safe from any
// thread.
const TMediaModule& MediaModule();
// lib/neonplay/libneonplay-media.so beside the folder of the running program, as installed
// (bin/ and lib/neonplay/ under one prefix) and as built.
std::string MediaModulePath();

}  // namespace np
