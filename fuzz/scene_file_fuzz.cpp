// Whole scene files: container, header, cells and layers of shape records; what loads is
// prepared and two frames of it are rendered, then a frame beyond the show.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/errors.h"
#include "show/show_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    np::TShowDocument doc;
    try {
        doc.ReadSceneBytes(std::span(data, size), np::ReadOptions{.verify_crc = true});
        doc.RenderSceneFrame(0);
        doc.RenderSceneFrame(doc.FrameCount - 1);
        doc.RenderSceneFrame(doc.FrameCount);
    } catch (const np::Error&) {
        // Rejected input is the expected outcome for most of what the fuzzer makes.
    }
    return 0;
}
