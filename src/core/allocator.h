#pragma once

namespace np {

// Sets up the C library's allocator for what the programs do most: scenes of many thousands of
// small shapes, made at once and freed at once. Called first thing in main.
void TuneAllocator();

}  // namespace np
