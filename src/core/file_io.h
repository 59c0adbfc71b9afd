#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace np {

// Whole-file reads and writes; failures raise FileError with the path and the system's reason.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace np
