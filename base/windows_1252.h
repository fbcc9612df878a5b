// The code page of everything the tool reads from a terminal or its caller
// (names, paths, booking texts), for the formats an operator's tools read
// as UTF-8.
#pragma once

#include <cstddef>

// The Unicode code point of a Windows-1252 byte: 0x80-0x9F as that code
// page has them (the five it leaves free as the C1 controls of the same
// number), every other byte as itself.
unsigned windows1252CodePoint(unsigned char byte);

// The UTF-8 bytes of a code point below 0x10000 into out (room for 3);
// returns how many.
std::size_t utf8Encode(unsigned codePoint, char* out);
