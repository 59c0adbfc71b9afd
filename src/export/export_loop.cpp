/*
 * Exports a show to AVI files: RunExport checks the plan against the source, then takes packed
 * frames from one TFramePipeline and hands them to one TAviWriter, file after file. The pipeline
 * asks the source for workers through MakeWorker, and these draw grid or scene frames on other
 * threads from the document they share. Each worker draws into the view that a TExportBitmap keeps
 * on its own pixels. When MakeWorker gives nullptr, the source itself draws, one frame at a time.
 * CopyFrameInto carries a frame across wherever it is not drawn straight into its target.
 */
#include "export/export_loop.h"

#include <QPainter>
#include <cstring>

#include "core/app_icon.h"
#include "core/errors.h"
#include "export/avi_writer.h"
#include "export/frame_pipeline.h"
#include "show/grid_file.h"
#include "show/grid_stream.h"
#include "show/show_document.h"

namespace np {

std::int32_t TShowFrameSource::FrameCount() const {
    return document_.FrameCount;
}

QSize TShowFrameSource::FrameSize() const {
    return document_.FrameSize();
}

// The frame passes through the document's own FrameBitmap, so calls must not overlap; the pipeline
// holds a lock around them.
void TShowFrameSource::RenderFrame(std::int32_t index, QImage& target) {
    document_.RenderFrame(index);
    CopyFrameInto(document_.FrameBitmap, target);
}

namespace {

// Grid frames drawn straight into the export bitmap from the document's cells, which are only
// read; a grid read from its file as it is drawn gives each worker its frame's cells.
class TGridWorkerSource : public TExportFrameSource {
  public:
    explicit TGridWorkerSource(const TShowDocument& document) : document_(document) {
        if (document.GridStream())
            frame_cells_ = ColorFrameStore(1, document.RowCount, document.ColCount);
    }
    std::int32_t FrameCount() const override { return document_.FrameCount; }
    QSize FrameSize() const override { return document_.GridFrameSize(); }
    void RenderFrame(std::int32_t index, QImage& target) override {
        const ColorFrameStore* cells = &document_.ColorFrames;
        if (TGridStream* stream = document_.GridStream();
            stream && index >= 0 && index < FrameCount()) {
            stream->ReadFrame(index, frame_cells_.cells());
            cells = &frame_cells_;
            // The private store holds just the frame read, so it is drawn as index 0 whatever its
            // number in the show.
            index = 0;
        }
        if (target.size() == FrameSize() && target.format() == QImage::Format_RGB32) {
            RenderGridCells(*cells, index, document_.CellWidth, document_.CellHeight, target);
            return;
        }
        // Takes the drawing when the target has another size or format; it is made once and kept
        // while the frame size stays the same.
        if (own_.size() != FrameSize()) {
            own_ = QImage(FrameSize(), QImage::Format_RGB32);
            own_.fill(Qt::black);
        }
        RenderGridCells(*cells, index, document_.CellWidth, document_.CellHeight, own_);
        CopyFrameInto(own_, target);
    }

  private:
    const TShowDocument& document_;
    ColorFrameStore frame_cells_;
    QImage own_;
};

// Scene frames drawn from the document's prepared scene, which every worker shares.
class TSceneWorkerSource : public TExportFrameSource {
  public:
    TSceneWorkerSource(const TShowDocument& document, std::shared_ptr<const TSceneStart> start)
        : document_(document), scene_(document, std::move(start)) {}
    std::int32_t FrameCount() const override { return document_.FrameCount; }
    QSize FrameSize() const override { return document_.FrameSize(); }
    void RenderFrame(std::int32_t index, QImage& target) override {
        if (target.size() == FrameSize() && target.format() == QImage::Format_RGB32 &&
            scene_.Bitmap().format() == QImage::Format_RGB32) {
            scene_.RenderFrameInto(index, target);  // no copy of each frame
            return;
        }
        scene_.RenderFrame(index);
        CopyFrameInto(scene_.Bitmap(), target);
    }

  private:
    const TShowDocument& document_;
    TSceneDrawer scene_;
};

}  // namespace

std::unique_ptr<TExportFrameSource> TShowFrameSource::MakeWorker() {
    if (document_.SceneMode) {
        if (!scene_start_) scene_start_ = document_.SceneStart();
        return std::make_unique<TSceneWorkerSource>(document_, scene_start_);
    }
    // A sequence's frames are read from its file one at a time, here.
    if (document_.ChannelShow()) return nullptr;
    return std::make_unique<TGridWorkerSource>(document_);
}

void TShowFrameSource::FinishReading() {
    document_.FinishReading();
}

bool TShowFrameSource::ReadFailed() const {
    return document_.ReadFailed();
}

std::unique_ptr<TExportFrameSource> MakeExportSource(TShowDocument& document) {
    return std::make_unique<TShowFrameSource>(document);
}

void CopyFrameInto(const QImage& frame, QImage& target) {
    const bool covers = frame.width() >= target.width() && frame.height() >= target.height();
    if (frame.format() == QImage::Format_RGB32 && target.format() == QImage::Format_RGB32) {
        const int w = std::min(frame.width(), target.width());
        const int h = std::min(frame.height(), target.height());
        const std::size_t rest = std::size_t(target.width() - w) * 4;
        // Rows are copied one by one, since the two images may differ in bytes per line. With a
        // frame 100 wide and a target 120 wide, 400 bytes are copied and the last 20 pixels set to
        // opaque black.
        for (int y = 0; y < h; ++y) {
            std::uint8_t* line = target.scanLine(y);
            std::memcpy(line, frame.constScanLine(y), std::size_t(w) * 4);
            if (rest)
                std::fill_n(reinterpret_cast<std::uint32_t*>(line) + w, target.width() - w,
                            0xFF000000u);
        }
        for (int y = h; y < target.height(); ++y)
            std::fill_n(reinterpret_cast<std::uint32_t*>(target.scanLine(y)), target.width(),
                        0xFF000000u);
        return;
    }
    // The painter leaves uncovered pixels alone and blends transparent ones with what lies below,
    // so black has to be there first.
    if (!covers || frame.hasAlphaChannel()) target.fill(Qt::black);
    QPainter p(&target);
    p.drawImage(QPoint(0, 0), frame);
}

TExportBitmap::TExportBitmap(QSize frame_size, const QImage& icon_picture) {
    const QSize size = ExportBitmapSize(frame_size);
    bitmap_ = QImage(size, QImage::Format_RGB32);
    if (bitmap_.isNull()) throw OutOfMemoryError();
    bitmap_.fill(Qt::black);
    {
        // The corner rectangle touches the right and bottom edges.
        QPainter p(&bitmap_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(size.width() - kIconPictureWidth, size.height() - kIconPictureHeight,
                          kIconPictureWidth, kIconPictureHeight),
                    icon_picture);
    }
    // The view shares the pixels and owns none, so bitmap_ must keep its buffer for as long as
    // frame_ is drawn into. It takes the bitmap's bytes per line but the frame's height, which
    // keeps the band out of its reach.
    frame_ = QImage(bitmap_.bits(), frame_size.width(), frame_size.height(), bitmap_.bytesPerLine(),
                    QImage::Format_RGB32);
}

void TExportBitmap::Compose(TExportFrameSource& source, std::int32_t index) {
    source.RenderFrame(index, frame_);
}

void RunExport(const TExportPlan& plan, TExportFrameSource& source, const QImage& icon_picture,
               const TExportCallbacks& callbacks) {
    const std::int32_t frame_count = source.FrameCount();
    // Subtracting avoids an overflow of first + count: with 10 frames, first 8 and count 3 fail
    // because 3 > 2. This and the size check come before the pipeline starts its threads or a file
    // is opened.
    for (const TExportFile& f : plan.files)
        if (f.first < 0 || f.count < 1 || f.count > frame_count - f.first) throw RangeError();
    if (source.FrameSize() != plan.frame_size) throw RangeError();

    auto gauge = [&](std::int32_t percent) {
        if (callbacks.gauge) callbacks.gauge(percent);
    };
    TFramePipeline frames(plan, source, icon_picture);
    TAviWriter writer;
    writer.Width = plan.bitmap_size.width();
    writer.Height = plan.bitmap_size.height();
    writer.FrameTime = plan.frame_time;
    writer.Stretch = true;
    auto cancelled = [&] { return callbacks.cancel_requested && callbacks.cancel_requested(); };
    std::int64_t total = 0;
    for (const TExportFile& f : plan.files) total += f.count;
    std::int64_t frames_kept = 0;
    auto counted = [&] {
        ++frames_kept;
        if (callbacks.frames) callbacks.frames(frames_kept, total);
    };
    for (const TExportFile& f : plan.files) {
        writer.FileName = f.file_name;
        try {
            // The pipeline queues the frames of the whole plan in file order, so exactly f.count
            // calls of Next belong to each file. The packed bytes stay valid until the following
            // call.
            writer.StartFilePacked(frames.Next(), plan.bits);
            counted();
            for (std::int32_t i = 1; i < f.count; ++i) {
                // Not asked before a file's first frame, so a cancel leaves at least one frame in
                // the file.
                if (cancelled()) throw ExportCancelled(frames_kept);
                writer.AppendPacked(frames.Next(), i, plan.bits);
                counted();
                gauge(GaugeAfterFrame(plan, f.first + i));
            }
            // Inside the try, so that a failure here still reaches the choice below between
            // abandoning and finishing the last file.
            if (&f == &plan.files.back()) source.FinishReading();
        } catch (...) {
            if (source.ReadFailed()) {
                writer.Abandon();  // as a whole read would have refused the show
                throw;
            }
            // Keep what was written as a playable file; the first failure is the one reported.
            try {
                writer.Finish();
            } catch (const Error&) {
            }
            throw;
        }
        writer.Finish();
        if (callbacks.file_done) callbacks.file_done(f.file_name);
        // Between files there is nothing open to finish. After the last file a cancel is not asked
        // for, since the export is complete.
        if (&f != &plan.files.back() && cancelled()) throw ExportCancelled(frames_kept);
    }
    // A file of one frame does not move the gauge in the loop, so the end is reported here.
    gauge(100);
}

std::string ExportErrorText(const std::exception& error, Language language) {
    std::string text =
        std::string(Text(Msg::AviExportFailed, language)) + ErrorText(error, language);
    // The cause is added for an AviWriterError that has one; other errors end with their own text.
    if (const auto* avi = dynamic_cast<const AviWriterError*>(&error); avi && !avi->cause().empty())
        text = Format(Msg::WithCause, language, {text, avi->cause()});
    return text;
}

}  // namespace np
