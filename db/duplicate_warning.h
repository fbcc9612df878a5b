// The "Duplicate entry" warning by which the server tells a booking it
// skipped in an INSERT IGNORE, and a booking's key as that warning shows it.
// Pure: tested without a server.
#pragma once

#include <cstddef>

#include "db/booking_values.h"

// The most characters of a key's values the warning shows; a longer text is
// cut and followed by "...".
constexpr std::size_t kShownKeyText = 64;

// The booking's key as the warning shows it: the values of the key's columns
// joined by '-', BewSta as a number and a NULL cost centre as NULL. False
// where the warning might not show exactly these bytes: a byte outside
// printable ASCII, or a text the warning would cut.
bool duplicateKeyText(const BookingValues& booking, const int* keyColumns, int keyCount, char* out, std::size_t size,
                      std::size_t& length);

// Where a warning (its code and message) names a skipped duplicate of the
// key keyName, the key text it shows (not NUL-terminated) and true; false
// for any other warning.
bool skippedKeyText(int code, const char* message, const char* keyName, const char*& text, std::size_t& length);
