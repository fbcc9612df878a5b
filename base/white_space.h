#pragma once

// The C library's white space in the "C" locale, whatever locale is set.
constexpr bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
