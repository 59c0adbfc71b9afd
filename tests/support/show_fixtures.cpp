/*
 * Makes grid shows with predictable cells, the bytes of their bodies, and very large packed files
 * at little cost. A numbered show gives each cell a colour worked out from its position, and
 * GridOutcomeOf flattens a show into plain values that can be compared. RepeatedBodyFile
 * compresses a repeated unit once and copies the packed bytes, working out both checksums without
 * ever building the unpacked body.
 */
#include "support/show_fixtures.h"

#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <stdexcept>

#include "core/byte_writer.h"

namespace np::test {

// One colour byte per index, so a swapped or shifted axis shows up. The steps are odd, so a byte
// repeats only after 256 indices even though it wraps. Frame 1, row 2, column 3 gives 37, 54, 61.
TColor NumberedCell(int f, int r, int c) {
    return MakeColor(std::uint8_t(16 + c * 7), std::uint8_t(32 + r * 11),
                     std::uint8_t(48 + f * 13));
}

GridShow NumberedGridShow(int frames, int rows, int cols, int cell_width, int cell_height) {
    GridShow show;
    show.frames = ColorFrameStore(frames, rows, cols);
    show.cell_width = cell_width;
    show.cell_height = cell_height;
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) show.frames.At(f, r, c) = NumberedCell(f, r, c);
    return show;
}

// Writes 14 header bytes and then 4 per cell. The cell count is not compared with the dimensions,
// so the two may disagree on purpose.
std::vector<std::uint8_t> GridBody(std::int32_t frames, std::uint16_t rows, std::uint16_t cols,
                                   std::uint16_t cell_width, std::uint16_t cell_height,
                                   const std::vector<TColor>& cells) {
    ByteWriter w;
    w.WriteI32(frames);
    w.WriteU16(rows);
    w.WriteU16(cols);
    w.WriteU16(cell_width);
    w.WriteU16(cell_height);
    w.WriteU16(0xBEEF);  // reserved: any value
    for (TColor c : cells) w.WriteU32(c);
    return w.Take();
}

// The process id in the folder name keeps test programs running side by side apart. The folder is
// created here, but the file is not.
std::string TempPath(const std::string& name) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("neonplay-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

GridOutcome GridOutcomeOf(const GridShow& show) {
    GridOutcome o;
    o.frames = show.frames.frame_count();
    o.rows = show.frames.row_count();
    o.cols = show.frames.col_count();
    o.cell_width = show.cell_width;
    o.cell_height = show.cell_height;
    // Takes the cells as raw bytes in memory order, so a comparison covers all four bytes of each.
    const auto* cells = reinterpret_cast<const std::uint8_t*>(show.frames.cells().data());
    o.cells.assign(cells, cells + show.frames.cells().size_bytes());
    o.stored_crc = show.check.stored_crc;
    o.computed_crc = show.check.computed_crc;
    return o;
}

std::vector<std::uint8_t> RepeatedBodyFile(const ShowMagic& magic,
                                           std::span<const std::uint8_t> head,
                                           std::span<const std::uint8_t> unit, std::uint64_t count,
                                           std::span<const std::uint8_t> tail) {
    z_stream zs{};
    // Negative window bits ask for raw deflate data. The two-byte zlib header and the Adler-32 at
    // the end are therefore added by hand below.
    if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    auto deflate_part = [&](std::span<const std::uint8_t> part, int flush) {
        // The extra 64 bytes leave room for the flush marker, as each part must fit in a single
        // deflate call; input left over is an error.
        std::vector<std::uint8_t> out(deflateBound(&zs, uLong(part.size())) + 64);
        zs.next_in = const_cast<Bytef*>(part.data());
        zs.avail_in = uInt(part.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        const int rc = deflate(&zs, flush);
        if (zs.avail_in != 0 || (rc != Z_OK && rc != Z_STREAM_END))
            throw std::runtime_error("deflate");
        out.resize(out.size() - zs.avail_out);
        return out;
    };
    // A full flush ends on a byte boundary and forgets earlier data, so what follows never refers
    // back. That is what lets the packed unit be repeated.
    const std::vector<std::uint8_t> head_packed = deflate_part(head, Z_FULL_FLUSH);
    const std::vector<std::uint8_t> unit_packed = deflate_part(unit, Z_FULL_FLUSH);
    // Packs the unit again, now after another unit, to prove that its bytes do not depend on what
    // precedes them. This second copy is thrown away.
    if (deflate_part(unit, Z_FULL_FLUSH) != unit_packed)
        throw std::runtime_error("a unit does not deflate alike twice");
    const std::vector<std::uint8_t> tail_packed = deflate_part(tail, Z_FINISH);
    deflateEnd(&zs);

    const uLong unit_crc = crc32_z(0, unit.data(), unit.size());
    const uLong unit_adler = adler32_z(1, unit.data(), unit.size());
    uLong crc = crc32_z(0, head.data(), head.size());
    uLong adler = adler32_z(1, head.data(), head.size());
    for (std::uint64_t i = 0; i < count; ++i) {
        // Joins the checksums of two stretches using only the length of the second, so a round
        // costs the same however long the unit is.
        crc = crc32_combine64(crc, unit_crc, z_off64_t(unit.size()));
        adler = adler32_combine64(adler, unit_adler, z_off64_t(unit.size()));
    }
    crc = crc32_combine64(crc, crc32_z(0, tail.data(), tail.size()), z_off64_t(tail.size()));
    adler =
        adler32_combine64(adler, adler32_z(1, tail.data(), tail.size()), z_off64_t(tail.size()));
    const std::uint64_t body_size = head.size() + unit.size() * count + tail.size();
    // The size is written as a signed 32-bit number, so this is its largest value. A head of 14,
    // three units of 1000 and no tail make 3014.
    if (body_size > 0x7FFFFFFF) throw std::runtime_error("a body beyond UnpackedSize");

    ByteWriter w;
    w.WriteBytes(magic);
    w.WriteU32(std::uint32_t(crc));
    w.WriteI32(std::int32_t(body_size));
    w.WriteBytes(std::vector<std::uint8_t>{0x78, 0xDA});  // the zlib wrapper, best compression
    w.WriteBytes(head_packed);
    std::vector<std::uint8_t> file = w.Take();
    file.reserve(file.size() + unit_packed.size() * count + tail_packed.size() + 4);
    for (std::uint64_t i = 0; i < count; ++i)
        file.insert(file.end(), unit_packed.begin(), unit_packed.end());
    file.insert(file.end(), tail_packed.begin(), tail_packed.end());
    // The zlib format wants the Adler-32 with its high byte first: 0x11223344 is stored as 11 22
    // 33 44. It covers the unpacked body, as the CRC does.
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(std::uint8_t(adler >> shift));
    return file;
}

}  // namespace np::test
