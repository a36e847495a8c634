// SPDX-License-Identifier: GPL-3.0-or-later
// The program's integer and boolean conventions: 16-bit and 32-bit signed
// values whose arithmetic raises an overflow error instead of wrapping, and
// flags held as -1 (true) and 0 (false).
#pragma once

#include <cstdint>
#include <stdexcept>

namespace vb {

using Integer = std::int16_t;  // 16-bit signed
using Long = std::int32_t;     // 32-bit signed
using Boolean = std::int16_t;  // -1 true, 0 false

constexpr Boolean True = -1;
constexpr Boolean False = 0;

constexpr Boolean FromBool(bool b) { return b ? True : False; }

// Raised by every checked operation whose result leaves its signed range.
class OverflowError : public std::overflow_error {
public:
    OverflowError() : std::overflow_error("Overflow") {}
};

// Narrowing with a range check.
Integer ToInteger(long long value);
Long ToLong(long long value);

// 16-bit arithmetic.
inline Integer Add(Integer a, Integer b) { return ToInteger(static_cast<long long>(a) + b); }
inline Integer Sub(Integer a, Integer b) { return ToInteger(static_cast<long long>(a) - b); }
inline Integer Mul(Integer a, Integer b) { return ToInteger(static_cast<long long>(a) * b); }

// 32-bit arithmetic.
inline Long Add(Long a, Long b) { return ToLong(static_cast<long long>(a) + b); }
inline Long Sub(Long a, Long b) { return ToLong(static_cast<long long>(a) - b); }
inline Long Mul(Long a, Long b) { return ToLong(static_cast<long long>(a) * b); }

// Rounds to the nearest whole number, halves to the even neighbour, then
// narrows to 16 bits (overflow error outside -32768..32767, and for NaN).
Integer CInt(double value);
// The same for 32 bits.
Long CLng(double value);

}  // namespace vb
