// Whole grid files: container, body and cells; what loads is rendered. The same bytes read with
// the streaming inflate only, loaded frame by frame in the background, and read from a file as
// they are drawn (its frames taken last to first through restart points, or front to back
// checked as they are read), must end the same way as with a sound body inflated in one call:
// the same cells or the same error. Reading one
// frame and the body's check, as a description or a picture does, from memory or from a file,
// ends the same way too; so does the thumbnail's choice of frame.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>

#include "core/errors.h"
#include "core/file_io.h"
#include "fuzz_input_file.h"
#include "show/grid_file.h"
#include "show/grid_load.h"
#include "show/grid_stream.h"
#include "show/show_document.h"
#include "show/thumbnail.h"

namespace {

// The error's text, or the cells and check of what loaded.
template <class Read>
std::string Outcome(Read read) {
    try {
        const np::GridShow& show = read();
        const auto cells = show.frames.cells();
        std::string out = "ok " + std::to_string(show.frames.frame_count()) + " " +
                          std::to_string(show.frames.row_count()) + " " +
                          std::to_string(show.frames.col_count()) + " " +
                          std::to_string(show.cell_width) + " " + std::to_string(show.cell_height) +
                          " " + std::to_string(show.check.stored_crc) + " " +
                          std::to_string(show.check.computed_crc.value_or(0)) + " ";
        out.append(reinterpret_cast<const char*>(cells.data()), cells.size_bytes());
        return out;
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
}

// The dimensions, the check and frame `pick`'s cells, or the error's text.
template <class Read>
std::string FrameOutcome(std::int32_t pick, Read read) {
    try {
        const auto [frames, rows, cols, cell_width, cell_height, check, cells] = read();
        std::string out = "ok " + std::to_string(frames) + " " + std::to_string(rows) + " " +
                          std::to_string(cols) + " " + std::to_string(cell_width) + " " +
                          std::to_string(cell_height) + " " + std::to_string(check.stored_crc) +
                          " " + std::to_string(check.computed_crc.value_or(0)) + " " +
                          std::to_string(pick) + " ";
        out.append(reinterpret_cast<const char*>(cells.data()), cells.size_bytes());
        return out;
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
}

struct FrameView {
    std::int32_t frames, rows, cols, cell_width, cell_height;
    np::BodyCheck check;
    std::span<const np::TColor> cells;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    np::TShowDocument doc;
    try {
        doc.ReadGridBytes(file, np::ReadOptions{.verify_crc = true});
        doc.PrepareGridFrame();
        doc.RenderGridFrame(0);
        doc.RenderGridFrame(doc.FrameCount - 1);
    } catch (const np::Error&) {
        // Rejected input is the expected outcome for most of what the fuzzer makes.
    }

    np::GridShow whole;
    const std::string at_once = Outcome([&]() -> const np::GridShow& {
        whole = np::ParseGridFile(file, {.verify_crc = true});
        return whole;
    });
    whole = {};
    const std::string streamed = Outcome([&]() -> const np::GridShow& {
        whole = np::ParseGridFile(file, {.verify_crc = true, .inflate_at_once = false});
        return whole;
    });
    whole = {};
    if (at_once != streamed) std::abort();
    // Slices of a few bytes for small inputs, fewer and larger ones for large inputs.
    const std::size_t slice = 1 + (size % 61) * (1 + size / 64);
    std::unique_ptr<np::TGridLoad> load;
    const std::string in_background = Outcome([&]() -> const np::GridShow& {
        load = std::make_unique<np::TGridLoad>(np::FileBytes(file.begin(), file.end()),
                                               np::ReadOptions{.verify_crc = true},
                                               np::GridLoadSettings{.slice_bytes = slice});
        load->Wait();
        if (std::exception_ptr error = load->Error()) std::rethrow_exception(error);
        return load->Show();
    });
    if (at_once != in_background) std::abort();
    load.reset();

    const std::string& path = np::fuzz::InputFile(file, "grid_file_fuzz");
    const std::string from_file = Outcome([&]() -> const np::GridShow& {
        np::TGridStream stream(path, {.verify_crc = true}, 1 + size % 4096);
        stream.Scan(slice);
        const np::GridHeader& h = stream.header();
        whole.frames = np::ColorFrameStore(h.frames, h.rows, h.cols);
        whole.cell_width = h.cell_width;
        whole.cell_height = h.cell_height;
        whole.check = stream.check();
        const std::size_t cells = std::size_t(h.rows) * std::size_t(h.cols);
        for (std::int32_t f = h.frames - 1; f >= 0; --f)
            stream.ReadFrame(f, whole.frames.cells().subspan(std::size_t(f) * cells, cells));
        return whole;
    });
    whole = {};
    if (at_once != from_file) std::abort();
    // Without the scan first, as an export reads: frames about front to back (each pair the
    // later one first), the scan made by the reads, the rest checked at the end.
    const std::string as_read = Outcome([&]() -> const np::GridShow& {
        np::TGridStream stream(path, {.verify_crc = true}, 1 + size % 4096);
        stream.ScanAsRead();
        const np::GridHeader& h = stream.header();
        whole.frames = np::ColorFrameStore(h.frames, h.rows, h.cols);
        whole.cell_width = h.cell_width;
        whole.cell_height = h.cell_height;
        const std::size_t cells = std::size_t(h.rows) * std::size_t(h.cols);
        for (std::int32_t f = 0; f < h.frames; ++f) {
            const std::int32_t g = (f ^ 1) < h.frames ? f ^ 1 : f;
            stream.ReadFrame(g, whole.frames.cells().subspan(std::size_t(g) * cells, cells));
        }
        stream.FinishScan();
        whole.check = stream.check();
        return whole;
    });
    whole = {};
    if (at_once != as_read) std::abort();
    try {
        np::TShowDocument streamed;
        streamed.ReadGridStreamFile(path, {.verify_crc = true, .stream_from = 0});
        streamed.PrepareGridFrame();
        streamed.RenderGridFrame(streamed.FrameCount - 1);
        streamed.RenderGridFrame(0);
    } catch (const np::Error&) {
    }

    const std::int32_t pick = std::int32_t(size % 5);
    const std::string from_whole = FrameOutcome(pick, [&] {
        whole = np::ParseGridFile(file, {.verify_crc = true});
        const np::ColorFrameStore& f = whole.frames;
        const std::size_t frame_cells = std::size_t(f.row_count()) * std::size_t(f.col_count());
        const std::span<const np::TColor> cells =
            pick < f.frame_count() ? f.cells().subspan(pick * frame_cells, frame_cells)
                                   : std::span<const np::TColor>();
        return FrameView{f.frame_count(),   f.row_count(), f.col_count(), whole.cell_width,
                         whole.cell_height, whole.check,   cells};
    });
    np::TShowDocument one;
    const std::string from_one_frame = FrameOutcome(pick, [&] {
        one.ReadGridFrameBytes(file, [&](std::int32_t) { return pick; }, {.verify_crc = true});
        return FrameView{one.FrameCount,
                         one.RowCount,
                         one.ColCount,
                         one.CellWidth,
                         one.CellHeight,
                         one.LastBodyCheck,
                         std::span<const np::TColor>(one.ColorFrames.cells())};
    });
    if (from_whole != from_one_frame) std::abort();
    np::TShowDocument one_from_file;
    const std::string from_file_frame = FrameOutcome(pick, [&] {
        one_from_file.ReadGridFrameFile(path, [&](std::int32_t) { return pick; },
                                        {.verify_crc = true});
        return FrameView{one_from_file.FrameCount,
                         one_from_file.RowCount,
                         one_from_file.ColCount,
                         one_from_file.CellWidth,
                         one_from_file.CellHeight,
                         one_from_file.LastBodyCheck,
                         std::span<const np::TColor>(one_from_file.ColorFrames.cells())};
    });
    if (from_whole != from_file_frame) std::abort();

    // The thumbnail's pick from the cells in one pass is the one the drawn frames give.
    try {
        const std::int32_t from_cells = np::BrightestGridFrame(file);
        np::TShowDocument all;
        all.ReadGridBytes(file);
        if (all.FrameCount > 0 && np::BrightestFrame(all) != from_cells) std::abort();
    } catch (const np::Error&) {
    }
    return 0;
}
