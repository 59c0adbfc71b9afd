#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace np {

// What a file holds, told by its first bytes: the show magics, an FSEQ sequence of channels
// (PSEQ or FSEQ), or a RIFF AVI header.
enum class TContentKind { Unknown, Grid, Scene, Channels, Avi };

// The kind of the bytes at the start of a file (12 bytes are enough for every kind).
TContentKind ContentKindOf(std::span<const std::uint8_t> head);
// The kind of a file's content; Unknown when it cannot be read.
TContentKind ContentKindOfFile(const std::string& path);

}  // namespace np
