// Whole scene files: container, header, cells and layers of shape records; what loads is
// prepared and two frames of it are rendered, then a frame beyond the show. Every input is
// read twice, in one pass and with its records read while the body still inflates on a second
// thread, and from a file a piece at a time: all must end alike.
#include <unistd.h>

#include <QByteArrayView>
#include <QHashFunctions>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "core/errors.h"
#include "core/file_io.h"
#include "fuzz_input_file.h"
#include "show/show_document.h"

namespace {

// What reading gave: the error, or the prepared scene's counts and its first frame. Then the
// last frame and one beyond the show are rendered too.
// With `path`, the file there is read rather than `file`.
std::string Read(std::span<const std::uint8_t> file, np::ReadOptions options,
                 const std::string* path = nullptr) {
    np::TShowDocument doc;  // one at a time: a frame may take a gigabyte
    std::string outcome;
    try {
        if (path)
            doc.ReadSceneFile(*path, options);
        else
            doc.ReadSceneBytes(file, options);
        doc.RenderSceneFrame(0);
        const QByteArrayView pixels(doc.FrameBitmap.constBits(), doc.FrameBitmap.sizeInBytes());
        outcome = "read " + std::to_string(doc.DrawList.Count()) + " " +
                  std::to_string(doc.PieceRects.size()) + " " + std::to_string(qHash(pixels));
        doc.RenderSceneFrame(doc.FrameCount - 1);
        doc.RenderSceneFrame(doc.FrameCount);
    } catch (const np::Error& e) {
        // Rejected input is the expected outcome for most of what the fuzzer makes.
        if (outcome.empty()) outcome = e.what();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span file(data, size);
    const std::string outcome = Read(file, np::ReadOptions{.verify_crc = true});
    const std::string behind_outcome =
        Read(file, np::ReadOptions{.background_inflate_from = 0, .inflate_slice = 1 + size % 61});
    if (outcome != behind_outcome) {
        std::fprintf(stderr, "one pass: %s\nbehind the inflate: %s\n", outcome.c_str(),
                     behind_outcome.c_str());
        __builtin_trap();
    }
    const std::string from_file = Read(file, np::ReadOptions{.verify_crc = true},
                                       &np::fuzz::InputFile(file, "scene_file_fuzz"));
    if (outcome != from_file) {
        std::fprintf(stderr, "one pass: %s\nfrom the file: %s\n", outcome.c_str(),
                     from_file.c_str());
        __builtin_trap();
    }
    return 0;
}
