#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/errors.h"
#include "core/file_io.h"
#include "shapes/layer.h"
#include "shapes/point.h"
#include "shapes/shape_factory.h"
#include "show/color_frames.h"
#include "show/container.h"
#include "show/show_document.h"

namespace np {

class TCanvas;

// Scene body: 61 bytes of header, the cells, then the layers of shape records.
inline constexpr std::size_t kSceneHeaderSize = 61;

// The header fields of a scene body besides the three counts.
struct SceneHeader {
    std::int32_t VideoWidth = 0;   // stored width, kept but not used for display
    std::int32_t VideoHeight = 0;  // stored height, likewise
    TRect SceneRect;               // shown area of the drawing; Right and Bottom exclusive
    std::int32_t CellWidth = 0;
    std::int32_t CellHeight = 0;
};

// The 61 header bytes of a scene body: the counts of its cells and the other fields.
struct SceneHead {
    std::int32_t frames = 0, rows = 0, cols = 0;
    SceneHeader header;
};
// Reads the header from the start of a body and refuses what ParseSceneFile refuses of it:
// negative counts, a shown area that cannot be a frame bitmap, cells the body cannot hold or
// beyond the cell budget (kMaxShowCellBytes).
SceneHead ReadSceneHead(BodyInflater& body);

// A scene file as read: the shapes of every layer in one list, in file order.
struct SceneShow {
    ColorFrameStore frames;
    SceneHeader header;
    std::vector<std::unique_ptr<TMetaGraphic>> shapes;
    BodyCheck check;
};

// Sees each shape of a scene as soon as it is read, in file order, while later records may
// still be inflating; it may take the shape out of its slot in SceneShow::shapes. The header is
// read by then. What it raises ends the parse like a damaged record.
using SceneShapeVisitor =
    std::function<void(const SceneHeader& header, std::unique_ptr<TMetaGraphic>& slot)>;

// What a file that is not a scene show raises.
WrongFormatError NotASceneFile();
// Refuses a file that cannot be a scene show from its first kContainerHeaderSize bytes.
void CheckSceneFileHead(std::span<const std::uint8_t> head, std::uint64_t file_size);

// Parses a whole scene file. Shapes are made by `factory` on `canvas`. Wrong magic:
// WrongFormatError("文件格式不正确", "错误", error icon). Negative counts, a shown area that
// cannot be a frame bitmap, and a body that ends inside its header, its cells or a record are
// refused; bytes after the last layer are ignored. A damaged or short compressed stream is the
// error reported even where a record before the damage is refused too, except for a scene over
// its limits (OverBudgetError): that is refused as soon as it is met, the rest not inflated.
SceneShow ParseSceneFile(std::span<const std::uint8_t> file, TMetaGraphicFactory& factory,
                         TCanvas* canvas, ReadOptions options = {},
                         const SceneShapeVisitor& visit = {});

// The same over an open file, read a piece at a time: the packed bytes are never all in memory.
// Raises what ReadFileBytes with CheckSceneFileHead and the parse of its bytes would raise.
SceneShow ParseSceneFile(const TFileReader& file, TMetaGraphicFactory& factory, TCanvas* canvas,
                         ReadOptions options = {}, const SceneShapeVisitor& visit = {});

// Width and height of the frame bitmap for a shown area; overflow raises IntegerOverflowError.
QSize SceneFrameSize(const TRect& scene_rect);

// The scene file for colour frames, header fields and layers of shapes (each shape writes its
// own record). Reserved header bytes are written as zeros.
using SceneLayerShapes = std::vector<const TMetaGraphic*>;
std::vector<std::uint8_t> WriteSceneFile(const ColorFrameStore& frames, const SceneHeader& header,
                                         std::span<const SceneLayerShapes> layers);

}  // namespace np
