#pragma once

#include <cstdint>
#include <string>

namespace np {

// What a show file says of itself at the start of its body: enough for a list of shows, read
// without inflating its cells or shapes.
struct TShowSummary {
    bool scene = false;
    bool sequence = false;  // an FSEQ sequence: rows and columns of its near-square grid
    std::int32_t frames = 0;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
};

// Reads the file as a scene when `scene`, otherwise as a grid, and raises what the readers
// raise for its head and body header (a wrong magic, impossible counts).
TShowSummary ReadShowSummary(const std::string& path, bool scene);

}  // namespace np
