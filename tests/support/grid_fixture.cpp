/*
 * Builds grid shows whose pixels carry their own frame number, and turns them into file bytes,
 * whole or damaged, for tests of grid readers. MakeFixtureGrid fills the cells, and
 * FixtureGridFile passes its result to WriteGridFile; those bytes can then go to DamagedGridFiles
 * or through TempDir onto disk.
 */
#include "support/grid_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "core/file_io.h"

namespace np::test {

// Undoes the red and green of FixtureCellColor: frame 300 is stored as red 44 and green 1, and 44
// | 1 << 8 is 300 again. Only 16 bits are kept, so frame 65536 reads as 0.
int FixtureFrameOf(QRgb pixel) {
    return qRed(pixel) | (qGreen(pixel) << 8);
}

GridShow MakeFixtureGrid(std::int32_t frames, std::int32_t rows, std::int32_t cols,
                         std::int32_t cell_width, std::int32_t cell_height) {
    GridShow show;
    show.frames = ColorFrameStore(frames, rows, cols);
    show.cell_width = cell_width;
    show.cell_height = cell_height;
    for (std::int32_t f = 0; f < frames; ++f)
        for (std::int32_t r = 0; r < rows; ++r)
            for (std::int32_t c = 0; c < cols; ++c)
                show.frames.At(f, r, c) = FixtureCellColor(f, r, c);
    return show;
}

std::vector<std::uint8_t> FixtureGridFile(std::int32_t frames, std::int32_t rows, std::int32_t cols,
                                          std::int32_t cell_width, std::int32_t cell_height) {
    return WriteGridFile(MakeFixtureGrid(frames, rows, cols, cell_width, cell_height));
}

TempDir::TempDir() {
    // The process id keeps test programs running side by side apart, the counter the objects
    // within one; it is atomic so that threads creating directories never share a number.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("neonplay-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The overload taking an error code does not throw for a failed removal, which would end the
    // program from inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string file = (path_ / name).string();
    WriteWholeFile(file, bytes);
    return file;
}

std::vector<std::vector<std::uint8_t>> CorpusFiles(const std::filesystem::path& folder) {
    std::vector<std::vector<std::uint8_t>> files;
    // Directory order is unspecified, so callers cannot rely on which file comes first.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(ReadWholeFile(entry.path().string()));
    return files;
}

std::vector<std::vector<std::uint8_t>> DamagedGridFiles(const std::vector<std::uint8_t>& sound) {
    std::vector<std::vector<std::uint8_t>> files;
    // Starts with the empty file and ends, since n reaches size(), with the unharmed one.
    for (std::size_t n = 0; n <= sound.size(); ++n)
        files.emplace_back(sound.begin(), sound.begin() + std::ptrdiff_t(n));
    for (std::size_t i = 10; i < sound.size(); ++i)
        for (std::uint8_t flip : {0x01, 0x80, 0x5A}) {
            std::vector<std::uint8_t> f = sound;
            f[i] ^= flip;
            files.push_back(f);
        }
    for (std::int32_t delta : {-60, -1, 1, 4}) {
        std::vector<std::uint8_t> f = sound;
        std::int32_t unpacked;
        // Copied bytewise because offset 14 is not aligned for a 32-bit integer; `sound` needs at
        // least 18 bytes.
        std::memcpy(&unpacked, f.data() + 14, 4);
        unpacked += delta;
        std::memcpy(f.data() + 14, &unpacked, 4);
        files.push_back(f);
    }
    return files;
}

}  // namespace np::test
