// The AVI header reader over arbitrary bytes: it may refuse them, never crash or over-read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/errors.h"
#include "export/avi_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const np::AviInfo info = np::ParseAviInfo(std::span<const std::uint8_t>(data, size));
        try {
            (void)np::AviFrameIntervalMs(info);
        } catch (const np::Error&) {
        }
    } catch (const np::Error&) {
    }
    return 0;
}
