#pragma once

// Test-side reading of AVI files: a strict RIFF reader for the files the writer makes, and
// ffprobe/ffmpeg as an independent reader.

#include <QImage>
#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/color.h"

namespace np::testing {

struct MainHeader {
    std::uint32_t dwMicroSecPerFrame, dwMaxBytesPerSec, dwPaddingGranularity, dwFlags,
        dwTotalFrames, dwInitialFrames, dwStreams, dwSuggestedBufferSize, dwWidth, dwHeight;
    std::uint32_t dwReserved[4];
};

struct StreamHeader {
    std::uint32_t fccType, fccHandler, dwFlags;
    std::uint16_t wPriority, wLanguage;
    std::uint32_t dwInitialFrames, dwScale, dwRate, dwStart, dwLength, dwSuggestedBufferSize,
        dwQuality, dwSampleSize;
    std::int16_t left, top, right, bottom;
};

struct FormatHeader {
    std::uint32_t biSize;
    std::int32_t biWidth, biHeight;
    std::uint16_t biPlanes, biBitCount;
    std::uint32_t biCompression, biSizeImage;
    std::int32_t biXPelsPerMeter, biYPelsPerMeter;
    std::uint32_t biClrUsed, biClrImportant;
};

struct IndexEntry {
    std::uint32_t ckid, dwFlags, dwChunkOffset, dwChunkLength;
};

struct AviContents {
    std::uint32_t riff_size = 0;
    MainHeader avih{};
    StreamHeader strh{};
    FormatHeader strf{};
    std::uint32_t strf_size = 0;
    std::vector<TColor> palette;                    // from the RGBQUAD table after the header
    std::vector<std::vector<std::uint8_t>> frames;  // '00db' chunk data, in order
    bool has_index = false;
    std::vector<IndexEntry> index;
};

// Reads a file of exactly the writer's layout; any deviation (sizes that do not add up,
// unexpected or misplaced chunks, an index that does not match the chunks, bytes after the
// end) raises std::runtime_error naming it.
AviContents ReadAviContents(const std::vector<std::uint8_t>& file);
AviContents ReadAviFile(const std::string& path);

// Frame k decoded to Format_RGB32 (bottom-up rows, BGR or palette indexes).
QImage DecodeFrame(const AviContents& avi, std::size_t k);

// ffprobe and ffmpeg, when installed.
bool HaveFfmpeg();
// ffprobe's description of the streams (-count_frames): the "streams" array's objects.
std::vector<QJsonObject> ProbeStreams(const std::string& path);
// All frames decoded by ffmpeg, each as a Format_RGB32 image of width × height.
std::vector<QImage> FfmpegDecodeFrames(const std::string& path, int width, int height);
// The first sound stream decoded by ffmpeg to mono float samples at `rate`.
std::vector<float> FfmpegDecodeSound(const std::string& path, int rate);

// A fresh directory for one test, removed with its files at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace np::testing
