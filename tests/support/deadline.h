#pragma once

// What is left of a time limit, in the whole milliseconds poll() takes.
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace np::test {

inline int MsLeft(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    return int(std::max<std::int64_t>(0, left.count()));
}

}  // namespace np::test
