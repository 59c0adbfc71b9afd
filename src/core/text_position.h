#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace np {

// 1-based line and column of a byte offset in UTF-8 text, counting characters the way an
// editor does.
std::pair<int, int> LineAndColumn(std::span<const std::uint8_t> text, std::size_t offset);

}  // namespace np
