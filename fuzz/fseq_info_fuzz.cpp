// The FSEQ reader over arbitrary bytes: it may refuse them, never crash or over-read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/errors.h"
#include "show/fseq_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    np::TFseqReadOptions options;
    // A header may claim any number of frames; decoding is checked up to a bound.
    options.max_decoded_bytes = 64u << 20;
    std::uint64_t seen = 0;
    options.data = [&](std::span<const std::uint8_t> piece) { seen += piece.size(); };
    try {
        const np::TFseqInfo info = np::ReadFseqInfo(std::span(data, size), options);
        if (seen != std::uint64_t(info.channels) * info.frame_count) __builtin_trap();
    } catch (const np::Error&) {
    }
    return 0;
}
