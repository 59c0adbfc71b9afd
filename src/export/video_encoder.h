#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/errors.h"
#include "export/export_kind.h"

namespace np {

// A video export that failed; what() is one sentence naming the cause (a missing encoder,
// settings it refuses, a full disk, a path that cannot be written).
class VideoExportError : public Error {
  public:
    explicit VideoExportError(const std::string& text) : Error(text) {}
    explicit VideoExportError(Msg id, std::vector<std::string> details = {})
        : Error(id, std::move(details)) {}
};

// The sound of a video could not be encoded (no encoder for it, settings it refuses); the
// video can still be written without it.
class VideoSoundError : public VideoExportError {
  public:
    explicit VideoSoundError(Msg id, std::vector<std::string> details = {})
        : VideoExportError(id, std::move(details)) {}
};

struct TVideoSettings {
    std::string file_name;  // for a PNG sequence, the pattern (frames/%05d.png)
    TExportKind kind = TExportKind::Mp4;
    QSize size;                     // of every picture; even for MP4 and WebM
    int frames_per_second = 20;     // the rate is exactly this many frames per 1 s
    int crf = 18;                   // MP4 and WebM
    std::string preset = "medium";  // MP4 and WebM
    std::int64_t frame_count = 0;   // expected, to keep room for closing the file on a full disk
    // MP4 (AAC) and WebM (Opus): the channels of the sound track, 1 or 2; 0 for none.
    int sound_channels = 0;
    int sound_rate = 48000;  // samples per second of every channel
};

// What a picture converter does, as the media module's FFmpeg converter does it.
class TPictureConverterEngine {
  public:
    virtual ~TPictureConverterEngine() = default;
    virtual std::size_t ConvertedSize() const = 0;
    virtual void Convert(const QImage& picture, std::span<std::uint8_t> converted) = 0;
};

// Turns Format_RGB32 pictures into the pixels an encoder takes, byte for byte as its Write
// would, so that the conversion can run on other threads than the encoder's. One thread at a
// time uses one converter.
class TPictureConverter {
  public:
    explicit TPictureConverter(std::unique_ptr<TPictureConverterEngine> impl)
        : impl_(std::move(impl)) {}
    TPictureConverter(const TPictureConverter&) = delete;
    TPictureConverter& operator=(const TPictureConverter&) = delete;

    // The bytes of one converted picture: its planes one after the other, rows unpadded.
    std::size_t ConvertedSize() const { return impl_->ConvertedSize(); }
    void Convert(const QImage& picture, std::span<std::uint8_t> converted) {
        impl_->Convert(picture, converted);
    }

  private:
    std::unique_ptr<TPictureConverterEngine> impl_;
};

// What a video encoder does, as the media module's FFmpeg encoder does it.
class TVideoEncoderEngine {
  public:
    virtual ~TVideoEncoderEngine() = default;
    virtual bool NeedsPalette() const = 0;
    virtual void AddPaletteFrame(const QImage& picture) = 0;
    virtual void Write(const QImage& picture) = 0;
    virtual std::unique_ptr<TPictureConverter> MakeConverter() const = 0;
    virtual void WriteConverted(std::span<const std::uint8_t> converted) = 0;
    virtual void WriteSound(std::span<const float> samples) = 0;
    virtual void Finish() = 0;
    virtual bool Abandon() noexcept = 0;
    virtual void Discard() noexcept = 0;
    virtual std::int64_t frames_written() const = 0;
    virtual std::int64_t sound_samples_written() const = 0;
};

// Writes Format_RGB32 pictures of the settings' size through FFmpeg's libraries: H.264 in MP4,
// VP9 in WebM, an animated GIF on one palette made from all its frames, or numbered PNG files.
// A GIF takes every frame twice: first to AddPaletteFrame, then to Write. A sound track is
// given as interleaved float samples in step with the pictures, and the muxer interleaves both.
class TVideoEncoder {
  public:
    // Opens the encoders and the file; raises VideoExportError, or VideoSoundError when only
    // the sound cannot be encoded, and Error when the media module cannot be loaded.
    explicit TVideoEncoder(const TVideoSettings& settings);
    // An encoder not finished is abandoned (see Abandon).
    ~TVideoEncoder();
    TVideoEncoder(const TVideoEncoder&) = delete;
    TVideoEncoder& operator=(const TVideoEncoder&) = delete;

    bool NeedsPalette() const { return impl_->NeedsPalette(); }
    void AddPaletteFrame(const QImage& picture) { impl_->AddPaletteFrame(picture); }
    void Write(const QImage& picture) { impl_->Write(picture); }
    // A converter for the pictures of WriteConverted; none for a GIF, which maps its pictures
    // onto its palette itself.
    std::unique_ptr<TPictureConverter> MakeConverter() const { return impl_->MakeConverter(); }
    // A picture as a converter of this encoder made it; the same as Write of the picture.
    void WriteConverted(std::span<const std::uint8_t> converted) {
        impl_->WriteConverted(converted);
    }
    // Sample frames of `sound_channels` floats each, in −1 … 1, following those given before.
    void WriteSound(std::span<const float> samples) { impl_->WriteSound(samples); }
    // Drains the encoder and closes the file; raises VideoExportError.
    void Finish() { impl_->Finish(); }
    // Ends early, after a failure or a cancel: the frames written so far are closed into a
    // file that plays, or the file is removed when that cannot be done. Never raises.
    // Returns whether a playable file was kept.
    bool Abandon() noexcept { return impl_->Abandon(); }
    // Ends early and keeps nothing: the file is removed (a file of that name before stays as
    // it was); numbered pictures already written stay. Never raises.
    void Discard() noexcept { impl_->Discard(); }

    std::int64_t frames_written() const { return impl_->frames_written(); }
    // Sample frames given to the sound encoder.
    std::int64_t sound_samples_written() const { return impl_->sound_samples_written(); }

  private:
    std::unique_ptr<TVideoEncoderEngine> impl_;
};

}  // namespace np
