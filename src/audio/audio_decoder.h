#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace np {

// Interleaved 32-bit float samples at this rate and channel count.
struct TAudioFormat {
    int sample_rate = 48000;
    int channels = 2;
};

// A music file decoded as it is read, a piece at a time, and resampled to one output format
// (any rate from 8 kHz to 192 kHz and any layout from mono to 7.1 in). Damaged packets are
// skipped; a one-hour file is never decoded whole. FFmpeg does the work in the media module.
class TAudioDecoder {
  public:
    // Raises Error (catalogue) for a file that cannot be opened, has no sound, or whose sound
    // cannot be decoded, and when the media module cannot be loaded.
    static std::unique_ptr<TAudioDecoder> Open(const std::string& path, TAudioFormat out = {});
    virtual ~TAudioDecoder() = default;
    TAudioDecoder(const TAudioDecoder&) = delete;
    TAudioDecoder& operator=(const TAudioDecoder&) = delete;

    virtual const TAudioFormat& Format() const = 0;
    // Seconds; < 0 when the file does not say.
    virtual double DurationSeconds() const = 0;
    // "song.mp3 (mp3, 44100 Hz, stereo)"
    virtual std::string Describe() const = 0;
    virtual const std::string& Path() const = 0;

    // The next Read starts at this point of the music (clamped to 0 …).
    virtual void Seek(double seconds) = 0;
    // Up to out.size() / channels sample frames; 0 at the end.
    virtual std::size_t Read(std::span<float> out) = 0;
    // Packets and frames that could not be decoded and were skipped.
    virtual std::size_t SkippedPackets() const = 0;

  protected:
    TAudioDecoder() = default;
};

}  // namespace np
