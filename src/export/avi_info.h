#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace np {

// What the player needs of an AVI file: the main header's frame size and counts and the rate of
// the first video stream (frames per second = dwRate / dwScale).
struct AviInfo {
    std::uint32_t dwMicroSecPerFrame = 0;
    std::uint32_t dwTotalFrames = 0;
    std::uint32_t dwStreams = 0;
    std::uint32_t dwWidth = 0;
    std::uint32_t dwHeight = 0;
    std::uint32_t dwScale = 0;
    std::uint32_t dwRate = 0;
    std::uint32_t dwLength = 0;
};

// Reads the header list of a RIFF AVI file. A file that is not AVI, has no main header or no
// video stream raises CorruptDataError; one ending inside its header, TruncatedDataError; one
// that cannot be read, FileError. Only the header is read, never the frames.
AviInfo ReadAviInfo(const std::string& file_name);
// The same over the bytes of a file (all of it or at least up to the end of its header list).
AviInfo ParseAviInfo(std::span<const std::uint8_t> file);

// The length of one frame in whole milliseconds, 1000 × dwScale / dwRate rounded half to even
// (15 fps → 67, 24 → 42, 16 → 62). A rate of 0, or a length that rounds to 0, raises
// CorruptDataError.
std::int32_t AviFrameIntervalMs(const AviInfo& info);

}  // namespace np
