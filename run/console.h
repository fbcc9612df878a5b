// The console: standard output, where callers and operators read a run's
// progress. Output order between the console and the log follows from who
// writes: an import writes every line of its own through the object that
// owns it, which reports waiting bookings first.
#pragma once

#include <cstdarg>

// printf to standard output.
void consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text as it is, and the vprintf form for writers of their own format.
void consoleText(const char* text);
void consoleVprintf(const char* format, std::va_list args);
