/*
 * Converts between compression kinds and their exact lower-case names, as text for the three known
 * kinds that parses back to the same value.
 */
#include "show/fseq_format.h"

namespace np {

std::optional<TFseqCompression> ParseFseqCompression(std::string_view text) {
    if (text == "none") return TFseqCompression::None;
    if (text == "zstd") return TFseqCompression::Zstd;
    if (text == "zlib") return TFseqCompression::Zlib;
    return std::nullopt;
}

std::string_view FseqCompressionName(TFseqCompression compression) {
    switch (compression) {
        case TFseqCompression::None:
            return "none";
        case TFseqCompression::Zstd:
            return "zstd";
        case TFseqCompression::Zlib:
            return "zlib";
    }
    // Reached by a value outside the enumerators, such as a cast byte; ParseFseqCompression
    // rejects this text.
    return "unknown";
}

}  // namespace np
