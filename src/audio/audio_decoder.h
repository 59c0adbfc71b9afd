#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct AVFrame;

namespace np {

// Interleaved 32-bit float samples at this rate and channel count.
struct TAudioFormat {
    int sample_rate = 48000;
    int channels = 2;
};

// A music file decoded as it is read, a piece at a time, and resampled to one output format
// (any rate from 8 kHz to 192 kHz and any layout from mono to 7.1 in). Damaged packets are
// skipped; a one-hour file is never decoded whole.
class TAudioDecoder {
  public:
    // Raises Error (catalogue) for a file that cannot be opened, has no sound, or whose sound
    // cannot be decoded.
    static std::unique_ptr<TAudioDecoder> Open(const std::string& path, TAudioFormat out = {});
    ~TAudioDecoder();
    TAudioDecoder(const TAudioDecoder&) = delete;
    TAudioDecoder& operator=(const TAudioDecoder&) = delete;

    const TAudioFormat& Format() const { return out_; }
    // Seconds; < 0 when the file does not say.
    double DurationSeconds() const;
    // "song.mp3 (mp3, 44100 Hz, stereo)"
    std::string Describe() const;
    const std::string& Path() const { return path_; }

    // The next Read starts at this point of the music (clamped to 0 …).
    void Seek(double seconds);
    // Up to out.size() / channels sample frames; 0 at the end.
    std::size_t Read(std::span<float> out);
    // Packets and frames that could not be decoded and were skipped.
    std::size_t SkippedPackets() const { return skipped_; }

  private:
    struct Parts;
    TAudioDecoder(std::string path, TAudioFormat out);
    bool DecodeMore();
    void Convert(const AVFrame* frame);
    void Flush();

    std::string path_;
    TAudioFormat out_;
    std::unique_ptr<Parts> parts_;
    std::vector<float> pending_;  // converted samples not yet read
    std::size_t pending_at_ = 0;
    double drop_until_ = -1;  // after a seek: samples before this point are dropped
    bool input_done_ = false, flushed_ = false;
    std::size_t skipped_ = 0;
};

}  // namespace np
