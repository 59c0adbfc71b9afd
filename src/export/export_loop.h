#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "export/export_plan.h"

namespace np {

class TShowDocument;
struct TSceneStart;

// Where exported frames come from.
class TExportFrameSource {
  public:
    virtual ~TExportFrameSource() = default;
    virtual std::int32_t FrameCount() const = 0;
    virtual QSize FrameSize() const = 0;
    // Draws frame `index` (0 … FrameCount − 1) into `target`, a Format_RGB32 image of
    // FrameSize(): the frame unscaled at (0, 0), and black wherever the frame leaves a pixel
    // (CopyFrameInto does both).
    virtual void RenderFrame(std::int32_t index, QImage& target) = 0;
    // A source of the same frames for another thread, independent of this one, or nullptr
    // when the frames can only be drawn here: the export then draws them one at a time.
    virtual std::unique_ptr<TExportFrameSource> MakeWorker() { return nullptr; }
    // Called once the last frame is drawn, before the file is completed: a source that checks
    // its show as it reads it checks the rest here, raising what a whole read would.
    virtual void FinishReading() {}
    // True once the show could not be read (a damage found while drawing): the export then
    // keeps no file, as the whole read would have refused the show before any was written.
    virtual bool ReadFailed() const { return false; }
};

// The open show's frames, grid or scene: RenderGridFrame at the grid frame size, or
// RenderSceneFrame at the size of SceneRect. FrameBitmap keeps the last frame exported.
class TShowFrameSource : public TExportFrameSource {
  public:
    explicit TShowFrameSource(TShowDocument& document) : document_(document) {}
    std::int32_t FrameCount() const override;
    QSize FrameSize() const override;
    void RenderFrame(std::int32_t index, QImage& target) override;
    // Grid frames are drawn from the shared cells; scene workers share the prepared scene,
    // each with a canvas of its own, all starting from the frame bitmap as it was when the
    // first worker was made.
    std::unique_ptr<TExportFrameSource> MakeWorker() override;
    void FinishReading() override;
    bool ReadFailed() const override;

  private:
    TShowDocument& document_;
    std::shared_ptr<const TSceneStart> scene_start_;
};

// The frames of the open show.
std::unique_ptr<TExportFrameSource> MakeExportSource(TShowDocument& document);

// Draws `frame` unscaled at (0, 0) of `target` and blackens the rest of `target`: a row copy
// when both are Format_RGB32.
void CopyFrameInto(const QImage& frame, QImage& target);

// The ExportBitmap: the frame on top, a black band below, the icon picture scaled into the
// band's right end. The band never changes, so it is drawn once; each frame repaints the top.
class TExportBitmap {
  public:
    TExportBitmap(QSize frame_size, const QImage& icon_picture);
    TExportBitmap(const TExportBitmap&) = delete;
    TExportBitmap& operator=(const TExportBitmap&) = delete;

    // Renders frame `index` of `source` into the top part.
    void Compose(TExportFrameSource& source, std::int32_t index);
    const QImage& Bitmap() const { return bitmap_; }

  private:
    QImage bitmap_;
    QImage frame_;  // a view on the top rows of bitmap_
};

struct TExportCallbacks {
    std::function<void(std::int32_t percent)> gauge;              // 0 … 100
    std::function<void(const std::string& file_name)> file_done;  // each file completed
    // Asked between frames; true ends the export early (a cancel button, Ctrl+C).
    std::function<bool()> cancel_requested;
    // After each frame: frames done of all to do (a GIF takes each frame twice).
    std::function<void(std::int64_t done, std::int64_t total)> frames;
};

// An export ended early at the user's request. The file being written was finished with the
// frames it holds, so it plays; `frames_kept` counts the frames of every file written.
class ExportCancelled : public Error {
  public:
    explicit ExportCancelled(std::int64_t frames_kept)
        : Error("Export cancelled"), frames_kept_(frames_kept) {}
    std::int64_t frames_kept() const { return frames_kept_; }

  private:
    std::int64_t frames_kept_;
};

// Writes the files of `plan` from `source`, file by file. Frames are drawn, composed and
// packed on worker threads (one per processor) and written in order.
// Frames outside the source are never rendered (RangeError). The gauge ends at 100. A cancel
// request finishes the file being written and raises ExportCancelled. On a failure the file being
// written is finished with the frames it holds, files completed before stay, and the error
// propagates.
void RunExport(const TExportPlan& plan, TExportFrameSource& source, const QImage& icon_picture,
               const TExportCallbacks& callbacks = {});

// The message for a failed AVI export: "AVI文件制作失败：", the error's text and its cause, or
// the same in English.
std::string ExportErrorText(const std::exception& error, Language language = Language::Chinese);

}  // namespace np
