#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/errors.h"

namespace np {

// 32-bit signed arithmetic that raises "Integer overflow" instead of wrapping.
inline std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    if (__builtin_add_overflow(a, b, &r)) throw IntegerOverflowError();
    return r;
}

inline std::int32_t CheckedSub(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) throw IntegerOverflowError();
    return r;
}

inline std::int32_t CheckedMul(std::int32_t a, std::int32_t b) {
    std::int32_t r;
    if (__builtin_mul_overflow(a, b, &r)) throw IntegerOverflowError();
    return r;
}

inline std::int32_t CheckedNeg(std::int32_t a) {
    return CheckedSub(0, a);
}

// A wider value that must fit 32 bits: "Range check error" otherwise.
inline std::int32_t RangeChecked(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        throw RangeError();
    return static_cast<std::int32_t>(v);
}

// The one rounding rule of the program: nearest integer, ties to even (2.5 -> 2, 3.5 -> 4).
// Not finite -> "Invalid floating point operation"; outside int32 -> "Range check error".
inline std::int32_t RoundHalfEven(double v) {
    if (!std::isfinite(v)) throw InvalidFloatError();
    // What nearbyint gives in the default mode (to nearest, ties to even) without its library
    // call: below 2^51, adding and taking away 1.5 * 2^52 leaves a whole number. Larger values
    // are out of range either way.
    constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
    const double r = std::fabs(v) < 2251799813685248.0 ? (v + kShift) - kShift : v;
    if (r < -2147483648.0 || r > 2147483647.0) throw RangeError();
    return static_cast<std::int32_t>(r);
}

}  // namespace np
