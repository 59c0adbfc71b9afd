/*
 * Fills the numbered placeholders of catalogue texts with details and reports which ones a text
 * uses. Both Format overloads only adapt their arguments and leave the work to FormatPattern.
 */
#include "core/messages.h"

#include <vector>

namespace np {

// The identities are the table's indices; an entry out of place would give another's texts.
static_assert([] {
    for (std::size_t i = 0; i < std::size(kMessageCatalogue); ++i)
        if (std::size_t(kMessageCatalogue[i].id) != i) return false;
    return true;
}());

std::string FormatPattern(std::string_view pattern, std::span<const std::string_view> details) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            // %1 maps to index 0. Only one digit is read, so %12 is detail 1 followed by a 2.
            const std::size_t n = std::size_t(pattern[i + 1] - '1');
            if (n < details.size()) {
                out += details[n];
                ++i;
                continue;
            }
        }
        // "%1 of %2" with the single detail "3" gives "3 of %2".
        out += c;
    }
    return out;
}

std::string Format(Msg id, Language language, std::initializer_list<std::string_view> details) {
    return FormatPattern(Text(id, language), {details.begin(), details.size()});
}

std::string Format(Msg id, Language language, std::span<const std::string> details) {
    const std::vector<std::string_view> views(details.begin(), details.end());
    return FormatPattern(Text(id, language), views);
}

std::uint32_t PlaceholdersOf(std::string_view text) {
    std::uint32_t set = 0;
    // Repeats set the same bit: "%2 %1 %2" gives 6, bits 1 and 2.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
            set |= 1u << (text[i + 1] - '0');
    return set;
}

}  // namespace np
