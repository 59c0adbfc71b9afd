#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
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

struct TVideoSettings {
    std::string file_name;  // for a PNG sequence, the pattern (frames/%05d.png)
    TExportKind kind = TExportKind::Mp4;
    QSize size;                     // of every picture; even for MP4 and WebM
    int frames_per_second = 20;     // the rate is exactly this many frames per 1 s
    int crf = 18;                   // MP4 and WebM
    std::string preset = "medium";  // MP4 and WebM
    std::int64_t frame_count = 0;   // expected, to keep room for closing the file on a full disk
};

// Writes Format_RGB32 pictures of the settings' size through FFmpeg's libraries: H.264 in MP4,
// VP9 in WebM, an animated GIF on one palette made from all its frames, or numbered PNG files.
// A GIF takes every frame twice: first to AddPaletteFrame, then to Write.
class TVideoEncoder {
  public:
    // Opens the encoder and the file; raises VideoExportError.
    explicit TVideoEncoder(const TVideoSettings& settings);
    // An encoder not finished is abandoned (see Abandon).
    ~TVideoEncoder();
    TVideoEncoder(const TVideoEncoder&) = delete;
    TVideoEncoder& operator=(const TVideoEncoder&) = delete;

    bool NeedsPalette() const;
    void AddPaletteFrame(const QImage& picture);
    void Write(const QImage& picture);
    // Drains the encoder and closes the file; raises VideoExportError.
    void Finish();
    // Ends early, after a failure or a cancel: the frames written so far are closed into a
    // file that plays, or the file is removed when that cannot be done. Never raises.
    // Returns whether a playable file was kept.
    bool Abandon() noexcept;

    std::int64_t frames_written() const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace np
