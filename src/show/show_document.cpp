#include "show/show_document.h"

#include <sched.h>

#include <cstdint>
#include <thread>

#include "core/checked.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "show/container.h"
#include "show/grid_file.h"
#include "show/scene_file.h"

namespace np {

void CheckFrameBitmapSize(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0 || std::int64_t(width) * height > kMaxFrameBitmapPixels)
        throw CorruptDataError("A frame of " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels is too large to show");
}

std::size_t DefaultBackgroundInflateFrom() {
    static const std::size_t from = [] {
        unsigned processors = std::thread::hardware_concurrency();
        cpu_set_t usable;
        if (sched_getaffinity(0, sizeof usable, &usable) == 0)
            processors = unsigned(CPU_COUNT(&usable));
        return processors >= 2 ? std::size_t(1) << 20 : SIZE_MAX;
    }();
    return from;
}

TShowDocument::TShowDocument() = default;
TShowDocument::~TShowDocument() = default;

void TShowDocument::ReadGridFile(const std::string& file_name, ReadOptions options) {
    ReadGridBytes(ReadFileBytes(file_name, "show file", kContainerHeaderSize, CheckGridFileHead),
                  options);
}

void TShowDocument::ReadGridBytes(std::span<const std::uint8_t> file, ReadOptions options) {
    GridShow show = ParseGridFile(file, options);
    // Nothing below can fail: the loaded show changes only now.
    ColorFrames = std::move(show.frames);
    FrameCount = ColorFrames.frame_count();
    RowCount = ColorFrames.row_count();
    ColCount = ColorFrames.col_count();
    CellWidth = show.cell_width;
    CellHeight = show.cell_height;
    LastBodyCheck = show.check;
    SceneMode = false;
    ResetScene();
}

QSize TShowDocument::GridFrameSize() const {
    if (RowCount <= 0 || ColCount <= 0) return {0, 0};
    return {CheckedSub(CheckedMul(CheckedAdd(CellWidth, 1), ColCount), 1),
            CheckedSub(CheckedMul(CheckedAdd(CellHeight, 1), RowCount), 1)};
}

void TShowDocument::PrepareGridFrame() {
    QSize size = GridFrameSize();
    if (size.isEmpty()) {
        FrameCanvas.Release();
        FrameBitmap = QImage();
        return;
    }
    if (FrameBitmap.size() != size || FrameBitmap.format() != QImage::Format_RGB32) {
        QImage bitmap(size, QImage::Format_RGB32);
        if (bitmap.isNull()) throw OutOfMemoryError();
        bitmap.fill(Qt::black);
        FrameCanvas.Release();
        FrameBitmap = std::move(bitmap);
    }
}

void TShowDocument::RenderGridFrame(std::int32_t frame) {
    if (frame < 0 || frame >= FrameCount) return;
    PrepareGridFrame();
    RenderGridCells(ColorFrames, frame, CellWidth, CellHeight, FrameBitmap);
}

QSize TShowDocument::FrameSize() const {
    return SceneMode ? SceneFrameSize(SceneRect) : GridFrameSize();
}

void TShowDocument::PrepareFrame() {
    // A scene is prepared when it is read; its ground stays in FrameBitmap while it plays.
    if (!SceneMode) PrepareGridFrame();
}

void TShowDocument::RenderFrame(std::int32_t frame) {
    if (SceneMode)
        RenderSceneFrame(frame);
    else
        RenderGridFrame(frame);
}

void TShowDocument::Clear() {
    ColorFrames = ColorFrameStore();
    FrameCount = RowCount = ColCount = CellWidth = CellHeight = 0;
    SceneMode = false;
    ResetScene();
    SceneRect = {};
    VideoWidth = VideoHeight = 0;
    FrameCanvas.Release();
    FrameBitmap = QImage();
    LastBodyCheck = {};
}

}  // namespace np
