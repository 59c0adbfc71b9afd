#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace np {

// The catalogue of user-facing texts (listed in core/messages.def): every message has one
// identity and its two texts side by side. The window and the page speak Chinese, the command
// lines and every program's standard error English; both come from the same entry, so a reworded
// text cannot drift away from its other language. %1 … %9 stand for the details (a file, a count, a
// reason) and appear in both texts.
//
// The AVI writer's words and the four arithmetic and memory failures have always been English,
// and are so in both texts (core/glossary.h lists the texts that keep their words).
enum class Msg : std::uint16_t {
#define NP_MESSAGE(name, chinese, english) name,
#include "core/messages.def"
#undef NP_MESSAGE
};

enum class Language { Chinese, English };

struct MessageEntry {
    Msg id;
    const char* name;  // the identity as written in code: "StartFrameTooSmall"
    const char* chinese;
    const char* english;
};

inline constexpr MessageEntry kMessageCatalogue[] = {
#define NP_MESSAGE(name, chinese, english) {Msg::name, #name, chinese, english},
#include "core/messages.def"
#undef NP_MESSAGE
};

constexpr const MessageEntry& Entry(Msg id) {
    return kMessageCatalogue[std::size_t(id)];
}
constexpr const char* Text(Msg id, Language language) {
    return language == Language::Chinese ? Entry(id).chinese : Entry(id).english;
}
constexpr const char* Chinese(Msg id) {
    return Entry(id).chinese;
}
constexpr const char* English(Msg id) {
    return Entry(id).english;
}

// The text of `id` with %1 … %9 replaced by the details, in one pass: a detail that itself holds
// "%1" stays as it is. A placeholder without its detail is left in place.
std::string Format(Msg id, Language language, std::initializer_list<std::string_view> details);
std::string Format(Msg id, Language language, std::span<const std::string> details);
std::string FormatPattern(std::string_view pattern, std::span<const std::string_view> details);

// The placeholders a text uses, as a bit set: bit n for %n.
std::uint32_t PlaceholdersOf(std::string_view text);

}  // namespace np
