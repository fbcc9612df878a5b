/*
 * Parses a bounded decimal text the way the C library's conversion does, saturating at the limits
 * of the 32-bit range.
 */
#include "base/decimal.h"

#include "base/white_space.h"

std::int32_t readDecimal(const char* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count && isWhiteSpace(bytes[i])) ++i;
    bool negative = false;
    if (i < count && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
    // Digits past the limit keep it, so that any length of digits saturates.
    std::int64_t value = 0;
    // kLimit is INT32_MAX + 1, so a negative value can reach INT32_MIN; e.g. "-2147483648" negates
    // to INT32_MIN, while "2147483648" clamps to INT32_MAX.
    constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT32_MAX) + 1;
    for (; i < count && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        value = value * 10 + (bytes[i] - '0');
        if (value > kLimit) value = kLimit;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}
