#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shapes/meta_graphic.h"
#include "show/scene_file.h"

namespace np {

// A pixel of a demo frame that one shape paints last, so its colour in any frame follows from
// that shape and its cell alone; coordinates are those of the frame bitmap.
struct DemoProbe {
    std::string what;
    int x = 0;
    int y = 0;
    const TMetaGraphic* shape = nullptr;  // one of the demo's shapes
};

// The bundled demo scene: a neon sign on a brick wall. Every shape kind takes part: outline and
// filled text from real fonts, a rounded-rectangle frame, marquee bulbs (pictures shown by
// their cells), stars, hexagons, radio arcs, a planet of ellipses, Bezier waves, lines and a
// cocktail glass that is a group holding a group. 300 frames of colour programs over 4 x 16
// cells: letters flickering on, chases, fades and blinking.
struct DemoScene {
    ColorFrameStore frames;
    SceneHeader header;
    std::vector<std::vector<std::unique_ptr<TMetaGraphic>>> layers;
    std::vector<DemoProbe> probes;
};

// Needs a QGuiApplication (fonts).
DemoScene MakeDemoScene();
std::vector<std::uint8_t> WriteDemoScene(const DemoScene& scene);

}  // namespace np
