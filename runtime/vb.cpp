// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/vb.h"

#include <cmath>
#include <limits>

namespace vb {

// The header's 16-bit operators compute in long long first, so the exact result arrives here: 200
// * 200 gives 40000 and throws.
Integer ToInteger(long long value) {
    if (value < std::numeric_limits<Integer>::min() || value > std::numeric_limits<Integer>::max())
        throw OverflowError();
    return static_cast<Integer>(value);
}

Long ToLong(long long value) {
    if (value < std::numeric_limits<Long>::min() || value > std::numeric_limits<Long>::max())
        throw OverflowError();
    return static_cast<Long>(value);
}

namespace {
double RoundHalfEven(double value) {
    // NaN compares false with both bounds, so the callers' range tests would let it through to an
    // undefined cast.
    if (!std::isfinite(value))
        throw OverflowError();
    return std::nearbyint(value);  // the default rounding mode is to nearest, ties to even
}
}  // namespace

Integer CInt(double value) {
    const double r = RoundHalfEven(value);
    // Tested after rounding: 32767.4 becomes 32767 and passes, 32767.5 becomes 32768 and throws.
    if (r < -32768.0 || r > 32767.0)
        throw OverflowError();
    return static_cast<Integer>(r);
}

Long CLng(double value) {
    const double r = RoundHalfEven(value);
    if (r < -2147483648.0 || r > 2147483647.0)
        throw OverflowError();
    return static_cast<Long>(r);
}

}  // namespace vb
