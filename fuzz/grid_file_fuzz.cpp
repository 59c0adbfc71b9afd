// Whole grid files: container, body and cells; what loads is rendered. Every input is read
// twice, with a sound body inflated in one call and with the streaming read only: the two must
// end alike, to the error text.
#include <QByteArrayView>
#include <QHashFunctions>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "core/errors.h"
#include "show/show_document.h"

namespace {

// What reading gave: the error, or the show's dimensions, cells and CRCs.
std::string Read(std::span<const std::uint8_t> file, bool at_once, bool render) {
    np::TShowDocument doc;  // one at a time: a show may take a gigabyte
    try {
        doc.ReadGridBytes(file, np::ReadOptions{.verify_crc = true, .inflate_at_once = at_once});
    } catch (const np::Error& e) {
        // Rejected input is the expected outcome for most of what the fuzzer makes.
        return e.what();
    }
    const auto cells = doc.ColorFrames.cell_bytes();
    const std::string outcome =
        "read " + std::to_string(doc.FrameCount) + " " + std::to_string(doc.RowCount) + " " +
        std::to_string(doc.ColCount) + " " + std::to_string(doc.CellWidth) + " " +
        std::to_string(doc.CellHeight) + " " +
        std::to_string(qHash(QByteArrayView(cells.data(), qsizetype(cells.size())))) + " " +
        std::to_string(doc.LastBodyCheck.stored_crc) + " " +
        std::to_string(doc.LastBodyCheck.computed_crc.value_or(0));
    if (render) {
        try {
            doc.PrepareGridFrame();
            doc.RenderGridFrame(0);
            doc.RenderGridFrame(doc.FrameCount - 1);
        } catch (const np::Error&) {
            // A frame too large for memory.
        }
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span file(data, size);
    const std::string at_once = Read(file, true, /*render=*/true);
    const std::string streamed = Read(file, false, /*render=*/false);
    if (at_once != streamed) {
        std::fprintf(stderr, "at once: %s\nstreaming: %s\n", at_once.c_str(), streamed.c_str());
        __builtin_trap();
    }
    return 0;
}
