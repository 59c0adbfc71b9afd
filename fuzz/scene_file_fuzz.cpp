// Whole scene files: container, header, cells and layers of shape records; what loads is
// prepared and two frames of it are rendered, then a frame beyond the show. Every input is
// read twice, in one pass and with its records read while the body still inflates on a second
// thread: the two must end alike.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "core/errors.h"
#include "show/show_document.h"

namespace {

// What reading gave: the error, or the prepared scene's counts.
std::string Read(np::TShowDocument& doc, std::span<const std::uint8_t> file,
                 np::ReadOptions options) {
    try {
        doc.ReadSceneBytes(file, options);
        return "read " + std::to_string(doc.DrawList.Count()) + " " +
               std::to_string(doc.PieceRects.size());
    } catch (const np::Error& e) {
        // Rejected input is the expected outcome for most of what the fuzzer makes.
        return e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span file(data, size);
    np::TShowDocument doc, behind;
    const std::string outcome = Read(doc, file, np::ReadOptions{.verify_crc = true});
    const std::string behind_outcome =
        Read(behind, file,
             np::ReadOptions{.background_inflate_from = 0, .inflate_slice = 1 + size % 61});
    if (outcome != behind_outcome) {
        std::fprintf(stderr, "one pass: %s\nbehind the inflate: %s\n", outcome.c_str(),
                     behind_outcome.c_str());
        __builtin_trap();
    }
    if (!doc.SceneMode) return 0;
    try {
        doc.RenderSceneFrame(0);
        behind.RenderSceneFrame(0);
        if (doc.FrameBitmap != behind.FrameBitmap) __builtin_trap();
        doc.RenderSceneFrame(doc.FrameCount - 1);
        doc.RenderSceneFrame(doc.FrameCount);
    } catch (const np::Error&) {
        // Shapes that cannot be drawn are refused when read; anything else is still reported.
    }
    return 0;
}
