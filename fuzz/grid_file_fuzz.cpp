// Whole grid files: container, body and cells; what loads is rendered.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/errors.h"
#include "show/show_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    np::TShowDocument doc;
    try {
        doc.ReadGridBytes(std::span(data, size), np::ReadOptions{.verify_crc = true});
        doc.PrepareGridFrame();
        doc.RenderGridFrame(0);
        doc.RenderGridFrame(doc.FrameCount - 1);
    } catch (const np::Error&) {
        // Rejected input is the expected outcome for most of what the fuzzer makes.
    }
    return 0;
}
