// The box benches' shows: each a number the receiver can tell apart, looping in one playlist.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "show/grid_file.h"
#include "support/grid_fixture.h"

namespace np::bench {

// Every lamp of show s, frame f: red s + 1, green and blue the frame's number.
inline std::vector<std::uint8_t> NumberedShow(int show, int frames, int rows, int cols) {
    GridShow grid;
    grid.frames = ColorFrameStore(frames, rows, cols);
    grid.cell_width = grid.cell_height = 2;
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                grid.frames.At(f, r, c) =
                    MakeColor(std::uint8_t(show + 1), std::uint8_t(f & 0xFF), std::uint8_t(f >> 8));
    return WriteGridFile(grid);
}

// show0.pxg … and DIR/playlists/NAME.json looping over them in order.
inline void WriteLoopingShows(test::TempDir& dir, const std::string& playlist, int shows,
                              int frames, int rows, int cols) {
    std::string entries;
    for (int s = 0; s < shows; ++s) {
        const std::string name = "show" + std::to_string(s) + ".pxg";
        dir.Write(name, NumberedShow(s, frames, rows, cols));
        entries += std::string(s ? ", " : "") + "{\"show\": \"" + name + "\"}";
    }
    std::filesystem::create_directory(dir.path() / "playlists");
    std::ofstream(dir.path() / "playlists" / (playlist + ".json"))
        << "{\"mode\": \"loop\", \"entries\": [" << entries << "]}";
}

}  // namespace np::bench
