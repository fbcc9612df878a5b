// Cutting fields out of delimited text lines.
#pragma once

#include <cstddef>

// 0-based position of the n-th occurrence of c; the last one when there are
// fewer; -1 when there is none.
int findNthChar(const char* text, char c, int n);
// length > 0: that many characters from start; 0: to the end of the text;
// < 0: nothing, destination untouched. Never writes more than destSize bytes.
void copySubstring(const char* source, int start, int length, char* dest, std::size_t destSize);
