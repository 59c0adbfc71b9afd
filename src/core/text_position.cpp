/*
 * Counts newlines and UTF-8 lead bytes up to the offset; an offset past the end gives the position
 * after the text.
 */
#include "core/text_position.h"

namespace np {

std::pair<int, int> LineAndColumn(std::span<const std::uint8_t> text, std::size_t offset) {
    int line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((text[i] & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

}  // namespace np
