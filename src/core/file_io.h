#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace np {

// Sees the first bytes of a file (up to the size asked for, fewer when the file is shorter)
// and its size before the rest is read; what it raises ends the read.
using FileHeadCheck =
    std::function<void(std::span<const std::uint8_t> head, std::uint64_t file_size)>;

// Reads a whole regular file. A folder, a device, a pipe or a socket is refused at once
// ("'x' is a folder, not a show file"; `kind` names what was expected), never waited on.
// `check_head` looks at the first `head_size` bytes first, so a file of the wrong kind is
// refused before its body is read. Failures raise FileError with the path and the system's
// reason.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, const char* kind = "file",
                                        std::size_t head_size = 0,
                                        const FileHeadCheck& check_head = {});
// Writes a whole file through TReplacingFile: the target changes only once all is written.
void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace np
