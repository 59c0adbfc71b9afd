#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/color.h"
#include "show/grid_file.h"

namespace np::test {

// Colour of cell (row, col) in frame `frame` of the fixture grids: the frame number is readable
// back from any pixel of the cell (red = low byte, green = high byte), blue marks the cell.
constexpr TColor FixtureCellColor(std::int32_t frame, std::int32_t row, std::int32_t col) {
    return MakeColor(std::uint8_t(frame & 0xFF), std::uint8_t((frame >> 8) & 0xFF),
                     std::uint8_t(0x40 + ((row * 7 + col) & 0x3F)));
}
// Frame number encoded in a pixel of a rendered fixture frame.
int FixtureFrameOf(QRgb pixel);

GridShow MakeFixtureGrid(std::int32_t frames, std::int32_t rows, std::int32_t cols,
                         std::int32_t cell_width, std::int32_t cell_height);
std::vector<std::uint8_t> FixtureGridFile(std::int32_t frames, std::int32_t rows, std::int32_t cols,
                                          std::int32_t cell_width = 4,
                                          std::int32_t cell_height = 4);

// A scratch directory removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The files of one folder of the fuzz corpus (fuzz/corpus/HARNESS in the source tree).
std::vector<std::vector<std::uint8_t>> CorpusFiles(const std::filesystem::path& folder);
// `sound` cut at every length, with bytes flipped at every offset past its first ten, and with
// its UnpackedSize a little off either way: the damage every grid reader must end alike on.
std::vector<std::vector<std::uint8_t>> DamagedGridFiles(const std::vector<std::uint8_t>& sound);

}  // namespace np::test
