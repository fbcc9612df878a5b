/*
 * Writes straight to standard output without running any barrier first: two calls format their
 * text, and consoleText writes it unchanged.
 */
#include "run/console.h"

#include <cstdarg>
#include <cstdio>

void consolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void consoleText(const char* text) {
    std::fputs(text, stdout);
}

void consoleVprintf(const char* format, std::va_list args) {
    std::vprintf(format, args);
}
