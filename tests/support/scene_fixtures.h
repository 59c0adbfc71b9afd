#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/color.h"
#include "shapes/meta_graphic.h"
#include "shapes/point.h"
#include "show/scene_file.h"

namespace np::test {

// A scene made in code: colour frames, header fields and layers of shapes.
struct SceneDraft {
    SceneDraft(int frames = 1, int rows = 1, int cols = 1);
    ColorFrameStore frames;
    SceneHeader header;  // SceneRect (0, 0, 40, 30) unless changed
    std::vector<std::vector<std::unique_ptr<TMetaGraphic>>> layers;

    // Appends to the last layer (making one if there is none) and answers the shape.
    template <class T>
    T& Add(std::unique_ptr<T> shape) {
        if (layers.empty()) layers.emplace_back();
        T& ref = *shape;
        layers.back().push_back(std::move(shape));
        return ref;
    }
    std::vector<std::uint8_t> File() const;
};

// Shapes in whole pixels of the drawing; bound to (row, col) when row and col are 0 or more.
std::unique_ptr<TMetaGraphic> Line(TPoint from, TPoint to, std::int32_t width, TColor pen,
                                   int row = -1, int col = -1);
// A filled rectangle (interior only) from (l, t) to (r, b), corners inclusive of the outline.
std::unique_ptr<TMetaGraphic> Box(int l, int t, int r, int b, TColor fill, int row = -1,
                                  int col = -1);
std::unique_ptr<TMetaGraphic> Picture(int left, int top, const QImage& image, int row = -1,
                                      int col = -1);
// An image of one colour, or with pixel (x, y) of colour f(x, y).
QImage Solid(int w, int h, TColor color);

// A scene body from its parts: the 61 header bytes (reserved bytes as given), the cells and
// the raw layer bytes.
std::vector<std::uint8_t> SceneBody(std::int32_t frames, std::int32_t rows, std::int32_t cols,
                                    const TRect& scene_rect, const std::vector<TColor>& cells,
                                    const std::vector<std::uint8_t>& layers,
                                    std::uint8_t reserved_fill = 0);
std::vector<std::uint8_t> SceneFileFromBody(const std::vector<std::uint8_t>& body);

// A large scene as LED shows draw them: `shape_count` shapes (group members counted) spread
// over 1280 x 720, mostly tiny rectangles, lines and polygons bound to the cells of 8 frames
// of 20 x 100 cells, with a few small Bezier chains, ellipses, groups and pictures. Small
// enough per shape that a million of them stay inside the scene budget.
SceneDraft ManySmallShapes(std::int64_t shape_count, std::uint32_t seed);

// A small scene of every shape kind, drawn in every way a frame can draw it: a background,
// cell-bound pictures over pieces of it (one transparent, one in a group of a group), filled
// and outlined shapes of every class, thin and wide pens, text as outline and as region, all
// channel modes, cells lit, dark and outside the grid; SceneRect away from the origin.
// `frames` frames of 3 x 5 cells, 160 x 96 pixels.
SceneDraft EveryKindScene(int frames);

}  // namespace np::test
