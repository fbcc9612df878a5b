// Bounded writes into fixed-size character fields.
#pragma once

#include <cstddef>

// Copies at most count bytes of bytes, stopping early at a NUL, and never
// more than the field's width - 1; the field is always terminated.
template <std::size_t N>
inline void setFieldBytes(char (&field)[N], const char* bytes, std::size_t count) {
    std::size_t i = 0;
    for (; i < count && i + 1 < N && bytes[i] != '\0'; ++i) field[i] = bytes[i];
    field[i] = '\0';
}

// Copies at most the field's width - 1 characters and terminates. Use for
// every write into a fixed field so that nothing runs past it.
template <std::size_t N>
inline void setField(char (&field)[N], const char* text) {
    setFieldBytes(field, text, N);
}
