#pragma once

#include <cstddef>
#include <cstdint>

// A text read as a number the way the C library's decimal conversion does:
// leading white space, an optional sign, digits up to the first other
// character; 0 without digits. Reads at most count bytes and stops at a NUL;
// a value beyond the 32-bit range saturates at its limits.
std::int32_t readDecimal(const char* bytes, std::size_t count);

// The same for a NUL-terminated text of any length.
inline std::int32_t readDecimal(const char* text) {
    return readDecimal(text, SIZE_MAX);
}
