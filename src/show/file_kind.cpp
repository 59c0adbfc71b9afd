/*
 * Tells content kinds apart by leading signature bytes, not by file name: the path version reads
 * up to 12 bytes and leaves the decision to the span version.
 */
#include "show/file_kind.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "show/container.h"

namespace np {

TContentKind ContentKindOf(std::span<const std::uint8_t> head) {
    if (HasMagic(head, kGridMagic)) return TContentKind::Grid;
    if (HasMagic(head, kSceneMagic)) return TContentKind::Scene;
    if (head.size() >= 4 &&
        (std::memcmp(head.data(), "PSEQ", 4) == 0 || std::memcmp(head.data(), "FSEQ", 4) == 0))
        return TContentKind::Channels;
    // RIFF also wraps other forms, such as WAVE, so the form type at bytes 8 to 11, past the
    // 4-byte size, must match too.
    if (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
        std::memcmp(head.data() + 8, "AVI ", 4) == 0)
        return TContentKind::Avi;
    return TContentKind::Unknown;
}

TContentKind ContentKindOfFile(const std::string& path) {
    // Opening a pipe or a device would wait on it; the readers refuse those with the reason.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return TContentKind::Unknown;
    std::ifstream in(path, std::ios::binary);
    if (!in) return TContentKind::Unknown;
    std::array<std::uint8_t, 12> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    // A short file sets the stream's fail state, but gcount still holds the bytes read: 5 bytes
    // give a span of 5, without the zero padding.
    return ContentKindOf(std::span(head.data(), std::size_t(in.gcount())));
}

}  // namespace np
